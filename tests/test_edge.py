"""What the wheel takes: every session's stake, the result per unit staked beside the house edge,
and a history's fit to a fair wheel."""

import csv
import json
import random
import types

import pytest

from test_cli import SMALL, field, ok, sorvane
from test_spins import history

from sorvane_tools import rules
from sorvane_tools.cli import batch, edge, figures, sessions, sweep


def test_over_thousands_of_sessions_the_result_per_unit_staked_is_the_wheels_edge(tmp_path):
    out = ok(sorvane("play", "--sessions", 3000, "--jobs", 4, "--no-pictures", "--no-progress", "--out", "P",
                     cwd=tmp_path))
    rows = list(csv.DictReader(open(tmp_path / "P" / "final-balances.csv", newline="")))
    staked = sum(float(r["staked"]) for r in rows)
    result = sum(float(r["final_balance"]) - 1000 for r in rows)
    assert f"Staked: {staked:.2f} in all, {staked / 3000:.2f} a session" in out
    value, low, high = map(float, field(r"^Per unit staked: (\S+) % \(95% interval (\S+) % to (\S+) %\)$", out))
    assert value == round(100 * result / staked, 2)
    assert low < -100 / 37 < high and high - low < 3  # about ±1.4 points over 3000 sessions
    assert "  the wheel's edge, -2.70 % (-1/37), is inside it: they agree" in out


@pytest.mark.parametrize("settings", [
    sessions.Settings(balance=100, goal=10, max_loss=50),
    sessions.Settings(base_unit=2, balance=100, goal=10, max_loss=50, groups=1, progression=sessions.DALEMBERT),
    sessions.Settings(balance=100, goal=10, max_loss=50, groups=None, progression=None, player="doubling"),
], ids=["martingale", "dalembert", "doubling"])
def test_over_thousands_of_sessions_the_expected_result_is_the_mean_result(settings):
    """Wald's identity: whatever is staked and whenever a session stops, its result less the edge's
    share of its stake has mean 0."""
    outcomes = batch.play_in_order(settings, 3000, 1, 4)
    n, staked, seconds = len(outcomes), [o.staked for o in outcomes], [o.seconds for o in outcomes]
    luck, _ = figures.mean([o.balance - 100 + o.staked / 37 for o in outcomes])
    assert luck.low <= 0 <= luck.high
    assert rules.HOUSE_EDGE == -1 / 37 and edge.HOUSE_EDGE is rules.HOUSE_EDGE
    shown = figures.of(outcomes, 100)
    assert shown.expected_result.value == pytest.approx(-sum(staked) / 37 / n)
    assert shown.expected_per_hour.value == pytest.approx(-sum(staked) / 37 / sum(seconds) * 3600)
    # the two estimate the same: each one's interval holds the other's value, the expected one far narrower
    for measured, expected in ((shown.mean_result, shown.expected_result), (shown.per_hour, shown.expected_per_hour)):
        assert expected.low < expected.value < expected.high and measured.low <= expected.value <= measured.high
        assert expected.high - expected.low < (measured.high - measured.low) / 3


def test_a_sessions_stake_is_what_left_its_balance_for_the_layout():
    # a unit of 2 on a small balance: the progression doubles the layout in some rounds
    settings = sessions.Settings(base_unit=2, balance=100, goal=10, max_loss=50)
    for seed in (3, 6, 26):
        table = sessions.play(settings, seed, None, live_stats=False, write_files=False)
        played = sessions.outcome(table, 0, seed)
        on_layout = sum(sum(spin.layout.values()) for spin in table.history)
        paid = sum(spin.payout for spin in table.history)
        assert played.staked == float(on_layout) == float(sum(spin.stake for spin in table.history)) > 0
        assert played.balance == float(settings.balance - on_layout + paid)
        assert played.seconds == pytest.approx(table.clock.now - sessions.simtable.START_TIME)


@pytest.mark.parametrize("figure, says", [
    (figures.Figure(None), "Per unit staked: none, no chip was staked; the wheel's edge, -2.70 % (-1/37)"),
    (figures.Figure(-0.05), "  the wheel's edge, -2.70 % (-1/37): one session cannot tell whether they agree"),
    (figures.Figure(-0.03, -0.04, -0.02), "  the wheel's edge, -2.70 % (-1/37), is inside it: they agree"),
    (figures.Figure(-0.05, -0.06, -1 / 37 - 1e-9), "  the wheel's edge, -2.70 % (-1/37), is outside it: they disagree"),
    (figures.Figure(-0.05, -0.06, -1 / 37 - 1e-9), "  (one 95% interval in twenty misses the truth by chance)"),
    (figures.Figure(0.01, -1 / 37, 0.05), "  the wheel's edge, -2.70 % (-1/37), is inside it"),  # at an end of it
])
def test_the_result_per_unit_staked_beside_the_edge(figure, says):
    lines = edge.per_staked_lines(figure, 123.5, 10)
    assert lines[0] == "Staked: 123.50 in all, 12.35 a session"
    assert any(line.startswith(says) for line in lines[1:]), lines
    assert all(len(line) <= 80 for line in lines)
    assert any("in twenty" in line for line in lines) == any(line.endswith("they disagree") for line in lines)


def test_the_line_under_a_table_counts_the_intervals_that_hold_the_edge():
    def shown(*per_staked):
        return None, types.SimpleNamespace(per_staked=figures.Figure(*per_staked))

    keyed = [shown(-0.05, -0.06, -0.04), shown(-0.03, -0.04, -0.02), shown(None), shown(-0.02)]
    assert edge.agreement_line(keyed) == "Per unit staked, the wheel's edge -2.70 % is in 1 of 2 intervals, not the " \
                                        "best's; about 0.1 of 2 would miss by chance at 95 %"
    assert edge.agreement_line(keyed[1:]).endswith("is in 1 of 1 intervals, the best's too; about 0.05 of 1 would "
                                                   "miss by chance at 95 %")
    # a miss in twenty among k settings: one of 18 missing is what chance gives
    grid = [shown(-0.03, -0.04, -0.02)] * 17 + [shown(-0.05, -0.06, -0.04)]
    assert edge.agreement_line(grid).endswith("is in 17 of 18 intervals, the best's too; about 0.9 of 18 would miss "
                                              "by chance at 95 %")
    assert "; about 5 of 100 would miss" in edge.agreement_line([shown(-0.03, -0.04, -0.02)] * 100)
    assert edge.agreement_line(keyed[2:]) == "Per unit staked, the wheel's edge -2.70 %: no interval from one session"


@pytest.mark.parametrize("spins, chi2, p", [
    (bytes(range(37)) * 10, 0.0, 1.0),  # every pocket as often as the others
    (bytes([0, 1] * 37), 1295.0, 0.0),  # two pockets: (37 - 2)^2 / 2 each, and 2^2 / 2 each of the other 35
])
def test_a_history_against_a_fair_wheel(spins, chi2, p):
    found = edge.fairness(spins)
    assert found == (pytest.approx(chi2), pytest.approx(p, abs=1e-12))


def test_a_fair_wheels_spins_pass_and_a_biased_ones_fail():
    draw = random.Random(9)
    fair = bytes(draw.randrange(37) for _ in range(37_000))
    biased = bytes(draw.choice([*range(37), 17]) for _ in range(37_000))  # 17 twice as likely
    assert edge.fairness(fair)[1] > 0.01 and edge.fairness(biased)[1] < 1e-9


def test_play_on_a_history_tests_the_spins_it_played(tmp_path):
    numbers = history(tmp_path, 3000, seed=4)
    out = ok(sorvane("play", *SMALL, "--sessions", 3, "--spins", "spins.txt", "--out", "B", "--no-progress",
                     cwd=tmp_path))
    used = sum(int(r["rounds"]) for r in csv.DictReader(open(tmp_path / "B" / "final-balances.csv", newline="")))
    chi2, p = edge.fairness(bytes(numbers[:used]))
    assert out.count("against a fair wheel") == 1
    assert f"Spins 1 to {used} of spins.txt against a fair wheel: chi-square {chi2:.1f} (36 df), p = {p:.3g}" in out
    assert "against a fair wheel" not in ok(sorvane("play", *SMALL, "--sessions", 3, "--no-progress", "--out", "S",
                                                    cwd=tmp_path))


def test_a_sweeps_file_of_the_fields_before_the_stake_is_not_taken(tmp_path):
    settings = sessions.Settings()
    swept = sweep.Sweep(tmp_path, 1, 2, "a build")
    outcomes = [sessions.Outcome(i, 1 + i, "Won", 1100.0, 1100.0, 40, 20, "0:18:00", 18.0, 60.0, 16.0, 120.0)
                for i in range(2)]
    swept.save(settings, outcomes)
    assert swept.load(settings) == (outcomes, None)
    kept = json.loads(swept.path(settings).read_text())
    before = [name for name in kept["fields"] if name != "staked"]
    kept.update(fields=before,
                rows=[row[:len(before)] for row in kept["rows"]])
    swept.path(settings).write_text(json.dumps(kept))
    assert swept.load(settings) is None
