"""How the command stops on a signal: Ctrl-C (SIGINT), SIGTERM and SIGHUP all end it the same
way, at once, with one line and the signal's own exit status, keeping what had finished. A
cluster lost mid-run ends it the same way, with status 1. Once the command's ending is decided
(`settled`), signals change nothing: its line and status stand, up to the process's very end."""

import signal


class Stopped(BaseException):
    """SIGTERM or SIGHUP, raised where the command is, as Ctrl-C raises KeyboardInterrupt."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class Lost(Stopped):
    """The cluster the run played on is gone mid-run: the run stops as on a signal, keeping what
    finished, and `words` say why."""

    def __init__(self, words):
        BaseException.__init__(self, words)
        self.signum = None
        self.words = words


WORDS = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}
if hasattr(signal, "SIGHUP"):
    WORDS[signal.SIGHUP] = "hung up"

# True once the command's ending is decided: a signal from then on raises nothing. A plain store,
# so that no signal can come between the decision and it (a call could let one in).
settled = False
_ignored = set()  # the signals settle() ignores, whose handlers were this module's


def stop_on_signals():
    """SIGTERM and SIGHUP raise Stopped from now on, Ctrl-C KeyboardInterrupt, until settled
    (again after an ending settled: main() called once more in the same process)."""
    global settled
    settled = False
    for signum in WORDS:
        handler = _interrupt if signum == signal.SIGINT else _raise_stopped
        free = (signal.default_int_handler if signum == signal.SIGINT else signal.SIG_DFL, handler)
        if signal.getsignal(signum) in free or signum in _ignored:
            signal.signal(signum, handler)
    _ignored.clear()


def _raise_stopped(signum, frame):
    if not settled:
        raise Stopped(signum)


def _interrupt(signum, frame):
    if not settled:
        raise KeyboardInterrupt


def settle():
    """The ending is decided: signals are ignored from now on, the interpreter's own shutdown
    included (it puts a Python handler back to the default, which would end the process by the
    signal, with no line and not its status)."""
    global settled
    settled = True
    for signum in WORDS:
        if signal.getsignal(signum) in (_raise_stopped, _interrupt):
            signal.signal(signum, signal.SIG_IGN)
            _ignored.add(signum)


def ending(stop):
    """(words, the signal's number) of a KeyboardInterrupt or Stopped; None for a lost cluster."""
    if isinstance(stop, Lost):
        return stop.words, None
    signum = stop.signum if isinstance(stop, Stopped) else signal.SIGINT
    return WORDS[signum], signum
