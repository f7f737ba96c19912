"""Many sessions wherever they are played: in the command's process, over local processes and
on a real Dask cluster (a scheduler and two workers on 127.0.0.1, started here)."""

import contextlib
import itertools
import json
import multiprocessing.spawn
import operator
import pathlib
import re
import signal
import socket
import subprocess
import sys
import time
import types

import distributed
import pytest

from test_cli import SMALL, ok, sorvane
from test_cli_safety import ENDLESS, printed, rows_written, start
from test_spins import history
from worlds import command_world

from sorvane_tools.cli import back_ends as engine
from sorvane_tools.cli import batch, workers
from sorvane_tools.cli.workers import COLLECTOR_THRESHOLDS, Pool

DASK = pathlib.Path(sys.executable).parent / "dask"


def dask(*args):
    return subprocess.Popen([str(DASK), *map(str, args)], env=command_world(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def scheduler(folder):
    """A scheduler on a free port of 127.0.0.1; its process and address."""
    where = folder / "scheduler.json"
    process = dask("scheduler", "--host", "127.0.0.1", "--port", 0, "--no-dashboard", "--dashboard-address", ":0",
                   "--scheduler-file", where)
    deadline = time.monotonic() + 60
    while not where.exists() or not where.read_text().strip().endswith("}"):
        assert process.poll() is None and time.monotonic() < deadline, "the scheduler did not start"
        time.sleep(0.1)
    return process, json.loads(where.read_text())["address"]


def worker(address, *options):
    return dask("worker", address, "--nthreads", 1, "--no-dashboard", *options)


@contextlib.contextmanager
def client(address):
    with distributed.Client(address, timeout=30, set_as_default=False) as connected:
        yield connected


def stop(processes, kill=False):
    """Ends `processes`: terminated (killed when that takes long), or killed at once."""
    for process in processes:
        if kill:
            process.kill()  # a nanny killed takes its worker process with it
            continue
        process.terminate()
    for process in processes:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@contextlib.contextmanager
def running_cluster(folder, *workers, joined=None):
    """(address, process) of a scheduler started in `folder` with a worker for each argument tuple
    of `workers`, once `joined` workers (default: one a tuple) are there; everything stopped when
    the block ends."""
    process, address = scheduler(folder)
    started = [worker(address, *arguments) for arguments in workers]
    try:
        with client(address) as connected:
            connected.wait_for_workers(joined or len(workers), timeout=60)
        yield address, process
    finally:
        # The workers before their scheduler: told to stop, a worker closes with it, and waits 8 s
        # for a scheduler that went first. A worker whose scheduler the test killed is killed: it
        # would wait as long for the block it still plays, which nobody will take.
        stop(started, kill=process.poll() is not None)
        stop([process])


# Under xdist, the tests on `cluster` run in one worker, which starts it once.
ON_THE_CLUSTER = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """The address of a scheduler with two workers, one process each."""
    with running_cluster(tmp_path_factory.mktemp("cluster"), ("--nworkers", 1), ("--nworkers", 1)) as (address, _):
        yield address


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# --- the engine ---------------------------------------------------------------------------------


@pytest.fixture(params=["here", "processes", pytest.param("cluster", marks=ON_THE_CLUSTER)])
def opened(request):
    """An entered engine of each back end."""
    if request.param == "cluster":
        running = engine.open_engine(1, request.getfixturevalue("cluster"))
    else:
        running = engine.open_engine(1 if request.param == "here" else 2)
    with running:
        yield running


def test_tasks_are_taken_as_workers_free_up_and_each_answered_once(opened):
    taken = []
    tasks = ((2, i) for i in itertools.count() if not taken.append(i))
    answers = []
    for task, result in opened.run(pow, tasks):
        answers.append((task, result))
        # no more in flight than a couple per worker, however many tasks there are
        assert len(taken) <= len(answers) + 2 * opened.workers
        if len(answers) == 20:
            break
    # in the order they finished, each once, each its own
    assert len({task for task, _ in answers}) == 20 and all(result == 2**i for (_, i), result in answers)


def test_a_tasks_own_error_is_raised_as_it_was(opened):
    with pytest.raises(ZeroDivisionError):
        list(opened.run(operator.truediv, [(1, 1), (1, 0), (2, 1)]))


@pytest.mark.parametrize("count, workers", [(1, 4), (10, 3), (1000, 2)])
def test_blocks_hand_out_every_session_once_in_order(count, workers):
    class Engine:
        task_seconds = 1.0

    Engine.workers = workers
    pace = batch.Pace(Engine())
    handed = []
    for block in pace.blocks(count):
        handed += block
        time.sleep(0.0005)
        pace.played(len(block))  # as blocks come back, the next ones grow
    assert handed == list(range(count))



QUIETED = ("distributed", "distributed.client", "tornado", "tornado.application")


@pytest.mark.parametrize("where", [pytest.param("cluster", marks=ON_THE_CLUSTER), "nothing"])
def test_the_connections_loggers_are_quiet_during_a_cluster_run_and_as_they_were_after(request, where):
    import logging

    logging.getLogger("tornado").setLevel(logging.WARNING)  # one set by the user: restored as it was
    before = {name: logging.getLogger(name).level for name in QUIETED}
    if where == "nothing":
        request.getfixturevalue("short_waits")
        with pytest.raises(engine.Unreachable):
            with engine.open_engine(1, f"tcp://127.0.0.1:{free_port()}"):
                pass
    else:
        with engine.open_engine(1, request.getfixturevalue("cluster")):
            assert all(logging.getLogger(name).level > logging.CRITICAL for name in QUIETED)
    assert {name: logging.getLogger(name).level for name in QUIETED} == before

# --- the command on a cluster -------------------------------------------------------------------


@ON_THE_CLUSTER
def test_the_command_reports_the_same_on_one_four_and_a_cluster(tmp_path, cluster):
    runs = {"1": ["--jobs", 1], "4": ["--jobs", 4], "dask": ["--scheduler", cluster]}
    outs = {name: ok(sorvane("play", *SMALL, "--sessions", 50, "--seed", 30, "--out", name, "--no-progress", *how,
                             cwd=tmp_path)) for name, how in runs.items()}
    rows = {name: (tmp_path / printed("CSV rows", out)).read_text() for name, out in outs.items()}
    assert rows["1"] == rows["4"] == rows["dask"]
    assert f"2 Dask worker(s) at {cluster}" in outs["dask"]
    where = lambda text: re.sub(r"\(seeds 30 to 79, .*?, [\d.]+ s\)|\b(1|4|dask)/", "", text)  # noqa: E731
    assert where(outs["1"]) == where(outs["4"]) == where(outs["dask"])


@ON_THE_CLUSTER
def test_a_compare_on_a_spin_history_is_the_same_on_the_cluster(tmp_path, cluster):
    history(tmp_path, 5000, seed=9)
    grid = ["compare", *SMALL, "--groups", "1,2", "--sessions", 20, "--spins", "spins.txt", "--no-progress"]
    outs = [ok(sorvane(*grid, *how, "--out", name, cwd=tmp_path))
            for name, how in (("here", ["--jobs", 1]), ("dask", ["--scheduler", cluster]))]
    assert (tmp_path / "here" / "summary.csv").read_bytes() == (tmp_path / "dask" / "summary.csv").read_bytes()
    assert outs[0].replace("here/", "dask/") == outs[1]


@ON_THE_CLUSTER
def test_a_cluster_worker_killed_during_a_run_changes_no_figure(tmp_path, cluster):
    plain = ok(sorvane("play", "--sessions", 600, "--seed", 3, "--out", "A", "--no-progress", cwd=tmp_path))
    victim = worker(cluster, "--no-nanny", "--name", "victim")
    try:
        with client(cluster) as connected:
            connected.wait_for_workers(3, timeout=60)
            (address,) = [a for a, info in connected.scheduler_info()["workers"].items() if info["name"] == "victim"]
            run = start("play", "--sessions", 600, "--seed", 3, "--out", "B", "--no-progress", "--scheduler",
                        cluster, cwd=tmp_path)
            deadline = time.monotonic() + 60
            while not connected.processing().get(address):  # it holds a block
                assert run.poll() is None and time.monotonic() < deadline, run.communicate()
                time.sleep(0.02)
            victim.kill()
        out, err = run.communicate(timeout=300)
    finally:
        stop([victim])
    assert run.returncode == 0, err
    assert (tmp_path / printed("CSV rows", out)).read_text() == (tmp_path / printed("CSV rows", plain)).read_text()
    assert out.splitlines()[1:-2] == plain.splitlines()[1:-2]  # every figure


@ON_THE_CLUSTER
def test_ctrl_c_stops_a_run_on_the_cluster_at_once_and_keeps_what_finished(tmp_path, cluster):
    run = start(*ENDLESS, "--scheduler", cluster, "--out", "D", cwd=tmp_path)
    with client(cluster) as connected:
        deadline = time.monotonic() + 60
        while sum(map(len, connected.processing().values())) < 2:  # both workers at it
            assert run.poll() is None and time.monotonic() < deadline, run.communicate()
            time.sleep(0.05)
        rows_written(run, tmp_path / "D")  # and blocks back
        sent = time.monotonic()
        run.send_signal(signal.SIGINT)
        _, err = run.communicate(timeout=30)
        assert time.monotonic() - sent < 1.5 and run.returncode == 130
        kept = re.fullmatch(r"sorvane play: interrupted; the rows of the (\d+) finished session\(s\) are in (\S+)\n",
                            err)
        assert kept, err
        assert len((tmp_path / kept.group(2)).read_text().splitlines()) == int(kept.group(1)) + 1
        while any(connected.processing().values()):  # nothing left playing there
            assert time.monotonic() - sent < 10
            time.sleep(0.05)


@pytest.fixture
def lonely(tmp_path):
    """A scheduler without a worker."""
    process, address = scheduler(tmp_path)
    yield address
    stop([process])


@pytest.mark.parametrize("where, says", [("nothing", "no Dask scheduler answers at"), ("lonely", "has no workers")])
def test_a_scheduler_that_cannot_play_is_one_line_within_ten_seconds(request, tmp_path, short_waits, where, says):
    address = f"tcp://127.0.0.1:{free_port()}" if where == "nothing" else request.getfixturevalue(where)
    for command in (["play", "--sessions", 5], ["estimate", "--check-live", 5]):
        began = time.monotonic()
        done = sorvane(*command, *SMALL, "--scheduler", address, cwd=tmp_path)
        assert time.monotonic() - began < 10
        lines = done.stderr.splitlines()
        assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
        assert lines[0].startswith(f"sorvane {command[0]}: error: argument --scheduler: ")
        assert says in lines[0] and address in lines[0] and f"(waited {short_waits} s" in lines[0]


@pytest.mark.parametrize("address", ["localhost:8786", "tcp://localhost", "tcp://h:99999", "http://h:8786"])
def test_an_address_that_is_no_schedulers_is_refused_first(tmp_path, run_command, address):
    done = run_command("play", "--sessions", 5, "--scheduler", address, cwd=tmp_path)
    assert done.returncode == 2 and "argument --scheduler: not a Dask scheduler's address" in done.stderr


@pytest.mark.parametrize("text, seconds", [(None, 5), (" 2.5 ", 2.5), ("0", None), ("inf", None), ("5 s", None)])
def test_the_wait_for_a_scheduler_is_five_seconds_or_what_the_environment_names(monkeypatch, text, seconds):
    if text is None:
        monkeypatch.delenv(engine.TIMEOUT_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(engine.TIMEOUT_VARIABLE, text)
    if seconds is not None:
        assert engine.connect_timeout() == seconds
    else:  # refused before any connection, as a scheduler that does not answer is
        with pytest.raises(engine.Unreachable, match=f"^{engine.TIMEOUT_VARIABLE} must be seconds above 0"):
            engine.Cluster("tcp://127.0.0.1:1").__enter__()


def _cycles_collected_unasked(count):
    """Makes `count` self-referencing lists, then says how many objects the collector freed meanwhile."""
    import gc

    before = sum(stats["collected"] for stats in gc.get_stats())
    for _ in range(count):
        cycle = []
        cycle.append(cycle)
    del cycle
    return sum(stats["collected"] for stats in gc.get_stats()) - before


def test_a_worker_still_frees_a_tasks_cycles_with_its_rarer_collections():
    with Pool(1) as pool:
        [(_, freed)] = list(pool.run(_cycles_collected_unasked, [(3 * COLLECTOR_THRESHOLDS[0],)]))
    assert freed >= COLLECTOR_THRESHOLDS[0]


def test_a_spawned_worker_leaves_the_callers_main_out_and_no_other_spawn_does(tmp_path, monkeypatch):
    script = tmp_path / "script.py"
    script.write_text("raise SystemExit('the caller's main ran again')\n")
    main = types.ModuleType("__main__")
    main.__file__, main.__spec__ = str(script), None  # as a script run by its path
    monkeypatch.setitem(sys.modules, "__main__", main)
    monkeypatch.setattr(workers, "_forking", lambda: False)
    with Pool(1) as pool:
        assert list(pool.run(operator.add, [(1, 2)])) == [((1, 2), 3)]
    assert multiprocessing.spawn.get_preparation_data("theirs")["init_main_from_path"] == str(script)
