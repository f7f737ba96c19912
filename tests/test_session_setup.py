"""The live session against scripted fakes of the host: a short session call by call, its
settings and the start-up wait."""

import json

import pytest

from session_host import D, M, REPORT_SENDER, Script, entry_calls, norm
from session_play import C, HER, T, called, email, ended, play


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
