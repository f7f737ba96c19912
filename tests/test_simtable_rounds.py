"""The simulated table's round cycle and clock, and the host modules that talk to it."""

import itertools
import time
import types

import pytest

import Live_Graph
import Percentages
import pyautogui
import Sorvane
import Tarvix
from sorvane_tools import simtable
from simtable_support import C, T, bet, next_round, table


# ---------------------------------------------------------------------------------------------
# The round cycle and the clock


def test_bet_time_closed_waits_for_the_spin_and_opens_the_next_round():
    tab = table(start_time=1000, window=15, spin_time=12)
    assert tab.can_I_bet(C, T)
    bet(tab, 1, 4)
    assert tab.bet_time_closed(C, T)
    assert tab.clock.time() == 1027 and tab.round == 2 and tab.can_I_bet(C, T)
    assert tab.history[0].layout == {4: 1}
    result = tab.result_check(C, T, 1)
    assert result == tab.history[0].result and tab.history[0].read
    # Read once: the next read waits for the next spin.
    assert tab.result_check(C, T, 1) == tab.history[1].result and tab.clock.time() == 1054


def test_one_pass_per_spin_through_the_entry_decisions_calls():
    tab = table(seed=3)
    seen = []
    for _ in range(5):
        assert tab.bet_time_closed(C, T) and tab.can_I_bet(C, T)
        seen.append(tab.result_check(C, T, 1))
        tab.click_at_base_unit(C, T, "EUR", 0.1, 100, 100, "v")
        tab.click_on_black(C, T)
        tab.clock.sleep(0.1)
        tab.click_at_undo(C, T, 100, 100)
    assert seen == [spin.result for spin in tab.history]
    assert all(spin.layout == {} for spin in tab.history) and tab.balance == 100 and not tab.refused


def test_rounds_go_on_while_nobody_looks():
    tab = table(results=[1, 2, 3])
    tab.clock.sleep(3 * 27)
    # Three spins passed unseen: the latest result is the one read, and the others stay unread.
    assert tab.result_check(C, T, 1) == 3
    assert [spin.read for spin in tab.history] == [False, False, True]


def test_a_false_bet_time_closed_while_betting_is_open():
    tab = table(false_closes=2, false_close_rounds={2})
    assert tab.bet_time_closed(C, T)  # round 1 waits as usual
    start = tab.clock.time()
    assert [tab.bet_time_closed(C, T) for _ in range(3)] == [False, False, True]
    assert tab.clock.time() == start + 27 and tab.round == 3
    tab = table(false_closes=1)
    tab.clock.sleep(15)  # betting closed: no false answer, it waits
    assert tab.bet_time_closed(C, T)


def test_is_light_for_the_configured_polls():
    tab = table(light_polls=3)
    assert [tab.is_light(C, T) for _ in range(5)] == [True, True, True, False, False]


def test_the_clock():
    clock = simtable.Clock(100)
    clock.sleep(0.5)
    clock.sleep(7)
    assert clock.time() == 107.5
    with pytest.raises(ValueError, match="non-negative"):
        clock.sleep(-1)


def test_the_wall_clock_waits_when_the_table_moves_it_on_and_only_then():
    clock = simtable.WallClock()
    assert abs(clock.time() - time.time()) < 5
    started = time.monotonic()
    clock.now += 3600  # set by hand: no wait
    assert time.monotonic() - started < 1
    clock = simtable.WallClock()
    began, started = clock.time(), time.monotonic()
    clock.sleep(0.05)
    clock.wait_until(began)  # already past: no wait
    assert time.monotonic() - started >= 0.05 and clock.time() == began + 0.05


def test_seeded_tables_play_the_same_wheel():
    def results(seed):
        tab = table(seed=seed)
        return [next_round(tab) for _ in range(50)]

    assert results(8) == results(8) != results(9)
    assert set(results(8) + results(9) + results(10)) <= set(range(37))


# ---------------------------------------------------------------------------------------------
# The host modules


def test_the_host_modules_talk_to_the_current_table():
    first, second = table(screen=(800, 600), record_calls=True), table(light_polls=1, record_calls=True)
    with simtable.use(first):
        assert pyautogui.size() == (800, 600)
        with simtable.use(second):
            assert Tarvix.is_light(C, T) and simtable.current() is second
        assert not Tarvix.is_light(C, T) and simtable.current() is first
        Tarvix.click_at(400.0, 300.0)
    assert first.calls == [("is_light", (C, T)), ("click_at", (400.0, 300.0))]
    assert second.calls == [("is_light", (C, T))]


def test_every_host_function_the_strategy_calls_is_there():
    names = ["max_bets", "is_light", "mute", "speak_message", "can_I_bet", "bet_time_closed", "result_check",
             "get_base_units", "click_at_base_unit", "click_on_black", "click_at_undo", "click_at",
             "click_on_number", "click_at_double", "optimize_bet_placement", "find_best_combination",
             "format_time", "save_balance", "save_data", "send_email"]
    assert {name for name, value in vars(Tarvix).items() if callable(value) and not name.startswith("_")} == set(names)
    assert isinstance(Live_Graph.LiveGraph, type)


def test_spins_are_c_level_seeded_and_follow_the_current_table():
    def draws(seed, n=200_000):
        with simtable.use(table(seed=seed)):
            assert Sorvane.Percentages is Percentages
            assert not isinstance(Percentages.spin_wheel, types.FunctionType | types.MethodType)
            return list(itertools.islice(iter(Percentages.spin_wheel, None), n))

    spins = draws(4)
    assert spins == draws(4) != draws(5)
    assert set(spins) == set(range(37))
    counts = [spins.count(n) for n in range(37)]
    expected = len(spins) / 37
    assert sum((c - expected) ** 2 / expected for c in counts) < 80  # chi-square, 36 degrees of freedom


def test_use_gives_the_strategy_the_tables_clock_for_a_while():
    tab = table()
    real = Sorvane.time
    with simtable.use(tab, Sorvane):
        assert Sorvane.time is tab.clock
    assert Sorvane.time is real


def test_a_use_switches_on_entry_and_back_on_exit():
    first, second = table(), table()
    real = Sorvane.time
    with simtable.use(table()):  # puts back what the other tests had
        simtable.use(first)  # a plain call switches at once, for good
        assert simtable.current() is first
        switch = simtable.Use(second, Sorvane)
        assert simtable.current() is first and Sorvane.time is real
        with switch as entered:
            assert entered is second and simtable.current() is second and Sorvane.time is second.clock
            with simtable.use(first):
                assert simtable.current() is first
            assert simtable.current() is second
        assert simtable.current() is first and Sorvane.time is real
    with pytest.raises(TypeError, match="not a Table"):
        simtable.use(object())


def test_an_estimate_on_a_seeded_table_is_repeatable():
    def estimate(seed):
        with simtable.use(table(seed=seed)):
            return Sorvane.Sorvane_Percentage(1, 100, 10, 50)

    assert estimate(12) == estimate(12)
