"""The table's clock: virtual time that moves on only when someone waits, and the same kept
in step with the wall for a table played in real time."""

import functools
import time as _time

import _sorvane_rounds

START_TIME = 1_767_268_800.0  # the virtual clock's default start, 2026-01-01 12:00 UTC


def format_time(seconds):
    """Whole seconds as the host shows a duration: 3661 gives "1:01:01"."""
    if isinstance(seconds, bool) or not isinstance(seconds, int):
        raise TypeError(f"format_time takes whole seconds (an int), not {seconds!r}")
    sign, seconds = ("-", -seconds) if seconds < 0 else ("", seconds)
    minutes, seconds = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{sign}{hours}:{minutes:02}:{seconds:02}"


class Clock:
    """Virtual time with the two calls the strategy makes of the time module: assign it
    to Sorvane.time. sleep() moves the time on at once."""

    def __init__(self, start=START_TIME):
        self.now = float(start)
        # A clock whose time moves only as Clock's does takes the strategy's calls at C level.
        if moves_plainly(self):
            self.time = functools.partial(_sorvane_rounds.clock_time, self)
            self.sleep = functools.partial(_sorvane_rounds.clock_sleep, self)

    def time(self):
        return self.now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.advance_to(self.now + seconds)

    def wait_until(self, moment):
        if self.now < moment:
            self.advance_to(moment)

    def advance_to(self, moment):
        """Every move of the time goes through here: a clock of another kind changes only this."""
        self.now = moment


def moves_plainly(clock):
    """Whether the clock's type moves its time as Clock's own methods do."""
    kind = type(clock)
    return all(getattr(kind, name) is method for name, method in _OWN_MOVES.items())


_OWN_MOVES = {name: vars(Clock)[name] for name in ("time", "sleep", "wait_until", "advance_to")}


class WallClock(Clock):
    """The table's time on the wall: it starts now, and moving it on waits until the wall
    clock has got there. Between two waits it stands still, as the virtual clock does, so a
    seed plays the same rounds in real time as on the virtual clock."""

    def __init__(self):
        super().__init__(_time.time())

    def advance_to(self, moment):
        delay = moment - _time.time()
        if delay > 0:
            _time.sleep(delay)
        super().advance_to(moment)
