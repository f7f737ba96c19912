"""What a comparison marks, one meaning each, and the settings to choose from.

Each row is compared with the best (chosen among the strategy's settings) on the figure --sort
names: `shown_better` when its interval lies wholly on the better side of 0, a contender when it is
not shown worse (its interval not wholly on the worse side), which a row shown better is not either.
Only a baseline can be shown better than the best: the best leads the strategy's settings by the
very figure compared."""

import dataclasses

from . import baselines, figures, paired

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
