"""A cluster that misbehaves, and signals at the very end of a run: every way a run ends is one
line and its status, never a wait for ever, a traceback or a death by the signal. The fake
servers and the clusters are started here and always stopped."""

import contextlib
import http.server
import os
import re
import signal
import socketserver
import subprocess
import threading
import time

import pytest

from test_cli import SMALL
from test_cli_safety import ENDLESS, rows_written, start
from test_engine import client, running_cluster

# Past the connect timeout (the user's 5 s, a test's 1 s), the command's own start and a loaded
# machine get the rest.
ANSWER_WITHIN = 12


def command(*args, cwd, timeout=30):
    """The command's run, or a failed test if it is still running after `timeout` s."""
    run = start(*args, cwd=cwd)
    try:
        out, err = run.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        run.kill()
        run.communicate()
        pytest.fail(f"still running after {timeout} s: {args}")
    return run.returncode, out, err


def one_line(err):
    lines = err.splitlines()
    assert len(lines) == 1 and "Traceback" not in err and "Exception ignored" not in err, err
    return lines[0]


# --- no scheduler at the address ----------------------------------------------------------------


class Silent(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.ended.wait(60)  # reads nothing, says nothing: the connection stays open


class Noise(socketserver.BaseRequestHandler):
    def handle(self):
        with contextlib.suppress(OSError):
            self.request.sendall(os.urandom(1 << 16))
            self.request.settimeout(60)
            self.request.recv(1)


class Threading(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, *args):
        super().__init__(*args)
        self.ended = threading.Event()


@pytest.fixture(params=["silent", "noise", "http"])
def impostor(request):
    """The address of a listener that is no Dask scheduler: one that reads nothing and says
    nothing, one that sends random bytes, an HTTP server."""
    handler = {"silent": Silent, "noise": Noise, "http": http.server.BaseHTTPRequestHandler}[request.param]
    server = (http.server.ThreadingHTTPServer if request.param == "http" else Threading)(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"tcp://127.0.0.1:{server.server_address[1]}"
    finally:
        getattr(server, "ended", threading.Event()).set()
        server.shutdown()
        server.server_close()


def test_an_address_that_answers_as_no_scheduler_is_one_line_within_the_timeout(tmp_path, short_waits, impostor):
    began = time.monotonic()
    status, out, err = command("play", *SMALL, "--sessions", 5, "--no-progress", "--scheduler", impostor, cwd=tmp_path)
    assert time.monotonic() - began < ANSWER_WITHIN
    assert status == 2 and out == ""
    assert one_line(err) == (f"sorvane play: error: argument --scheduler: no Dask scheduler answers at {impostor} "
                             f"(waited {short_waits} s)")


# --- workers without the project ----------------------------------------------------------------

BLOCKED = '''import sys


class Blocked:
    """This project cannot be imported here, as in an environment without it."""

    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("sorvane_tools", "Sorvane"):
            raise ModuleNotFoundError(f"No module named {name!r}", name=name)


sys.meta_path.insert(0, Blocked())
'''


@pytest.fixture
def without_project(tmp_path):
    """A scheduler with a worker that cannot import the project."""
    blocked = tmp_path / "blocked.py"
    blocked.write_text(BLOCKED)
    with running_cluster(tmp_path, ("--preload", blocked)) as (address, _):
        yield address


def test_workers_that_cannot_load_the_project_are_one_line_and_leave_nothing_queued(tmp_path, without_project):
    began = time.monotonic()
    status, out, err = command(*ENDLESS, "--scheduler", without_project, cwd=tmp_path)
    assert time.monotonic() - began < ANSWER_WITHIN
    assert status == 2 and out == ""
    line = one_line(err)
    assert line.startswith(f"sorvane play: error: argument --scheduler: 1 of 1 Dask worker(s) at {without_project} "
                           "cannot load this project: ModuleNotFoundError: No module named 'sorvane_tools'"), line
    with client(without_project) as connected:
        assert connected.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)) == 0
        assert len(connected.scheduler_info()["workers"]) == 1  # it is still there, ready for the next one


# --- a scheduler lost mid-run -------------------------------------------------------------------


def setting_saved(process, folder, timeout=60):
    """Waits until the running compare `process` has saved a setting's file in `folder` (in place,
    not the hidden one it is written to first)."""
    deadline = time.monotonic() + timeout
    while not (folder.is_dir() and any(folder.glob("[!.]*.json"))):
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, f"no setting saved in {folder} within {timeout} s"
        time.sleep(0.05)


@pytest.fixture
def doomed(tmp_path):
    """A scheduler with two workers, and the scheduler's process, for the test to kill."""
    with running_cluster(tmp_path, ("--nworkers", 2), joined=2) as (address, process):
        yield process, address


@pytest.mark.parametrize("what", ["play", "compare"])
def test_a_scheduler_lost_mid_run_keeps_the_finished_rows_as_a_signal_does(tmp_path, doomed, what):
    process, address = doomed
    if what == "play":
        args = [*ENDLESS, "--out", "D"]
        kept = r"the rows of the (\d+) finished session\(s\) are in (\S+)"
    else:  # many settings, the first done long before the last: the last four's sessions play
        # 20000 to 40000 rounds each (a twentieth to a tenth of a second), a quarter of an hour in all
        args = ["compare", "--balance", "100,1000000", "--groups", "1,2,3,4", "--sessions", 3000, "--no-progress",
                "--no-pictures", "--out", "D"]
        kept = r"(\d+) of 8 setting\(s\) are played and kept in (\S+); the same command plays the rest"
    run = start(*args, "--scheduler", address, cwd=tmp_path)
    try:
        with client(address) as connected:
            deadline = time.monotonic() + 60
            while not all(connected.processing().values()):  # both workers at it
                assert run.poll() is None and time.monotonic() < deadline, run.communicate()
                time.sleep(0.05)
        if what == "play":  # blocks come back meanwhile
            rows_written(run, tmp_path / "D")
        else:
            setting_saved(run, tmp_path / "D" / "settings")
        process.kill()
        _, err = run.communicate(timeout=30)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    found = re.fullmatch(rf"sorvane {what}: error: lost the Dask scheduler at {re.escape(address)}; {kept}",
                         one_line(err))
    assert run.returncode == 1 and found, err
    if what == "play":
        assert len((tmp_path / found.group(2)).read_text().splitlines()) == int(found.group(1)) + 1 > 1
    else:
        assert int(found.group(1)) >= 1 and len(list((tmp_path / found.group(2)).glob("*.json"))) >= 1


# --- a signal in the last instants --------------------------------------------------------------


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_after_the_last_line_still_ends_with_one_line_and_a_status(tmp_path, sig):
    """Signals sent without pause from the moment the summary is out until the process is gone:
    they land in the interpreter's own shutdown, where a Python handler is no more."""
    run = start("play", *SMALL, "--sessions", 40, "--jobs", 2, "--no-progress", "--no-pictures", "--out", "D",
                cwd=tmp_path)
    try:
        out = b""
        with run.stdout:
            while (byte := os.read(run.stdout.fileno(), 1 << 16)):
                out += byte
                if b"CSV rows: " in out and out.endswith(b"\n"):
                    break
            while run.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    run.send_signal(sig)
                time.sleep(0.0005)
        err = run.stderr.read()
        run.wait(timeout=30)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    assert b"CSV rows: " in out
    word, status = {signal.SIGTERM: ("terminated", 143), signal.SIGINT: ("interrupted", 130)}[sig]
    # done, or stopped a moment before it said so: never killed by the signal, never a traceback
    assert run.returncode in (0, status), (run.returncode, err)
    assert err == "" if run.returncode == 0 else one_line(err) == f"sorvane play: {word}"
