"""Exact money: the table keeps every amount as a whole number of cents."""

import math
import numbers
from decimal import Decimal
from fractions import Fraction


def money(value):
    """The exact decimal value of an amount.

    A float is read by its shortest repr, which is what the strategy means by it: a value
    from round(x, 2) prints with two decimals at most, while its binary value is not exact.
    """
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


def to_cents(value):
    """The amount as an int of cents; ValueError when it is not a whole number of cents."""
    cents = money(value) * 100
    if cents != cents.to_integral_value():
        raise ValueError(f"{value!r} is not a whole number of cents")
    return int(cents)


def split_cents(value):
    """(whole cents, the rest below a cent) of a non-negative amount."""
    exact = money(value)
    if exact < 0:
        raise ValueError(f"a negative amount: {value!r}")
    cents = int(exact * 100)
    return cents, exact - from_cents(cents)


def from_cents(cents):
    """Cents as a Decimal with two places: 1050 gives Decimal('10.50')."""
    return Decimal(cents).scaleb(-2)
