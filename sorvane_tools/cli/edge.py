"""What the wheel takes: the sessions' result per unit staked beside the house edge, and a
recorded history's fit to a fair wheel."""

from ..rules import HOUSE_EDGE, POCKETS  # noqa: F401 (the pages name them here too)


MISSED = 0.05  # the share of true values a 95% interval misses by chance


def percent(value):
    return f"{100 * value:+.2f} %"


def agrees(figure):
    """Whether the interval of a result per unit staked holds the house edge; None without one."""
    if figure.low is None:
        return None
    return figure.low <= HOUSE_EDGE <= figure.high


def per_staked_lines(figure, staked, sessions):
    """What the sessions staked, their result per unit staked and whether the house edge agrees."""
    lines = [f"Staked: {staked:.2f} in all, {staked / sessions:.2f} a session"]
    edge = f"the wheel's edge, {percent(HOUSE_EDGE)} (-1/{POCKETS}),"
    if figure.value is None:
        return lines + [f"Per unit staked: none, no chip was staked; {edge[:-1]}"]
    agreed = agrees(figure)
    if agreed is None:
        return lines + [f"Per unit staked: {percent(figure.value)}, no interval from one session",
                        f"  {edge[:-1]}: one session cannot tell whether they agree"]
    lines += [f"Per unit staked: {percent(figure.value)} (95% interval {percent(figure.low)} to "
              f"{percent(figure.high)})",
              f"  {edge} is {'inside it: they agree' if agreed else 'outside it: they disagree'}"]
    return lines if agreed else lines + ["  (one 95% interval in twenty misses the truth by chance)"]


def agreement_line(keyed):
    """Under a table of settings, best first: in how many of their intervals the house edge lies."""
    held = [agrees(shown.per_staked) for _, shown in keyed]
    known = [agreed for agreed in held if agreed is not None]
    said = f"Per unit staked, the wheel's edge {percent(HOUSE_EDGE)}"
    if not known:
        return f"{said}: no interval from one session"
    best = {True: "the best's too", False: "not the best's", None: "the best has none"}[held[0]]
    expected = f"{MISSED * len(known):.2f}".rstrip("0").rstrip(".")
    return (f"{said} is in {sum(known)} of {len(known)} intervals, {best}; about {expected} of {len(known)} would "
            "miss by chance at 95 %")


def fairness(spins):
    """(chi-square, p-value) of the spins, one wheel number a byte, against a fair wheel: every
    pocket equally likely."""
    import numpy
    import scipy.stats

    counts = numpy.bincount(numpy.frombuffer(spins, dtype=numpy.uint8), minlength=POCKETS)
    found = scipy.stats.chisquare(counts)
    return float(found.statistic), float(found.pvalue)


def fairness_line(name, count, chi2, p):
    return f"Spins 1 to {count} of {name} against a fair wheel: chi-square {chi2:.1f} ({POCKETS - 1} df), p = {p:.3g}"


# The expected figures take the edge as the rules pay it, so on a recorded history they hold only as
# far as its wheel is fair; the measured figures take the spins as they came.
FAIR_WHEEL = ("The expected figures (the wheel's edge times what was staked) assume a fair wheel, which the "
              "chi-square tests; the measured mean result and result per hour assume nothing of it")
