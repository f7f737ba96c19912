"""compare --config FILE.toml: the options written in a file, the command line over them, the file
in the sweep's record, and what the file may not hold."""

import json
import shlex
from unittest import mock

import pytest

from test_cli import SMALL, field, ok, own_process, sorvane

from sorvane_tools.cli import main, settings_file, sweep

GRID_FILE = """\
# the grid of the command line below, written down
base-unit = [1, 2]
groups = [1, 2]
progression = ["martingale", "dalembert"]
balance = 100
goal = 10
max_loss = 50
sessions = 6
seed = 7
sort = "win-rate"
estimate = true
baseline = ["doubling"]
evening = 2
"""
GRID_LINE = [*SMALL, "--base-unit", "1,2", "--groups", "1,2", "--progression", "martingale,dalembert", "--sessions", 6,
             "--seed", 7, "--sort", "win-rate", "--estimate", "--baseline", "doubling", "--evening", 2]
QUIET = ["--no-progress", "--no-pictures", "--jobs", 1]


def manifest_of(folder, out):
    return folder / field(r"listed in \S+/(manifest-\w+\.json)$", out)


def test_a_file_plays_what_its_command_line_plays_and_is_kept_in_the_record(tmp_path):
    (tmp_path / "grid.toml").write_text(GRID_FILE)
    by_file = ok(sorvane("compare", "--config", "grid.toml", *QUIET, "--out", "F", cwd=tmp_path))
    by_line = ok(sorvane("compare", *GRID_LINE, *QUIET, "--out", "L", cwd=tmp_path))
    assert (tmp_path / "F" / "summary.csv").read_bytes() == (tmp_path / "L" / "summary.csv").read_bytes()
    assert "8 setting(s) and 2 baseline(s) x 6 live session(s)" in by_file
    filed, lined = (sweep.read_manifest(manifest_of(tmp_path / d, o)) for d, o in (("F", by_file), ("L", by_line)))
    assert filed["command"] == lined["command"]
    assert filed["config"] == {"path": "grid.toml", "text": GRID_FILE} and lined["config"] is None

    # the recorded command line plays the same run without the file
    again = ok(sorvane(*shlex.split(filed["command"])[1:], *QUIET, "--out", "F", cwd=tmp_path))
    assert "10 of 10 setting(s) already played" in again

    # a record written before the file was kept reads as one without a file
    earlier = {key: value for key, value in json.loads(manifest_of(tmp_path / "L", by_line).read_text()).items()
               if key != "config"}
    (tmp_path / "earlier.json").write_text(json.dumps(earlier))
    assert sweep.read_manifest(tmp_path / "earlier.json") == {**earlier, "config": None}


def test_the_command_line_wins_over_the_file_and_the_defaults_fill_the_rest(tmp_path):
    (tmp_path / "grid.toml").write_text('groups = [1, 2]\nsessions = 4\nseed = 3\nno-progress = true\n')
    out = ok(sorvane("compare", *SMALL, "--conf", "grid.toml", "--groups", "3", "--no-pictures", "--out", "C",
                     cwd=tmp_path))  # abbreviated as any option may be
    command = sweep.read_manifest(manifest_of(tmp_path / "C", out))["command"]
    assert "--groups 3 " in command and "--seed 3 " in command and "--sessions 4 " in command
    assert "--casino 'Sim Casino'" in command and "--sort expected-per-hour" in command

    def parsed(*argv):
        return main.parser().parse_args(["compare", *argv])

    assert parsed("--config", str(tmp_path / "grid.toml")).groups == [1, 2]
    later = parsed("--seed", "9", f"--config={tmp_path / 'grid.toml'}")  # before or after it, the line wins
    assert (later.seed, later.sessions, later.groups, later.no_progress) == (9, 4, [1, 2], True)


@pytest.mark.parametrize("content, words", [
    ("group = [1, 2]", "no option 'group' (did you mean 'groups'?)"),
    ("groups = [1, 9]", "groups: value 2 of [1, 9]: must be a whole number from 1 to 8 (the wheel has 8 groups), "
     "not '9'"),
    ("groups = [2, 2]", "groups: '2' is in '2,2' twice"),
    ("groups = []", "groups: an empty list"),
    ("base_unit = 1\nbase-unit = 2", "'base_unit' and 'base-unit' are the same option"),
    ("sessions = 2.0", "sessions: must be a whole number of at least 1, not '2.0'"),
    ("sessions = [10, 20]", "sessions: takes one value, not a list ([10, 20])"),
    ("sessions = true", "sessions: true: only a flag is true or false"),
    ("seed = 2024-01-01", "seed: a date, not a number or text"),
    ("[groups]\nsize = 2", "groups: a table, not a number or text"),
    ("progression = ['martingale', 1979-05-27T07:32:00]", "progression: value 2 of [\"martingale\", "
     "\"1979-05-27 07:32:00\"]: a date and time, not a number or text"),
    ("estimate = [true]", "estimate: a flag is true or false, not [true]"),
    ("sort = 'cost'", "sort: no figure 'cost' (choose expected-per-hour, expected-result, per-hour,"),
    ("config = 'other.toml'", "no option 'config'"),
    ("seed = 1\ngroups = [1, 2", "not TOML: "),
    own_process("seed = 1\nseed = 2", "not TOML: Cannot overwrite a value (at line 2, column 9)"),
    ("seed = " + "[" * 100_000 + "]" * 100_000, "not TOML: nested too deep"),
    (b"seed = \xff", "not UTF-8 text"),
    (None, "cannot be read: No such file or directory"),
])
def test_a_bad_file_is_one_line_naming_the_key_and_nothing_is_played(tmp_path, run_command, content, words):
    if isinstance(content, bytes):
        (tmp_path / "grid.toml").write_bytes(content)
    elif content is not None:
        (tmp_path / "grid.toml").write_text(content + "\n")
    done = run_command("compare", "--config", "grid.toml", "--out", "C", cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"sorvane compare: error: grid.toml: {words}"), done.stderr
    assert done.stderr.count("\n") == 1
    assert not (tmp_path / "C").exists()


def test_a_file_that_begins_with_a_byte_order_mark_is_read(tmp_path):
    (tmp_path / "grid.toml").write_bytes(b"\xef\xbb\xbf" + GRID_FILE.encode())
    parsed = main.parser().parse_args(["compare", "--config", str(tmp_path / "grid.toml")])
    assert (parsed.base_unit, parsed.seed, parsed.estimate) == ([1, 2], 7, True)
    assert parsed.config_file["text"] == GRID_FILE


SCHEDULER = "tcp://127.0.0.1:8786"


@pytest.mark.parametrize("content, line, words", [
    ("jobs = 2", ["--scheduler", SCHEDULER], "grid.toml: jobs: not with --scheduler"),
    (f"scheduler = '{SCHEDULER}'", ["--jobs", 2], "argument --jobs: not with the scheduler of grid.toml"),
    (f"jobs = 2\nscheduler = '{SCHEDULER}'", [], "grid.toml: jobs: not with the scheduler of grid.toml"),
    ("jobs = 2", ["--jobs", 3, "--scheduler", SCHEDULER], "argument --jobs: not with --scheduler"),  # the line's own
    ("seed = 1", ["--conf=other.toml"], "argument --config: given twice (grid.toml and other.toml): one settings "
                                        "file a run"),
])
def test_a_refusal_names_the_file_or_the_line_that_gave_the_option(tmp_path, run_command, content, line, words):
    (tmp_path / "grid.toml").write_text(content + "\n")
    (tmp_path / "other.toml").write_text("seed = 2\n")
    done = run_command("compare", "--config", "grid.toml", *line, "--out", "C", cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"sorvane compare: error: {words}") and done.stderr.count("\n") == 1, done.stderr


def test_a_long_list_is_checked_in_one_pass_and_refused_in_a_short_line(tmp_path, run_command):
    units = ", ".join(str(n) for n in range(1, 20_000))
    (tmp_path / "grid.toml").write_text(f"base-unit = [{units}]\n")
    with mock.patch.object(settings_file, "shown", wraps=settings_file.shown) as shown:
        parsed = main.parser().parse_args(["compare", "--config", str(tmp_path / "grid.toml")])
    assert len(parsed.base_unit) == 19_999 and shown.call_count == 0  # the list is written out for a refusal only
    for given, words in ((f"base-unit = [{units}, 0]", "grid.toml: base-unit: value 20000 of [1, 2, 3, "),
                         (f"base-unit = [{units}, 1]", "grid.toml: base-unit: '1' is in '1,2,3,")):
        (tmp_path / "grid.toml").write_text(given + "\n")
        done = run_command("compare", "--config", "grid.toml", cwd=tmp_path)
        assert done.returncode == 2 and done.stderr.startswith(f"sorvane compare: error: {words}")
        assert "(20000 values)" in done.stderr and len(done.stderr) < 200, done.stderr
    done = run_command("compare", "--base-unit", units.replace(", ", ",") + ",1", cwd=tmp_path)
    assert done.stderr.startswith("sorvane compare: error: argument --base-unit: '1' is in '1,2,3,")
    assert "(20000 values) twice" in done.stderr and len(done.stderr) < 200, done.stderr
