"""The table's chips and the two planners that build amounts from them."""

import functools
import math

from .money import floor_cents, from_cents, money, to_cents

# Chip sets by currency, for tables made without chips of their own.
CHIP_SETS = {
    "EUR": (0.1, 0.5, 1, 2, 5, 25, 100),
    "USD": (0.2, 0.5, 1, 5, 10, 25, 100),
    "GBP": (0.1, 0.2, 1, 5, 20, 50, 100),
}
_NONE = 1 << 62  # chip count of an amount the chips cannot make
_KEPT = 1 << 16  # answers a chip set keeps of each kind before it starts again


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
        # The answers for amounts asked before, by _key: a session asks for the same few
        # stakes again and again.
        self._chip_cents, self._combinations, self._placements = {}, {}, {}

    def cents_of(self, chip):
        """The chip's value in cents; ValueError when the table has no such chip."""
        key = _key(chip)
        cents = self._chip_cents.get(key)
        if cents is None:
            cents = self._chip_value(chip)
            _keep(self._chip_cents, key, cents)
        return cents

    def combination(self, amount):
        """The fewest chips making `amount` (or what they can make of it), as
        ([(chip, count)], the amount as a Decimal, what the chips make as a Decimal)."""
        key = _key(amount)
        answer = self._combinations.get(key)
        if answer is None:
            split, made = self.split(floor_cents(amount)[0])
            answer = (split, money(amount), from_cents(made))
            _keep(self._combinations, key, answer)
        return answer

    def placement(self, count, amount, mode):
        """optimize_bet_placement's answer for `count` numbers: "Old way", or (bets, doubles)."""
        key = _key(amount)
        key = (count, key, mode) if key is not None and count.__class__ is int else None
        plan = self._placements.get(key)
        if plan is None:
            cents, whole = floor_cents(amount)
            plan = double_plan(self, count, cents, mode) if whole else None
            plan = "Old way" if plan is None else plan
            _keep(self._placements, key, plan)
        return plan if isinstance(plan, str) else (list(plan[0]), list(plan[1]))

    def _chip_value(self, chip):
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


def _key(value):
    """What an answer for `value` is kept under: its type and value, for the plain ints and
    floats whose type and value say all of them (not -0.0, which reads apart from 0.0); None
    for any other value, whose answers are not kept."""
    kind = value.__class__
    if kind is int or (kind is float and (value or math.copysign(1.0, value) > 0)):
        return (kind, value)
    return None


def _keep(answers, key, answer):
    if key is not None:
        if len(answers) >= _KEPT:
            answers.clear()
        answers[key] = answer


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
