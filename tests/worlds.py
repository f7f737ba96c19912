"""The world a test runs its commands in: the same whatever the shell that started pytest has.

A reader's terminal (its width, colours, pager), locale, clock zone, display and Python's own
switches change what a command prints and where it draws, so every command a test starts gets
`world()` for its environment, and the tests in this process see the same (conftest), with the
signals a test sends as a terminal has them, whoever ignores them in the shell. What the
run needs from outside goes through untouched: PATH, HOME, the temporary folder, and the
sanitized build's PYTHONPATH, LD_PRELOAD, ASAN_OPTIONS, UBSAN_OPTIONS and SORVANE_SANITIZED_BUILD
(.ci/run), and a fake clock's LD_PRELOAD and FAKETIME."""

import os
import pathlib
import signal
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Set, to what a test expects when it says nothing.
CHOSEN = {
    "TZ": "UTC",
    "LANG": "C.UTF-8",
    "LC_ALL": "C.UTF-8",
}

# Taken away: a test that wants one sets it itself.
REMOVED = (
    # the terminal: width and height (layout, argparse, rich), colours and what rich takes it for
    "COLUMNS", "LINES", "JUPYTER_COLUMNS", "JUPYTER_LINES", "DATABRICKS_RUNTIME_VERSION",
    "TERM", "COLORTERM", "NO_COLOR", "FORCE_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "PY_COLORS", "PYTHON_COLORS",
    "TTY_COMPATIBLE", "TTY_INTERACTIVE", "UNICODE_VERSION",
    # pagers
    "PAGER", "MANPAGER", "LESS",
    # messages in another language
    "LANGUAGE",
    # a display to draw windows on, and matplotlib's own choice of one
    "DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND",
    # Python's switches that add lines to stderr or change its encoding
    "PYTHONWARNINGS", "PYTHONDEVMODE", "PYTHONIOENCODING",
    # the host application's data folder (the form data of a live session)
    "APPDATA",
)
# Whole families: Dask's configuration (timeouts the tests wait on) and other locale categories.
REMOVED_PREFIXES = ("DASK_", "LC_")


def world(**chosen):
    """The environment for a command: this process's, with the world's variables as the world has
    them; `chosen` sets more (a value) or takes them away (None)."""
    env = {name: value for name, value in os.environ.items()
           if name not in REMOVED and not name.startswith(REMOVED_PREFIXES)}
    env |= CHOSEN
    for name, value in chosen.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    return env


def ours_first():
    """PYTHONPATH with the work tree's package ahead of whatever the environment has (a sanitized
    build of the modules)."""
    return os.pathsep.join([str(ROOT)] + [p for p in [os.environ.get("PYTHONPATH")] if p])


def command_world(**chosen):
    """The environment for `python -m sorvane_tools`: the world, with the work tree's package."""
    return world(PYTHONPATH=ours_first(), **chosen)


# The signals tests send to the commands they start. One that whoever started the tests ignores (a
# shell's background job ignores Ctrl-C, nohup a hangup) stays ignored across exec, in every
# command; a handler of this process does not: one that does nothing keeps this process as deaf
# as it was and gives its commands the signals as a terminal has them.
SENT = tuple(getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))


def _deaf(signum, frame):
    pass


def signals_as_a_terminal_has_them():
    """Each signal of SENT this process ignores is caught by a handler that does nothing; gives the
    dispositions changed, for `signals_put_back`."""
    return {signum: signal.signal(signum, _deaf) for signum in SENT if signal.getsignal(signum) == signal.SIG_IGN}


def signals_put_back(changed):
    for signum, disposition in changed.items():
        signal.signal(signum, disposition)


def enter(patch):
    """This process in the world, through the MonkeyPatch `patch`, which puts it back. The
    clock's zone is read again (time.tzset): call `tzset_again()` once `patch` is undone."""
    for name in list(os.environ):
        if name in REMOVED or name.startswith(REMOVED_PREFIXES):
            patch.delenv(name)
    for name, value in CHOSEN.items():
        patch.setenv(name, value)
    tzset_again()


def tzset_again():
    if hasattr(time, "tzset"):
        time.tzset()
