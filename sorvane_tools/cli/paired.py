"""Every setting against the best on the sessions they share. Session i of two settings plays
the same seeded table, so their difference is taken session by session and the luck they share
cancels: the paired interval of a difference is far narrower than the two settings' own
intervals side by side. (On a history each setting's session i starts where its own sessions
before it ended: the pairs share less, and their intervals are no narrower, but no less sound.)

The intervals hold for all the settings at once, with the best chosen from the same sessions:
with k settings every one of the k(k − 1)/2 pairs has its interval at the level
1 − ERROR / (k(k − 1)/2) (Bonferroni over every pair), and a selection that compares in several
stages splits ERROR over its stages too. Whichever setting the sessions make the best, its k − 1
comparisons are among those pairs, so all of them hold at once with 1 − ERROR confidence at the
least; Bonferroni over the k − 1 comparisons alone does not, as the best is the setting whose
luck was best (bench/coverage.py measures both). So does every pairwise claim at that level
(`between`): that one setting is shown better than another, for any two. A setting is a
contender when its interval holds 0: the best is not shown better than it. The truly best setting
fails to be one only when its interval against the chosen best misses: the contenders hold it
with 1 − ERROR confidence at the least."""

import dataclasses
import math

from ..rules import HOUSE_EDGE
from .figures import HOUR, SORTS, Figure, normal_quantile, quantile_interval, t_quantile, value

ERROR = 0.05  # the chance, at the most, that any interval of a comparison misses

# The figures told session by session: what a session gives for it.
ENDINGS = {"win_rate": "Won", "ruin_rate": "Lost", "table_limit": "Table Limit", "tied": "Tied"}
QUANTILES = {"median_duration": ("seconds", 0.5), "p90_duration": ("seconds", 0.9),
             "median_drawdown": ("drawdown", 0.5), "p95_drawdown": ("drawdown", 0.95)}
COUNTS = ("table_limit", "tied")  # sessions with that ending: the share's difference times the sessions
# figures a comparison can give an interval
PER_SESSION = ("expected_per_hour", "expected_result", "per_hour", "mean_result", *ENDINGS, *QUANTILES)


CODES = {end: code for code, end in enumerate(ENDINGS.values())}  # a session's end as a small number


@dataclasses.dataclass(frozen=True)
class Sessions:
    """What the comparisons need of one setting's sessions, in session order (numpy arrays): enough
    for the difference of any figure told session by session."""

    results: object  # final minus starting balance
    seconds: object  # on the table's clock
    staked: object  # the chips the table settled
    ends: object  # CODES of how each ended, -1 for none of them
    drawdown: object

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

    def head(self, count):
        """The first `count` sessions."""
        return Sessions(*(getattr(self, field.name)[:count] for field in dataclasses.fields(self)))


def sessions_of(outcomes, start, sort=None):
    """The Sessions of outcomes that began with the balance `start` (`sort`: unused, every figure
    is there)."""
    import numpy

    def column(name):
        return numpy.array([getattr(o, name) for o in outcomes], dtype=float)

    ends = numpy.array([CODES.get(o.result, -1) for o in outcomes], dtype=numpy.int8)
    return Sessions(column("balance") - float(start), column("seconds"), column("staked"), ends, column("drawdown"))


@dataclasses.dataclass(frozen=True)
class Versus:
    """A setting against the best: each Figure the setting's figure minus the best's, with the
    interval of the comparison."""

    rank: int  # 1: the best
    sorted_by: Figure  # the figure --sort names
    contender: bool
    per_hour: Figure
    mean_result: Figure


def pairs(settings, stages=1):
    """The comparisons the error is shared by: every pair of the settings, in every stage."""
    return max(1, settings * (settings - 1) // 2) * stages


def level(settings, stages=1):
    """The error each paired interval may have: ERROR over every pair of every stage."""
    return ERROR / pairs(settings, stages)


def quantile_level(settings, stages=1):
    """The error of each setting's own interval of a quantile: all of them hold at once, and with
    them the difference of every pair."""
    return ERROR / (settings * stages)


def mean_difference(these, best, error):
    """The mean of these − best, session by session, with its t interval at 1 − error."""
    differences = these - best
    n = len(differences)
    centre = float(differences.mean())
    if n < 2:
        return Figure(centre)
    half = t_quantile(1 - error / 2, n - 1) * float(differences.std(ddof=1)) / math.sqrt(n)
    return Figure(centre, centre - half, centre + half)


def ratio_difference(these, best, error, scale=HOUR, of="results"):
    """Σr / Σseconds of these minus that of best, r each session's `of` (its result, or what the
    edge takes of its stake), with its interval by the delta method: each ratio R = Σr / Σd moves
    with the mean of (r − R·d) / mean(d) over its sessions, so the difference moves with the mean
    of those values' session-by-session difference."""
    if these.seconds.sum() <= 0 or best.seconds.sum() <= 0:
        return Figure(None)

    def linear(sessions):
        found = getattr(sessions, of)
        rate = found.sum() / sessions.seconds.sum()
        return rate, (found - rate * sessions.seconds) / sessions.seconds.mean()

    (rate, mine), (best_rate, theirs) = linear(these), linear(best)
    centre, n = float(rate - best_rate) * scale, len(mine)
    if n < 2:
        return Figure(centre)
    error_of_mean = math.sqrt(float(((mine - theirs) ** 2).sum()) / (n - 1) / n)
    half = t_quantile(1 - error / 2, n - 1) * error_of_mean * scale
    return Figure(centre, centre - half, centre + half)


def quantile_difference(these, best, q, error):
    """The q quantile of these values minus that of best's. Quantiles have no session-by-session
    difference, so the interval spans the two quantiles' own distribution-free intervals, each at
    1 − error: it holds whenever both do."""
    import numpy

    mine, theirs = numpy.sort(these), numpy.sort(best)
    z = normal_quantile(1 - error / 2)
    (low, high), (best_low, best_high) = quantile_interval(mine, q, z), quantile_interval(theirs, q, z)
    centre = float(numpy.quantile(mine, q) - numpy.quantile(theirs, q))
    return Figure(centre, float(low - best_high), float(high - best_low))


def difference(name, these, best, error, quantile_error):
    """The comparison of the figure `name` (a field of Figures told session by session)."""
    if name == "expected_per_hour":
        return ratio_difference(these, best, error, of="taken")
    if name == "expected_result":
        return mean_difference(these.taken, best.taken, error)
    if name == "per_hour":
        return ratio_difference(these, best, error)
    if name == "mean_result":
        return mean_difference(these.results, best.results, error)
    if name in QUANTILES:
        return quantile_difference(these.values(name), best.values(name), QUANTILES[name][1], quantile_error)
    shares = mean_difference(these.values(name), best.values(name), error)
    if name not in COUNTS:
        return shares
    n = len(these)
    return Figure(*(None if v is None else v * n for v in (shares.value, shares.low, shares.high)))


def holds_zero(figure):
    if figure.value is None:
        return False
    if figure.low is None:  # no interval: only an equal figure is as good
        return figure.value == 0
    return figure.low <= 0 <= figure.high


def between(name, these, those, settings, stages=1):
    """these − those for the figure `name` (a field of Figures told session by session, of
    PER_SESSION) on the sessions both played, two settings' Sessions among `settings` compared in
    `stages`: its interval at the level at which every pair's holds at once, so that any number of
    claims that one setting is shown better than another hold together with 95% at the least."""
    n = min(len(these), len(those))
    return difference(name, these.head(n), those.head(n), level(settings, stages), quantile_level(settings, stages))


def versus_best(keyed, sessions, sort, stages=1):
    """A Versus for each (settings, Figures) of `keyed`, best first as figures.order gives them;
    `sessions`: settings -> Sessions; `stages`: the comparisons' rounds that share the error.
    Each pair is compared on the sessions both played."""
    name = SORTS[sort][0]
    best, best_figures = keyed[0]
    error, quantile_error = level(len(keyed), stages), quantile_level(len(keyed), stages)
    same = Figure(0.0, 0.0, 0.0)
    found = []
    for rank, (settings, shown) in enumerate(keyed, 1):
        if rank == 1:
            found.append(Versus(1, same if name in PER_SESSION else Figure(0.0), True, same, same))
            continue
        n = min(len(sessions[settings]), len(sessions[best]))
        these, theirs = sessions[settings].head(n), sessions[best].head(n)
        if name in PER_SESSION:
            sorted_by = difference(name, these, theirs, error, quantile_error)
        else:  # figures of no spread: the largest stake, the simulator's estimate
            mine, best_value = value(shown, name), value(best_figures, name)
            sorted_by = Figure(None if mine is None or best_value is None else mine - best_value)
        # one session shows nothing either way
        contender = holds_zero(sorted_by) if name not in PER_SESSION or n > 1 else sorted_by.value is not None
        found.append(Versus(rank, sorted_by, contender, ratio_difference(these, theirs, error),
                            mean_difference(these.results, theirs.results, error)))
    return found


def words(sort, settings, stages=1):
    """What the vs best column shows, in words."""
    name = SORTS[sort][0]
    over = f"{stages} stages x " if stages > 1 else ""
    if name in QUANTILES:
        how = (f"its interval spans the two quantiles' own intervals, each at 1 - 5%/{stages * settings} "
               f"(Bonferroni over {over}{settings} setting(s): all hold at once with 95%)")
    elif name in PER_SESSION:
        every = pairs(settings)
        how = (f"session i against session i of the best (paired), its interval at 1 - 5%/{pairs(settings, stages)} "
               f"(Bonferroni over {over}{every} pair(s), every pair of the {settings} setting(s): with the best "
               "chosen from these sessions, every interval holds at once with 95% at the least, and so does any "
               "claim that one setting is shown better than another)")
    else:
        return "vs best: the figure minus the best's, which has no interval; * as good as the best"
    return (f"vs best: the figure minus the best's, {how}; * a contender, not shown worse than the best (the "
            "contenders hold the truly best setting with 95% confidence at the least)")


def row(versus, divisor=1):
    """The comparison as flat columns of the summary; `divisor`: what the --sort figure is divided
    by in the files (its seconds to minutes, its percent to a fraction)."""
    columns = {"rank": versus.rank, "contender": versus.contender}
    for prefix, figure, by in (("vs_best", versus.sorted_by, divisor), ("per_hour_vs_best", versus.per_hour, 1),
                               ("mean_result_vs_best", versus.mean_result, 1)):
        found = (figure.value, figure.low, figure.high)
        columns.update(zip((prefix, f"{prefix}_low", f"{prefix}_high"),
                           (None if value is None else value / by for value in found)))
    return columns
