"""Exact money: the table keeps every amount as a whole number of cents.

A float is read by its shortest repr, which is what the strategy means by it: a value from
round(x, 2) prints with two decimals at most, while its binary value is not exact. Plain ints
and such floats take a fast path in whole cents; every other amount (a Decimal, a Fraction, a
float with more decimals) is read exactly as a Decimal.
"""

import math
import numbers
from decimal import Decimal
from fractions import Fraction

# Below this a float's ulp is under a cent, so that at most one amount of two decimals reads
# as it: when round(x * 100) / 100 gives x back, that amount is its shortest repr.
_FLOAT_FAST = 2.0**43
# Below this an int's cents fit the 28 digits the Decimal path computes them with.
_INT_FAST = 10**25


def money(value):
    """The exact decimal value of an amount."""
    if isinstance(value, Decimal):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"not an amount of money: {value!r}")
    if isinstance(value, int):
        return Decimal(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"not an amount of money: {value!r}")
        return Decimal(repr(value))
    if isinstance(value, Fraction):
        return Decimal(value.numerator) / Decimal(value.denominator)
    return Decimal(str(value))


def _fast_cents(value):
    """The amount's cents when it is a plain int or a float of two decimals at most, else None."""
    kind = value.__class__
    if kind is int:
        return value * 100 if -_INT_FAST < value < _INT_FAST else None
    if kind is float and -_FLOAT_FAST < value < _FLOAT_FAST:
        cents = round(value * 100)
        if cents / 100 == value:
            return cents
    return None


def to_cents(value):
    """The amount as an int of cents; ValueError when it is not a whole number of cents."""
    cents = _fast_cents(value)
    if cents is not None:
        return cents
    cents = money(value) * 100
    if cents != cents.to_integral_value():
        raise ValueError(f"{value!r} is not a whole number of cents")
    return int(cents)


def floor_cents(value):
    """(the whole cents of a non-negative amount, whether that is all of it)."""
    cents = _fast_cents(value)
    if cents is not None and cents >= 0:
        return cents, True
    exact = money(value)
    if exact < 0:
        raise ValueError(f"a negative amount: {value!r}")
    cents = int(exact * 100)
    return cents, not exact - from_cents(cents)


class _Decimals(dict):
    """Cents -> their Decimal, made once: a table shows the same few amounts again and again."""

    # amounts kept before the cache starts again: a few thousand hold a session's stakes and most
    # of its balances, and a walk of millions of rounds through tens of thousands of balances
    # would keep megabytes more in it
    LIMIT = 1 << 12

    def __missing__(self, cents):
        if len(self) >= self.LIMIT:
            self.clear()
        shown = self[cents] = Decimal(cents).scaleb(-2)
        return shown


# Cents (an int) as a Decimal with two places: from_cents(1050) gives Decimal('10.50').
from_cents = _Decimals().__getitem__
