"""Settings compared with the best on the sessions they share, and sorvane compare --select."""

import csv
import dataclasses
import json
import random
import re
import types

import pytest

from test_cli import SMALL, field, imported, ok, sorvane

from sorvane_tools.cli import figure_table, figures, paired, selection


def played(results, seconds, ends, drawdowns, stakes, start=100):
    return [types.SimpleNamespace(result=end, balance=start + r, seconds=s, drawdown=d, largest_stake=k, staked=4 * k)
            for r, s, end, d, k in zip(results, seconds, ends, drawdowns, stakes)]


SECONDS = [1800, 3600, 900, 2700]
SETTINGS = {  # four sessions each, on the same tables
    "A": played([10, -50, 12, 0], SECONDS, ["Won", "Lost", "Won", "Tied"], [5, 60, 0, 20], [8, 32, 4, 16]),
    "B": played([10, -50, 2, -10], SECONDS, ["Won", "Lost", "Lost", "Lost"], [5, 60, 10, 30], [8, 32, 4, 16]),
    "C": played([-10, -70, -8, -20], SECONDS, ["Won", "Lost", "Won", "Tied"], [25, 65, 20, 30], [8, 40, 4, 16]),
}
T = 4.856657273  # Student's t quantile of 1 - 0.05 / 3 / 2 with 3 degrees of freedom: 3 settings, 3 pairs


def compared(sort):
    keyed = figures.order([(name, figures.of(o, 100)) for name, o in SETTINGS.items()], sort)
    sessions = {name: paired.sessions_of(o, 100, sort) for name, o in SETTINGS.items()}
    return {name: against for (name, _), against in zip(keyed, paired.versus_best(keyed, sessions, sort))}


def between(centre, half):
    return pytest.approx((centre, centre - half, centre + half))


@pytest.mark.parametrize("sort, ranks, expected, contenders", [
    # what the edge takes, staked / 37: A and B staked alike; C − A 0, -32/37, 0, 0 (mean -8/37, standard deviation
    # 16/37)
    ("expected-result", "ABC", {"B": (0, 0, 0), "C": between(-8 / 37, T * 8 / 37)}, "ABC"),
    # -240/37 over 9000 s against -272/37: residuals (t − R·d)·37 of A 16, -32, 8, 8, of C 22.4, -51.2, 11.2, 17.6;
    # their difference 6.4, -19.2, 3.2, 9.6 (squares sum to 512) over 2250
    ("expected-per-hour", "ABC", {"B": (0, 0, 0),
                                  "C": between(-32 / 37 * 3600 / 9000, T * (512 / 12) ** 0.5 / 37 / 2250 * 3600)},
     "ABC"),
    # B − A session by session: 0, 0, -10, -10 (mean -5, standard error (100 / 3 / 4) ** 0.5)
    ("mean-result", "ABC", {"B": between(-5, T * (100 / 12) ** 0.5), "C": (-20, -20, -20)}, "AB"),
    # -19.2 an hour against -11.2; (r_B - r_A - (R_B - R_A) d) / mean d: 4, 8, -8, -4 over 2250, squares 160 / 2250²;
    # C: -20 each, less -80/9000 a second: -4, 12, -12, 4, squares 320 / 2250²
    ("per-hour", "ABC", {"B": between(-8, T * (160 / 12) ** 0.5 / 2250 * 3600),
                         "C": between(-32, T * (320 / 12) ** 0.5 / 2250 * 3600)}, "ABC"),
    # won 0/1: B − A 0, 0, -1, 0 (mean -0.25, standard deviation 0.5); C ties A and keeps its place
    ("win-rate", "ACB", {"C": (0, 0, 0), "B": between(-0.25, T * 0.25)}, "ACB"),
    # Tied ends, lowest first: A − B 0, 0, 0, 1, four sessions
    ("tied", "BAC", {"A": between(1, 4 * T * 0.25), "C": between(1, 4 * T * 0.25)}, "BAC"),
    # medians 12.5, 20, 27.5; four sessions give each quantile the interval from the least to the most
    ("drawdown", "ABC", {"B": (7.5, 5 - 60, 60 - 0), "C": (15, 20 - 60, 65 - 0)}, "ABC"),
    # no interval: only an equal figure is as good
    ("largest-stake", "ABC", {"B": (0, None, None), "C": (8, None, None)}, "AB"),
])
def test_the_comparison_with_the_best_of_a_hand_computed_case(sort, ranks, expected, contenders):
    found = compared(sort)
    assert sorted(found, key=lambda name: found[name].rank) == list(ranks)
    best = found[ranks[0]]
    assert best.contender and best.mean_result == best.per_hour == figures.Figure(0, 0, 0)
    for name, figure in expected.items():
        assert (found[name].sorted_by.value, found[name].sorted_by.low, found[name].sorted_by.high) == figure, name
    assert "".join(name for name in ranks if found[name].contender) == contenders
    # mean result and result per hour are compared whatever the sort
    if ranks[0] == "A":
        assert (found["B"].mean_result.value, found["B"].per_hour.value) == pytest.approx((-5, -8))


SORT_OF = {field: sort for sort, (field, _, _) in figures.SORTS.items()}


def test_every_figure_has_one_row_and_every_sort_one_place():
    rows = [row.field for row in figure_table.FIGURES]
    assert sorted(rows) == sorted(field.name for field in dataclasses.fields(figures.Figures))
    assert len(set(row.file_column for row in figure_table.FIGURES)) == len(rows)
    sorts = [row.sort for row in figure_table.FIGURES if row.sort is not None]
    assert sorted(sort.listed for sort in sorts) == list(range(1, len(sorts) + 1))
    assert len({sort.word for sort in sorts}) == len(sorts)


@pytest.mark.parametrize("name", paired.PER_SESSION)
def test_a_paired_figure_differs_from_the_best_by_the_difference_of_its_figures(name):
    """paired.difference compares it session by session: its centre is the two settings' figures apart."""
    sessions = {setting: paired.sessions_of(o, 100) for setting, o in SETTINGS.items()}
    shown = {setting: figures.of(o, 100) for setting, o in SETTINGS.items()}
    for these, best in (("B", "A"), ("C", "A")):
        found = paired.difference(name, sessions[these], sessions[best], 0.05, 0.05)
        assert found.value == pytest.approx(figures.value(shown[these], name) - figures.value(shown[best], name))
        assert found.low <= found.value <= found.high


def test_any_pair_is_compared_at_the_level_of_every_pair():
    sessions = {name: paired.sessions_of(o, 100) for name, o in SETTINGS.items()}
    for name in ("mean_result", "per_hour", "expected_per_hour", "win_rate", "median_drawdown"):
        shown = compared(SORT_OF[name])
        best = min(shown, key=lambda setting: shown[setting].rank)
        for these in shown.keys() - {best}:  # the table's comparisons with the best are among the pairs
            assert paired.between(name, sessions[these], sessions[best], 3) == shown[these].sorted_by
        for these, those in (("B", "A"), ("C", "A"), ("C", "B")):
            found = paired.between(name, sessions[these], sessions[those], 3)
            back = paired.between(name, sessions[those], sessions[these], 3)
            assert (back.value, back.low, back.high) == pytest.approx((-found.value, -found.high, -found.low))
    assert paired.pairs(16) == 120 and paired.pairs(16, 5) == 600 and paired.pairs(1) == 1
    assert paired.level(16) == pytest.approx(0.05 / 120)


def test_the_paired_interval_is_far_narrower_on_correlated_settings():
    draw = random.Random(3)
    luck = [draw.gauss(0, 40) for _ in range(400)]  # what the table gave both
    seconds = [draw.uniform(600, 3600) for _ in luck]
    ends = ["Won"] * len(luck)
    good = played(luck, seconds, ends, luck, luck)
    worse = played([x - 3 + draw.gauss(0, 4) for x in luck], [s * draw.uniform(0.98, 1.02) for s in seconds], ends,
                   luck, luck)
    keyed = [("good", figures.of(good, 100)), ("worse", figures.of(worse, 100))]
    sessions = {name: paired.sessions_of(o, 100, "mean-result") for name, o in (("good", good), ("worse", worse))}
    against = paired.versus_best(keyed, sessions, "mean-result")[1]
    for name, difference in (("mean_result", against.mean_result), ("per_hour", against.per_hour)):
        halves = [(getattr(f, name).high - getattr(f, name).low) / 2 for _, f in keyed]
        unpaired = (halves[0] ** 2 + halves[1] ** 2) ** 0.5  # at 95% too: one comparison
        assert (difference.high - difference.low) / 2 < unpaired / 5, name
        centre = getattr(keyed[1][1], name).value - getattr(keyed[0][1], name).value
        assert difference.value == pytest.approx(centre)
        assert difference.high < 0 < centre + unpaired, name  # shown worse only when paired
    assert not against.contender


@pytest.mark.parametrize("sort", ["mean-result", "per-hour", "ruin-rate", "expected-per-hour", "expected-result"])
def test_one_session_shows_no_setting_worse(sort):
    lone = {name: o[1:2] for name, o in SETTINGS.items()}  # a loss of 50, 50 and 70, each "Lost"
    keyed = figures.order([(name, figures.of(o, 100)) for name, o in lone.items()], sort)
    found = paired.versus_best(keyed, {name: paired.sessions_of(o, 100, sort) for name, o in lone.items()}, sort)
    assert all(against.contender and against.sorted_by.low is None for against in found[1:])


@pytest.mark.parametrize("sessions, sizes", [(1000, [63, 125, 250, 500, 1000]), (5000, [313, 625, 1250, 2500, 5000]),
                                             (40, [20, 40]), (39, [20, 39]), (30, [30]), (1, [1])])
def test_the_stages_double_up_to_the_sessions(sessions, sizes):
    assert selection.stage_sizes(sessions) == sizes


# --- sorvane compare --select --------------------------------------------------------------------

GRID = ["compare", *SMALL, "--base-unit", "1,2,10", "--groups", "1,2", "--sessions", 160, "--sort", "ruin-rate",
        "--no-progress"]


def summary(folder, name="summary.csv"):
    with open(folder / name, newline="") as file:
        return {(r["base_unit"], r["groups"]): r for r in csv.DictReader(file)}


def rows_of(folder, row):
    return json.loads((folder / row["file"]).read_text())["rows"]


# Under xdist, the tests that share `spins` run in one worker, which makes it once.
SHARED = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def spins(tmp_path_factory):
    draw = random.Random(11)
    path = tmp_path_factory.mktemp("history") / "spins.txt"
    path.write_text("".join(f"{draw.randrange(37)}\n" for _ in range(40000)))
    return path


@SHARED
@pytest.mark.parametrize("wheel", ["seeded", "history"])
def test_a_selection_plays_fewer_sessions_and_keeps_the_best(tmp_path, spins, wheel):
    grid = GRID + (["--spins", spins] if wheel == "history" else [])
    full = ok(sorvane(*grid, "--out", "full", cwd=tmp_path))
    out = ok(sorvane(*grid, "--select", "--out", "S", cwd=tmp_path))
    whole, chosen = summary(tmp_path / "full"), summary(tmp_path / "S")

    assert "Selection in 4 stage(s) of 20, 40, 80, 160 session(s) a setting; 0 of 6 setting(s)" in out
    assert "at 1 - 5%/60 (Bonferroni over 4 stages x 15 pair(s), every pair of the 6 setting(s)" in " ".join(out.split())
    played, total = (int(n.replace(",", "")) for n in field(r"^played ([\d,]+) of ([\d,]+) sessions the full grid "
                                                            r"plays", out))
    assert total == 960 and played == sum(int(r["sessions"]) for r in chosen.values()) < total
    # the full grid's table: every setting ranked, the best a contender at 0
    assert sorted(int(r["rank"]) for r in whole.values()) == list(range(1, 7))
    best = next(r for r in whole.values() if r["rank"] == "1")
    assert (best["contender"], float(best["vs_best"])) == ("true", 0)
    assert re.search(r"^\s+1\s+unit \d+, \d group\(s\)\s+best \*", full, re.M)

    # the selection's best is one of the full grid's contenders, and its survivors played every stage
    picked = next(key for key, r in chosen.items() if r["rank"] == "1")
    assert whole[picked]["contender"] == "true"
    survivors = [key for key, r in chosen.items() if r["contender"] == "true"]
    assert 1 <= len(survivors) < 6 and all(chosen[key]["sessions"] == "160" for key in survivors)
    for key, row in chosen.items():
        # a stage's sessions are the first of the full grid's, on a history too
        assert rows_of(tmp_path / "S", row) == rows_of(tmp_path / "full", whole[key])[:int(row["sessions"])]
        if row["contender"] == "false":
            assert float(row["vs_best_low"]) > 0  # shown worse: more ruin than the best of its stage
    printed = re.findall(r"^\s+\d+\s+(unit \d, \d group\(s\))\s", out[out.index("Sorted by"):out.index("Selection:")],
                         re.M)
    assert len(printed) == len(survivors)

    # the same command again plays nothing and says the same
    kept = {path: path.stat().st_mtime_ns for path in (tmp_path / "S" / "settings").glob("*.json")}
    again = ok(sorvane(*grid, "--select", "--out", "S", cwd=tmp_path))
    assert "0 of 6 setting(s)" not in again and "6 of 6 setting(s) have sessions kept" in again
    assert {path: path.stat().st_mtime_ns for path in (tmp_path / "S" / "settings").glob("*.json")} == kept
    assert summary(tmp_path / "S", "summary-2.csv") == chosen
    after = lambda text: text[text.index("Stage 1:"):]  # noqa: E731
    assert after(again).replace("summary-2.", "summary.").replace("sessions-2.", "sessions.").replace("-2.png", ".png") \
        == after(out)


def test_the_default_sort_compares_the_stakes_session_by_session_and_a_selection_drops_on_it(tmp_path):
    grid = ["compare", *SMALL, "--base-unit", "1,2,10", "--groups", "1,2", "--sessions", 80, "--no-progress"]
    full = ok(sorvane(*grid, "--out", "full", cwd=tmp_path))
    assert "Sorted by expected result per hour, highest first" in full
    assert "its interval at 1 - 5%/15 (Bonferroni over 15 pair(s), every pair of the 6 setting(s): with the best " \
           "chosen from these sessions, every interval holds at once with 95% at the least" in " ".join(full.split())
    rows = summary(tmp_path / "full")

    def hourly(row):  # the edge's share of the stakes over the sessions' hours
        kept = json.loads((tmp_path / "full" / row["file"]).read_text())
        staked, seconds = (kept["fields"].index(name) for name in ("staked", "seconds"))
        return -sum(r[staked] for r in kept["rows"]) / 37 / sum(r[seconds] for r in kept["rows"]) * 3600

    best = next(r for r in rows.values() if r["rank"] == "1")
    for row in rows.values():
        assert float(row["expected_per_hour"]) == pytest.approx(hourly(row))
        assert float(row["vs_best"]) == pytest.approx(hourly(row) - hourly(best))
        held = float(row["vs_best_low"]) <= 0 <= float(row["vs_best_high"])
        assert row["contender"] == ("true" if held else "false")
    assert any(r["contender"] == "false" for r in rows.values())  # the stakes tell some settings apart

    ok(sorvane(*grid, "--select", "--out", "S", cwd=tmp_path))
    chosen = summary(tmp_path / "S")
    picked = next(key for key, r in chosen.items() if r["rank"] == "1")
    assert rows[picked]["contender"] == "true"
    dropped = [r for r in chosen.values() if r["contender"] == "false"]
    assert dropped and all(float(r["vs_best_high"]) < 0 for r in dropped)  # shown to cost more than the best
    assert sum(int(r["sessions"]) for r in chosen.values()) < 6 * 80


def test_compare_help_says_how_settings_are_compared_and_loads_no_statistics(tmp_path):
    out, modules = imported("compare", "--help", cwd=tmp_path)
    assert "--select" in out and "Bonferroni" in out and "contender" in out
    said = " ".join(out.split())
    assert "with k settings (baselines included) each is at 1 - 5%/(k(k - 1)/2)" in said
    assert "every interval of every stage at 1 - 5% / (stages x settings x (settings - 1) / 2)" in said
    assert "default expected-per-hour, what the wheel's edge takes of the stakes an hour, and with --spins " \
           "per-hour" in said
    assert not modules & {"scipy", "numpy"}
