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

from . import figure_table
from .figures import HOUR, SORTS, Figure, normal_quantile, quantile_interval, t_quantile, value
from .played import (CODES, COUNTS, ENDINGS, QUANTILES, Sessions, aligned, count_of, of_batch,  # noqa: F401
                     sessions_of, sorted_values)

ERROR = 0.05  # the chance, at the most, that any interval of a comparison misses
# figures a comparison can give an interval: those difference() compares session by session
PER_SESSION = tuple(row.field for row in figure_table.sorted_figures() if row.sort.paired)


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


def _picked(these, best, pick, count):
    """What a comparison passes over, as often as it needs: each call the (these, best) values
    `pick` takes of each chunk of the sessions both played."""
    return lambda: ((pick(mine), pick(theirs)) for mine, theirs in aligned([these, best], count))


def mean_difference(these, best, error, pick=lambda chunk: chunk.results, count=None):
    """The mean of these − best, session by session, of what `pick` takes of each setting's
    sessions (or of these and best themselves, two arrays of values), with its t interval at
    1 − error."""
    if hasattr(these, "chunks"):
        sides = _picked(these, best, pick, count)
    else:
        both = min(len(these), len(best)) if count is None else count
        sides = lambda: [(these[:both], best[:both])]  # noqa: E731
    n, total = 0, 0.0
    for mine, theirs in sides():
        differences = mine - theirs
        n += len(differences)
        total += differences.sum()
    centre = float(total / n)
    if n < 2:
        return Figure(centre)
    squares = 0.0
    for mine, theirs in sides():
        deviations = (mine - theirs) - total / n
        squares += (deviations * deviations).sum()
    half = t_quantile(1 - error / 2, n - 1) * math.sqrt(float(squares) / (n - 1)) / math.sqrt(n)
    return Figure(centre, centre - half, centre + half)


def ratio_difference(these, best, error, scale=HOUR, of="results", count=None):
    """Σr / Σseconds of these minus that of best, r each session's `of` (its result, or what the
    edge takes of its stake), with its interval by the delta method: each ratio R = Σr / Σd moves
    with the mean of (r − R·d) / mean(d) over its sessions, so the difference moves with the mean
    of those values' session-by-session difference."""
    chunks = lambda: aligned([these, best], count)  # noqa: E731
    n, found, seconds = 0, [0.0, 0.0], [0.0, 0.0]
    for pair in chunks():
        n += len(pair[0])
        for side, chunk in enumerate(pair):
            found[side] += getattr(chunk, of).sum()
            seconds[side] += chunk.seconds.sum()
    if seconds[0] <= 0 or seconds[1] <= 0:
        return Figure(None)
    rates = [found[side] / seconds[side] for side in (0, 1)]
    centre = float(rates[0] - rates[1]) * scale
    if n < 2:
        return Figure(centre)

    def linear(chunk, side):
        return (getattr(chunk, of) - rates[side] * chunk.seconds) / (seconds[side] / n)

    squares = 0.0
    for mine, theirs in chunks():
        squares += ((linear(mine, 0) - linear(theirs, 1)) ** 2).sum()
    error_of_mean = math.sqrt(float(squares) / (n - 1) / n)
    half = t_quantile(1 - error / 2, n - 1) * error_of_mean * scale
    return Figure(centre, centre - half, centre + half)


def quantile_difference(these, best, name, error, count=None):
    """The q quantile of `name` (of QUANTILES) over these sessions minus that of best's. Quantiles
    have no session-by-session difference, so the interval spans the two quantiles' own
    distribution-free intervals, each at 1 − error: it holds whenever both do."""
    import numpy

    q, z = QUANTILES[name][1], normal_quantile(1 - error / 2)
    count = count_of(these, best) if count is None else count
    found = []
    for source in (these, best):  # one sorted column in memory at a time
        ordered = sorted_values(source, name, count)
        interval = quantile_interval(ordered, q, z)
        found.append((float(numpy.quantile(ordered, q, overwrite_input=True)), interval))
        del ordered
    (mine, (low, high)), (theirs, (best_low, best_high)) = found
    return Figure(float(mine - theirs), float(low - best_high), float(high - best_low))


def _share(name):
    return lambda chunk: chunk.values(name)


def difference(name, these, best, error, quantile_error, count=None):
    """The comparison of the figure `name` (a field of Figures told session by session) over the
    first `count` sessions (all those both played without)."""
    if name == "expected_per_hour":
        return ratio_difference(these, best, error, of="taken", count=count)
    if name == "expected_result":
        return mean_difference(these, best, error, lambda chunk: chunk.taken, count)
    if name == "per_hour":
        return ratio_difference(these, best, error, count=count)
    if name == "mean_result":
        return mean_difference(these, best, error, count=count)
    if name in QUANTILES:
        return quantile_difference(these, best, name, quantile_error, count)
    shares = mean_difference(these, best, error, _share(name), count)
    if name not in COUNTS:
        return shares
    n = count_of(these, best) if count is None else min(count, count_of(these, best))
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
    return difference(name, these, those, level(settings, stages), quantile_level(settings, stages))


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
        these, theirs = sessions[settings], sessions[best]
        n = count_of(these, theirs)
        if name in PER_SESSION:
            sorted_by = difference(name, these, theirs, error, quantile_error)
        else:  # figures of no spread: the largest stake, the simulator's estimate
            mine, best_value = value(shown, name), value(best_figures, name)
            sorted_by = Figure(None if mine is None or best_value is None else mine - best_value)
        # one session shows nothing either way
        contender = holds_zero(sorted_by) if name not in PER_SESSION or n > 1 else sorted_by.value is not None
        found.append(Versus(rank, sorted_by, contender, ratio_difference(these, theirs, error),
                            mean_difference(these, theirs, error)))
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
