"""The live session's betting loop against scripted fakes of the host: steps, groups, the
limits every placed bet keeps, zero wins and how bets are placed."""

import json

import pytest

from session_host import D, M, Script, norm
from session_play import C, HER, T, THREE, called, ended, play, stakes_after_entries


# ---------------------------------------------------------------------------
# The betting loop


@pytest.mark.parametrize(
    "entries, results, profit, steps",
    [
        # One overflow: step 2; a win exactly back at the peak resets it, one below leaves it.
        ([THREE, HER, HER], [12, 30], 52, [1, 2, 1]),
        ([THREE, HER, HER], [12, 30], 51, [1, 2, 2]),
        # Two overflows: step 3; a win below the peak lowers it by one.
        ([THREE, THREE, HER, HER], [12, 12, 30], 148, [1, 2, 3, 1]),
        ([THREE, THREE, HER, HER], [12, 12, 30], 100, [1, 2, 3, 2]),
    ],
)
def test_steps_rise_on_overflow_and_fall_or_reset_on_wins(tmp_path, entries, results, profit, steps):
    host = play(
        tmp_path, Script.always(results), entries, [profit], initial_balance=1000, max_loss=500, goal=100
    )
    assert [step for step, _ in stakes_after_entries(host)] == steps


def test_a_loss_to_four_groups_empties_them_and_asks_again(tmp_path):
    host = play(tmp_path, Script.always([12]), [THREE, HER], initial_balance=1000, max_loss=500)
    assert stakes_after_entries(host) == [(1, THREE[0]), (2, ["HER"])]
    # The stake tested before the new entry decision is that of no groups.
    after_result = host.calls[[c[0] for c in host.calls].index("Tarvix.result_check") :]
    assert [c[1] for c in after_result if c[0] == "bet_amount_per_step"][0] == [2, [], M]


def test_a_loss_to_three_groups_bets_them_again_at_the_same_step(tmp_path):
    two = (["LOR", "LEB"], [2, 2, 0, 1, 0, 0, 0, 0])
    host = play(tmp_path, Script.always([12, 1]), [two], max_loss=90)
    assert len(called(host, "lets_bet")) == 1
    plans = called(host, "Tarvix.optimize_bet_placement")
    assert [p[3:5] for p in plans] == [[10, 20], [14, 42]]
    ended(host, "Won", 100 - 21 - 44 + 108)


def test_a_spin_not_closed_keeps_the_stake_and_places_the_same_bet_again(tmp_path):
    script = Script(bet_time_closed=[True, False, True, True], can_I_bet=[True] * 20, results=[1, 0])
    host = play(tmp_path, script, [HER], liveStats=True)
    points = [(args[1], args[2]) for args in called(host, "graph.update_graph")]
    assert points == [
        ([0], [100]),
        ([0], [100]),
        ([0, 1], [100, 96]),
        ([0, 1, 1], [100, 96, 92]),
        ([0, 1, 1, 2], [100, 96, 92, 88]),
    ]
    assert len(called(host, "lets_bet")) == 1
    assert len({json.dumps(p) for p in called(host, "Tarvix.optimize_bet_placement")}) == 1
    assert host.outcome[:2] == ("raised", "ScriptEnd")


@pytest.mark.parametrize("limit, placements", [(2, 1), (3, 2)])
def test_the_table_limit_counts_units_per_number(tmp_path, limit, placements):
    two = (["LOR", "LEB"], [2, 2, 1, 0, 0, 0, 0, 0])
    host = play(tmp_path, Script.always([11], max_bets=[limit]), [two], base_unit=0.5, number=[2, D])
    assert len(called(host, "Tarvix.optimize_bet_placement")) == placements
    if placements == 1:
        # Three groups would put 1.5 in money on a number, but 3 units are over the limit of 2.
        ended(host, "Table Limit", 100 - 10.5)


@pytest.mark.parametrize(
    "entries, results, profits, settings, result, balance, placements",
    [
        ([HER], [30], None, dict(goal=32), "Won", 132, 1),
        ([HER], [1], None, dict(max_loss=5), "Lost", 96, 1),
        # Exactly at the loss limit still bets.
        ([HER], [0, 0], None, dict(max_loss=8), "Lost", 92, 2),
        # Lost, won back exactly to the start, then the table limit.
        ([HER, (["HER"] * 11, HER[1])], [1, 30], [8], dict(max_bets=[10]), "Tied", 100, 2),
        ([HER, (["HER"] * 11, HER[1])], [30], None, dict(goal=100, max_loss=1000, max_bets=[10]), "Table Limit", 132, 1),
        ([(["HER"], [1, 0, 0, 0, 0, 0, 0, 2])], [1], None, dict(max_bets=[1]), "Table Limit", 96, 1),
    ],
)
def test_each_end_classification(tmp_path, entries, results, profits, settings, result, balance, placements):
    script_settings = {k: settings.pop(k) for k in list(settings) if k == "max_bets"}
    host = play(tmp_path, Script.always(results, **script_settings), entries, profits, **settings)
    ended(host, result, balance)
    assert len(called(host, "Tarvix.optimize_bet_placement")) == placements


# ---------------------------------------------------------------------------
# Every placed bet within both limits; zero wins


def test_a_first_stake_over_the_loss_limit_is_never_placed(tmp_path):
    host = play(tmp_path, Script.always([1, 3, 2, 4, 11, 13, 12]), number=[4, M], max_loss=10)
    assert called(host, "lets_bet") and not called(host, "Tarvix.click_at")
    assert called(host, "Tarvix.can_I_bet") == [[C, T]] * 7  # the entry decision's own
    ended(host, "Tied", 100)
    assert called(host, "Tarvix.save_balance") == [[[1]], [[100]]]


def test_a_higher_step_after_an_emptying_loss_is_tested_before_it_is_placed(tmp_path):
    host = play(tmp_path, Script.always([12]), [THREE, THREE], max_loss=60)
    # 44 placed and lost; the next 88 would pass the limit of 40.
    assert len(called(host, "Tarvix.optimize_bet_placement")) == 1
    ended(host, "Lost", 56)


def test_a_first_stake_over_the_table_limit_is_never_placed(tmp_path):
    host = play(tmp_path, Script.always([1, 3, 2, 4, 12], max_bets=[1]), number=[3, M])
    assert called(host, "lets_bet") and not called(host, "Tarvix.click_at")
    ended(host, "Tied", 100)


def test_a_winning_zero_pays_36_times_the_stake_on_zero(tmp_path):
    host = play(tmp_path, Script.always([0]), [(["LOR", "HOB"], [2, 0, 0, 0, 0, 0, 2, 0])])
    ended(host, "Won", 100 - 19 + 36)


def test_a_zero_on_one_group_is_a_loss_that_counts_nothing(tmp_path):
    host = play(tmp_path, Script.always([0, 30]), [HER])
    assert called(host, "increment_groups") == [[0, *HER[1]]]
    ended(host, "Won", 100 - 4 - 4 + 36)


# ---------------------------------------------------------------------------
# Bet placement


def placement(host):
    calls = host.host_calls()
    start = [c[0] for c in calls].index("Tarvix.click_at")
    end = [c[0] for c in calls].index("Tarvix.bet_time_closed", start)
    return calls[start:end]


def clicks(numbers, times=1):
    out = []
    for n in numbers:
        out += [("Tarvix.click_on_number", [C, T, n]), ("time.sleep", [norm(0.01)])] * times
    return out


def test_chip_combinations_then_an_empty_plan_for_zero(tmp_path):
    script = Script.always([], combinations=[{0.5: 2, 1: 0}])
    host = play(tmp_path, script, [HER], base_unit=1)
    assert placement(host)[3:] == [
        ("Tarvix.optimize_bet_placement", [C, T, "EUR", 4, 4, "v1"]),
        ("Tarvix.find_best_combination", [C, T, "EUR", 1, "v1"]),
        ("Tarvix.click_at_base_unit", [C, T, "EUR", norm(0.5), 100, 100, "v1"]),
        *clicks([30, 32, 34, 36], times=2),
        # A count of 0 selects the chip and clicks nothing.
        ("Tarvix.click_at_base_unit", [C, T, "EUR", 1, 100, 100, "v1"]),
        ("Tarvix.find_best_combination", [C, T, "EUR", 0, "v1"]),
    ]


def test_chips_and_doubles_then_zero_last(tmp_path):
    script = Script.always([], plans=[([1, 0], [0, 2])], screen=(1365, 767))
    host = play(tmp_path, script, [(["LOR", "HOB"], [2, 0, 0, 0, 0, 0, 2, 0])], base_unit=1)
    covered = [1, 3, 5, 7, 9, 29, 31, 33, 35]
    double = [("Tarvix.click_at_double", [C, T, 100, "v1"]), ("time.sleep", [norm(0.5)])]
    assert placement(host) == [
        ("Tarvix.click_at", [norm(682.5), norm(383.5)]),
        ("time.sleep", [norm(0.01)]),
        ("Tarvix.click_at", [norm(682.5), norm(383.5)]),
        # Nine covered numbers, 18 in money for them; asked twice.
        ("Tarvix.optimize_bet_placement", [C, T, "EUR", 9, 18, "v1"]),
        ("Tarvix.optimize_bet_placement", [C, T, "EUR", 9, 18, "v1"]),
        ("Tarvix.click_at_base_unit", [C, T, "EUR", 1, 100, 100, "v1"]),
        *clicks(covered),
        ("time.sleep", [norm(0.01)]),  # the zero among the covered numbers: a pause, no click
        *double * 2,
        ("Tarvix.find_best_combination", [C, T, "EUR", 1, "v1"]),
        ("Tarvix.click_at_base_unit", [C, T, "EUR", 1, 100, 100, "v1"]),
        *clicks([0]),
    ]
