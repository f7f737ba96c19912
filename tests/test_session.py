"""The live session against scripted fakes of the host: set-up, the start-up
wait, the betting loop, bet placement, the end and its report."""

import copy
import json

import pytest

import Sorvane
from session_host import D, M, REPORT_SENDER, Script, ScriptEnd, entry_calls, norm, run, session_args

C, T = "demo casino", "demo table"


def play(tmp_path, script, entries=None, profits=None, function=None, environ=True, **kwargs):
    """One session; `entries` and `profits` script lets_bet and profit_on_step by name."""
    with pytest.MonkeyPatch.context() as patch:
        for name, answers in (("lets_bet", entries), ("profit_on_step", profits)):
            if answers is not None:
                patch.setattr(Sorvane, name, scripted(name, answers))
        host, _ = run(function or Sorvane.Sorvane_Strategy, session_args(**kwargs), script, tmp_path, environ=environ)
    return host


def scripted(name, answers):
    answers = list(answers)

    def answer(*args):
        if not answers:
            raise ScriptEnd(name)
        return copy.deepcopy(answers.pop(0))  # the session grows the groups list it gets

    return answer


def called(host, name):
    return [call[1] for call in host.calls if call[0] == name]


def email(host):
    (call,) = [c for c in host.calls if c[0] == "Tarvix.send_email"]
    return call[1], call[2]


def ended(host, result, balance):
    """The session ended normally and reported `result` at `balance`."""
    assert host.outcome == ("returned", None)
    args, kwargs = email(host)
    assert (args[3], args[7]) == (result, norm(balance))
    assert kwargs == {"from_addr": REPORT_SENDER}


def stakes_after_entries(host):
    """The step and groups of the stake computed right after each entry decision."""
    found, waiting = [], False
    for name, args, *_ in host.calls:
        if name == "lets_bet":
            waiting = True
        elif name == "bet_amount_per_step" and waiting:
            found.append((args[0], args[1]))
            waiting = False
    return found


HER = (["HER"], [0, 0, 0, 0, 0, 0, 0, 2])
THREE = (["LOR", "LEB", "LOB"], [2, 2, 2, 1, 0, 0, 0, 0])


# ---------------------------------------------------------------------------
# A short session, call by call


def test_a_short_won_session_call_by_call(tmp_path):
    script = Script(
        is_light=[True],
        bet_time_closed=[True] * 3,
        can_I_bet=[True] * 4,
        results=[30, 32, 34],
        times=[1000.0, 1059.9],
    )
    host = play(tmp_path, script, number=[1, M], liveStats=True)
    assert host.outcome == ("returned", None)
    f = norm
    hits = []
    for number in (30, 32, 34, 36):
        hits += [("Tarvix.click_on_number", [C, T, number]), ("time.sleep", [f(0.01)])]
    assert host.host_calls() == [
        ("time.time", []),
        ("pyautogui.size", []),
        ("Tarvix.max_bets", [C, T]),
        ("Tarvix.is_light", [C, T]),
        ("Tarvix.mute", [C, T]),
        ("Tarvix.speak_message", []),
        ("time.sleep", [7]),
        ("Tarvix.speak_message", []),
        ("Tarvix.is_light", [C, T]),
        ("Live_Graph.LiveGraph", ["Live Stats", "Sorv", "assets/Tarvix_logo.ico", 100]),
        ("graph.update_graph", ["Sorv", [0], [100], 0]),
        ("graph.keep_alive", []),
        *entry_calls() * 2,
        ("Tarvix.can_I_bet", [C, T]),
        ("graph.update_graph", ["Sorv", [0], [100], 0]),
        ("graph.keep_alive", []),
        ("Tarvix.click_at", [f(960.0), f(540.0)]),
        ("time.sleep", [f(0.01)]),
        ("Tarvix.click_at", [f(960.0), f(540.0)]),
        ("Tarvix.optimize_bet_placement", [C, T, "EUR", 4, 4, "v1"]),
        ("Tarvix.find_best_combination", [C, T, "EUR", 1, "v1"]),
        ("Tarvix.click_at_base_unit", [C, T, "EUR", 1, 100, 100, "v1"]),
        *hits,
        ("Tarvix.find_best_combination", [C, T, "EUR", 0, "v1"]),
        ("Tarvix.bet_time_closed", [C, T]),
        ("Tarvix.can_I_bet", [C, T]),
        ("Tarvix.result_check", [C, T, 1]),
        ("graph.update_graph", ["Sorvane", [0, 2], [100, 132], 0]),
        ("graph.keep_alive", []),
        ("time.time", []),
        ("Tarvix.format_time", [59]),
        ("datetime.now", []),
        ("Tarvix.save_balance", [[0, 2]]),
        ("Tarvix.save_balance", [[100, 132]]),
        ("Tarvix.save_data", [["05/03/2024", C, "Sorvane", 1, 100, 10, 132, "Won", "59 s"]]),
        (
            "Tarvix.send_email",
            [C, T, "player@mail.example", "Won", "EUR", 1, 100, 132, 10, "59 s", "Sorvane"],
            {"from_addr": REPORT_SENDER},
        ),
        ("graph.run", []),
    ]
    assert called(host, "print") == [["Loading ..."], ["Done!"]]


def test_the_graph_gets_its_own_lists_grown_in_place(tmp_path):
    script = Script.always([1, 0, 30])
    host = play(tmp_path, script, entries=[HER] * 3, liveStats=True)
    updates = [args for name, args, _ in host.raw if name == "graph.update_graph"]
    saved = [args[0] for name, args, _ in host.raw if name == "Tarvix.save_balance"]
    spins, balances = updates[1][1], updates[1][2]
    assert all(u[1] is spins and u[2] is balances for u in updates[1:])
    assert saved[0] is spins and saved[1] is balances
    # The first update draws lists of its own; the last is labelled for the whole session.
    assert updates[0][1] is not spins and updates[-1][0] == "Sorvane"


def test_without_live_stats_no_graph_call_is_made(tmp_path):
    host = play(tmp_path, Script.always([1, 0, 30]), entries=[HER] * 3, liveStats=0)
    assert not [c for c in host.calls if c[0].startswith(("graph.", "Live_Graph."))]
    assert host.calls[-1][0] == "Tarvix.send_email"


# ---------------------------------------------------------------------------
# Settings


def test_settings_given_in_number_are_used_as_they_are(tmp_path):
    host = play(tmp_path, Script(form="{}"), number=["2", D], entries=[])
    assert called(host, "lets_bet") == [[C, T, "EUR", "2", 100, 100, "v1"]]
    assert not [c for c in host.calls if c[0].startswith("os.") or c[0] in ("read_data_from_file", "open")]
    assert host.form_path.read_text() == "{}"


@pytest.mark.parametrize("number", [0, 0.0, False])
def test_settings_from_the_form_file_which_is_emptied(tmp_path, number):
    form = json.dumps({"Sorvane_nb_groups": "3", "Sorvane_prog": D, "strategy": "Sorvane"})
    host = play(tmp_path, Script(form=form), number=number, entries=[])
    folder = str(tmp_path / "Kestrune_Roulette")
    file_path = folder + "/form_data.txt"
    settings = [c for c in host.calls if c[0].startswith("os.") or c[0] in ("read_data_from_file", "open", "int")]
    assert settings == [
        ("os.getenv", ["APPDATA"]),
        ("os.path.join", [str(tmp_path), "Kestrune_Roulette"]),
        ("os.makedirs", [folder], {"exist_ok": True}),
        ("os.path.join", [folder, "form_data.txt"]),
        ("read_data_from_file", [file_path]),
        ("os.stat", [file_path]),
        ("open", [file_path, "r"]),
        ("open", [file_path, "w"]),
        ("int", ["3"]),
    ]
    assert host.form_path.stat().st_size == 0
    assert called(host, "lets_bet") == [[C, T, "EUR", 3, 100, 100, "v1"]]
    assert called(host, "bet_amount_per_step")[0] == [1, [], D]


def test_an_empty_form_file_is_read_until_the_host_writes_it(tmp_path):
    form = json.dumps({"Sorvane_nb_groups": 2, "Sorvane_prog": M})
    host = play(tmp_path, Script(form="", form_written_at=(4, form)), number=0, entries=[])
    assert len(called(host, "read_data_from_file")) == 4
    # Emptied once, before the wait: what the host wrote afterwards stays.
    assert called(host, "open") == [[str(host.form_path), "w"], [str(host.form_path), "r"]]
    assert host.form_path.read_text() == form
    assert called(host, "lets_bet")[0][3] == 2


def test_a_missing_form_file_or_appdata_fails(tmp_path):
    host = play(tmp_path, Script(), number=0)
    assert host.outcome[:2] == ("raised", "FileNotFoundError")
    host = play(tmp_path, Script(form="{}"), number=0, environ=False)
    assert host.outcome[:2] == ("raised", "TypeError")
    assert not called(host, "read_data_from_file")


# ---------------------------------------------------------------------------
# Start-up


@pytest.mark.parametrize(
    "casino, table, message",
    [
        ("Stake_us", T, "This strategy doesn't work on Live88 tables yet. "),
        ("Stake_us", "Roulette Pragmatic Classic", "This strategy doesn't work on Live88 tables yet. "),
        (C, "Roulette Pragmatic Classic", "This strategy doesn't work on Pragmatic tables yet. "),
    ],
)
def test_refused_casino_or_table_shows_the_box_and_ends_the_process(tmp_path, casino, table, message):
    host = play(tmp_path, Script(form="{}"), casino=casino, table=table, number=0)
    assert host.outcome == ("raised", "ProcessExit", "0")
    assert host.calls == [
        ("print", ["Loading ..."]),
        ("print", ["Done!"]),
        ("tk.Tk", []),
        ("root.withdraw", []),
        ("root.attributes", ["-topmost", True]),
        ("messagebox.showerror", ["Sorvane", message], {"parent": ("object", "root")}),
        ("time.sleep", [1]),
        ("root.destroy", []),
        ("os._exit", [0]),
    ]
    assert host.form_path.read_text() == "{}"


def test_the_start_up_wait_mutes_and_speaks_once(tmp_path):
    host = play(tmp_path, Script(is_light=[True] * 4), entries=[])
    names = [c[0] for c in host.calls if c[0].startswith(("Tarvix.", "time.sleep", "lets_bet"))]
    assert names == [
        "Tarvix.max_bets",
        "Tarvix.is_light",
        "Tarvix.mute",
        "Tarvix.speak_message",
        "time.sleep",
        "Tarvix.speak_message",
        *["Tarvix.is_light"] * 4,
        "lets_bet",
    ]
    assert called(host, "time.sleep") == [[7]]


def test_goal_zero_reports_at_once(tmp_path):
    host = play(tmp_path, Script(), goal=0, entries=[])
    ended(host, "Won", 100)
    assert not called(host, "lets_bet") and not called(host, "Tarvix.can_I_bet")
    assert called(host, "Tarvix.save_balance") == [[[1]], [[100]]]


def test_the_row_and_the_email_carry_the_rounded_set_up_values(tmp_path):
    host = play(tmp_path, Script(), base_unit=0.5, initial_balance=100.004, goal=0.001, max_loss=20.555, entries=[])
    start = round(100.004, 2)
    (row,) = called(host, "Tarvix.save_data")[0]
    assert row == ["05/03/2024", C, "Sorvane", norm(0.5), norm(start), norm(0.0), norm(start), "Won", "0 s"]
    args, _ = email(host)
    assert args[5:9] == [norm(0.5), norm(start), norm(start), norm(0.0)]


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
