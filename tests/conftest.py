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
    from sorvane_tools.cli import engine

    monkeypatch.setenv(engine.TIMEOUT_VARIABLE, "1")
    return 1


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
        env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"},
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
        env = dict(os.environ, DISPLAY=f":{number}", XAUTHORITY=str(xauthority))
        env.pop("PYTHONPATH", None)
        yield env
    finally:
        server.terminate()
        server.wait(timeout=10)
