"""The simulated table driven call by call in any order, against a plain model of its rounds,
layout, balance and refusals; and its reading of amounts against the plain Decimal reading."""

import math
import numbers
from decimal import Decimal
from fractions import Fraction

from hypothesis import given, settings
from hypothesis import strategies as st

from golden.records import answer, drive
from sorvane_tools import simtable
from sorvane_tools.table import money

BLACK_NUMBERS = {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35}


class Model:
    """Rounds of `window` seconds of betting then `spin_time` of spinning; chips in cents."""

    def __init__(self, table, balance):
        self.now, self.window, self.spin_time = table.clock.now, table.window, table.spin_time
        self.close_at = self.now + self.window
        self.settle_at = self.close_at + self.spin_time
        self.chips = {in_cents(chip) for chip in table.chips.values}
        self.false_closes, self.false_close_rounds = table.false_closes, table.false_close_rounds
        self.balance, self.round, self.selected, self.false_answers = int(in_cents(balance)), 1, None, 0
        self.layout, self.actions, self.refused, self.requests = {}, [], [], []
        self.settled, self.read = [], []  # per round: (result, layout, stake, payout, balance, requests); read

    def catch_up(self, results):
        """Settles every round that has ended, on the results the table's wheel gave."""
        while self.now >= self.settle_at:
            result = results[len(self.settled)].result
            payout = 36 * self.layout.get(result, 0) + 2 * self.layout.get("black", 0) * (result in BLACK_NUMBERS)
            self.balance += payout
            self.settled.append((result, dict(self.layout), sum(self.layout.values()), payout, self.balance,
                                 self.requests))
            self.read.append(False)
            self.layout, self.actions, self.requests, self.false_answers = {}, [], [], 0
            self.round += 1
            self.close_at = self.settle_at + self.window
            self.settle_at = self.close_at + self.spin_time

    def refuse(self, action, spot, chip, reason):
        self.refused.append((self.round, self.now, action, spot, chip, reason))

    def call(self, name, args, table):
        """The answer the table must give, or ValueError when it must refuse the call."""
        self.catch_up(table.history)
        if name == "sleep":
            self.now += args[0]
        elif name == "can_I_bet":
            return self.now < self.close_at
        elif name == "bet_time_closed":
            early = self.false_close_rounds is None or self.round in self.false_close_rounds
            if early and self.now < self.close_at and self.false_answers < self.false_closes:
                self.false_answers += 1
                return False
            self.now = self.settle_at
            return True
        elif name == "result_check":
            if not self.read or self.read[-1]:
                self.now = self.settle_at
                self.catch_up(table.history)
            self.read[-1] = True
            return self.settled[-1][0]
        elif name == "click_at_base_unit":
            chip = args[0]
            if isinstance(chip, str) or in_cents(chip) not in self.chips:
                raise ValueError
            self.selected = (chip, int(in_cents(chip)))
        elif name in ("click_on_number", "click_on_black"):
            spot = args[0] if args else "black"
            if spot != "black" and (type(spot) is not int or not 0 <= spot <= 36):
                raise ValueError
            chip, cents = self.selected or (None, None)
            if chip is None:
                self.refuse("chip", spot, None, "no chip is selected")
            elif self.now >= self.close_at:
                self.refuse("chip", spot, chip, "betting is closed")
            elif cents > self.balance:
                self.refuse("chip", spot, chip, "the balance does not cover the chip")
            else:
                self.actions.append({spot: cents})
                self.layout[spot] = self.layout.get(spot, 0) + cents
                self.balance -= cents
        elif name == "click_at_double":
            if self.now >= self.close_at:
                self.refuse("double", None, None, "betting is closed")
            elif sum(self.layout.values()) > self.balance:
                self.refuse("double", None, None, "the balance does not cover the double")
            elif self.layout:
                self.actions.append(dict(self.layout))
                self.balance -= sum(self.layout.values())
                self.layout = {spot: 2 * cents for spot, cents in self.layout.items()}
        elif name == "click_at_undo":
            if self.now >= self.close_at:
                self.refuse("undo", None, None, "betting is closed")
            elif self.actions:
                for spot, cents in self.actions.pop().items():
                    self.layout[spot] -= cents
                    self.balance += cents
                self.layout = {spot: cents for spot, cents in self.layout.items() if cents}
        else:  # the planners: asked, never a change of the layout
            self.requests.append((name, *args))


def in_cents(amount):
    return Decimal(repr(amount)) * 100


def shown(cents):
    return Decimal(cents).scaleb(-2)


def assert_as_modelled(table, model):
    balance = table.balance  # the table settles the rounds that have ended when looked at
    model.catch_up(table.history)
    assert table.clock.now == model.now
    assert repr(balance) == repr(shown(model.balance))
    assert repr(table.layout) == repr({spot: shown(cents) for spot, cents in model.layout.items()})
    refused = [(r.round, r.time, r.action, r.spot, r.chip, r.reason) for r in table.refused]
    assert repr(refused) == repr(model.refused)
    settled = [(s.result, s.layout, s.stake, s.payout, s.balance, s.requests, s.read) for s in table.history]
    assert repr(settled) == repr(
        [(result, {spot: shown(cents) for spot, cents in layout.items()}, shown(stake), shown(payout), shown(balance),
          requests, read) for (result, layout, stake, payout, balance, requests), read in zip(model.settled, model.read)])


# The strategy's calls and the ones it never makes. Stakes of a million at most: a plan of
# doubles lists its chips one by one.
STAKES = st.one_of(
    st.integers(-100, 10**8).map(lambda cents: cents / 100),
    st.integers(-5, 10**6),
    st.floats(-10, 10**6) | st.sampled_from([float("nan"), float("inf")]),
    st.sampled_from([0.0, -0.0, 0, 1, 1.0, 4, 4.0, 25, 25.0, 0.5, 0.005, 0.125, True, "1", None]),
    st.decimals(places=3, min_value=-10, max_value=10**6),
    st.fractions(min_value=-1, max_value=10**6, max_denominator=400),
)
CHIP = st.tuples(st.just("click_at_base_unit"), st.sampled_from([0.1, 0.5, 1, 1.0, 2, 5, 25, 100, 0.2, 0.3, 3, "1"]))
CLICKS = st.one_of(
    st.tuples(st.just("click_on_number"), st.sampled_from([0, 1, 17, 17, 20, 36, 37, 3.0, True])),
    st.tuples(st.just("click_on_black")),
    st.tuples(st.just("click_at_double")),
    st.tuples(st.just("click_at_undo")),
)
CALLS = st.one_of(
    CHIP,
    CLICKS,
    st.tuples(st.just("sleep"), st.sampled_from([0, 0.01, 0.1, 0.5, 7, 15, 27])),
    st.tuples(st.just("bet_time_closed")),
    st.tuples(st.just("result_check")),
    st.tuples(st.just("can_I_bet")),
    st.tuples(st.just("find_best_combination"), STAKES),
    st.tuples(st.just("optimize_bet_placement"), st.sampled_from([1, 2, 4, 5, 9, 18, 0, 4.0]), STAKES),
)


def sequences(chips):
    """Calls in any order, and rounds as the strategy plays one, so that chips are often
    settled: one of the table's chips, clicks, the spin."""
    round = st.tuples(st.sampled_from(chips), st.lists(CLICKS, min_size=1, max_size=8)).map(
        lambda round: [("click_at_base_unit", round[0]), *round[1], ("bet_time_closed",), ("result_check",)])
    return st.lists(st.one_of(CALLS.map(lambda call: [call]), round), min_size=4, max_size=30).map(
        lambda parts: [call for part in parts for call in part])


OPTIONS = st.fixed_dictionaries({
    "seed": st.integers(0, 5),
    "chips": st.sampled_from([None, (0.3, 0.7, 2.5), (1, 3, 4), (0.2, 0.5)]),
    "doubles": st.sampled_from(["auto", "always", "never"]),
    "false_closes": st.integers(0, 2),
    "window": st.sampled_from([0.15, 15.0]),
    "balance": st.sampled_from([5, 100, 150.5]),
})


@settings(max_examples=300, deadline=None)
@given(st.data())
def test_any_calls_leave_the_modelled_rounds_layout_and_balance(data):
    options = data.draw(OPTIONS)
    calls = data.draw(sequences(options["chips"] or simtable.CHIP_SETS["EUR"]))
    table = simtable.Table(graph_window=False, **options)
    model = Model(table, options["balance"])
    for call in calls:
        (given,) = drive(table, [call])
        name, *args = call
        try:
            expected = model.call(name, args, table)
        except ValueError:
            assert given.startswith("ValueError: "), call
        else:
            if name in ("can_I_bet", "bet_time_closed", "result_check"):
                assert given == answer(lambda: expected), call
            elif not name.endswith(("_combination", "_placement")):
                assert given == answer(lambda: None), call
        assert_as_modelled(table, model)


# --- amounts ---------------------------------------------------------------------------------


def exact(value):
    """The plain reading of an amount: a float by its shortest repr, the others exactly."""
    if isinstance(value, Decimal):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"not an amount of money: {value!r}")
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"not an amount of money: {value!r}")
    if isinstance(value, Fraction):
        return Decimal(value.numerator) / Decimal(value.denominator)
    return Decimal(repr(value)) if isinstance(value, float) else Decimal(value)


def cents_of(value):
    cents = exact(value) * 100
    if cents != cents.to_integral_value():
        raise ValueError(f"{value!r} is not a whole number of cents")
    return int(cents)


def floor_of(value):
    if exact(value) < 0:
        raise ValueError(f"a negative amount: {value!r}")
    cents = int(exact(value) * 100)
    return cents, not exact(value) - Decimal(cents).scaleb(-2)


# Amounts as the strategy hands them (ints, floats of two decimals at most) and all the others
# the table takes or refuses.
AMOUNTS = st.one_of(
    st.integers(-10**4, 10**6).map(lambda cents: cents / 100),
    st.integers(-10**30, 10**30),
    st.floats(),
    st.sampled_from([0.0, -0.0, 0, 0.005, 1e15, 2.0**43, 2.0**43 - 0.01, float("inf"), True, "1", None,
                     10**28 + 1, -(10**28) - 1]),  # past the 28 digits of a Decimal: rounded
    st.decimals(places=3, min_value=-10**6, max_value=10**6),
    st.fractions(max_denominator=400),
)


@settings(max_examples=3000, deadline=None)
@given(AMOUNTS)
def test_amounts_in_cents_as_the_plain_reading_gives_them(amount):
    assert answer(money.to_cents, amount) == answer(cents_of, amount)
    assert answer(money.floor_cents, amount) == answer(floor_of, amount)
    if isinstance(amount, int) and not isinstance(amount, bool):
        assert repr(money.from_cents(amount)) == repr(Decimal(amount).scaleb(-2))
