"""The table's chips and the two planners that build amounts from them."""

import functools
import math

from .money import to_cents

# Chip sets by currency, for tables made without chips of their own.
CHIP_SETS = {
    "EUR": (0.1, 0.5, 1, 2, 5, 25, 100),
    "USD": (0.2, 0.5, 1, 5, 10, 25, 100),
    "GBP": (0.1, 0.2, 1, 5, 20, 50, 100),
}
_NONE = 1 << 62  # chip count of an amount the chips cannot make


@functools.lru_cache(maxsize=None)
def chip_set(values):
    """One ChipSet per distinct tuple of chip values: the split tables are shared."""
    return ChipSet(values)


class ChipSet:
    """A table's chips and the fewest-chips split of amounts into them, exact to the cent."""

    def __init__(self, values):
        values = tuple(values)
        if not values:
            raise ValueError("a table needs at least one chip")
        cents = [to_cents(value) for value in values]
        if min(cents) <= 0:
            raise ValueError(f"chip values must be positive: {values!r}")
        if len(set(cents)) != len(cents):
            raise ValueError(f"two chips of the same value: {values!r}")
        self.values = values
        order = sorted(range(len(values)), key=cents.__getitem__, reverse=True)
        self._chips = [values[i] for i in order]  # largest first
        self._cents = [cents[i] for i in order]
        self._unit = math.gcd(*cents)
        self._units = [c // self._unit for c in self._cents]
        largest = self._units[0]
        second = self._units[1] if len(self._units) > 1 else 0
        # A best split has fewer than `largest` smaller chips (else some of them add up
        # to a multiple of the largest chip and fewer large ones replace them), so past
        # this bound the largest chip is always part of a best split.
        self._bound = (largest - 1) * second
        self._count = [0]  # fewest chips for each amount in units, _NONE if impossible
        self._last = [-1]  # the chip a best split of that amount ends with

    def cents_of(self, chip):
        """The chip's value in cents; ValueError when the table has no such chip."""
        try:
            cents = to_cents(chip)
        except (TypeError, ValueError):
            cents = None
        if cents not in self._cents:
            raise ValueError(f"{chip!r} is not a chip of this table (chips: {list(self.values)!r})")
        return cents

    def split(self, cents):
        """The fewest chips adding up to `cents`, largest first, as [(chip, count)], and the
        cents they make: all of `cents` when the chips can make it, less otherwise."""
        units = cents // self._unit
        largest = self._units[0]
        big = (units - self._bound) // largest if units > self._bound else 0
        rest = units - big * largest
        self._extend(rest)
        while self._count[rest] == _NONE:
            rest -= 1
        counts = [0] * len(self._units)
        counts[0] = big
        made = big * largest + rest
        while rest:
            chip = self._last[rest]
            counts[chip] += 1
            rest -= self._units[chip]
        return [(chip, n) for chip, n in zip(self._chips, counts) if n], made * self._unit

    def exact(self, cents):
        """The split of `cents` as split() gives it, or None when the chips cannot make it."""
        plan, made = self.split(cents)
        return plan if made == cents else None

    def _extend(self, units):
        count, last, sizes = self._count, self._last, self._units
        for amount in range(len(count), units + 1):
            best, pick = _NONE, -1
            for chip, size in enumerate(sizes):
                if size <= amount and count[amount - size] + 1 < best:
                    best, pick = count[amount - size] + 1, chip
            count.append(best)
            last.append(pick)


class ChipCounts(dict):
    """find_best_combination's answer: chip value -> chips of that value for the spot.

    `amount` is what was asked, `placed` what the chips make and `shortfall` the difference
    (Decimal zero when the chips make the amount exactly)."""

    def __init__(self, counts, amount, placed):
        super().__init__(counts)
        self.amount = amount
        self.placed = placed
        self.shortfall = amount - placed


def double_plan(chips, count, total_cents, mode):
    """A plan of chips and double presses putting total_cents / count on each of `count`
    numbers, as (bets, doubles); None where the plain chip split ("Old way") is to be used.

    The plan places one chip of each value of a split of the amount divided by 2**k, then
    presses double k times. "auto" takes it when it needs fewer clicks than the plain split
    (a double press counted as one click), "always" whenever one exists, "never" not at all.
    Among plans of as many clicks the one with fewer doubles wins: a press costs the
    strategy half a second.
    """
    if mode == "never" or count < 1 or total_cents % count:
        return None
    per = total_cents // count
    if per <= 0:
        return None
    best = None  # (clicks, k, split)
    k, base = 0, per
    while base % 2 == 0:
        base //= 2
        k += 1
        split = chips.exact(base)
        if split is not None:
            clicks = count * sum(n for _, n in split) + k
            if best is None or clicks < best[0]:
                best = (clicks, k, split)
    if best is None:
        return None
    plain = chips.exact(per)
    if mode == "auto" and plain is not None and count * sum(n for _, n in plain) <= best[0]:
        return None
    _, k, split = best
    bets = [chip for chip, n in split for _ in range(n)]
    return bets + [0], [0] * len(bets) + [k]
