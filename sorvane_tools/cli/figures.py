"""What the sessions of one setting say, each figure with its 95% interval where it is
estimated from them."""

import dataclasses
import functools
import math

from . import figure_table, played
from .stats import Z95, wilson

HOUR = 3600.0


# The quantiles are scipy's, from scipy.special: the functions scipy.stats.t.ppf and norm.ppf
# call, without the second that loading scipy.stats takes. Not loaded at --help.


@functools.lru_cache(maxsize=None)
def t_quantile(p, df):
    """Student's t quantile of p with df degrees of freedom."""
    import scipy.special

    return float(scipy.special.stdtrit(df, p))


def t975(df):
    return t_quantile(0.975, df)


@functools.lru_cache(maxsize=None)
def normal_quantile(p):
    import scipy.special

    return float(scipy.special.ndtri(p))


def quantile_interval(ordered, q, z=Z95):
    """A 95% interval of the q quantile that assumes nothing of the distribution: two order
    statistics, their ranks from the normal approximation of the binomial count below it."""
    n = len(ordered)
    spread = z * math.sqrt(n * q * (1 - q))
    low = min(n, max(1, math.floor(n * q - spread)))
    high = min(n, max(1, math.ceil(n * q + spread)))
    return ordered[low - 1], ordered[high - 1]


@dataclasses.dataclass(frozen=True)
class Figure:
    value: float | None
    low: float | None = None
    high: float | None = None


def proportion(successes, trials):
    return Figure(successes / trials, *wilson(successes, trials))


def mean(values):
    """(the mean with its t interval, its standard error); no error from a single value."""
    n = len(values)
    centre = sum(values) / n
    if n < 2:
        return Figure(centre), None
    error = math.sqrt(sum((v - centre) ** 2 for v in values) / (n - 1) / n)
    half = t975(n - 1) * error
    return Figure(centre, centre - half, centre + half), error


def ratio(numerators, denominators, scale=1.0):
    """Σ numerators / Σ denominators with its interval by the delta method: the standard error
    of a ratio of means is that of the mean of n − R·d, divided by the mean of d."""
    n, total = len(numerators), sum(denominators)
    if total <= 0:
        return Figure(None)
    rate = sum(numerators) / total
    if n < 2:
        return Figure(rate * scale)
    residuals = sum((x - rate * d) ** 2 for x, d in zip(numerators, denominators))
    error = math.sqrt(residuals / (n - 1) / n) / (total / n)
    half = t975(n - 1) * error
    return Figure(rate * scale, (rate - half) * scale, (rate + half) * scale)


def order_figures(ordered, qs, scratch=False):
    """A Figure for each q of `qs`: the q quantile of sorted values with its interval. numpy's
    quantile is linear between the two nearest values; it is asked once for them all (each call
    costs far more than its work on a setting's sessions), and one value is each of its quantiles.
    `scratch`: `ordered` is a numpy array the caller is done with, which numpy may reorder rather
    than copy (a million sessions' values)."""
    intervals = [tuple(map(float, quantile_interval(ordered, q))) for q in qs]
    if len(ordered) == 1:
        found = [float(ordered[0])] * len(qs)
    else:
        import numpy

        found = numpy.quantile(ordered, qs, overwrite_input=scratch).tolist()
    return [Figure(value, *interval) for value, interval in zip(found, intervals)]


# What each ending of a session says happened. A "Lost" session seldom reaches its loss limit: it
# stops before the stake that would pass it, short of the limit by less than that stake.
ENDING_WORDS = {"Won": "reached the goal", "Lost": "stopped by the loss limit",
                "Tied": "ended at the starting balance", "Table Limit": "stopped by the table's straight-up limit"}
FLOOR = "the start minus the loss limit"
LOSS_RULE = "before a stake that would take the balance below {}".format  # FLOOR, or its amount


@dataclasses.dataclass(frozen=True)
class Figures:
    sessions: int
    win_rate: Figure  # shares of the sessions, 0 to 1
    ruin_rate: Figure  # ended "Lost": stopped by the loss limit
    mean_result: Figure  # final minus starting balance
    mean_result_se: float | None
    # what the wheel's edge takes of the chips staked, HOUSE_EDGE x staked, which is the expected result
    # whatever the stakes and the stopping rule: the same mean as the result with none of the luck of
    # the spins, only that of how much was staked
    expected_result: Figure
    per_hour: Figure  # total result over total duration on the table's clock
    expected_per_hour: Figure  # HOUSE_EDGE x total staked over total duration
    median_duration: Figure  # seconds on the table's clock
    p90_duration: Figure
    median_drawdown: Figure
    p95_drawdown: Figure
    largest_stake: float
    table_limit: int  # sessions that ended at the table's limit
    tied: int
    staked: float  # chips staked in a session, mean
    per_staked: Figure  # total result over total staked: the house edge the sessions met
    estimate: float | None = None  # Sorvane_Percentage on the same money settings, in %


def of(outcomes, start):
    """The figures of a setting's sessions, `start` the balance each began with."""
    return of_sessions(played.sessions_of(outcomes, start))


class Column:
    """One value of each session of a source of chunks (played.Sessions, spill.Spilled), as plain
    floats in session order, as often as it is iterated: the sums below run over it as over a list.
    Sessions in memory give their list once, kept for the passes after; those on disk are read a
    chunk at a time on each pass."""

    def __init__(self, source, pick):
        self._source, self._pick = source, pick
        self._values = pick(source).tolist() if isinstance(source, played.Sessions) else None

    def __len__(self):
        return len(self._source)

    def __iter__(self):
        if self._values is not None:
            return iter(self._values)
        return (value for chunk in self._source.chunks() for value in self._pick(chunk).tolist())


def of_sessions(source):
    """The figures of a setting's sessions, paired.Sessions or a source of their chunks (a setting's
    sessions on disk), passing over them a chunk at a time: the same values as of() of their
    outcomes, to the last bit."""
    import numpy

    n = len(source)
    ends = {code: 0 for code in range(-1, 4)}
    largest = None
    for chunk in source.chunks():
        for code, count in zip(*numpy.unique(chunk.ends, return_counts=True)):
            ends[int(code)] += int(count)
        most = float(chunk.largest_stake.max())
        largest = most if largest is None else max(largest, most)
    def ended(word):
        return ends[played.CODES[word]]

    results, seconds = Column(source, lambda c: c.results), Column(source, lambda c: c.seconds)
    staked, taken = Column(source, lambda c: c.staked), Column(source, lambda c: c.taken)
    centre, error = mean(results)
    median_duration, p90_duration = order_figures(played.sorted_values(source, "seconds"), (0.5, 0.9), True)
    median_drawdown, p95_drawdown = order_figures(played.sorted_values(source, "drawdown"), (0.5, 0.95), True)
    return Figures(
        sessions=n, win_rate=proportion(ended("Won"), n), ruin_rate=proportion(ended("Lost"), n),
        mean_result=centre, mean_result_se=error, expected_result=mean(taken)[0],
        per_hour=ratio(results, seconds, HOUR), expected_per_hour=ratio(taken, seconds, HOUR),
        median_duration=median_duration, p90_duration=p90_duration, median_drawdown=median_drawdown,
        p95_drawdown=p95_drawdown, largest_stake=largest, table_limit=ended("Table Limit"), tied=ended("Tied"),
        staked=sum(staked) / n, per_staked=ratio(results, staked),
    )


# --sort NAME -> (the figure, in words, whether the highest comes first)
SORTS = {row.sort.word: (row.field, row.sort.words, row.sort.highest_first) for row in figure_table.sorted_figures()}


DEFAULT_SORT = "expected-per-hour"
HISTORY_SORT = "per-hour"  # on a recorded history, whose wheel may not be fair: the measured figure


def default_sort(history):
    return HISTORY_SORT if history else DEFAULT_SORT


def value(figures, name):
    found = getattr(figures, name)
    return found.value if isinstance(found, Figure) else found


def order(keyed, sort):
    """`keyed`, pairs of (key, Figures), best first by SORTS[sort]; a figure that could not be
    computed comes last, and ties keep their order."""
    name, _, highest_first = SORTS[sort]
    sign = -1 if highest_first else 1

    def rank(pair):
        found = value(pair[1], name)
        return (1, 0) if found is None else (0, sign * found)

    return sorted(keyed, key=rank)


# figures that files hold in another unit than Figures does: (the column's name, the divisor),
# so that every file has durations in minutes and rates as fractions
IN_FILES = {row.field: (row.file_column, row.divisor) for row in figure_table.FIGURES
            if (row.file_column, row.divisor) != (row.field, 1)}


def row(figures):
    """The figures as flat columns of a file: each Figure as NAME, NAME_low, NAME_high."""
    columns = {}
    for field in dataclasses.fields(Figures):
        found = getattr(figures, field.name)
        name, divisor = IN_FILES.get(field.name, (field.name, 1))
        if isinstance(found, Figure):
            found = (found.value, found.low, found.high)
            columns.update(zip((name, f"{name}_low", f"{name}_high"), (_divided(v, divisor) for v in found)))
        else:
            columns[name] = _divided(found, divisor)
    return columns


def _divided(value, divisor):
    return value if value is None or divisor == 1 else value / divisor


BAND_CELLS = 1 << 22  # balances held at once while the bands are computed


def bands(paths, low=10, high=90):
    """The 10%, 50% and 90% quantiles and the mean of the balance over sessions of different
    lengths, on the grid of rounds of the coarsest of their paths ((step, balances), as
    sessions.balance_series gives them), a finished session carrying its final balance on; the
    grid's step as "step". Computed a slice of rounds at a time, so that many sessions, one of
    them long, never need a full sessions x rounds table."""
    import numpy

    step = max(found for found, _ in paths)
    series = [balances[::step // found] for found, balances in paths]  # each on the coarsest grid
    lengths = numpy.fromiter(map(len, series), dtype=numpy.int64, count=len(series))
    finals = numpy.fromiter((balances[-1] for _, balances in paths), dtype=float, count=len(series))
    longest = int(lengths.max())
    width = max(1, BAND_CELLS // len(series))  # rounds a slice
    quantiles, means = numpy.empty((3, longest)), numpy.empty(longest)
    for start in range(0, longest, width):
        stop = min(longest, start + width)
        block = numpy.repeat(finals[:, None], stop - start, axis=1)
        for index in numpy.flatnonzero(lengths > start):  # the sessions still playing at `start`
            part = series[index][start:stop]
            block[index, :len(part)] = part
        quantiles[:, start:stop] = numpy.percentile(block, [low, 50, high], axis=0)
        means[start:stop] = block.mean(axis=0)
    return {"low": quantiles[0].tolist(), "median": quantiles[1].tolist(), "high": quantiles[2].tolist(),
            "mean": means.tolist(), "step": step, "sessions": len(paths)}
