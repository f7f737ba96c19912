"""The sorvane command, run as a user runs it: `python -m sorvane_tools ...` in a subprocess."""

import csv
import io
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
from unittest import mock

import pytest

import Sorvane
from conftest import ROOT
from worlds import command_world, world
from sorvane_tools import simtable
from sorvane_tools.cli import batch, main, signals
from sorvane_tools.cli.stats import wilson

SMALL = ["--balance", "100", "--goal", "10", "--max-loss", "50"]
# what play says of each ending, on SMALL's money
ENDINGS = {"Won": "reached the goal",
           "Lost": "stopped by the loss limit, before a stake that would take the balance below 50, the start minus "
                   "the loss limit",
           "Tied": "ended at the starting balance", "Table Limit": "stopped by the table's straight-up limit"}


def sorvane(*args, cwd, flags=(), env=None):
    """The command's run in a process of its own, in the tests' world; `env` sets more or takes
    away (None), as worlds.world."""
    return subprocess.run([sys.executable, *flags, "-m", "sorvane_tools", *map(str, args)], cwd=cwd,
                          env=command_world(**(env or {})), capture_output=True, text=True, timeout=600)


def sorvane_here(*args, cwd):
    """The command's run in this process, read as `sorvane` gives it: for bad input, which is
    refused before any work, where no process boundary is under test. What main() changes for
    its process (environment, sys.path, signal handlers, the folder) is put back."""
    out, err = io.StringIO(), io.StringIO()
    handlers = {signum: signal.getsignal(signum) for signum in signals.WORDS}
    try:
        with (mock.patch.dict(os.environ), mock.patch.object(sys, "path", list(sys.path)), contextlib.chdir(cwd),
              contextlib.redirect_stdout(out), contextlib.redirect_stderr(err)):
            try:
                status = main.main([str(arg) for arg in args])
            except SystemExit as exit:
                status = exit.code
    finally:
        for signum, handler in handlers.items():
            signal.signal(signum, handler)
    return subprocess.CompletedProcess(args, status, out.getvalue(), err.getvalue())


def own_process(*case):
    """A case of a table of bad input run in a process of its own (conftest's run_command)."""
    return pytest.param(*case, marks=pytest.mark.own_process)


def imported(*args, cwd):
    """What a run prints, and the top-level names of every module it (and its workers) imported."""
    done = sorvane(*args, cwd=cwd, flags=["-X", "importtime"])
    out = ok(done)
    return out, {line.rsplit("|", 1)[-1].strip().split(".")[0] for line in done.stderr.splitlines()
                 if line.startswith("import time:")}


def ok(done):
    assert done.returncode == 0, done.stderr
    assert "Traceback" not in done.stderr
    return done.stdout


def field(pattern, text):
    match = re.search(pattern, text, re.MULTILINE)
    assert match, f"{pattern!r} not in:\n{text}"
    return match.groups() if len(match.groups()) > 1 else match.group(1)


# --- help --------------------------------------------------------------------------------------


@pytest.mark.parametrize("command, words", [
    ([], ["play", "estimate", "optimal", "install-pages"]),
    (["play"], ["--balance", "--goal", "--max-loss", "--base-unit", "--groups", "--progression", "--casino",
                "--table", "--seed", "--real-time", "--sessions", "--jobs"]),
    (["estimate"], ["--check-live", "--groups", "--jobs", "own step rules"]),
    (["optimal"], ["--casino", "--table", "--currency", "--balance"]),
    (["install-pages"], ["DIR"]),
])
def test_help(tmp_path, command, words):
    out = ok(sorvane(*command, "--help", cwd=tmp_path))
    for word in words:
        assert word in out


@pytest.mark.parametrize("command", ["play", "estimate", "optimal", "compare"])
def test_help_says_where_the_loss_limit_stops_a_session(tmp_path, command):
    out = " ".join(ok(sorvane(command, "--help", cwd=tmp_path)).split())
    assert 'it stops ("Lost") before a stake that would take the balance below the start minus the loss limit' in out


@pytest.mark.parametrize("command", [[], ["play"], ["install-pages"]])
def test_help_loads_nothing_it_does_not_show(tmp_path, command):
    _, modules = imported(*command, "--help", cwd=tmp_path)
    assert not modules & {"matplotlib", "email", "multiprocessing", "subprocess", "tempfile", "rich"}


# --- without pictures ----------------------------------------------------------------------------


@pytest.mark.parametrize("command, unused", [
    (["play"], {"matplotlib", "multiprocessing", "rich"}),
    (["play", "--sessions", 6, "--jobs", 2, "--no-progress"], {"matplotlib", "rich"}),  # the workers' too
    (["estimate", "--no-progress"], {"matplotlib", "multiprocessing", "rich"}),
    (["optimal", "--no-progress"], {"matplotlib", "multiprocessing", "rich"}),
])
def test_no_pictures_draws_none_and_loads_nothing_to_draw_with(tmp_path, command, unused):
    out, modules = imported(*command, *SMALL, "--no-pictures", "--out", "D", cwd=tmp_path)
    assert not modules & unused
    assert not list(tmp_path.rglob("*.png"))
    assert re.search(r"^(Graph|Rounds|Histogram|Picture): none drawn \(--no-pictures\)$", out, re.M), out


# BLAS starts no more threads than this process has cores (taskset, a container's share)
CORES = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts the threads in /proc")
@pytest.mark.parametrize("chosen, threads", [
    ({}, 1),
    pytest.param({"OMP_NUM_THREADS": "2"}, 2, marks=pytest.mark.skipif(CORES < 2, reason="one core: one thread")),
])
def test_pictures_start_no_thread_pool_unless_the_user_chose_one(tmp_path, chosen, threads):
    env = world(**{k: None for k in os.environ if k.endswith("_NUM_THREADS")} | chosen | {"PYTHONPATH": ROOT})
    play = ["play", *SMALL, "--out", "D"]
    count = ("import os, sys; from sorvane_tools.cli.main import main; "
             f"assert main({play!r}) == 0 and 'numpy' in sys.modules; print(len(os.listdir('/proc/self/task')))")
    out = ok(subprocess.run([sys.executable, "-c", count], cwd=tmp_path, capture_output=True, text=True,
                            timeout=300, env=env))
    assert int(out.splitlines()[-1]) == threads  # numpy's BLAS starts a thread per core by itself


# --- play ----------------------------------------------------------------------------------------


def test_play_prints_every_round_and_leaves_its_records(tmp_path):
    out = ok(sorvane("play", *SMALL, "--seed", 2, "--out", "here", cwd=tmp_path))
    rounds = re.findall(r"^\s+(\d+)\s+(\d+) (red|black|green)\s+(\S+)\s+(\d+\.\d\d)\s+(\d+\.\d\d)$", out, re.M)
    assert rounds and [int(r[0]) for r in rounds] == list(range(1, len(rounds) + 1))
    for number, name in ((int(r[1]), r[2]) for r in rounds):
        assert name == ("green" if number == 0 else "black" if number in simtable.BLACK else "red")
    # a round without chips is only watched
    assert all((r[3] == "-") == (r[4] == "0.00") for r in rounds)
    result, balance = field(r"^Result: (Won|Lost|Tied|Table Limit), balance (\S+) ", out)
    assert balance == rounds[-1][5]
    assert field(r"^Result: .* rounds \((.+)\)$", out) == ENDINGS[result]
    assert (result == "Won") == (float(balance) >= 110)
    assert re.search(r"^Duration: \d+:\d\d:\d\d on the table's clock", out, re.M)
    for label in ("Graph", "Rounds", "Report"):
        path = tmp_path / field(rf"^{label}: (\S+)", out)
        assert path.stat().st_size > 0 and (tmp_path / "here") in path.parents
    summary = list(csv.reader(open(tmp_path / "here" / "sessions.csv")))
    assert summary[0][0] == "date" and summary[-1][7] == result
    assert (tmp_path / "here" / "outbox").is_dir()


def test_play_the_same_seed_plays_the_same_session(tmp_path):
    first = ok(sorvane("play", *SMALL, "--seed", 5, "--groups", 1, "--progression", "dalembert", cwd=tmp_path))
    again = ok(sorvane("play", *SMALL, "--seed", 5, "--groups", 1, "--progression", "Sorvane DAlembert",
                       cwd=tmp_path))
    # the same but for the time here and the second run's own file names
    strip = lambda text: re.sub(r"\(\d+\.\d\d s here\)|(-\d+)?\.(png|eml)\b", "", text)  # noqa: E731
    assert strip(first) == strip(again) and "Sorvane DAlembert" in first


def test_many_sessions_do_not_depend_on_the_processes(tmp_path):
    outs = {}
    for jobs in (1, 4):
        out = ok(sorvane("play", *SMALL, "--sessions", 24, "--jobs", jobs, "--seed", 40, "--out", jobs,
                         cwd=tmp_path))
        outs[jobs] = (out, (tmp_path / str(jobs) / "final-balances.csv").read_text())
        assert (tmp_path / str(jobs) / "final-balances.png").stat().st_size > 0
    assert outs[1][1] == outs[4][1]
    rows = list(csv.DictReader(io.StringIO(outs[1][1])))
    assert [int(row["seed"]) for row in rows] == list(range(40, 64))
    won = sum(row["result"] == "Won" for row in rows)
    low, high = wilson(won, 24)
    out = outs[4][0]
    assert f"Win rate: {won / 24:.2%} (95% Wilson interval {low:.2%} to {high:.2%})" in out
    ends = {end: sum(row["result"] == end for row in rows) for end in ENDINGS}
    assert "Ends: " + ", ".join(f"{end} {n} ({ENDINGS[end]})" for end, n in ends.items()) in " ".join(out.split())
    final = [float(r["final_balance"]) for r in rows]
    assert f"mean {sum(final) / 24:.2f}, worst {min(final):.2f}" in out
    # line for line the same report, but for the process count and the time
    same = lambda text: re.sub(r"\d+ process\(es\), [\d.]+ s|/?\b[14]/", "", text)  # noqa: E731
    assert same(outs[1][0]) == same(outs[4][0])


@pytest.mark.parametrize("count, jobs", [(1, 4), (7, 4), (4000, 15), (100_003, 3)])
def test_blocks_play_every_session_once_and_end_with_single_ones(count, jobs):
    sizes = []
    for block in batch.Shares(jobs, 50).blocks(count):
        assert block.start == sum(sizes) and block.step == 1  # in order, none left out, none twice
        sizes.append(len(block))
    assert sum(sizes) == count and max(sizes) <= 50
    assert sizes == sorted(sizes, reverse=True) and sizes[-min(jobs, count):] == [1] * min(jobs, count)


# --- estimate ----------------------------------------------------------------------------------


def direct_percentage(seed, *money):
    with simtable.use(simtable.Table(seed=seed)), contextlib.redirect_stdout(io.StringIO()):
        return Sorvane.Sorvane_Percentage(*money)


@pytest.mark.parametrize("money", [(1, 100, 10, 50), (0.5, 250, 40, 200), (1, 100, 10, 3)])
def test_estimate_is_the_module_on_the_tables_spins(tmp_path, money):
    base_unit, balance, goal, max_loss = money
    out = ok(sorvane("estimate", "--base-unit", base_unit, "--balance", balance, "--goal", goal, "--max-loss",
                     max_loss, "--seed", 9, "--out", ".", cwd=tmp_path))
    percent, low, high = field(r"(\d+\.\d\d) % reach the goal \(95% Wilson interval (\S+) % to (\S+) %", out)
    assert float(percent) == direct_percentage(9, *money)
    expected = wilson(round(float(percent) * 100), 10000)
    assert (float(low), float(high)) == (round(100 * expected[0], 2), round(100 * expected[1], 2))
    assert (tmp_path / "estimate.png").stat().st_size > 0


def test_estimate_beside_the_live_strategy(tmp_path):
    out = ok(sorvane("estimate", *SMALL, "--check-live", 30, "--jobs", 2, "--groups", 2, cwd=tmp_path))
    simulator = float(field(r"(\d+\.\d\d) % reach the goal", out))
    live = float(field(r"30 sessions, Sorvane Martingale, waiting for 2 group\(s\)\): (\d+\.\d\d) % won", out))
    difference = float(field(r"live minus simulator: ([+-]\d+\.\d\d) percentage points", out))
    assert difference == round(live - simulator, 2)
    assert live * 30 / 100 == pytest.approx(round(live * 30 / 100))
    assert "own step rules" in out and "entry decision" in out
    assert (tmp_path / "out" / "estimate" / "estimate.png").stat().st_size > 0


def test_the_progress_hook_draws_the_same_spins():
    blocks = []
    hooked = simtable.spin_source(4, lambda: blocks.append(None), block=4096)
    plain = simtable.Table(seed=4).spin_wheel
    drawn = [hooked() for _ in range(100_000)]
    assert drawn == [plain() for _ in range(100_000)]
    # about 3552 numbers a block: a byte of 222 or more is dropped
    assert len(blocks) == pytest.approx(100_000 / (4096 * 222 / 256), abs=2)
    with pytest.raises(ValueError):
        simtable.spin_source(4, None, block=1002)


def test_wilson_interval():
    assert wilson(0, 10) == (0.0, pytest.approx(0.2775, abs=1e-4))
    assert wilson(10, 10) == (pytest.approx(0.7225, abs=1e-4), 1.0)
    assert wilson(5, 10) == (pytest.approx(0.2366, abs=1e-4), pytest.approx(0.7634, abs=1e-4))


# --- optimal -----------------------------------------------------------------------------------


def test_optimal_lists_every_candidate_and_the_modules_choice(tmp_path):
    out = ok(sorvane("optimal", "--balance", 100, "--goal", 3, "--max-loss", 50, "--seed", 6, cwd=tmp_path))
    rows = re.findall(r"^\s+(\S+)\s+(\d+\.\d\d %|not eligible.*?)(  <- chosen)?$", out, re.M)
    assert [unit for unit, *_ in rows] == ["0.1", "0.5", "1", "2", "5", "25", "100"]
    assert [unit for unit, shown, _ in rows if shown.startswith("not eligible")] == ["5", "25", "100"]
    with simtable.use(simtable.Table(seed=6)), contextlib.redirect_stdout(io.StringIO()):
        best, percent = Sorvane.Sorvane_Optimal_Base_Unit("Sim Casino", "Sim Roulette", "EUR", 100, 3, 50)
    assert f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({percent:.2f} %)" in out
    assert [unit for unit, _, mark in rows if mark] == [str(best)]
    assert dict((u, s) for u, s, _ in rows)[str(best)] == f"{percent:.2f} %"
    assert (tmp_path / "out" / "optimal" / "optimal.png").stat().st_size > 0


# --- install-pages -------------------------------------------------------------------------------


def test_install_pages_into_a_copy(tmp_path):
    pages = ROOT / "tests" / "pages"
    shutil.copytree(pages / "host", tmp_path / "site")
    out = ok(sorvane("install-pages", "site", cwd=tmp_path))
    for page in ("index.html", "scripts.js"):
        assert (tmp_path / "site" / page).read_bytes() == (pages / "installed" / page).read_bytes()
    assert re.findall(r"^  (\S+): (\d+) line\(s\) added", out, re.M) == [
        ("index.html", "1"), ("index.html", "16"), ("scripts.js", "25"), ("scripts.js", "1")]
    assert '<option value="Sorvane">Sorv</option>' in out and "toggleQuellixOptions();" in out
    again = ok(sorvane("install-pages", "site", cwd=tmp_path))
    assert "already held the strategy" in again


@pytest.mark.parametrize("project, refused", [("sorvane", True), ("another", False)])
def test_install_pages_refuses_the_tests_of_any_checkout_of_the_project(tmp_path, project, refused):
    # a clone elsewhere than the package the command runs from, as after `pip install .`
    pages = tmp_path / "clone" / "tests" / "pages" / "host"
    shutil.copytree(ROOT / "tests" / "pages" / "host", pages)
    (tmp_path / "clone" / "pyproject.toml").write_text(f'[project]\nname = "{project}"\n')
    done = sorvane("install-pages", pages, cwd=tmp_path)
    untouched = (pages / "index.html").read_bytes() == (ROOT / "tests" / "pages" / "host" / "index.html").read_bytes()
    if refused:
        assert done.returncode == 2 and "the project's own test pages" in done.stderr and untouched
    else:
        assert done.returncode == 0 and not untouched


def test_install_pages_without_pages_says_what_failed(tmp_path):
    (tmp_path / "empty").mkdir()
    done = sorvane("install-pages", "empty", cwd=tmp_path)
    assert done.returncode == 1 and "Traceback" not in done.stderr
    assert "index.html: missing" in done.stdout
    assert done.stdout.count("installer: An error occurred: ") == 4


# --- bad input -----------------------------------------------------------------------------------


@pytest.mark.parametrize("args, says", [
    own_process(["play", "--balance", "-5"], "argument --balance: must be more than 0, not -5"),
    (["play", "--balance", "0"], "argument --balance: must be more than 0"),
    (["play", "--goal", "0"], "argument --goal: must be more than 0"),
    (["play", "--max-loss=-20"], "argument --max-loss: must be more than 0"),
    (["estimate", "--goal", "-1"], "argument --goal: must be more than 0"),
    (["optimal", "--max-loss", "0"], "argument --max-loss: must be more than 0"),
    (["play", "--base-unit", "abc"], "argument --base-unit: not a number: 'abc'"),
    (["estimate", "--base-unit", "nan"], "argument --base-unit: not a number"),
    (["play", "--balance", "10.005"], "argument --balance: must be a whole number of cents"),
    (["play", "--progression", "fibonacci"], "argument --progression: unknown progression 'fibonacci'"),
    (["play", "--groups", "0"], "argument --groups: must be a whole number from 1 to 8"),
    (["play", "--groups", "9"], "argument --groups: must be a whole number from 1 to 8"),
    (["estimate", "--groups", "two"], "argument --groups: must be a whole number from 1 to 8"),
    (["play", "--sessions", "0"], "argument --sessions: must be a whole number of at least 1"),
    (["play", "--currency", "XYZ"], "argument --currency: no chip set for 'XYZ'"),
    (["play", "--casino", "Stake_us"], "Live88"),
    (["estimate", "--check-live", "5", "--table", "Roulette Pragmatic Classic"], "Pragmatic"),
    (["install-pages", "no-such-folder"], "no such folder: no-such-folder"),
    (["install-pages", str(ROOT / "tests" / "pages" / "host")], "the project's own test pages"),
    own_process(["play", "--balanse", "5"], "unrecognized arguments: --balanse 5"),
    own_process([], "choose a command"),
])
def test_bad_input_is_one_line_and_a_failure(tmp_path, run_command, args, says):
    done = run_command(*args, cwd=tmp_path)
    assert done.returncode != 0 and done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and says in lines[0], done.stderr
    assert lines[0].startswith("sorvane" + (f" {args[0]}" if args else "") + ": error: ")
