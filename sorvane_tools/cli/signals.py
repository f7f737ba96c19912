"""How the command stops on a signal: Ctrl-C (SIGINT), SIGTERM and SIGHUP all end it the same
way, at once, with one line and the signal's own exit status, keeping what had finished."""

import signal


class Stopped(BaseException):
    """SIGTERM or SIGHUP, raised where the command is, as Ctrl-C raises KeyboardInterrupt."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


WORDS = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}
if hasattr(signal, "SIGHUP"):
    WORDS[signal.SIGHUP] = "hung up"


def stop_on_signals():
    """SIGTERM and SIGHUP raise Stopped from now on (Ctrl-C raises KeyboardInterrupt already)."""
    for signum in WORDS:
        if signum != signal.SIGINT and signal.getsignal(signum) == signal.SIG_DFL:
            signal.signal(signum, _raise_stopped)


def _raise_stopped(signum, frame):
    raise Stopped(signum)


def ending(stop):
    """(word, exit status) of a KeyboardInterrupt or Stopped: 128 plus the signal's number."""
    signum = stop.signum if isinstance(stop, Stopped) else signal.SIGINT
    return WORDS[signum], 128 + signum
