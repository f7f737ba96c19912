"""Long single sessions: their expected length said before they play, a refusal past an hour of
work, progress while they play, a stop at any round, a picture of bounded size, and no record of
their rounds kept beyond what is shown."""

import signal
import subprocess
import sys
import time
from decimal import Decimal

import pytest

from test_cli import ok, sorvane
from worlds import command_world

from sorvane_tools import simtable
from sorvane_tools.cli import baselines, pictures, play, players, sessions
from sorvane_tools.cli.sessions import Settings
from sorvane_tools.table import storage
from sorvane_tools.table.records import Spin

ENDLESS = ["--baseline", "flat", "--balance", str(10**9)]  # some 1.85e10 rounds


@pytest.mark.parametrize("player, balance, limit, expected", [
    ("flat", 10**9, 100, pytest.approx(10**9 / 2 * 37, rel=1e-6)),  # a goal out of reach: loss / edge
    ("flat", 1000, 100, pytest.approx(18400.4, abs=0.1)),  # the goal within reach shortens it
    ("doubling", 10**9, 100, pytest.approx(216.25, abs=0.01)),  # 7 doublings at most: 1 to 64 units
    ("doubling", 10**9, 1, pytest.approx(37 / 19, abs=1e-9)),  # one loss ends it
    ("doubling", 20, 100, pytest.approx(2 * 37 / 18, abs=1e-9)),  # the goal's 2 cycles, a win each, come first
    # stakes 1, 1, then 2 above the limit: E0 = 1 + q E1 + p E0, E1 = 1 + p E0, so E0 = (1 + q) / q^2
    ("fibonacci", 10**9, 1, pytest.approx(56 * 37 / 19**2, rel=1e-12)),
    (None, 10**9, 100, None),  # the strategy: no formula
])
def test_expected_rounds_of_a_session(player, balance, limit, expected):
    settings = Settings(balance=balance, goal=balance // 10, max_loss=balance // 2, straight_up_limit=limit,
                        **({} if player is None else {"player": player}))
    assert players.expected_rounds(settings) == expected


def test_the_ruin_duration_of_a_fair_walk_and_its_edges():
    assert players.ruin_duration(5, 10, 0.5 - 1e-9, 0.5 + 1e-9) == pytest.approx(25, rel=1e-6)  # i (N - i)
    assert players.ruin_duration(1, 2) == pytest.approx(1)
    assert players.expected_rounds(Settings(player="flat", base_unit=600, max_loss=500)) == 0  # no stake fits


@pytest.mark.parametrize("args, says", [
    (["play", *ENDLESS], "one session of flat: 1 unit on black is expected to play about 18,500,000,000 rounds"),
    (["play", *ENDLESS, "--sessions", 3], "argument --sessions: 3 live sessions take about"),  # no pilot: it never ends
    (["play", "--baseline", "flat", "--real-time"], "about 18,400 rounds"),  # 27 s a round on the wall
    (["compare", *ENDLESS, "--sessions", 3], "argument --baseline: 6 live sessions take about"),
    (["compare", *ENDLESS, "--sessions", 3], "one session of flat: 1 unit on black is expected to play about "
     "18,500,000,000 rounds (the ruin formula's expected duration)"),
    (["compare", "--base-unit", "1,2", "--sessions", 10**8], "argument --sessions: 200,000,000 live sessions take"),
])
def test_work_of_more_than_an_hour_asks_for_yes(tmp_path, args, says):
    started = time.monotonic()
    done = sorvane(*args, "--out", "D", cwd=tmp_path)
    assert time.monotonic() - started < 30
    assert done.returncode == 2 and done.stdout == "" and not any((tmp_path / "D").rglob("*")), done.stderr
    assert says in done.stderr and "; add --yes to play" in done.stderr and len(done.stderr.splitlines()) == 1, \
        done.stderr


def test_a_long_session_draws_a_bounded_picture(tmp_path):
    # some 7,400 rounds: drawn from spans of them
    out = ok(sorvane("play", "--baseline", "flat", "--balance", 400, "--goal", 1000, "--no-progress", "--out", "D",
                     cwd=tmp_path))
    rounds = int(out.split(" rounds (")[0].rsplit(" after ", 1)[1])
    assert rounds > pictures.DRAWN_ROUNDS
    assert (tmp_path / "D" / "session.png").stat().st_size < 200_000


def test_spans_keep_each_spans_low_high_and_largest_stake():
    balances = [100, 103, 97, 101, 99, 100, 95, 96]
    history = [Spin(n, 0, {}, Decimal(n % 3), Decimal(2 if n == 5 else 0), Decimal(b), [], [])
               for n, b in enumerate(balances, 1)]
    assert pictures.spans(history, 100.0, count=3) == [
        (1, 3, 97, 103, 2, False), (4, 6, 99, 101, 2, True), (7, 8, 95, 96, 2, False)]
    assert len(pictures.spans(history * 1000, 100.0)) <= pictures.SPANS


def test_a_watched_session_keeps_its_rounds_only_until_shown_and_leaves_the_same_files(tmp_path, monkeypatch):
    monkeypatch.setattr(pictures, "DRAWN_ROUNDS", 50)
    monkeypatch.setattr(pictures, "SPANS", 16)
    monkeypatch.setattr(storage.Series, "PENDING", 100)  # the series go to disk in pieces
    settings = baselines.setting(Settings(balance=100, goal=10, max_loss=50), "flat")
    drawn, held = pictures.Rounds(100.0), []

    def shown(spin):
        drawn.add(spin)
        held.append(simtable.current().held())

    watched = sessions.play(settings, 3, tmp_path / "watched", on_round=shown, history=False)
    kept = sessions.play(settings, 3, tmp_path / "kept")  # its history, its series as lists, every graph update
    assert set(held) == {(0, 0, 0)} and watched.held() == (0, 0, 0)
    assert drawn.count == watched.rounds_settled == len(kept.history) > 1000 and drawn.spins is None
    fixed = pictures.Spans(100.0, size=drawn.spans.size)
    for spin in kept.history:
        fixed.add(spin)
    assert drawn.spans.found() == fixed.found() and 8 < len(fixed.found()) <= 16
    (graph,), (every,) = watched.graphs, kept.graphs
    assert graph.updates == every.updates[-1:] and len(every.updates) == len(kept.history) + 2
    assert graph.png.stat().st_size > 0 and watched.saved_series == []
    for name in ("balances.csv", "outbox/report-001.eml"):
        assert (tmp_path / "watched" / name).read_bytes() == (tmp_path / "kept" / name).read_bytes(), name
    assert sorted(path.name for path in (tmp_path / "watched").iterdir()) == \
        sorted(path.name for path in (tmp_path / "kept").iterdir())


def test_progress_is_said_every_few_seconds(monkeypatch, capsys):
    told = play.progress_line(True, 1_850_000)
    spin = Spin(123_456, 0, {}, Decimal(1), Decimal(0), Decimal("99000.00"), [], [])
    told(spin)
    assert capsys.readouterr().err == ""  # not before PROGRESS_EVERY
    monkeypatch.setattr(play, "PROGRESS_EVERY", 0)
    told(spin)
    assert capsys.readouterr().err == "  ... round 123,456 of about 1,850,000, balance 99000.00\n"
    play.progress_line(False, None)(spin)
    assert capsys.readouterr().err == ""


def test_ctrl_c_deep_in_a_long_session_ends_it_within_a_second(tmp_path):
    with open(tmp_path / "rounds.txt", "w") as rounds:
        run = subprocess.Popen([sys.executable, "-m", "sorvane_tools", "play", *ENDLESS, "--yes", "--out", "D"],
                               cwd=tmp_path, env=command_world(), stdout=rounds, stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(4)  # some hundred thousand rounds in
            assert run.poll() is None
            stopped = time.monotonic()
            run.send_signal(signal.SIGINT)
            _, err = run.communicate(timeout=30)
            took = time.monotonic() - stopped
        finally:
            run.kill()
    assert run.returncode == 130 and err.splitlines()[-1] == "sorvane play: interrupted", err
    assert took < 1.5, took  # a second, and the machine's own load
    assert (tmp_path / "rounds.txt").read_text().count("\n") > 10_000

