import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"
# Our package from the work tree, and the simulated host's modules in front of everything.
sys.path[:0] = [str(HOST), str(ROOT)]

import os  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402

import pytest  # noqa: E402

import worlds  # noqa: E402


def pytest_xdist_auto_num_workers(config):
    """-n auto: a worker for each core this process may run on (taskset, a container's share),
    not for each core of the machine."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return None


@pytest.fixture(autouse=True, scope="session")
def the_world_of_the_session():
    """The world of worlds.py for what runs before a test's own fixtures (a module's folder)."""
    changed = worlds.signals_as_a_terminal_has_them()
    with pytest.MonkeyPatch.context() as patch:
        worlds.enter(patch)
        yield
    worlds.tzset_again()
    worlds.signals_put_back(changed)


@pytest.fixture(autouse=True)
def the_world(monkeypatch):
    """Each test in this process sees the world its commands get, whatever the one before left."""
    worlds.enter(monkeypatch)
    yield
    monkeypatch.undo()
    worlds.tzset_again()


@pytest.fixture(autouse=True)
def no_command_left_running():
    """Kills what a test started and left running (its workers end with it)."""
    yield
    started = getattr(sys.modules.get("test_cli_safety"), "STARTED", [])
    for run in started:
        if run.poll() is None:
            run.kill()
            run.communicate()
    started.clear()


@pytest.fixture
def short_waits(monkeypatch):
    """The seconds a cluster run here, or a command started from here, waits for a scheduler and
    its workers: a test that waits them out waits one second, not the user's five."""
    from sorvane_tools.cli import back_ends as engine

    monkeypatch.setenv(engine.TIMEOUT_VARIABLE, "1")
    return 1


@pytest.fixture
def run_command(request):
    """How a test of bad input runs the command: in this process, or in one of its own for a
    case marked `own_process`, where the real process's status and stderr are the point."""
    from test_cli import sorvane, sorvane_here

    return sorvane if request.node.get_closest_marker("own_process") else sorvane_here


@pytest.fixture
def virtual_screen(tmp_path):
    """A virtual display for one test: the environment a child process needs to
    use it (DISPLAY, an empty XAUTHORITY, no PYTHONPATH of ours)."""
    if shutil.which("Xvfb") is None:
        pytest.skip("Xvfb is not installed (Debian: xvfb)")
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_fd],
        env=worlds.world(LD_PRELOAD=None),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    try:
        with os.fdopen(read_fd) as announced:
            number = announced.readline().strip()
        if not number:
            pytest.skip("Xvfb did not start")
        xauthority = tmp_path / "Xauthority"
        xauthority.touch()
        yield worlds.world(DISPLAY=f":{number}", XAUTHORITY=xauthority, PYTHONPATH=None)
    finally:
        server.terminate()
        server.wait(timeout=10)


def figures_saved(monkeypatch, module):
    """The figures `module` draws, kept as it saves them (it still writes their files)."""
    kept = []
    save = module._save

    def keeping(figure, path):
        kept.append(figure)
        return save(figure, path)

    monkeypatch.setattr(module, "_save", keeping)
    return kept
