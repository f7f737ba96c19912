"""What the figures and the comparisons read of a setting's sessions: their values column by
column (numpy arrays), in memory, or a batch at a time from a setting's sessions on disk
(spill.Spilled), which gives the same chunks."""

import dataclasses

from ..rules import HOUSE_EDGE

# The figures told session by session: what a session gives for it.
ENDINGS = {"win_rate": "Won", "ruin_rate": "Lost", "table_limit": "Table Limit", "tied": "Tied"}
QUANTILES = {"median_duration": ("seconds", 0.5), "p90_duration": ("seconds", 0.9),
             "median_drawdown": ("drawdown", 0.5), "p95_drawdown": ("drawdown", 0.95)}
COUNTS = ("table_limit", "tied")  # sessions with that ending: the share's difference times the sessions
CODES = {end: code for code, end in enumerate(ENDINGS.values())}  # a session's end as a small number


@dataclasses.dataclass(frozen=True)
class Sessions:
    """What the comparisons need of one setting's sessions, in session order (numpy arrays): enough
    for the difference of any figure told session by session. A setting's sessions on disk
    (spill.Spilled) give the same a batch at a time: every function here takes either, as a source
    of chunks (`chunks`), and the figures and comparisons pass over them as often as they need."""

    results: object  # final minus starting balance
    seconds: object  # on the table's clock
    staked: object  # the chips the table settled
    ends: object  # CODES of how each ended, -1 for none of them
    drawdown: object
    largest_stake: object = None  # the most the layout held in one round

    def __len__(self):
        return len(self.results)

    @property
    def taken(self):
        """What the wheel's edge takes of each session's stake: its expected result."""
        return HOUSE_EDGE * self.staked

    def values(self, name):
        """What each session gives for the figure `name` of ENDINGS (0 or 1) or QUANTILES."""
        if name in ENDINGS:
            return (self.ends == CODES[ENDINGS[name]]).astype(float)
        return getattr(self, QUANTILES[name][0])

    def part(self, start, stop=None):
        """The sessions start to stop."""
        return Sessions(*(None if found is None else found[start:stop]
                          for found in (getattr(self, field.name) for field in dataclasses.fields(self))))

    def head(self, count):
        """The first `count` sessions."""
        return self.part(0, count)

    def chunks(self, count=None):
        """The first `count` sessions (all without) as one chunk."""
        yield self if count is None or count >= len(self) else self.head(count)


def sessions_of(outcomes, start, sort=None):
    """The Sessions of outcomes that began with the balance `start` (`sort`: unused, every figure
    is there)."""
    import numpy

    def column(name):
        return numpy.array([getattr(o, name) for o in outcomes], dtype=float)

    ends = numpy.array([CODES.get(o.result, -1) for o in outcomes], dtype=numpy.int8)
    return Sessions(column("balance") - float(start), column("seconds"), column("staked"), ends, column("drawdown"),
                    column("largest_stake"))


def of_batch(batch, start):
    """The Sessions of an Arrow batch of outcomes (spill.py's) that began with the balance `start`."""
    import numpy

    def column(name):
        return batch.column(name).to_numpy().astype(float, copy=False)

    ends = numpy.array([CODES.get(end, -1) for end in batch.column("result").to_pylist()], dtype=numpy.int8)
    return Sessions(column("balance") - float(start), column("seconds"), column("staked"), ends, column("drawdown"),
                    column("largest_stake"))


def of_columns(columns, start):
    """The Sessions of outcomes given as columns (name -> a list, spill.py's) that began with the
    balance `start`: the same values as sessions_of the same outcomes."""
    import numpy

    def column(name):
        return numpy.array(columns[name], dtype=float)

    ends = numpy.array([CODES.get(end, -1) for end in columns["result"]], dtype=numpy.int8)
    return Sessions(column("balance") - float(start), column("seconds"), column("staked"), ends, column("drawdown"),
                    column("largest_stake"))


def aligned(sources, count=None):
    """Lists of chunks of the same sessions, one from each source (Sessions or spill.Spilled), over
    the first `count` sessions of them all (all of the shortest's without), session 0 first."""
    if count is None:
        count = min(map(len, sources))
    streams = [source.chunks(count) for source in sources]
    pending = [None] * len(sources)
    while True:
        for at, stream in enumerate(streams):
            while pending[at] is None or not len(pending[at]):
                pending[at] = next(stream, None)
                if pending[at] is None:
                    return
        n = min(map(len, pending))
        yield [chunk if len(chunk) == n else chunk.head(n) for chunk in pending]
        pending = [None if len(chunk) == n else chunk.part(n) for chunk in pending]


def count_of(*sources):
    """The sessions every one of the sources played."""
    return min(map(len, sources))


def sorted_values(source, name, count=None):
    """What each of the first `count` sessions of a source gives for `name` (of QUANTILES, or an
    attribute of Sessions), sorted: one column of the setting in memory, copied out of each chunk
    (a chunk read from disk is a view of its whole batch)."""
    import numpy

    found = numpy.empty(len(source) if count is None else min(count, len(source)))
    at = 0
    for chunk in source.chunks(count):
        values = chunk.values(name) if name in QUANTILES or name in ENDINGS else getattr(chunk, name)
        found[at:at + len(values)] = values
        at += len(values)
    found.sort()
    return found
