"""The simulated live table: its planners, layout and payouts, round cycle, clock and records."""

import csv
import datetime
import email
import email.policy
import itertools
import json
import os
import pathlib
import subprocess
import sys
import textwrap
import time
import types
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Live_Graph
import Percentages
import pyautogui
import Sorvane
import Tarvix
from sorvane_tools import simtable
from sorvane_tools.table import chips as chip_planning
from sorvane_tools.table.money import money

C, T = "Sim Casino", "Sim Roulette"
ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"


def table(**options):
    options.setdefault("balance", 100)
    options.setdefault("graph_window", False)
    return simtable.Table(**options)


def bet(tab, chip, *numbers):
    tab.click_at_base_unit(C, T, tab.currency, chip, 100, 100, "v")
    for number in numbers:
        tab.click_on_number(C, T, number)


def next_round(tab):
    """Plays the round as the strategy's pass does: wait for it to close, read its result."""
    assert tab.bet_time_closed(C, T)
    return tab.result_check(C, T, 1)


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
# Speech, time, storage, e-mail, graph


def test_mute_and_speak_message_print_their_lines(capsys):
    tab = table(message="Hold on.")
    tab.mute(C, T)
    tab.speak_message()
    assert capsys.readouterr().out == "Sim Roulette: sound muted\nSim Roulette says: Hold on.\n"
    assert tab.muted


@pytest.mark.parametrize("seconds, text", [(0, "0:00:00"), (59, "0:00:59"), (3661, "1:01:01"), (36000, "10:00:00")])
def test_format_time(seconds, text):
    assert table().format_time(seconds) == text


def test_format_time_takes_whole_seconds():
    with pytest.raises(TypeError, match="whole seconds"):
        table().format_time(59.9)


def test_balances_and_summary_rows_go_to_csv(tmp_path):
    tab = table(data_dir=tmp_path)
    tab.save_balance([0, 1, 2])
    tab.save_balance([100.0, 99.5, 104])
    row = ["05/03/2024", C, "Sorvane", 0.5, 100.0, 10.0, 104.0, "Won", "0:03:00"]
    tab.save_data(row)
    tab.save_data(row)
    with open(tmp_path / "balances.csv", newline="") as file:
        assert list(csv.reader(file)) == [["0", "1", "2"], ["100.0", "99.5", "104"]]
    with open(tmp_path / "sessions.csv", newline="") as file:
        header, *rows = csv.reader(file)
    assert header[0] == "date" and len(header) == 9
    assert rows == [[str(item) for item in row]] * 2
    assert tab.saved_series == [[0, 1, 2], [100.0, 99.5, 104]] and tab.saved_rows == [row, row]


def test_summary_rows_name_their_fields_as_the_header_does(tmp_path):
    row = ["05/03/2024", C, "Sorvane", 0.5, 100.0, 10.0, 104.0, "Won", "0:03:00"]
    tab = table(data_dir=tmp_path)
    tab.save_data(row)
    (saved,) = tab.saved_rows
    assert [getattr(saved, name) for name in simtable.SESSION_HEADER] == row
    assert (saved.balance, saved.result, saved.time) == (104.0, "Won", "0:03:00")


def test_the_report_is_a_standard_eml_message(tmp_path):
    tab = table(data_dir=tmp_path, start_time=1_709_640_000)  # 5 March 2024, 12:00 UTC
    args = (C, T, "player@example.org", "Won", "EUR", 0.5, 100.0, 112.5, 10.0, "0:03:00", "Sorvane")
    tab.send_email(*args, from_addr="reports@sorvane.example")
    with pytest.raises(TypeError):
        tab.send_email(*args, "reports@sorvane.example")  # the sender only by keyword
    (path,) = tab.emails
    assert path == tmp_path / "outbox" / "report-001.eml"
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    assert message["From"] == "reports@sorvane.example" and message["To"] == "player@example.org"
    assert message["Subject"] == "Sorvane session at Sim Casino / Sim Roulette: Won"
    assert message["Date"].datetime == datetime.datetime(2024, 3, 5, 12, tzinfo=datetime.timezone.utc)
    body = message.get_content()
    for line in ["Result: Won", "Base unit: 0.5", "Initial balance: 100.0", "Final balance: 112.5", "Profit: +12.5",
                 "Goal: 10.0", "Duration: 0:03:00"]:
        assert line in body.splitlines()


def test_the_graph_ends_as_a_png_with_the_goal_and_the_loss_limit(tmp_path):
    tab = table(data_dir=tmp_path, goal=10, max_loss=40)
    with simtable.use(tab):
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "assets/Tarvix_logo.ico", 100.0)
    spins, balances = [0], [100.0]
    graph.update_graph("Sorv", spins, balances, 0)
    spins.append(1)
    balances.append(96.0)
    graph.update_graph("Sorv", spins, balances, 4.0)
    graph.keep_alive()
    graph.update_graph("Sorvane", spins, balances, 0)
    graph.run()
    assert not graph.window and tab.graphs == [graph]
    assert graph.png == tmp_path / "live-stats-001.png"
    assert graph.png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert graph.marks() == [("start", 100), ("goal", 110), ("loss limit", 60)]
    assert [(u.label, u.points, u.y, u.stake) for u in graph.updates] == [
        ("Sorv", 1, 100.0, 0), ("Sorv", 2, 96.0, 4.0), ("Sorvane", 2, 96.0, 0)]
    assert graph.keep_alives == 1 and graph.updates[-1].table_balance == 100


def test_the_graph_takes_the_goal_from_the_report_when_not_told(tmp_path):
    tab = table(data_dir=tmp_path)
    with simtable.use(tab):
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "x.ico", 50)
        Tarvix.send_email(C, T, "a@example.org", "Won", "EUR", 1, 50, 62, 12, "0:01:00", "Sorvane",
                          from_addr="b@example.org")
    assert graph.marks() == [("start", 50), ("goal", 62)]


@pytest.fixture
def display(virtual_screen):
    """A virtual display for one test: the DISPLAY value to use."""
    return virtual_screen["DISPLAY"]


def test_where_a_display_exists_the_graph_is_a_window_until_closed(tmp_path, display):
    script = f"""
        import json, sys
        sys.path[:0] = {[str(HOST), str(ROOT)]!r}
        import matplotlib.pyplot as plt
        import Live_Graph
        from sorvane_tools import simtable

        simtable.use(simtable.Table(data_dir={str(tmp_path)!r}, goal=10, max_loss=40))
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "assets/Tarvix_logo.ico", 100.0)
        spins, balances = [0], [100.0]
        graph.update_graph("Sorv", spins, balances, 0)
        graph.keep_alive()
        figure = graph.figure
        title = figure.canvas.manager.get_window_title()
        # Closed the moment the window's own event loop runs, as a user would close it.
        timer = figure.canvas.new_timer(interval=0)
        timer.single_shot = True
        timer.add_callback(plt.close, figure)
        timer.start()
        graph.run()
        print(json.dumps([graph.window, title, str(graph.png),
                          plt.get_backend().lower(), plt.get_fignums()]))
    """
    env = dict(os.environ, DISPLAY=display, XAUTHORITY=str(tmp_path / "Xauthority"), MPLBACKEND="TkAgg")
    env.pop("LD_PRELOAD", None)
    (tmp_path / "Xauthority").touch()
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    window, title, png, backend, open_figures = json.loads(done.stdout.splitlines()[-1])
    assert window and title == "Live Stats" and backend == "tkagg" and open_figures == []
    assert png == str(tmp_path / "live-stats-001.png") and (tmp_path / "live-stats-001.png").stat().st_size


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
