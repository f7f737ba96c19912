"""Proportions and their 95% intervals."""

import math

Z95 = 1.959963984540054  # the normal quantile of 0.975


def wilson(successes, trials, z=Z95):
    """The Wilson score interval (low, high) of a proportion, as fractions. Unlike the plain
    normal interval it stays inside 0..1 and does not shrink to nothing at 0 or n successes."""
    if trials <= 0:
        return 0.0, 1.0
    p = successes / trials
    z2 = z * z
    denominator = 1 + z2 / trials
    centre = (p + z2 / (2 * trials)) / denominator
    half = z * math.sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials)) / denominator
    # at 0 or n successes one end is exactly 0 or 1, whatever the rounding says
    low = 0.0 if successes <= 0 else max(0.0, centre - half)
    high = 1.0 if successes >= trials else min(1.0, centre + half)
    return low, high


def win_rate(outcomes):
    """(rate, low, high): the share of sessions won, with its Wilson interval."""
    won = sum(1 for o in outcomes if o.result == "Won")
    low, high = wilson(won, len(outcomes))
    return won / len(outcomes), low, high
