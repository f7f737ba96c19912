"""The frontier: which settings another is shown better than on both win rate and cost per hour,
held to the paired comparisons it is built from, in its sentence, its picture and compare's files."""

import itertools
import json
import random
import re

import numpy
import pyarrow.parquet
import pytest

from conftest import figures_saved

from test_cli import SMALL, field, ok, sorvane, sorvane_here
from test_compare_pictures import made_up

from sorvane_tools.cli import compare_pictures, frontier, frontier_picture, paired

N = 40


def played(results, seconds, staked, wins):
    """paired.Sessions of sessions won where `wins` is 1 and stopped by the loss limit elsewhere."""
    ends = numpy.where(numpy.asarray(wins) > 0, paired.CODES["Won"], paired.CODES["Lost"]).astype(numpy.int8)
    return paired.Sessions(numpy.asarray(results, dtype=float), numpy.asarray(seconds, dtype=float),
                           numpy.asarray(staked, dtype=float), ends, numpy.zeros(len(ends)))


def row(wins, staked, seconds=None, broke=None):
    """A Played of N sessions: `wins` of them won (the first), each staking `staked` (a number or N of them)."""
    staked = numpy.broadcast_to(numpy.asarray(staked, dtype=float), (N,)).copy()
    seconds = numpy.full(N, 600.0) if seconds is None else numpy.asarray(seconds, dtype=float)
    values = (numpy.arange(N) < wins).astype(float)
    return frontier.Played(played(values * 20 - 10, seconds, staked, values),
                           None if broke is None else numpy.asarray(broke, dtype=float))


SPREAD = numpy.linspace(9, 11, N)  # stakes about 10 a session


@pytest.mark.parametrize("rows, on", [
    # A wins every session B wins and more, and stakes less in each: B is dominated
    ([row(32, SPREAD), row(8, 2 * SPREAD)], (True, False)),
    # the better win rate stakes more: each is better on one only
    ([row(32, 2 * SPREAD), row(8, SPREAD)], (True, True)),
    # the same sessions: neither
    ([row(20, SPREAD), row(20, SPREAD)], (True, True)),
    # better on both, but one session's win is within the interval
    ([row(21, SPREAD), row(20, 1.01 * SPREAD)], (True, True)),
    # a third dominated by the first only: a row another dominates is off, whatever it dominates itself
    ([row(32, SPREAD), row(20, 1.5 * SPREAD), row(4, 3 * SPREAD)], (True, False, False)),
    # with evenings the broke share must be better too: here the dominated one is broke less often
    ([row(32, SPREAD, broke=[1] * 8), row(8, 2 * SPREAD, broke=[0] * 8)], (True, True)),
    ([row(32, SPREAD, broke=[0] * 8), row(8, 2 * SPREAD, broke=[1] * 8)], (True, False)),
])
def test_a_setting_is_dominated_only_when_another_is_shown_better_on_every_figure(rows, on):
    found = frontier.frontier(rows)
    assert found.on == on
    assert found.comparisons == round(paired.ERROR / paired.level(len(rows)))
    assert found.compared == ["win rate", "expected cost per hour"] + (["broke share"] if rows[0].broke is not None
                                                                       else [])


def test_one_session_shows_no_setting_better_and_nor_does_one_without_duration():
    lone = [frontier.Played(row(32, SPREAD).sessions.head(1)), frontier.Played(row(8, 2 * SPREAD).sessions.head(1))]
    assert frontier.frontier(lone).on == (True, True)
    still = row(32, SPREAD, seconds=numpy.zeros(N))  # no hour to take a cost per
    assert frontier.frontier([still, row(8, 2 * SPREAD)]).on == (True, True)


def by_pairs(rows, history=False, stages=1):
    """The frontier worked out one pair at a time with paired's own comparisons, on the sessions both played."""
    error = paired.level(len(rows), stages)
    dominated = [False] * len(rows)
    for i, j in itertools.permutations(range(len(rows)), 2):
        n = min(len(rows[i].sessions), len(rows[j].sessions))
        mine, theirs = rows[i].sessions.head(n), rows[j].sessions.head(n)
        shown = [frontier.better(paired.mean_difference(mine.values("win_rate"), theirs.values("win_rate"), error),
                                 True),
                 frontier.better(paired.ratio_difference(mine, theirs, error, of="results" if history else "taken"),
                                 True)]
        if rows[i].broke is not None:
            shown.append(frontier.better(paired.mean_difference(rows[i].broke, rows[j].broke, error), False))
        dominated[j] |= all(shown)
    return tuple(not d for d in dominated)


@pytest.mark.parametrize("seed, history, lengths, evening", [(1, False, [200] * 30, False),
                                                            (2, True, [200] * 12, False),
                                                            (3, False, [50, 100, 200] * 6, False),  # a selection's
                                                            (4, False, [500] * 16, True)])
def test_every_pair_at_once_decides_as_paired_comparisons_one_at_a_time(monkeypatch, seed, history, lengths,
                                                                        evening):
    rng = numpy.random.default_rng(seed)
    # the table's luck, shared by every setting, so that the pairs differ by little
    luck, spins, nights = rng.random(max(lengths)), rng.normal(0, 5, max(lengths)), rng.random(max(lengths) // 5)
    rows = []
    for n in lengths:
        chance = rng.uniform(0.4, 0.8)
        wins = (luck[:n] < chance).astype(float)
        seconds = rng.uniform(300, 3600, n)
        staked = seconds * rng.uniform(0.2, 0.6) * rng.uniform(0.9, 1.1, n)
        broke = (nights[:n // 5] < 1.1 - chance).astype(float) if evening else None  # who wins more is broke less
        rows.append(frontier.Played(played(-staked / 37 + spins[:n], seconds, staked, wins), broke))
    found = frontier.frontier(rows, history, stages=2)
    assert found.on == by_pairs(rows, history, stages=2)
    assert 0 < sum(found.on) < len(rows)  # the case decides something
    monkeypatch.setattr(frontier, "CELLS", 7)  # the same in blocks of a few pairs
    assert frontier.frontier(rows, history, stages=2).on == found.on


@pytest.fixture
def drawn(monkeypatch):
    """The figures the frontier's picture was drawn on, as they were saved."""
    return figures_saved(monkeypatch, frontier_picture)


def keyed_of(costs):
    return [(name, made_up(random.Random(0), hour=cost, half=1.0)) for name, cost in costs.items()]


@pytest.mark.parametrize("on, baselines, said", [
    ((True, False, True), False, "2 of 3 settings are on the frontier, cheapest first: c; a; no other setting is shown "
     "better than these on both win rate and expected cost per hour."),
    ((False, True, False), True, "1 of 3 settings and baselines is on the frontier, cheapest first: b; no other "
     "setting or baseline is shown better than these on both win rate and expected cost per hour."),
    ((True, True, True), False, "No setting is shown better than another on both win rate and expected cost per "
     "hour: all 3 settings are on the frontier."),
])
def test_the_sentence_names_the_frontier_cheapest_first(on, baselines, said):
    keyed = keyed_of({"a": -40.0, "b": -90.0, "c": -12.0})
    found = frontier.Frontier(on, 3, history=False, evening=False)
    assert frontier.sentence([name for name, _ in keyed], keyed, found, baselines) == said


def test_the_sentence_names_a_few_and_counts_the_rest_and_a_single_setting_has_none():
    keyed = keyed_of({f"s{i}": -float(i) for i in range(30)})
    found = frontier.Frontier((True,) * 29 + (False,), 435, history=False, evening=True)
    said = frontier.sentence([name for name, _ in keyed], keyed, found)
    named = "; ".join(f"s{i}" for i in range(frontier.NAMED))
    assert said == (f"29 of 30 settings are on the frontier, cheapest first: {named}; and 17 more, in the summary's "
                    "frontier column; no other setting is shown better than these on all 3 of win rate, expected "
                    "cost per hour and broke share.")
    assert frontier.sentence(["s0"], keyed[:1], frontier.Frontier((True,), 1, False, False)) is None


@pytest.mark.parametrize("count", [6, 40])
def test_the_picture_joins_the_frontier_cheapest_first_and_labels_few_past_24(tmp_path, drawn, count):
    rng = random.Random(count)
    entries = [(f"s{i}", made_up(rng, hour=-rng.uniform(5, 100), half=rng.uniform(1, 5))) for i in range(count)]
    on = tuple(i % 3 == 0 for i in range(count))
    found = frontier.Frontier(on, count * (count - 1) // 2, history=False, evening=False)
    path = frontier_picture.frontier(entries, "s1", found, tmp_path / "frontier.png", "EUR")
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    figure, = drawn
    axes = figure.axes[0]
    line, = (line for line in axes.lines if line.get_linestyle() == "-" and line.get_marker() in ("None", "", None))
    costs = sorted(-f.expected_per_hour.value for (_, f), inside in zip(entries, on) if inside)
    assert list(line.get_xdata()) == pytest.approx(costs)  # the frontier's points, cheapest first
    handles, labels = axes.get_legend_handles_labels()
    assert labels[1:] == [f"the frontier ({sum(on)})", "the best"]
    numbered = {text.get_text() for text in axes.texts}
    wanted = {str(rank) for rank in range(1, count + 1) if count <= 24 or on[rank - 1] or rank == 2}
    assert numbered == wanted
    assert "expected cost per hour" in axes.get_xlabel() and "win rate" in axes.get_ylabel()


def test_compare_opens_with_the_frontier_held_to_its_sessions(tmp_path):
    out = ok(sorvane("compare", *SMALL, "--base-unit", "1,5", "--groups", "1,2", "--sessions", 200, "--baseline",
                     "doubling,flat", "--no-progress", "--out", "C", cwd=tmp_path))
    said = field(r"^(\d+ of 8 settings and baselines (?:is|are) on the frontier, cheapest first: .*)$", out)
    assert out.index(said) < out.index("Sorted by")  # the answer before the table
    assert "each at 1 - 5%/" + str(round(paired.ERROR / paired.level(8))) in out
    folder = tmp_path / "C"
    manifest = json.loads((folder / field(r"listed in C/(\S+)$", out)).read_text())
    assert manifest["frontier"] == said
    assert "frontier.png" in manifest["pictures"] and (folder / "frontier.png").is_file()

    # the summary's frontier is that of its sessions, compared one pair at a time
    summary = pyarrow.parquet.read_table(folder / "summary.parquet").to_pylist()
    every = pyarrow.parquet.read_table(folder / "sessions.parquet").to_pylist()
    keys = ("base_unit", "groups", "player")
    rows = []
    for found in summary:
        sessions = [s for s in every if all(s[k] == found[k] for k in keys)]
        results = numpy.array([s["final_balance"] - s["balance"] for s in sessions])
        wins = numpy.array([s["result"] == "Won" for s in sessions], dtype=float)
        rows.append(frontier.Played(played(results, [s["seconds"] for s in sessions], [s["staked"] for s in sessions],
                                           wins)))
    on = by_pairs(rows)
    assert [found["frontier"] for found in summary] == list(on) and not all(on)
    listed = said.split("cheapest first: ")[1].split("; no other")[0].split("; ")
    labels = re.findall(r"^ +\d+  (\S.*?)  ", out[out.index("Sorted by"):out.index("Per unit staked")], re.M)
    assert sorted(listed) == sorted(label for label, inside in zip(labels, on) if inside)
    costs = [next(f["expected_per_hour"] for f, label in zip(summary, labels) if label == name) for name in listed]
    assert costs == sorted(costs, reverse=True)
    assert list(summary[0])[list(summary[0]).index("contender"):][:3] == ["contender", "shown_better", "frontier"]


def test_past_24_settings_per_hour_ruin_numbers_the_best_and_the_frontier(tmp_path, monkeypatch):
    kept = {}
    save = compare_pictures._save

    def keeping(figure, path):
        kept[path.name] = figure
        return save(figure, path)

    monkeypatch.setattr(compare_pictures, "_save", keeping)
    ok(sorvane_here("compare", *SMALL, "--base-unit", "1,2,5", "--groups", "1,2,3,4,5,6,7,8", "--sessions", 100,
                    "--baseline", "doubling", "--jobs", 1, "--no-progress", "--out", "C", cwd=tmp_path))
    summary = pyarrow.parquet.read_table(tmp_path / "C" / "summary.parquet").to_pylist()
    assert len(summary) == 27 and 0 < sum(row["frontier"] for row in summary) < 27
    numbered = {text.get_text() for text in kept["per-hour-ruin.png"].axes[0].texts}
    assert numbered == {str(row["rank"]) for row in summary if row["frontier"] or row["best"] or row["shown_better"]}
