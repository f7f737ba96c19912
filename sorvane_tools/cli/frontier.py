"""What a comparison marks, one meaning each, and the settings to choose from.

Each row is compared with the best (chosen among the strategy's settings) on the figure --sort
names: `shown_better` when its interval lies wholly on the better side of 0, a contender when it is
not shown worse (its interval not wholly on the worse side), which a row shown better is not either.
Only a baseline can be shown better than the best: the best leads the strategy's settings by the
very figure compared.

The frontier is what is left to choose from once every row another is shown better than on every
figure a player weighs is set aside: a higher win rate, a lower cost per hour (what the wheel's edge
takes of the stakes; on a recorded history, whose wheel may not be fair, the measured result) and,
over evenings, a lower broke share. Rows are compared pair by pair on the sessions both played,
session i against session i (evening against evening), by the intervals of paired.mean_difference
and paired.ratio_difference, worked out here for every pair at once: a grid of a thousand settings
has half a million pairs. Each interval is at paired.level's level, Bonferroni over every pair of
the rows (and a selection's stages), not over the k − 1 comparisons with the best: the frontier
claims something of every pair. A claim that one row dominates another is wrong only if, on a
figure where the one is not truly better, its interval misses on that side; that figure is one
fixed by the truth, so each pair risks at most half the level's error each way, and the claims of
every pair hold all at once with 1 − paired.ERROR at the least."""

import dataclasses

from . import baselines, evenings, figures, paired
from .figures import HOUR, t_quantile

SHOWN_BETTER = "▲"  # the table's mark of a row shown better than the best
SHOWN_BETTER_WORDS = (f"{SHOWN_BETTER} shown better than the best: its interval wholly on the better side of 0 (a "
                      "baseline: the best is chosen among the strategy's settings); not shown worse, so a contender "
                      "too")


@dataclasses.dataclass(frozen=True)
class Marked(paired.Versus):
    """A paired.Versus with the marks of its row: `best`, the row the others are compared with,
    which need not be the first (a baseline may sort before it); `shown_better`; and `contender`,
    not shown worse than the best."""

    best: bool = False
    shown_better: bool = False


def better(figure, highest):
    """Whether the interval of a difference (this minus that) lies wholly on the better side of 0,
    above it for a figure whose highest is best; never without an interval."""
    if figure.low is None:
        return False
    return figure.low > 0 if highest else figure.high < 0


def best_of(keyed):
    """The index in `keyed` (settings, Figures) of the best: the first of the strategy's settings."""
    return next(index for index, (settings, _) in enumerate(keyed) if not baselines.is_baseline(settings))


def marked(versus, sort, best=0):
    """Each paired.Versus of `versus` (in the rows' order, `best` the index of the best's) as Marked."""
    highest = figures.SORTS[sort][2]
    found = []
    for index, against in enumerate(versus):
        shown = index != best and better(against.sorted_by, highest)
        plain = {field.name: getattr(against, field.name) for field in dataclasses.fields(paired.Versus)}
        found.append(Marked(**{**plain, "contender": against.contender or shown}, best=index == best,
                            shown_better=shown))
    return found


def versus_best(keyed, best, sessions, sort, stages=1):
    """A Marked for each (settings, Figures) of `keyed`, in its order (the sort's, for every row),
    each compared with the row `best` (an index of keyed) as paired.versus_best compares them;
    `sessions`: settings -> paired.Sessions."""
    order = [best] + [index for index in range(len(keyed)) if index != best]
    compared = dict(zip(order, paired.versus_best([keyed[index] for index in order], sessions, sort, stages)))
    return marked([dataclasses.replace(compared[index], rank=index + 1) for index in range(len(keyed))], sort, best)


def with_columns(rows, versus):
    """The summary's rows with `shown_better` after `contender`, each from its Marked."""
    found = []
    for row, against in zip(rows, versus, strict=True):
        marks = {"shown_better": against.shown_better}
        placed = {}
        for name, value in row.items():
            placed[name] = value
            if name == "contender":
                placed.update(marks)
        found.append(placed if "contender" in row else {**row, **marks})
    return found


# --- the frontier --------------------------------------------------------------------------------

NAMED = 12  # rows of the frontier the sentence names, the cheapest first; the summary marks every one
CELLS = 1 << 21  # pairs worked out at once
# the Figures field of the cost per hour, the sessions' field it is the share of, and its words: on the
# seeded wheel the expected one, on a history (whose wheel may not be fair) the measured one
COSTS = {False: ("expected_per_hour", "taken", "expected cost per hour"),
         True: ("per_hour", "results", "cost per hour")}


@dataclasses.dataclass(frozen=True)
class Played:
    """What the frontier needs of one row's sessions."""

    sessions: object  # paired.Sessions
    broke: object = None  # numpy array, an evening each in order: 1 for one that ended broke (with --evening)


def played(outcomes, settings, args, sessions=None):
    """The Played of a row's outcomes, its evenings as args ask for them; `sessions`: the
    paired.Sessions of the same outcomes, when they are at hand."""
    import numpy

    if sessions is None:
        sessions = paired.sessions_of(outcomes, settings.balance)
    if args.evening is None:
        return Played(sessions)
    evening = evenings.Evening(args.evening, evenings.bankroll_of(args, settings), settings.max_loss)
    for chunk in sessions.chunks():
        for result in chunk.results.tolist():
            evening.add(result)
    return Played(sessions, numpy.array(evening.broke_each(), dtype=float))


@dataclasses.dataclass(frozen=True)
class Frontier:
    on: tuple  # for each row, whether it is on the frontier: no other is shown better than it on every figure
    comparisons: int  # what the level divides the error by (paired.level's)
    history: bool  # the cost is the measured one, not the expected one
    evening: bool  # the broke share is compared too

    @property
    def cost(self):
        """The Figures field of the cost per hour compared (higher is cheaper)."""
        return COSTS[self.history][0]

    @property
    def compared(self):
        """The figures compared, in words."""
        return ["win rate", COSTS[self.history][2]] + (["broke share"] if self.evening else [])


def _sums(rows, n, of, broke):
    """Each row's sums over its first n sessions that the figures' centres need: those of the win
    rate's values, of the cost's `of` and seconds, and with `broke` of its evenings broke."""
    import numpy

    count = len(rows)
    wins, costs, seconds = numpy.zeros(count), numpy.zeros(count), numpy.zeros(count)
    for chunks in paired.aligned([row.sessions for row in rows], n):
        wins += numpy.array([chunk.values("win_rate") for chunk in chunks], dtype=float).sum(axis=1)
        costs += numpy.array([getattr(chunk, of) for chunk in chunks], dtype=float).sum(axis=1)
        seconds += numpy.array([chunk.seconds for chunk in chunks], dtype=float).sum(axis=1)
    broken = numpy.array([row.broke for row in rows], dtype=float).sum(axis=1) if broke else None
    return wins, costs, seconds, broken


def _centres(rows, n, of, broke):
    """Each figure's value for every row: the win rate, the cost per hour (Σof / Σseconds an hour;
    NaN for a row of no duration, which shows nothing) and, with `broke`, the broke share; and what
    the terms of each need."""
    import numpy

    wins, costs, seconds, broken = _sums(rows, n, of, broke)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        rate = numpy.where(seconds > 0, costs / seconds, numpy.nan)
    found = [wins / n, rate * HOUR] + ([broken / len(rows[0].broke)] if broke else [])
    return found, (rate, seconds / n)


def _terms(chunks, centres, of):
    """The win rate's and the cost's terms for the rows on one chunk of their sessions, a rows x
    sessions array each: a mean's values less the mean (paired.mean_difference's), a ratio's
    (of − R·seconds) / mean(seconds) an hour (paired.ratio_difference's)."""
    import numpy

    found, (rate, mean_seconds) = centres
    wins = numpy.array([chunk.values("win_rate") for chunk in chunks], dtype=float) - found[0][:, None]
    with numpy.errstate(divide="ignore", invalid="ignore"):
        linear = (numpy.array([getattr(chunk, of) for chunk in chunks], dtype=float)
                  - rate[:, None] * numpy.array([chunk.seconds for chunk in chunks], dtype=float)) \
            / mean_seconds[:, None]
    return [wins, linear * HOUR]


def _broke_terms(rows, centres):
    """The broke share's terms, an evening each: its values less the mean."""
    import numpy

    return numpy.array([row.broke for row in rows], dtype=float) - centres[0][2][:, None]


def _shown_better(mine, theirs, n, of, broke, error):
    """Whether row i of `mine` is shown better than row j of `theirs` on every figure: the interval
    of each difference, by the t quantile at 1 − error on its n − 1 degrees of freedom, wholly on the
    better side of 0. Σ(dᵢ − dⱼ)² is Σdᵢ² + Σdⱼ² − 2 dᵢ·dⱼ, so every pair costs one product of the
    two blocks, summed over the sessions a chunk at a time."""
    import numpy

    shown = numpy.ones((len(mine), len(theirs)), dtype=bool)
    if n < 2:  # one session shows nothing either way
        return ~shown
    my_centres, their_centres = _centres(mine, n, of, broke), _centres(theirs, n, of, broke)
    figures_compared = len(my_centres[0])
    my_squares = [0.0] * figures_compared
    their_squares = [0.0] * figures_compared
    products = [0.0] * figures_compared
    def add(figure, my_terms, those_terms):
        my_squares[figure] = my_squares[figure] + (my_terms ** 2).sum(axis=1)
        their_squares[figure] = their_squares[figure] + (those_terms ** 2).sum(axis=1)
        products[figure] = products[figure] + my_terms @ those_terms.T

    for chunks in paired.aligned([row.sessions for row in mine + theirs], n):
        for figure, terms in enumerate(zip(_terms(chunks[:len(mine)], my_centres, of),
                                           _terms(chunks[len(mine):], their_centres, of))):
            add(figure, *terms)
    counts = [n, n]
    if broke:  # an evening each, not a session
        add(2, _broke_terms(mine, my_centres), _broke_terms(theirs, their_centres))
        counts.append(len(mine[0].broke))
    highest = (True, True, False)  # a higher win rate, a higher result (a lower cost), a lower broke share
    for figure in range(figures_compared):
        size = counts[figure]
        if size < 2:
            return ~shown
        squares = my_squares[figure][:, None] + their_squares[figure][None, :] - 2 * products[figure]
        half = t_quantile(1 - error / 2, size - 1) * numpy.sqrt(numpy.maximum(squares, 0) / (size - 1) / size)
        difference = my_centres[0][figure][:, None] - their_centres[0][figure][None, :]
        with numpy.errstate(invalid="ignore"):
            shown &= difference - half > 0 if highest[figure] else difference + half < 0
    return shown


def frontier(rows, history=False, stages=1):
    """The Frontier of the Played `rows`, each pair compared on the sessions both played (a
    selection's rows have played different counts); `stages`: a selection's, which share the error."""
    import numpy

    count = len(rows)
    error = paired.level(count, stages)
    evening = count > 0 and rows[0].broke is not None
    _, of, _ = COSTS[history]
    dominated = numpy.zeros(count, dtype=bool)
    by_length = {}
    for index, row in enumerate(rows):
        by_length.setdefault(len(row.sessions), []).append(index)
    for mine in by_length.values():
        for theirs in by_length.values():
            n = min(len(rows[mine[0]].sessions), len(rows[theirs[0]].sessions))
            step = max(1, CELLS // len(theirs))
            for start in range(0, len(mine), step):
                block = mine[start:start + step]
                shown = _shown_better([rows[i] for i in block], [rows[i] for i in theirs], n, of, evening, error)
                dominated[theirs] |= shown.any(axis=0)
    return Frontier(tuple(not found for found in dominated.tolist()), round(paired.ERROR / error), history, evening)


def _on(found):
    named = found.compared
    if len(named) == 2:
        return f"on both {named[0]} and {named[1]}"
    return f"on all {len(named)} of {', '.join(named[:-1])} and {named[-1]}"


def sentence(labels, keyed, found, with_baselines=False):
    """The answer in one sentence: how many rows are on the frontier, and which, cheapest first;
    None for a single row, which has nothing to be chosen from. `labels`: the rows' labels, `keyed`:
    their (settings, Figures), in the order of found.on."""
    count = len(labels)
    if count < 2:
        return None
    rows = "settings and baselines" if with_baselines else "settings"
    if all(found.on):
        nothing = "no setting or baseline" if with_baselines else "no setting"
        return (f"{nothing.capitalize()} is shown better than another {_on(found)}: all {count} {rows} are on the "
                "frontier.")
    on = [index for index in range(count) if found.on[index]]
    cost = [figures.value(shown, found.cost) for _, shown in keyed]
    cheapest = sorted(on, key=lambda index: (cost[index] is None, -(cost[index] or 0.0), index))
    named = "; ".join(labels[index] for index in cheapest[:NAMED])
    more = f"; and {len(on) - NAMED} more, in the summary's frontier column" if len(on) > NAMED else ""
    other = "no other setting or baseline" if with_baselines else "no other setting"
    return (f"{len(on)} of {count} {rows} {'is' if len(on) == 1 else 'are'} on the frontier, cheapest first: "
            f"{named}{more}; {other} is shown "
            f"better than these {_on(found)}.")


def how(found):
    """What shown better means in the sentence."""
    better = ["a higher win rate", f"a lower {COSTS[found.history][2]}"] + (["a lower broke share"] if found.evening
                                                                           else [])
    measured = " (measured: on a recorded history the expected cost assumes a fair wheel)" if found.history else ""
    return (f"Shown better: {'both' if len(better) == 2 else 'all three'} paired intervals (session i against "
            f"session i{', evening against evening' if found.evening else ''}) wholly on the better side, "
            f"{', '.join(better[:-1])} and {better[-1]}{measured}, each at 1 - 5%/{found.comparisons} as against "
            "the best; the frontier is drawn in frontier.png and marked in the summary")


def frontier_columns(rows, found):
    """The summary's rows with `frontier` after `shown_better`."""
    placed = []
    for row, on in zip(rows, found.on, strict=True):
        row = dict(row)
        items = list(row.items())
        at = next((i + 1 for i, (name, _) in enumerate(items) if name == "shown_better"), len(items))
        placed.append(dict(items[:at] + [("frontier", on)] + items[at:]))
    return placed
