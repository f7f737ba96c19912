"""The simulated table's bets: its planners, its layout and payouts, and what it refuses."""

from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from sorvane_tools import simtable
from sorvane_tools.table import chips as chip_planning
from sorvane_tools.table.money import money
from simtable_support import C, T, bet, next_round, table


# ---------------------------------------------------------------------------------------------
# The planners


@pytest.mark.parametrize(
    "chips, amount, plan, shortfall",
    [
        ((0.1, 0.5, 1, 2, 5, 25, 100), 3.7, {2: 1, 1: 1, 0.5: 1, 0.1: 2}, 0),
        ((0.1, 0.5, 1, 2, 5, 25, 100), 0, {}, 0),
        ((0.1, 0.5, 1, 2, 5, 25, 100), 1234.5, {100: 12, 25: 1, 5: 1, 2: 2, 0.5: 1}, 0),
        ((0.2, 0.5), 0.6, {0.2: 3}, 0),  # largest chip first would leave 0.1 unmade
        ((0.2, 0.5), 0.8, {0.2: 4}, 0),
        ((0.2, 0.5), 0.9, {0.5: 1, 0.2: 2}, 0),
        ((1, 3, 4), 6, {3: 2}, 0),  # fewest chips: not 4 + 1 + 1
        ((0.2, 0.5), 0.3, {0.2: 1}, Decimal("0.1")),
        ((0.1, 1), 0.125, {0.1: 1}, Decimal("0.025")),  # not whole cents
        ((0.3, 0.7, 2.5), 0.1, {}, Decimal("0.1")),
    ],
)
def test_find_best_combination_is_exact_to_the_cent(chips, amount, plan, shortfall):
    tab = table(chips=chips)
    answer = tab.find_best_combination(C, T, "EUR", amount, "v")
    assert answer == plan and list(answer) == sorted(plan, reverse=True)
    assert answer.shortfall == shortfall and answer.placed + answer.shortfall == money(amount)
    assert all(isinstance(count, int) for count in answer.values())
    assert (answer in tab.shortfalls) == bool(shortfall)


def test_chip_keys_are_the_tables_own_values():
    tab = table(chips=(0.5, 1, 5))
    assert [type(chip) for chip in tab.find_best_combination(C, T, "EUR", 6.5, "v")] == [int, int, float]
    assert tab.get_base_units(C, T, "EUR") == [0.5, 1, 5]


def test_a_table_that_raises_on_shortfall():
    tab = table(chips=(0.2, 0.5), shortfall="raise")
    with pytest.raises(ValueError, match="cannot make 0.3"):
        tab.find_best_combination(C, T, "EUR", 0.3, "v")
    with pytest.raises(ValueError, match="negative"):
        tab.find_best_combination(C, T, "EUR", -1, "v")


def fewest_chips(units, amount):
    """Fewest coins by plain dynamic programming, None when impossible."""
    best = [0] + [None] * amount
    for a in range(1, amount + 1):
        options = [best[a - u] for u in units if u <= a and best[a - u] is not None]
        best[a] = min(options) + 1 if options else None
    return best[amount]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.integers(1, 40), min_size=1, max_size=4, unique=True), st.integers(0, 3000))
def test_splits_are_exact_and_fewest(units, cents):
    # Amounts far past the largest chip take the shortcut of large chips first.
    chips = chip_planning.ChipSet(tuple(money(u) / 100 for u in units))
    split, made = chips.split(cents)
    assert made == sum(int(chip * 100) * n for chip, n in split)
    fewest = fewest_chips(units, cents)
    if fewest is None:
        assert made < cents and fewest_chips(units, made) is not None
    else:
        assert made == cents and sum(n for _, n in split) == fewest


def rebuild(plan):
    """What a plan of chips and doubles puts on each number."""
    bets, doubles = plan
    on_each = Decimal(0)
    for chip, times in zip(bets, doubles):
        on_each = (on_each + money(chip)) * 2**times
    return on_each


@pytest.mark.parametrize(
    "mode, count, amount, answer",
    [
        ("auto", 4, 256, ([2, 0], [0, 5])),  # 64 on each: 4 chips and 5 doubles, not 4 x 6 chips
        ("auto", 4, 32, ([2, 0], [0, 2])),
        ("auto", 4, 8, "Old way"),  # 2 on each: a single chip is quicker
        ("always", 4, 8, ([1, 0], [0, 1])),
        ("always", 1, 0.4, ([0.1, 0.1, 0], [0, 0, 1])),  # as many clicks as 0.1 and two doubles: fewer doubles
        ("never", 4, 256, "Old way"),
        ("always", 5, 3.5, "Old way"),  # 0.7 on each: odd in tenths, nothing to double
        ("always", 3, 1, "Old way"),  # a third of a cent each
        ("always", 0, 0, "Old way"),
    ],
)
def test_optimize_bet_placement(mode, count, amount, answer):
    tab = table(doubles=mode)
    assert tab.optimize_bet_placement(C, T, "EUR", count, amount, "v") == answer


@settings(max_examples=200, deadline=None)
@given(st.sampled_from([1, 4, 5, 9, 18]), st.integers(1, 200_000), st.sampled_from(["auto", "always"]))
def test_a_plan_rebuilds_the_amount_exactly(count, cents_each, mode):
    tab = table(doubles=mode)
    amount = money(cents_each * count) / 100
    plan = tab.optimize_bet_placement(C, T, "EUR", count, float(amount), "v")
    if plan != "Old way":
        assert rebuild(plan) * count == amount
        assert plan[0][-1] == 0 and all(times == 0 for times in plan[1][:-1])


# ---------------------------------------------------------------------------------------------
# Layout and payouts


def test_each_spin_settles_the_chips_at_the_real_payouts():
    tab = table(results=[17, 20, 0])
    bet(tab, 1, 17, 17, 5)
    tab.click_at_base_unit(C, T, "EUR", 2, 100, 100, "v")
    tab.click_on_black(C, T)
    assert tab.layout == {17: 2, 5: 1, "black": 2} and tab.balance == 95
    assert next_round(tab) == 17  # 17 is black: 2 x 36 on the number, 2 x 2 on black
    spin = tab.history[-1]
    assert (spin.stake, spin.payout, spin.balance) == (5, 76, 171)
    assert spin.layout == {17: 2, 5: 1, "black": 2} and tab.layout == {}

    bet(tab, 5, 20, 0)
    tab.click_at_base_unit(C, T, "EUR", 0.5, 100, 100, "v")
    tab.click_on_black(C, T)
    assert next_round(tab) == 20 and tab.history[-1].payout == 181  # 36 x 5 + 2 x 0.5
    bet(tab, 1, 1, 2)
    tab.click_on_black(C, T)
    assert next_round(tab) == 0 and tab.history[-1].payout == 0  # black loses on zero
    assert tab.balance == Decimal("338.5")


def test_double_doubles_the_layout_and_undo_takes_back_the_last_action():
    tab = table(results=[9])
    bet(tab, 0.5, 9, 10)
    tab.click_at_double(C, T, 100, "v")
    tab.click_at_double(C, T, 100, "v")
    assert tab.layout == {9: 2, 10: 2} and tab.balance == 96
    tab.click_at_undo(C, T, 100, 100)  # the second double
    assert tab.layout == {9: 1, 10: 1} and tab.balance == 98
    tab.click_at_undo(C, T, 100, 100)
    tab.click_at_undo(C, T, 100, 100)
    tab.click_at_undo(C, T, 100, 100)
    tab.click_at_undo(C, T, 100, 100)  # nothing left: no effect
    assert tab.layout == {} and tab.balance == 100
    tab.click_at_double(C, T, 100, "v")  # nothing to double
    assert tab.layout == {} and not tab.refused


@pytest.mark.parametrize(
    "prepare, action, reason",
    [
        (lambda tab: None, lambda tab: tab.click_on_number(C, T, 3), "no chip is selected"),
        (lambda tab: bet(tab, 1, 2) or tab.clock.sleep(15), lambda tab: bet(tab, 1, 3), "betting is closed"),
        (lambda tab: bet(tab, 1, 2) or tab.clock.sleep(20), lambda tab: tab.click_at_undo(C, T, 1, 1),
         "betting is closed"),
        (lambda tab: bet(tab, 1, 2) or tab.clock.sleep(26.9), lambda tab: tab.click_at_double(C, T, 1, "v"),
         "betting is closed"),
        (lambda tab: bet(tab, 100, 3), lambda tab: bet(tab, 100, 4), "the balance does not cover the chip"),
        (lambda tab: bet(tab, 25, 3, 4, 5) or bet(tab, 0.5, 6), lambda tab: tab.click_at_double(C, T, 1, "v"),
         "the balance does not cover the double"),
    ],
)
def test_refused_actions_change_nothing_and_are_recorded(prepare, action, reason):
    tab = table(balance=150)
    prepare(tab)
    layout, balance = tab.layout, tab.balance
    action(tab)
    (refusal,) = tab.refused
    assert refusal.reason == reason and refusal.round == 1 and refusal.time == tab.clock.now
    assert tab.layout == layout and tab.balance == balance
    assert next_round(tab) is not None and tab.history[0].refused == [refusal]


def test_a_chip_after_the_spin_goes_to_the_next_round():
    tab = table()
    tab.clock.sleep(27)  # 15 s of betting and a 12 s spin: the second round is open
    bet(tab, 1, 3)
    assert not tab.refused and tab.round == 2 and tab.history[0].layout == {}
    assert tab.layout == {3: 1}


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda tab: tab.can_I_bet("Other Casino", T), "not 'Sim Roulette' of 'Other Casino'"),
        (lambda tab: tab.max_bets(C, "Pragmatic"), "not 'Pragmatic' of 'Sim Casino'"),
        (lambda tab: tab.get_base_units(C, T, "USD"), "plays in 'EUR', not 'USD'"),
        (lambda tab: tab.click_at_base_unit(C, T, "EUR", 0.2, 1, 1, "v"), "0.2 is not a chip of this table"),
        (lambda tab: tab.click_at_base_unit(C, T, "EUR", "1", 1, 1, "v"), "'1' is not a chip of this table"),
        (lambda tab: tab.click_on_number(C, T, 37), "no number 37"),
        (lambda tab: tab.click_on_number(C, T, 3.0), "no number 3.0"),
    ],
)
def test_calls_the_table_cannot_take_raise(call, error):
    with pytest.raises(ValueError, match=error):
        call(table())


def test_table_settings_it_cannot_work_with():
    with pytest.raises(ValueError, match="no chip set for 'JPY'"):
        table(currency="JPY")
    with pytest.raises(ValueError, match="not a whole number of cents"):
        table(chips=(0.125, 1))
    with pytest.raises(ValueError, match="two chips of the same value"):
        table(chips=(1, 1.0))
    with pytest.raises(ValueError, match="wheel numbers"):
        table(results=[37])
    with pytest.raises(ValueError, match="doubles"):
        table(doubles="sometimes")
    for times in (dict(window=0), dict(window=float("inf")), dict(spin_time=float("inf")),
                  dict(spin_time=float("nan"))):  # betting that never closes would never end a round
        with pytest.raises(ValueError, match="betting must be open for some time"):
            table(**times)


def test_max_bets_and_the_currencys_chips():
    tab = table(currency="USD", straight_up_limit=25)
    assert tab.max_bets(C, T)[0] == 25
    assert tab.get_base_units(C, T, "USD") == list(simtable.CHIP_SETS["USD"])
    assert table(chips=[2, 1]).get_base_units(C, T, "EUR") == [2, 1]
