"""The Python API against the command: for the same arguments, its tables are the command's files,
its defaults the command's and its errors the command's messages."""

import csv
import dataclasses
import functools
import json
import subprocess
import sys

import numpy
import pandas
import pyarrow
import pyarrow.parquet
import pytest

from conftest import ROOT
from test_cli import SMALL, field, ok, sorvane
from worlds import command_world, world

import sorvane_tools
from sorvane_tools.cli import sessions

MONEY = dict(balance=100, goal=10, max_loss=50)  # SMALL's


def rows_of(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def as_written(table):
    """A table's rows as a CSV file gives them (str() of each value)."""
    return [{name: "" if value is None else str(value) for name, value in row.items()} for row in table.to_pylist()]


def test_play_many_is_play_sessions_column_for_column(tmp_path):
    ok(sorvane("play", *SMALL, "--groups", 1, "--progression", "dalembert", "--seed", 7, "--sessions", 30,
               "--out", "P", "--no-progress", "--no-pictures", cwd=tmp_path))
    table = sorvane_tools.play_many(30, **MONEY, groups=1, progression="dalembert", seed=7, jobs=3)
    assert as_written(table) == rows_of(tmp_path / "P" / "final-balances.csv")
    kinds = {"int": pyarrow.int64(), "float": pyarrow.float64(), "str": pyarrow.string()}
    assert [f.type for f in table.schema] == [kinds[getattr(f.type, "__name__", f.type)]
                                              for f in dataclasses.fields(sessions.Outcome)]
    assert table.schema.field("final_balance").metadata == {b"unit": b"EUR"}


def test_play_many_plays_evenings_as_play_sessions_does(tmp_path):
    out = ok(sorvane("play", *SMALL, "--sessions", 10, "--evening", 4, "--bankroll", 80, "--jobs", 2, "--out", "P",
                     "--no-progress", "--no-pictures", cwd=tmp_path))
    table = sorvane_tools.play_many(10, **MONEY, evening=4, bankroll=80, jobs=2)
    assert as_written(table) == rows_of(tmp_path / "P" / "final-balances.csv")
    assert table.column_names[-2:] == ["evening", "bankroll"] and table.schema.field("evening").type == pyarrow.int64()
    rows = table.to_pandas()
    assert rows["evening"].tolist()[-2:] == [pandas.NA] * 2 and str(rows["evening"].dtype) == "Int64"
    ends = rows.dropna(subset=["evening"]).groupby("evening")["bankroll"].last()
    assert f"broke {(ends < 50).mean():.1%} (95% Wilson interval" in out


def test_play_with_nothing_given_is_the_commands_one_session(tmp_path):
    ok(sorvane("play", "--sessions", 1, "--out", "P", "--no-progress", "--no-pictures", cwd=tmp_path))
    assert as_written(sorvane_tools.play()) == rows_of(tmp_path / "P" / "final-balances.csv")


def test_compare_is_the_commands_summary_sessions_and_best(tmp_path):
    grid = ["--base-unit", "1,2", "--groups", "1,2", "--sessions", 20, "--estimate"]
    out = ok(sorvane("compare", *grid, "--jobs", 2, "--out", "C", "--no-progress", "--no-pictures", cwd=tmp_path))
    # any iterable is a list, and numpy's numbers are numbers
    found = sorvane_tools.compare(base_unit=numpy.array([1, 2]), groups=range(1, 3), sessions=numpy.int64(20),
                                  estimate=True, jobs=2)
    folder = tmp_path / "C"
    assert found.summary.equals(pyarrow.parquet.read_table(folder / "summary.parquet"), check_metadata=True)
    assert found.sessions.equals(pyarrow.parquet.read_table(folder / "sessions.parquet"), check_metadata=True)
    record = json.loads((folder / field(r"listed in C/(\S+)$", out)).read_text())
    assert found.best == record["best"]
    assert found.frontier == record["frontier"] and found.frontier in " ".join(out.split())  # as printed
    assert found.pictures == () and found.summary.num_rows == 4
    assert found.summary.to_pandas()["rank"].tolist() == [1, 2, 3, 4]


def test_balance_is_the_start_and_final_balance_the_end_in_every_table():
    played = sorvane_tools.play_many(6, **MONEY, base_unit=2, jobs=2)
    found = sorvane_tools.compare(**MONEY, base_unit=[1, 2], sessions=6, baseline="flat", jobs=2)
    assert "balance" not in played.column_names
    for table in (found.summary, found.sessions):
        assert set(table.column("balance").to_pylist()) == {100.0}
    sessions = found.sessions.to_pandas()
    mine = sessions[(sessions["base_unit"] == 2) & (sessions["player"] == "Sorvane")]
    assert mine["final_balance"].tolist() == played.column("final_balance").to_pylist()


def test_files_and_pictures_go_to_out_only_when_asked(tmp_path):
    table = sorvane_tools.play_many(3, **MONEY, out=tmp_path / "P", pictures=True)
    assert as_written(table) == rows_of(tmp_path / "P" / "final-balances.csv")
    assert (tmp_path / "P" / "final-balances.png").read_bytes()[:4] == b"\x89PNG"

    found = sorvane_tools.compare(**MONEY, sessions=3, jobs=1, out=str(tmp_path / "C"))
    assert found.pictures == () and not list((tmp_path / "C").glob("*.png"))
    assert found.summary.equals(pyarrow.parquet.read_table(tmp_path / "C" / "summary.parquet"))
    again = sorvane_tools.compare(**MONEY, sessions=3, jobs=1, out=tmp_path / "C", pictures=True)
    assert again.summary.equals(found.summary)
    assert {path.name for path in again.pictures} == {"balance-paths.png", "rates.png", "per-hour-ruin.png"}


def test_a_home_folder_in_out_is_the_home_folder_and_each_call_gets_its_own_rows(tmp_path, monkeypatch):
    home, here = tmp_path / "home", tmp_path / "here"
    home.mkdir(), here.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.chdir(here)
    other = sorvane_tools.play_many(3, **MONEY, seed=50, out=home / "q")  # another run's final-balances.csv
    mine = sorvane_tools.play_many(5, **MONEY, out="~/q")
    assert mine.column("seed").to_pylist() == [1, 2, 3, 4, 5]
    assert as_written(mine) == rows_of(home / "q" / "final-balances-2.csv")
    assert as_written(other) == rows_of(home / "q" / "final-balances.csv")
    found = sorvane_tools.compare(**MONEY, base_unit=[1, 2], sessions=4, jobs=1, out="~/c")
    assert found.summary.equals(pyarrow.parquet.read_table(home / "c" / "summary.parquet"))
    assert found.sessions.num_rows == 8 and list(here.iterdir()) == []


def test_compare_takes_a_settings_file_and_writes_the_report(tmp_path):
    (tmp_path / "grid.toml").write_text('balance = 100\ngoal = 10\nmax-loss = 50\nbase-unit = [1, 2]\n'
                                        'sessions = 5\nsort = "win-rate"\n')
    out = ok(sorvane("compare", "--config", "grid.toml", "--sessions", 4, "--jobs", 2, "--report", "--out", "C",
                     "--no-progress", "--no-pictures", cwd=tmp_path))
    found = sorvane_tools.compare(config=tmp_path / "grid.toml", sessions=4, jobs=2, report=True, out=tmp_path / "A")
    assert found.summary.equals(pyarrow.parquet.read_table(tmp_path / "C" / "summary.parquet"))
    assert found.summary.column("sessions").to_pylist() == [4, 4] and found.best["by"] == "win-rate"
    assert found.report == tmp_path / "A" / "report.html" and "Report: C/report.html" in out
    assert found.report.read_text(encoding="utf-8").count("<tr") == \
        (tmp_path / "C" / "report.html").read_text(encoding="utf-8").count("<tr")
    assert sorvane_tools.compare(config=tmp_path / "grid.toml", jobs=2).report is None
    (tmp_path / "report.toml").write_text("report = true\n")
    for given in (dict(report=True), dict(config=tmp_path / "report.toml")):
        with pytest.raises(ValueError, match="a report is written in a folder: give out= as well"):
            sorvane_tools.compare(**MONEY, **given)


def test_compare_writes_the_summary_in_the_formats_asked_for(tmp_path):
    found = sorvane_tools.compare(**MONEY, base_unit=[1, 2], sessions=3, jobs=1, out=tmp_path / "C", format="jsonl")
    lines = [json.loads(line) for line in (tmp_path / "C" / "summary.jsonl").read_text().splitlines()]
    assert lines == found.summary.to_pylist()
    with pytest.raises(ValueError, match="give out= as well"):
        sorvane_tools.compare(**MONEY, sessions=3, jobs=1, format=["jsonl"])
    with pytest.raises(ValueError, match="argument --format"):
        sorvane_tools.compare(**MONEY, sessions=3, jobs=1, out=tmp_path / "D", format=["jsonl", "jsonl"])


# the API's call, the command line that gives the same error
REFUSED = [
    (sorvane_tools.play, dict(balance=0), ["play", "--balance", "0"]),
    (sorvane_tools.play, dict(balance=500, max_loss=600), ["play", "--balance", "500", "--max-loss", "600"]),
    (sorvane_tools.play, dict(base_unit=0.001), ["play", "--base-unit", "0.001"]),
    (sorvane_tools.play, dict(progression="fibonacci"), ["play", "--progression", "fibonacci"]),
    (sorvane_tools.play, dict(casino="Stake_us"), ["play", "--casino", "Stake_us"]),
    (sorvane_tools.play, dict(spins_column=2), ["play", "--spins-column", "2"]),
    (sorvane_tools.play, dict(spins="missing.txt"), ["play", "--spins", "missing.txt"]),
    (sorvane_tools.play, dict(seed=2**70), ["play", "--seed", str(2**70)]),
    (functools.partial(sorvane_tools.play_many, 0), {}, ["play", "--sessions", "0"]),
    (functools.partial(sorvane_tools.play_many, 4), dict(bankroll=600), ["play", "--sessions", "4", "--bankroll", "600"]),
    (functools.partial(sorvane_tools.play_many, 4), dict(evening=2, bankroll=10),
     ["play", "--sessions", "4", "--evening", "2", "--bankroll", "10"]),
    (functools.partial(sorvane_tools.play_many, 4), dict(evening=5), ["play", "--sessions", "4", "--evening", "5"]),
    (functools.partial(sorvane_tools.play_many, 2), dict(jobs=2, scheduler="tcp://localhost:1"),
     ["play", "--sessions", "2", "--jobs", "2", "--scheduler", "tcp://localhost:1"]),
    (sorvane_tools.compare, dict(groups=[1, 1]), ["compare", "--groups", "1,1"]),
    (sorvane_tools.compare, dict(base_unit=[]), ["compare", "--base-unit", ""]),
    (sorvane_tools.compare, dict(balance=[500, 1000], max_loss=600),
     ["compare", "--balance", "500,1000", "--max-loss", "600"]),
    (sorvane_tools.compare, dict(sort="estimate"), ["compare", "--sort", "estimate"]),
    (sorvane_tools.compare, dict(base_unit=[1, 200]), ["compare", "--base-unit", "1,200"]),
    (sorvane_tools.play, dict(base_unit=200), ["play", "--base-unit", "200"]),
    (sorvane_tools.compare, dict(config="missing.toml"), ["compare", "--config", "missing.toml"]),
    (sorvane_tools.compare, dict(base_unit=list(range(1, 1252)), groups=list(range(1, 9))),
     ["compare", "--base-unit", ",".join(map(str, range(1, 1252))), "--groups", "1,2,3,4,5,6,7,8"]),
]


@pytest.mark.parametrize("call, given, argv", REFUSED, ids=[" ".join(argv)[:40] for _, _, argv in REFUSED])
def test_what_the_command_refuses_is_a_value_error_with_its_message(tmp_path, monkeypatch, run_command, call, given,
                                                                    argv):
    done = run_command(*argv, "--out", "O", cwd=tmp_path)
    assert done.returncode == 2
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as refused:
        call(**given, out="O")
    assert f"sorvane {argv[0]}: error: {refused.value}\n" == done.stderr


@pytest.mark.parametrize("call, given, words", [
    (sorvane_tools.play, dict(groups=True), "groups must be an int, not bool"),
    (sorvane_tools.play, dict(balance="100"), "balance must be a number, not str"),
    (sorvane_tools.play, dict(seed=1.0), "seed must be an int, not float"),
    (sorvane_tools.compare, dict(groups=[1, None]), "groups must be an int, not NoneType"),
    (sorvane_tools.compare, dict(estimate=1), "estimate must be True or False, not int"),
    (sorvane_tools.compare, dict(report="yes"), "report must be True or False, not str"),
    (sorvane_tools.compare, dict(config=1), "config must be a path, not int"),
    (sorvane_tools.play, dict(pictures="yes"), "pictures must be True or False, not str"),
])
def test_a_value_of_the_wrong_kind_is_a_type_error(call, given, words):
    with pytest.raises(TypeError, match=f"^{words}$"):
        call(**given)


def test_pictures_need_a_folder():
    with pytest.raises(ValueError, match="give out= as well"):
        sorvane_tools.play(pictures=True)


# A thread runs first, as in a notebook's kernel or once pandas is at work: the workers are spawned.
# A blank line ends a block, for the interactive interpreter.
CALLS = """\
import threading
threading.Thread(target=threading.Event().wait, daemon=True).start()
import sorvane_tools
from sorvane_tools.cli import workers
assert not workers._forking()
def rows():
    money = dict(balance=100, goal=10, max_loss=50)
    return (sorvane_tools.play_many(6, **money, jobs=2).num_rows,
            sorvane_tools.compare(**money, base_unit=[1, 2], sessions=3, jobs=2).sessions.num_rows)

"""
AT_TOP = CALLS + "print(*rows())\n"  # no main guard
IN_A_THREAD = CALLS + """\
found = []
caller = threading.Thread(target=lambda: found.extend(rows()))
caller.start()
caller.join()
print(*found)
"""
WAYS = {  # the interpreter's arguments (in a folder holding at_top.py and in_a_thread.py), its input
    "script": (["at_top.py"], ""),
    "stdin": (["-"], AT_TOP),
    "-c": (["-c", AT_TOP], ""),
    "-m": (["-m", "at_top"], ""),
    "interactive": (["-i"], AT_TOP),  # a notebook's way: statements run in a __main__ with no file
    "thread": (["in_a_thread.py"], ""),
}


@pytest.mark.parametrize("argv, given", WAYS.values(), ids=WAYS)
def test_play_many_and_compare_over_spawned_workers_however_python_runs(tmp_path, argv, given):
    (tmp_path / "at_top.py").write_text(AT_TOP)
    (tmp_path / "in_a_thread.py").write_text(IN_A_THREAD)
    done = subprocess.run([sys.executable, *argv], cwd=tmp_path, input=given, env=command_world(), capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0 and "Traceback" not in done.stderr, done.stderr
    assert done.stdout == "6 6\n"


def test_the_package_loads_the_api_and_what_it_plays_with_only_when_used():
    code = ("import sys, sorvane_tools; sorvane_tools.compare; "
            "print(sorted(m for m in ('pandas', 'pyarrow', 'matplotlib', 'numpy', 'Sorvane') if m in sys.modules))")
    done = subprocess.run([sys.executable, "-c", code], env=world(PYTHONPATH=ROOT), capture_output=True, text=True,
                          timeout=60)
    assert done.stdout == "[]\n", done.stderr
    assert "play_many" in dir(sorvane_tools)
    with pytest.raises(AttributeError):
        sorvane_tools.no_such_name  # noqa: B018
