"""The baselines (flat, doubling and fibonacci on black): how they bet and end, held to the theory of
gambler's ruin and the wheel's edge, and their rows in play and compare."""

import csv
import json
import re
from decimal import Decimal

import pyarrow.parquet
import pytest

from test_cli import SMALL, field, ok, sorvane

import sorvane_tools
from sorvane_tools.cli import baselines, batch, figures, history, players, sessions

RED = (1, 3, 5, 7, 9)
EDGE = -1 / 37


def baseline(player, **money):
    money = {"balance": 100, "goal": 10, "max_loss": 50, **money}
    return baselines.setting(sessions.Settings(**money), player)


@pytest.mark.parametrize("results, money, stakes, end, balance", [
    # doubled after each loss, zero's included, and back to one unit after a win
    ((1, 0, 5, 2, 4), {"goal": 2}, [1, 2, 4, 8, 1], "Won", 102),
    # 8 units is above a limit of 4: the table's limit ends it before the bet
    (RED, {"straight_up_limit": 4}, [1, 2, 4], "Table Limit", 93),
    # the loss limit ends it before a stake it cannot cover: at 97 a stake of 4 needs 94 + 4 ...
    (RED, {"max_loss": 6}, [1, 2], "Lost", 97),
    # ... and a balance equal to the limit plus the stake still bets
    (RED, {"max_loss": 7}, [1, 2, 4], "Lost", 93),
])
def test_doubling_stakes_and_ends_on_a_fixed_wheel(results, money, stakes, end, balance):
    table = sessions.play(baseline("doubling", **money), 1, None, write_files=False, live_stats=False,
                          results=results)
    assert [spin.layout for spin in table.history] == [{"black": Decimal(s)} for s in stakes]
    row = table.saved_rows[-1]
    assert (row.result, row.balance, row.strategy, table.balance) == (end, balance, "doubling", balance)
    assert len(table.saved_series[-1]) == len(stakes) + 1 and table.saved_series[-1][-1] == balance
    assert table.emails[-1].strategy == "doubling"
    assert sessions.outcome(table, 0, 1).bets == len(stakes)  # its bets are on black, not on numbers


@pytest.mark.parametrize("results, money, stakes, end, balance", [
    # the walk by hand: steps 0 to 3 lose (1, 1, 2, 3); step 4's 5 wins, two steps back to 2; zero loses that
    # (step 3); 3 wins, back to step 1; 1 wins, back to step 0, not below it; and its win reaches the goal, 101
    ((1, 3, 5, 7, 2, 0, 4, 6, 8), {"goal": 1}, [1, 1, 2, 3, 5, 2, 3, 1, 1], "Won", 101),
    # 5 units is above a limit of 4
    (RED, {"straight_up_limit": 4}, [1, 1, 2, 3], "Table Limit", 93),
    # at 96 a stake of 3 needs 94 + 3
    (RED, {"max_loss": 6}, [1, 1, 2], "Lost", 96),
])
def test_fibonacci_walks_its_stakes_on_a_fixed_wheel(results, money, stakes, end, balance):
    table = sessions.play(baseline("fibonacci", **money), 1, None, write_files=False, live_stats=False,
                          results=results)
    assert [spin.layout for spin in table.history] == [{"black": Decimal(s)} for s in stakes]
    row = table.saved_rows[-1]
    assert (row.result, row.balance, row.strategy, table.balance) == (end, balance, "fibonacci", balance)
    assert sessions.outcome(table, 0, 1).bets == len(stakes)


def test_fibonacci_plays_as_long_as_its_walk_to_the_table_limit_says():
    """Out of the goal's and the loss limit's reach, a stake above the limit ends every session."""
    settings = baseline("fibonacci", balance=10**6, goal=10**5, max_loss=5 * 10**5, straight_up_limit=10)
    rounds = [o.rounds for o in batch.play_in_order(settings, 1500, 1, 4)]
    mean = sum(rounds) / len(rounds)
    error = (sum((r - mean) ** 2 for r in rounds) / (len(rounds) - 1) / len(rounds)) ** 0.5
    assert abs(mean - players.expected_rounds(settings)) < 4 * error  # about 80


def test_a_flat_session_ends_at_the_goal_with_one_unit_a_round():
    table = sessions.play(baseline("flat", goal=2, base_unit=0.5), 1, None, write_files=False, live_stats=False,
                          results=(1, 2, 0, 4, 6, 8, 10, 11))
    assert [spin.layout for spin in table.history] == [{"black": Decimal("0.5")}] * 8
    assert (table.saved_rows[-1].result, table.balance) == ("Won", 102)


def test_settings_that_differ_in_groups_or_progression_share_a_baseline():
    grid = [sessions.Settings(base_unit=unit, groups=groups, progression=progression)
            for unit in (1, 2) for groups in (1, 2) for progression in (sessions.MARTINGALE, sessions.DALEMBERT)]
    found = baselines.for_grid(grid, ["flat", "doubling"])
    assert [(s.player, s.base_unit, s.groups, s.progression) for s in found] == [
        ("flat", 1, None, None), ("flat", 2, None, None), ("doubling", 1, None, None), ("doubling", 2, None, None)]


# Under xdist, the tests that share `many` run in one worker, which makes it once.
SHARED = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def many():
    """Seeded sessions of each baseline on small money: a units of loss limit, g of goal."""
    return {player: batch.play_in_order(baseline(player), count, 1, 4)
            for player, count in (("flat", 4000), ("doubling", 2000), ("fibonacci", 2000))}


@SHARED
def test_a_flat_bettor_wins_as_often_as_gamblers_ruin_says(many):
    r, a, g = 19 / 18, 50, 10
    expected = (1 - r ** a) / (1 - r ** (a + g))  # 0.566
    outcomes = many["flat"]
    won = sum(o.result == "Won" for o in outcomes) / len(outcomes)
    error = (expected * (1 - expected) / len(outcomes)) ** 0.5
    assert abs(won - expected) < 4 * error
    assert {o.result for o in outcomes} == {"Won", "Lost"}


@SHARED
@pytest.mark.parametrize("player", ["flat", "doubling", "fibonacci"])
def test_every_baseline_meets_the_wheels_edge_on_the_tables_own_balance(many, player):
    outcomes = many[player]
    per_staked = figures.of(outcomes, 100).per_staked
    assert per_staked.low <= EDGE <= per_staked.high
    assert all(o.balance == o.tracked for o in outcomes)  # the player's balance is the table's


def test_a_baseline_plays_a_spin_history_as_the_strategy_does():
    spins = history.History("spins", bytes([1, 2] * 40 + [3] * 10))
    (first, second), _ = history.play_batch(baseline("doubling", goal=3), 1, 2, spins, balances=True)
    assert (first.result, first.rounds, second.result) == ("Won", 6, "Won")


def summary(folder):
    with open(folder / "summary.csv", newline="") as file:
        return list(csv.DictReader(file))


def test_compare_plays_the_baselines_beside_the_grid_and_resumes(tmp_path):
    grid = ["compare", *SMALL, "--groups", "1,2", "--sessions", 20, "--estimate", "--no-progress"]
    out = ok(sorvane(*grid, "--baseline", "flat,doubling", "--out", "C", cwd=tmp_path))
    rows = summary(tmp_path / "C")
    # every row in the order of the sort, the baselines among the settings; the best among the strategy's settings
    hourly = [float(r["expected_per_hour"]) for r in rows]
    assert hourly == sorted(hourly, reverse=True) and {r["player"] for r in rows} == {"Sorvane", "flat", "doubling"}
    assert [r["best"] for r in rows] == ["true" if r is next(r for r in rows if r["player"] == "Sorvane") else "false"
                                         for r in rows]
    assert [r["rank"] for r in rows] == ["1", "2", "3", "4"]
    for row in (r for r in rows if r["player"] != "Sorvane"):
        assert (row["groups"], row["progression"], row["estimate"]) == ("", "", "")
        assert row["vs_best"] != "" and row["per_hour_vs_best"] != ""
    assert "flat: 1 unit on black" in out and "doubling on black" in out
    assert "2 setting(s) and 2 baseline(s) x 20 live session(s)" in out
    every = pyarrow.parquet.read_table(tmp_path / "C" / "sessions.parquet")
    assert every.column("player").to_pylist() == ["Sorvane"] * 40 + ["flat"] * 20 + ["doubling"] * 20
    assert every.schema.field("player").metadata == {b"unit": b"name"}
    manifest = json.loads((tmp_path / "C" / field(r"listed in C/(\S+)$", out)).read_text())
    assert manifest["best"]["setting"]["player"] == "Sorvane"
    assert manifest["command"].endswith("--baseline flat,doubling")

    # a baseline's sessions are those of play --sessions --baseline, seed for seed
    ok(sorvane("play", *SMALL, "--baseline", "flat", "--sessions", 20, "--out", "P", "--no-progress",
               "--no-pictures", cwd=tmp_path))
    with open(tmp_path / "P" / "final-balances.csv", newline="") as file:
        alone = list(csv.DictReader(file))
    kept = json.loads((tmp_path / "C" / next(r["file"] for r in rows if r["player"] == "flat")).read_text())
    assert [[str(v) for v in values] for values in kept["rows"]] == [list(r.values()) for r in alone]

    again = ok(sorvane(*grid, "--baseline", "flat,doubling", "--out", "C", cwd=tmp_path))
    assert "Sweep: 4 of 4 setting(s) already played" in again and ", 0 to play" in again
    assert summary(tmp_path / "C") == rows


@pytest.mark.parametrize("sort", ["expected-per-hour", "ruin-rate"])
def test_every_row_comes_in_the_sorts_order_and_its_mark_says_what_the_legend_says(tmp_path, sort):
    out = ok(sorvane("compare", "--groups", "1,2", "--sessions", 60, "--baseline", "flat,doubling", "--sort", sort,
                     "--no-progress", "--out", "C", cwd=tmp_path))
    rows = summary(tmp_path / "C")
    name, _, highest = figures.SORTS[sort]
    values = [float(r[name]) for r in rows]
    assert values == sorted(values, reverse=highest)  # the baselines among the settings, as the heading says
    best, = (r for r in rows if r["best"] == "true")
    assert best is next(r for r in rows if r["player"] == "Sorvane") and best["vs_best"] == "0.0"
    printed = dict(re.findall(r"^ +(\d+)  \S.*?  +(?:best|[+-][\d.]+(?: %)?)( \*| ▲)?(?:  |$)", out, re.M))
    assert list(printed) == [r["rank"] for r in rows]
    for row in rows:
        low, high = float(row["vs_best_low"]), float(row["vs_best_high"])
        better, worse = (low > 0, high < 0) if highest else (high < 0, low > 0)
        assert (row["shown_better"], row["contender"]) == (str(better).lower(), str(not worse).lower()), row
        assert printed[row["rank"]] == (" ▲" if better else " *" if not worse else "")
    shown = [r for r in rows if r["shown_better"] == "true"]
    assert shown and all(r["player"] != "Sorvane" for r in shown)  # the best leads the strategy's settings
    assert "▲ shown better than the best: its interval wholly on the better side of 0" in out


def test_play_names_the_baseline_on_its_first_line(tmp_path):
    out = ok(sorvane("play", *SMALL, "--baseline", "doubling", "--out", "P", cwd=tmp_path))
    assert "base unit 1, doubling on black, virtual clock" in out.splitlines()[0]
    assert (tmp_path / "P" / "session.png").is_file()
    with open(tmp_path / "P" / "sessions.csv", newline="") as file:
        assert next(csv.DictReader(file))["strategy"] == "doubling"


def test_fibonacci_plays_in_compare_and_play_seed_for_seed(tmp_path):
    out = ok(sorvane("compare", *SMALL, "--sessions", 10, "--baseline", "fibonacci", "--out", "C", "--no-progress",
                     cwd=tmp_path))
    assert "fibonacci on black" in out
    rows = summary(tmp_path / "C")
    kept = json.loads((tmp_path / "C" / next(r["file"] for r in rows if r["player"] == "fibonacci")).read_text())
    ok(sorvane("play", *SMALL, "--baseline", "fibonacci", "--sessions", 10, "--out", "P", "--no-progress",
               "--no-pictures", cwd=tmp_path))
    with open(tmp_path / "P" / "final-balances.csv", newline="") as file:
        assert [[str(v) for v in values] for values in kept["rows"]] == [list(r.values()) for r in csv.DictReader(file)]


@pytest.mark.parametrize("argv, words", [
    (["compare", "--baseline", "flat,black"], "argument --baseline: no baseline 'black' (choose flat, doubling, fibonacci)"),
    (["compare", "--baseline", "flat,flat"], "argument --baseline: 'flat' is in 'flat,flat' twice"),
    (["compare", "--baseline", "flat", "--select"], "argument --baseline: not with --select"),
    (["play", "--baseline", "flat,doubling"], "argument --baseline: no baseline 'flat,doubling'"),
])
def test_a_bad_baseline_is_a_usage_error(tmp_path, run_command, argv, words):
    done = run_command(*argv, "--out", "X", cwd=tmp_path)
    assert done.returncode == 2 and len(done.stderr.strip().splitlines()) == 1 and words in done.stderr, done.stderr


def test_the_python_api_takes_baselines(tmp_path):
    money = {"balance": 100, "goal": 10, "max_loss": 50}
    ok(sorvane("play", *SMALL, "--baseline", "doubling", "--sessions", 10, "--out", "P", "--no-progress",
               "--no-pictures", cwd=tmp_path))
    table = sorvane_tools.play_many(10, **money, baseline="doubling", jobs=2)
    with open(tmp_path / "P" / "final-balances.csv", newline="") as file:
        assert [[str(v) for v in row.values()] for row in table.to_pylist()] == \
            [list(row.values()) for row in csv.DictReader(file)]
    found = sorvane_tools.compare(**money, groups=[1, 2], sessions=10, baseline=["flat", "doubling"], jobs=2)
    assert sorted(found.summary.column("player").to_pylist()) == ["Sorvane", "Sorvane", "doubling", "flat"]
    one = sorvane_tools.compare(**money, sessions=10, baseline="flat", jobs=2)
    assert sorted(one.summary.column("player").to_pylist()) == ["Sorvane", "flat"]  # in the order of the sort
    with pytest.raises(ValueError, match="no baseline 'black'"):
        sorvane_tools.play_many(1, baseline="black")


def test_a_baselines_groups_are_missing_whole_numbers_and_its_bets_its_rounds(tmp_path):
    found = sorvane_tools.compare(balance=100, goal=10, max_loss=50, groups=[1, 3], sessions=6,
                                  baseline=["flat", "doubling"], jobs=2, out=tmp_path / "C")
    for name, table in (("summary", found.summary), ("sessions", found.sessions)):
        assert table.schema.field("groups").type == pyarrow.int64()
        read = pyarrow.parquet.read_table(tmp_path / "C" / f"{name}.parquet").to_pandas()
        for frame in (table.to_pandas(), read):
            assert str(frame["groups"].dtype) == "Int64"
            assert frame["groups"].isna().tolist() == (frame["player"] != "Sorvane").tolist()
            assert set(frame["groups"].dropna()) == {1, 3}
    every = found.sessions.to_pandas()
    played = every[every["player"] != "Sorvane"]
    assert (played["bets"] == played["rounds"]).all() and (played["rounds"] > 0).all()


@pytest.mark.parametrize("player", [sessions.STRATEGY, "flat", "doubling"])
def test_a_sessions_balance_path_is_its_tables_balance_round_by_round(player):
    settings = sessions.Settings(balance=100.1, goal=10, max_loss=50, base_unit=0.3)
    table = sessions.play(baselines.setting(settings, None if player == sessions.STRATEGY else player), 3, None,
                          write_files=False, live_stats=False)
    step, series = sessions.balance_series(table, settings)
    rounds = [100.1] + [float(spin.balance) for spin in table.history]
    assert list(series) == rounds[::step] and len(series) > 10
    assert step == 1 if len(rounds) <= sessions.PATH_POINTS + 1 else len(rounds) - 1 > step // 2 * sessions.PATH_POINTS


@pytest.mark.parametrize("player, money", [
    (sessions.STRATEGY, {"balance": 1000, "goal": 200, "max_loss": 500, "groups": 3}),  # 214 rounds
    ("flat", {"balance": 100, "goal": 10, "max_loss": 50}),  # 1,058 rounds
])
def test_a_batch_sessions_table_keeps_no_round_and_answers_as_one_that_keeps_them(monkeypatch, player, money):
    monkeypatch.setattr(sessions, "PATH_POINTS", 8)
    settings = baselines.setting(sessions.Settings(base_unit=1, **money),
                                 None if player == sessions.STRATEGY else player)
    kept = sessions.play(settings, 1, None, write_files=False, live_stats=False)
    lean = sessions.play(settings, 1, None, write_files=False, live_stats=False, history=False)
    waiting = kept.held()
    assert waiting[0] == len(kept.history) > 100 and kept.held() == (0, 0, 0)  # let go once made into Spins
    assert lean.held() == (0, 0, 0) and lean.saved_series == [] and lean.rounds_settled == len(kept.history)
    assert sessions.outcome(lean, 0, 1) == sessions.outcome(kept, 0, 1)
    (step, path), same = sessions.balance_series(lean, settings), sessions.balance_series(kept, settings)
    assert (step, path) == same and len(path) <= 9 and step > 8
    with pytest.raises(RuntimeError, match="keeps no history"):
        lean.history


def test_the_drawdown_from_any_peak_is_the_walk_over_the_balances():
    table = sessions.play(baseline("flat", base_unit=0.5), 2, None, write_files=False, live_stats=False)
    balances = [spin.balance for spin in table.history]
    low, high = min(balances), max(balances)
    for peak in (Decimal(0), Decimal(100), low, low + Decimal("0.01"), high, high + 7):
        drawdown, top = Decimal(0), peak
        for balance in balances:
            top = max(top, balance)
            drawdown = max(drawdown, top - balance)
        assert table.drawdown_from(peak) == drawdown, peak
    assert table.drawdown_from(Decimal(100)) == table.outcome_figures()[4] > 0
    assert sessions.make_table(baseline("flat"), 1, None).drawdown_from(Decimal(5)) == 0  # no round yet


def test_a_long_sessions_balance_path_is_every_step_th_round(monkeypatch):
    monkeypatch.setattr(sessions, "PATH_POINTS", 8)
    settings = sessions.Settings(balance=100, goal=10, max_loss=50, base_unit=1)
    table = sessions.play(baselines.setting(settings, "flat"), 3, None, write_files=False, live_stats=False)
    step, series = sessions.balance_series(table, settings)
    rounds = [100.0] + [float(spin.balance) for spin in table.history]
    assert len(rounds) > 17 and step & (step - 1) == 0 and 8 * step >= len(rounds) - 1 > 4 * step
    assert list(series) == rounds[::step]
