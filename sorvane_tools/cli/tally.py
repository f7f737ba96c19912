"""Running totals of many sessions, taken in session order as they come back, so that a batch of
any size is summed up in the same memory: every figure `play --sessions` prints, the counts its
histogram is drawn from, and its rows streamed to their CSV file."""

import array
import collections
import math
import os
import tempfile

from .. import files
from ..table.storage import csv_bytes
from . import columns, evenings, figures, sessions
from .stats import wilson

RESULTS = ("Won", "Lost", "Tied", "Table Limit")
SPOOL_BLOCK = 1 << 15  # pairs of values read back from the spool at once
COLUMNS = columns.session_columns(sessions.FIELDS)  # of final-balances.csv


class Sum:
    """A float sum to the last bit as the builtin sum() of the same values in the same order gives
    it: Neumaier's compensated sum, the compensation added at the end (when finite)."""

    def __init__(self):
        self.total, self.compensation = 0.0, 0.0

    def add(self, value):
        value = float(value)
        total = self.total + value
        if abs(self.total) >= abs(value):
            self.compensation += (self.total - total) + value
        else:
            self.compensation += (value - total) + self.total
        self.total = total

    @property
    def value(self):
        if self.compensation and math.isfinite(self.compensation):
            return self.total + self.compensation
        return self.total


class Spool:
    """Pairs of floats kept in a temporary file, not in memory, for the figures that need a second
    pass over the sessions once their sums are known; column(i) reads the i-th of each pair back
    in the order they came, as often as it is iterated."""

    def __init__(self):
        self._file = tempfile.TemporaryFile()
        self._buffer = array.array("d")
        self.count = 0

    def add(self, first, second):
        self._buffer.extend((first, second))
        self.count += 1
        if len(self._buffer) >= 2 * SPOOL_BLOCK:
            self._flush()

    def _flush(self):
        self._file.seek(0, os.SEEK_END)  # a read may have left it anywhere
        self._buffer.tofile(self._file)
        self._buffer = array.array("d")

    def column(self, which):
        return _Column(self, which)

    def _pairs(self):
        self._flush()
        offset = 0  # its own: two columns may be read side by side (zip)
        while True:
            self._file.seek(offset)
            block = array.array("d")
            try:
                block.fromfile(self._file, 2 * SPOOL_BLOCK)
            except EOFError:  # the last, shorter block: what was read is in `block`
                pass
            if not block:
                return
            offset += len(block) * block.itemsize
            yield block

    def close(self):
        self._file.close()


class _Column:
    def __init__(self, spool, which):
        self._spool, self._which = spool, which

    def __len__(self):
        return self._spool.count

    def __iter__(self):
        for block in self._spool._pairs():
            yield from block[self._which::2]


class Balances:
    """Sessions counted by how they ended and their final balance: what the histogram of final
    balances needs, its size set by the balances a setting can end on, not by the sessions."""

    def __init__(self):
        self.counts = {result: collections.Counter() for result in RESULTS}

    def add(self, result, balance):
        if result in self.counts:
            self.counts[result][balance] += 1

    def of(self, result):
        """{final balance: sessions} of the sessions that ended so, in the order first seen."""
        return self.counts[result]


class Tally:
    """The figures of sessions added one by one in session order, each to the last bit as the
    same sums over the list of all of them give it."""

    def __init__(self, start, evening=None):
        self.start = float(start)
        self.evening = evening  # an evenings.Evening fed each session's result, or None
        self.sessions = 0
        self.ends = dict.fromkeys(RESULTS, 0)
        self.balance = Sum()
        self.worst = None  # (balance, index, seed) of the first of the lowest
        self.best = None
        self.rounds = self.bets = 0
        self.staked = Sum()
        self.parted = 0  # sessions whose tracked balance differs from the table's
        self.balances = Balances()
        self._results = Spool()  # (final minus start, staked) of each session

    def add(self, outcome):
        self.sessions += 1
        if outcome.result in self.ends:
            self.ends[outcome.result] += 1
        self.balance.add(outcome.balance)
        if self.worst is None or outcome.balance < self.worst[0]:
            self.worst = (outcome.balance, outcome.index, outcome.seed)
        self.best = outcome.balance if self.best is None else max(self.best, outcome.balance)
        self.rounds += outcome.rounds
        self.bets += outcome.bets
        self.staked.add(outcome.staked)
        self.parted += outcome.tracked != outcome.balance
        self.balances.add(outcome.result, outcome.balance)
        self._results.add(outcome.balance - self.start, outcome.staked)
        if self.evening is not None:
            self.evening.add(outcome.balance - self.start)

    def win_rate(self):
        """(rate, low, high), as stats.win_rate gives it."""
        won = self.ends["Won"]
        return (won / self.sessions, *wilson(won, self.sessions))

    def mean_balance(self):
        return self.balance.value / self.sessions

    def per_staked(self):
        """The result per unit staked with its interval (figures.ratio), its second pass read back."""
        return figures.ratio(self._results.column(0), self._results.column(1))

    def close(self):
        self._results.close()


class InOrder:
    """Outcomes that come back in blocks, in any order, handed on in session order: those that came
    before their turn are held until it comes, and only they. Each is added to the Tally and its
    row written to a CSV file (a temporary one, renamed into place by `finish`); when the Tally
    plays evenings, with the session's evening and the bankroll it left."""

    def __init__(self, tally, file):
        self.tally, self._file = tally, file
        self._held = {}  # index -> outcome, come before its turn
        self._next = 0  # the session whose turn it is
        self._bankroll = None  # with an evening: in cents, as the session before _next left it
        self._file.write(csv_bytes(COLUMNS + (evenings.ROW_COLUMNS if tally.evening is not None else [])))
        self._written = self._file.tell()  # bytes of whole rows, up to session _next

    def add(self, outcomes):
        for outcome in outcomes:
            self._held[outcome.index] = outcome
        ready = []
        while self._next + len(ready) in self._held:
            ready.append(self._held[self._next + len(ready)])
        if not ready:
            return
        rows, bankroll = self._rows(ready)
        self._file.write(rows)
        for outcome in ready:
            self.tally.add(outcome)
        # one assignment: a stop from now on finds the file and the turn agreeing
        self._next, self._written, self._bankroll = self._next + len(ready), self._file.tell(), bankroll
        for outcome in ready:
            del self._held[outcome.index]

    @property
    def finished(self):
        """Sessions played so far, in turn or held."""
        return self._next + sum(1 for index in self._held if index >= self._next)

    def keep_finished(self):
        """After a stop: the rows in turn and then those held, in session order, as the file's whole
        content (a row written while the stop came is taken back and written again once)."""
        self._file.seek(self._written)
        self._file.truncate()
        self._file.write(self._rows(sorted((o for i, o in self._held.items() if i >= self._next),
                                           key=lambda o: o.index))[0])

    def _rows(self, outcomes):
        """The CSV rows of outcomes in session order from _next on, and the evening's bankroll
        after the last (after a session missing among them, not known)."""
        evening = self.tally.evening
        if evening is None:
            return rows_of(outcomes), None
        bankroll, expected, extra = self._bankroll, self._next, []
        for outcome in outcomes:
            number, bankroll = evening.row(outcome.index, bankroll if outcome.index == expected else None,
                                           outcome.balance - self.tally.start)
            extra.append((number, None if bankroll is None else bankroll / 100))
            expected = outcome.index + 1
        return rows_of(outcomes, extra), bankroll


def rows_of(outcomes, extra=None):
    """CSV rows of outcomes; `extra`: the values of the columns after theirs, a tuple a row."""
    if extra is None:
        return csv_bytes(*([getattr(o, name) for name in sessions.FIELDS] for o in outcomes))
    return csv_bytes(*([getattr(o, name) for name in sessions.FIELDS] + list(more) for o, more in zip(outcomes, extra)))


def stream(wanted, blocks, start, evening=None):
    """Adds the outcomes of `blocks` (lists, in any order) to a Tally of sessions begun with the
    balance `start` (and its `evening`) and writes their rows in
    session order to a CSV file under `wanted` (or the first free name beside it), whole once all
    have come. Returns (tally, the file). Stopped (KeyboardInterrupt, signals.Stopped), it keeps
    the rows of the finished sessions in the file, says so on the exception (its `kept`) and lets
    it go on; nothing is kept when none had finished."""
    from . import signals

    with files.new_file(wanted) as path, files.replacing(path) as temporary, open(temporary, "wb") as file:
        stop = None
        rows = InOrder(Tally(start, evening), file)
        tally = rows.tally
        try:
            for block in blocks:
                rows.add(block)
        except (KeyboardInterrupt, signals.Stopped) as stopped:
            # the work in play is stopped first, wherever the stop found this loop
            if hasattr(blocks, "close"):
                blocks.close()
            if not rows.finished:
                raise
            rows.keep_finished()
            stopped.kept = f"the rows of the {rows.finished} finished session(s) are in {path}"
            stop = stopped
    if stop is not None:
        tally.close()
        raise stop
    return tally, path
