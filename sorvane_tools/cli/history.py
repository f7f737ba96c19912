"""A recorded spin history as the wheel (--spins FILE): one number from 0 to 36 a line, or a
column of a CSV (spin_file reads it).

The sessions of a batch play the history one after another, each starting on the spin after the
last one the session before it saw, as a real table's spins come to a player who sits down again
at once. A batch over a history therefore plays in order, in one process, and every setting
played on the same history meets the same spins. A history that runs out before the sessions
asked for have ended says how many spins it has and how many they would need at the rate seen."""

import dataclasses
import functools
import hashlib
import itertools
import math

from . import sessions, spin_file

WINDOW = 4096  # spins handed to a session's table at first: far more than a session plays


class ShortHistory(Exception):
    """The history ran out before the work asked for was done."""


@dataclasses.dataclass(frozen=True)
class History:
    name: str  # the file, as the user named it
    spins: bytes  # one wheel number a byte, in the order they came
    start: int = 0  # spins of the file before the first of these
    notes: str | None = None  # what reading the file chose or skipped, for the command to say

    def __len__(self):
        return len(self.spins)

    @functools.cached_property
    def identity(self):
        """What tells these spins from any others, for the names and records of results played on them."""
        return {"file": self.name, "sha256": hashlib.sha256(self.spins).hexdigest(), "spins": len(self),
                "first": self.start + 1}

    def after(self, used):
        """The spins after the first `used` of these."""
        return History(self.name, self.spins[used:], self.start + used)

    def source(self, on_block=None, block=1 << 16):
        """A Percentages.spin_wheel handing out the spins in order, StopIteration after the last;
        on_block, when given, is called before each `block` of them (simtable.spin_source's)."""
        pieces = (self.spins[start:start + block] for start in range(0, len(self.spins), block))
        return itertools.chain.from_iterable(pieces if on_block is None else _ticked(pieces, on_block)).__next__

    def short(self, done, used, wanted, what="session"):
        """The ShortHistory of `done` pieces of work out of `wanted`, which used `used` spins."""
        name = f"{self.name} after its spin {self.start}" if self.start else self.name
        if not done:
            return ShortHistory(f"{name} has {len(self)} spins, and the first {what} had not ended when "
                                "they ran out")
        rate = used / done
        return ShortHistory(f"{name} has {len(self)} spins: {done} {what}(s) played {used} of them "
                            f"({rate:.1f} a {what}) before they ran out, so {wanted} {what}s would need about "
                            f"{math.ceil(rate * wanted)}")


def read(path, column=None):
    """The history in the file at `path` (`column`: which field of a CSV's lines, a number from 1
    or a header's name); ValueError naming the first bad line, ColumnError for a column the file
    does not have."""
    record = spin_file.read(path, column)
    return History(str(path), record.spins, notes=record.notes(path))


def tell(history):
    """Says what reading the history's file chose or skipped (a column, a header, blank lines)."""
    if history is not None and history.notes:
        print(history.notes)


def _ticked(pieces, on_block):
    for piece in pieces:
        on_block()
        yield piece


class _RanOut(Exception):
    """The table was asked for a spin past the ones it was given."""


def play_on(recorded, first, settings, seed, data_dir, *, window=WINDOW, on_round=None, **options):
    """One session (sessions.play) on the History `recorded` from its spin `first`; its table.
    The table is handed `window` spins (None: all that are left) and more if the session outlives
    them; _RanOut when the history itself ends first."""
    size = window or len(recorded) - first
    while True:
        given = recorded.spins[first:first + size]

        def checked(spin):
            if spin.round > len(given):
                raise _RanOut
            if on_round is not None:
                on_round(spin)

        try:
            return sessions.play(settings, seed, data_dir, results=given, on_round=checked, **options)
        except _RanOut:
            if first + size >= len(recorded):
                raise
            size *= 4  # played again on more of the history: the same spins give the same session


def play_one(recorded, settings, seed, data_dir, **options):
    """One watched session on the History `recorded` from its first spin; ShortHistory if it runs out."""
    try:
        return play_on(recorded, 0, settings, seed, data_dir, window=None, **options)
    except _RanOut:
        raise recorded.short(0, 0, 1) from None


def play_batch(settings, seed, count, history, on_done=None, finished=None, balances=False):
    """`count` sessions on the history, one after the other (seeded seed + i for whatever else
    the table draws; their outcomes name no seed, the spins are the history's); on_done(1) after
    each. Their outcomes, in order; `finished` gathers them as they come, as in batch.play_in_order.
    With `balances`, (outcomes, each one's table balance round by round, the start first), as
    sessions.play_block gives them. ShortHistory when the history ends first."""
    outcomes = [] if finished is None else finished
    series = []
    for outcome, table in played_tables(settings, seed, count, history, on_done):
        outcomes.append(outcome)
        if balances:
            series.append(sessions.balance_series(table, settings))
    return (list(outcomes), series) if balances else list(outcomes)


def played_tables(settings, seed, count, history, on_done=None):
    """(outcome, table) of each of play_batch's sessions in turn, as it ends."""
    first = 0  # the spin the next session starts on
    for index in range(count):
        try:  # nobody reads a batch session's rows, report and rounds: they stay on its table, or nowhere
            table = play_on(history, first, settings, seed + index, None, live_stats=False, write_files=False,
                            history=False)
        except _RanOut:
            raise history.short(index, first, count) from None
        first += table.rounds_settled
        if on_done is not None:
            on_done(1)
        yield sessions.outcome(table, index, None), table  # the history decides it, no seed: it claims none


def play_setting(settings, seed, count, history, balances):
    """A worker's task: one setting's whole batch on the history, (outcomes, balance series or
    None); (its ShortHistory, None) when the history runs out, so that the other settings in
    play are still played to the end."""
    try:
        played = play_batch(settings, seed, count, history, balances=balances)
    except ShortHistory as short:
        return short, None
    return played if balances else (played, None)


def spins_used(outcomes):
    return sum(o.rounds for o in outcomes)
