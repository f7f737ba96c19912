"""The comparison's pictures, drawn from made-up figures: every size of grid, scales that do not
mislead, the contenders named."""

import dataclasses
import math
import random
import re

import numpy
import pytest

from conftest import figures_saved

from sorvane_tools.cli import compare_pictures, figures, grid, sessions
from sorvane_tools.cli.figures import Figure

PNG = b"\x89PNG\r\n\x1a\n"


def made_up(rng, hour=None, half=None, sessions_count=400):
    won = rng.randrange(sessions_count // 2, sessions_count)
    lost = rng.randrange(0, sessions_count - won + 1)
    hour = rng.gauss(-20, 30) if hour is None else hour
    half = rng.uniform(50, 200) if half is None else half
    nothing = Figure(0.0, 0.0, 0.0)
    per_hour = Figure(hour) if half == 0 else Figure(hour, hour - half, hour + half)
    return figures.Figures(sessions_count, figures.proportion(won, sessions_count),
                           figures.proportion(lost, sessions_count), mean_result=Figure(1.0, 0.0, 2.0),
                           mean_result_se=0.5, expected_result=Figure(-1.0, -1.1, -0.9), per_hour=per_hour,
                           expected_per_hour=per_hour, median_duration=nothing, p90_duration=nothing,
                           median_drawdown=nothing, p95_drawdown=nothing, largest_stake=5.0, table_limit=0, tied=0,
                           staked=40.0, per_staked=Figure(-0.027, -0.05, 0.0))


def grid_of(**values):
    plain = sessions.Settings()  # a goal and loss limit of their own where the command derives them
    every = {option.field: [getattr(plain, option.field) if option.default is None else option.default]
             for option in grid.OPTIONS} | values
    return grid.Grid(every, dataclasses.replace(sessions.Settings(), **{f: v[0] for f, v in every.items()}))


@pytest.fixture
def drawn(monkeypatch):
    """The figures the pictures were drawn on, as they were saved."""
    return figures_saved(monkeypatch, compare_pictures)


def swept(chosen, rng):
    by_settings = {settings: made_up(rng) for settings in chosen.settings()}
    keyed = figures.order(list(by_settings.items()), "per-hour")
    return by_settings, keyed, keyed[0][0]


@pytest.mark.parametrize("count", [1, 4, 8])
def test_a_few_settings_get_balance_paths_rates_and_per_hour_ruin(tmp_path, count):
    rng = random.Random(count)
    chosen = grid_of(base_unit=[1, 2][:min(count, 2)], groups=[1, 2][:min(count // 2, 2) or 1],
                     progression=[sessions.MARTINGALE, sessions.DALEMBERT][:max(1, count // 4)])
    assert chosen.size == count
    _, keyed, best = swept(chosen, rng)
    labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
    series = [(1, [100.0] + [100.0 + rng.choice((-5, 5)) * i for i in range(1, rng.randrange(2, 30))])
              for _ in range(50)]
    bands = [(label, figures.bands(series)) for label, _ in labelled]
    paths = [compare_pictures.balance_paths(bands, chosen.base, True, tmp_path / "balance-paths.png", "EUR"),
             compare_pictures.rates(labelled, tmp_path / "rates.png"),
             compare_pictures.per_hour_against_ruin(labelled, chosen.label(best), tmp_path / "per-hour-ruin.png",
                                                    "EUR")]
    assert [path.read_bytes()[:8] for path in paths] == [PNG] * 3


@pytest.mark.parametrize("values", [
    dict(base_unit=[1, 2, 3, 4, 5, 6], groups=[1, 2, 3, 4]),  # 24, each cell written
    dict(base_unit=list(range(1, 11)), groups=list(range(1, 9)), goal=[10, 20, 30, 40, 50],
         max_loss=[50, 60, 70, 80, 90], straight_up_limit=[10, 20, 30, 40, 50]),  # 10,000, hatched only
], ids=["24", "10000"])
def test_a_larger_grid_gets_heatmaps_and_per_hour_ruin(tmp_path, values):
    chosen = grid_of(**values)
    by_settings, keyed, best = swept(chosen, random.Random(chosen.size))
    labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
    heat = compare_pictures.heatmaps(chosen, by_settings, best, tmp_path / "heatmaps.png", "USD")
    ruin = compare_pictures.per_hour_against_ruin(labelled, chosen.label(best), tmp_path / "per-hour-ruin.png", "USD")
    assert heat.read_bytes()[:8] == ruin.read_bytes()[:8] == PNG


@pytest.mark.parametrize("values", [[-30.0, 10.0, 5.0], [2.0, 60.0], [-60.0, -2.0, math.nan], [0.0, 0.0]])
def test_result_per_hour_is_coloured_on_a_scale_centred_on_zero(values):
    norm = compare_pictures.money_norm(values)
    extent = max(abs(v) for v in values if v == v) or 1.0
    assert norm(0.0) == 0.5
    assert (norm(-extent), norm(extent)) == (0.0, 1.0)


@pytest.mark.parametrize("values, span", [([68.8, 78.4, 71.0], (68.8, 78.4)), ([40.0, math.nan, 45.5], (40.0, 45.5)),
                                          ([70.0, 70.0], (69.5, 70.5))])
def test_a_rate_is_coloured_over_the_range_it_spans(values, span):
    norm = compare_pictures.rate_norm(values)
    assert (norm.vmin, norm.vmax) == pytest.approx(span)


def test_heatmap_cells_are_hatched_where_the_interval_includes_zero(tmp_path, drawn):
    chosen = grid_of(base_unit=[1, 2, 3], groups=[1, 2, 3])
    rng = random.Random(5)
    intervals = {1: (40.0, 10.0), 2: (25.0, 30.0), 3: (-50.0, 20.0)}  # by base unit: (value, half): only unit 2 hatched
    by_settings = {s: made_up(rng, *intervals[s.base_unit]) for s in chosen.settings()}
    best = next(s for s in by_settings if s.base_unit == 1 and s.groups == 1)
    compare_pictures.heatmaps(chosen, by_settings, best, tmp_path / "heatmaps.png", "GBP")
    figure, = drawn
    money, win, ruin = (axes for axes in figure.axes if axes.images)
    assert money.images[0].norm(0.0) == 0.5
    wins = [100 * by_settings[s].win_rate.value for s in chosen.settings()]
    assert (win.images[0].norm.vmin, win.images[0].norm.vmax) == pytest.approx((min(wins), max(wins)))
    ruins = [100 * by_settings[s].ruin_rate.value for s in chosen.settings()]
    assert (ruin.images[0].norm.vmin, ruin.images[0].norm.vmax) == pytest.approx((min(ruins), max(ruins)))
    hatched, = (patch for patch in money.patches if patch.get_hatch())
    centres = {tuple((square.min(axis=0) + square.max(axis=0)) / 2) for square in hatched.get_path().to_polygons()}
    assert centres == {(1.0, row) for row in range(3)}  # the column of unit 2
    assert "GBP" in money.get_title() and any("GBP" in axes.get_ylabel() for axes in figure.axes)


def test_the_pictures_draw_the_money_figure_they_are_given(tmp_path, drawn):
    chosen = grid_of(base_unit=[1, 2, 3], groups=[1, 2, 3])
    rng = random.Random(8)
    # the measured figure noise about 0, the expected one a unit's cost with a narrow interval
    by_settings = {s: dataclasses.replace(made_up(rng), expected_per_hour=Figure(-10.0 * s.base_unit - s.groups,
                                                                                   -10.5 * s.base_unit - s.groups,
                                                                                   -9.5 * s.base_unit - s.groups))
                   for s in chosen.settings()}
    keyed = figures.order(list(by_settings.items()), "expected-per-hour")
    best = keyed[0][0]
    assert (best.base_unit, best.groups) == (1, 1)
    compare_pictures.heatmaps(chosen, by_settings, best, tmp_path / "heatmaps.png", "EUR", "expected_per_hour")
    labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
    compare_pictures.per_hour_against_ruin(labelled, chosen.label(best), tmp_path / "ruin.png", "EUR",
                                           money="expected_per_hour")
    heat, ruin = drawn
    money = next(axes for axes in heat.axes if axes.images)
    cells = money.images[0].get_array()
    assert [[cells[row][column] for column in range(3)] for row in range(3)] == \
        [[-10.0 * unit - groups for unit in (1, 2, 3)] for groups in (1, 2, 3)]
    assert money.get_title().startswith("expected result per hour (EUR)")
    assert not any(patch.get_hatch() for patch in money.patches)  # every interval below 0
    axes = ruin.axes[0]
    points = sorted(y for line in axes.lines if line.get_marker() == "o" for y in line.get_ydata())
    assert points == sorted(f.expected_per_hour.value for _, f in keyed)
    assert axes.get_title().startswith("Expected result per hour against ruin rate, 9 setting(s)")
    assert "expected result per hour" in axes.get_ylabel()
    # the default contenders: the expected intervals that overlap the best's [-11.5, -10.5], by its end here
    assert compare_pictures.contenders_of(labelled, chosen.label(best), "expected_per_hour") == {"unit 1, 2 group(s)"}


def texts_of(figure):
    return [text.get_text() for axes in figure.axes for text in axes.texts]


def test_per_hour_ruin_names_every_contender_and_the_winners_curse(tmp_path, drawn):
    rng = random.Random(3)
    # best [10, 50]: overlapped by a, c and e (a single session, no interval), not by b; d has no figure
    points = [("best", 30, 20), ("a", 6, 6), ("b", -31, 40), ("c", 52, 7), ("d", None, 0), ("e", 20, 0)]
    entries = [(label, made_up(rng, hour, half)) for label, hour, half in points]
    entries[4] = ("d", dataclasses.replace(entries[4][1], per_hour=Figure(None)))
    entries += [(f"far {i}", made_up(rng, -500 - i, 5)) for i in range(20)]  # past the few all named
    assert compare_pictures.contenders_of(entries, "best") == {"a", "c", "e"}

    compare_pictures.per_hour_against_ruin(entries, "best", tmp_path / "default.png", "EUR")
    compare_pictures.per_hour_against_ruin(entries, "best", tmp_path / "given.png", "EUR", contenders={"b", "far 3"})
    for figure, named in zip(drawn, (["a", "c", "e"], ["b", "far 3"])):
        written = texts_of(figure)
        listed = {line.split(maxsplit=1)[1].removesuffix("  (best)") for line in written
                  if re.match(r" *\d+  ", line)}
        assert listed == {"best", *named}
        ranks = {str(rank) for rank, (label, _) in enumerate(entries, 1) if label in {"best", *named}}
        assert ranks <= set(written)  # each numbered on the picture as in the table
        assert "winner's curse" in figure.axes[0].get_title()


def test_a_best_without_result_per_hour_has_no_contenders_and_is_left_out(tmp_path, drawn):
    rng = random.Random(6)
    entries = [("best", dataclasses.replace(made_up(rng), per_hour=Figure(None))), ("a", made_up(rng)),
               ("b", made_up(rng, 5.0, 0))]
    assert compare_pictures.contenders_of(entries, "best") == set()
    assert compare_pictures.per_hour_against_ruin(entries, "best", tmp_path / "r.png", "EUR").read_bytes()[:8] == PNG
    figure, = drawn
    assert not any("best" in text for text in texts_of(figure))


def test_per_hour_ruin_counts_the_contenders_it_cannot_name(tmp_path, drawn):
    rng = random.Random(4)
    entries = [(f"s{i}", made_up(rng, 0.0, 100.0)) for i in range(compare_pictures.NAMED + 12)]
    compare_pictures.per_hour_against_ruin(entries, "s0", tmp_path / "many.png", "EUR")
    figure, = drawn
    written = texts_of(figure)
    assert sum(bool(re.fullmatch(r" *\d+  s\d+(  \(best\))?", line)) for line in written) == compare_pictures.NAMED + 1
    assert "and 11 more contender(s), not numbered" in written


@pytest.mark.parametrize("count, marked, numbered", [
    (24, None, range(24)),  # few: every one
    (25, None, [0, 1, 2]),  # past them: the best and, by default, its contenders
    (25, lambda label, _: label in {"s7", "s20"}, [0, 7, 20]),  # or whatever the caller marks
    (25, lambda label, _: False, [0]),
])
def test_per_hour_ruin_numbers_every_setting_of_a_few_and_past_them_the_best_and_the_marked(
        tmp_path, drawn, count, marked, numbered):
    rng = random.Random(count)
    # s1 and s2 overlap the best, the others lie far below it
    entries = [(f"s{i}", made_up(rng, 0.0 if i < 3 else -500.0 - i, 10.0)) for i in range(count)]
    compare_pictures.per_hour_against_ruin(entries, "s0", tmp_path / "r.png", "EUR", marked=marked)
    figure, = drawn
    listed = [re.fullmatch(r" *(\d+)  (s\d+)(  \(best\))?", line) for line in texts_of(figure)]
    assert [found.group(2) for found in listed if found] == [f"s{i}" for i in numbered]
    on_points = {text.get_text() for text in figure.axes[0].texts}
    assert on_points == {str(i + 1) for i in numbered}  # numbered as in the table
    assert not any("more" in text for text in texts_of(figure))


def colour(artist):
    from matplotlib.colors import to_rgba
    from matplotlib.lines import Line2D

    if isinstance(artist, Line2D):
        return to_rgba(artist.get_color(), artist.get_alpha())
    return tuple(numpy.asarray(artist.get_facecolor()).reshape(-1, 4)[0])


def test_balance_paths_show_the_mean_beside_the_median_in_the_legends_colours(tmp_path, drawn):
    bands = figures.bands([(1, [100.0, 120.0, 140.0]), (1, [100.0, 50.0]), (1, [100.0, 110.0, 90.0])])
    assert bands["mean"] == pytest.approx([100.0, 280 / 3, 280 / 3])  # the short session carries its 50 on
    assert bands["median"] == [100.0, 110.0, 90.0] and set(bands) == {"low", "median", "high", "mean", "step", "sessions"}
    # paths on grids of 1 and 4 rounds meet on the coarser one
    coarse = figures.bands([(1, [100.0, 1, 2, 3, 104, 5, 6, 7, 108]), (4, [100.0, 96.0])])
    assert coarse["step"] == 4 and coarse["mean"] == pytest.approx([100.0, 100.0, 102.0])
    entries = [(f"setting {i}", bands) for i in range(8)]
    compare_pictures.balance_paths(entries, sessions.Settings(balance=100), True, tmp_path / "paths.png", "EUR")
    figure, = drawn
    legend, = figure.legends
    labels = [text.get_text() for text in legend.get_texts()]
    assert labels == ["10-90% of the sessions", "median", "mean", "start", "goal", "loss limit"]
    panels = [axes for axes in figure.axes if axes.lines]
    assert len(panels) == 8
    for handle, label in zip(legend.legend_handles, labels):
        for axes in panels:
            assert [colour(a) for a in axes.lines + axes.collections if a.get_label() == label] == [colour(handle)]


@pytest.mark.parametrize("longest, shared", [(12, True), (13, False)])  # the shortest path: 3 rounds
def test_balance_paths_share_their_rounds_only_while_no_path_is_far_longer(tmp_path, drawn, longest, shared):
    short = figures.bands([(1, [100.0, 120.0, 110.0])])
    long = figures.bands([(1, [100.0 - r for r in range(longest)])])  # a flat bettor's slow slide
    compare_pictures.balance_paths([("strategy", short), ("flat", long)], sessions.Settings(balance=100), True,
                                   tmp_path / "paths.png", "EUR")
    figure, = drawn
    first, second = (axes for axes in figure.axes if axes.lines)
    assert (first.get_xlim() == second.get_xlim()) is shared
    assert first.get_xlim()[1] < 4 or shared  # each on its own rounds: the short one is not squeezed
    assert ("each panel on its own rounds" in figure._suptitle.get_text()) is not shared


def test_per_hour_ruin_draws_what_is_shown_better_than_the_best_apart(tmp_path, drawn):
    rng = random.Random(9)
    # a baseline far above the best: neither a contender nor one of the other settings
    entries = [("flat", made_up(rng, 40.0, 5.0)), ("best", made_up(rng, -30.0, 5.0)), ("a", made_up(rng, -31.0, 5.0)),
               ("b", made_up(rng, -90.0, 5.0))]
    compare_pictures.per_hour_against_ruin(entries, "best", tmp_path / "r.png", "EUR", contenders={"flat", "a"},
                                           better={"flat"})
    figure, = drawn
    axes = figure.axes[0]
    handles, labels = axes.get_legend_handles_labels()
    assert labels == ["other settings", "contenders", "shown better than the best", "the best"]
    groups = {label: sorted(handle.lines[0].get_ydata()) for handle, label in zip(handles, labels)}
    assert groups == {"other settings": [-90.0], "contenders": [-31.0], "shown better than the best": [40.0],
                      "the best": [-30.0]}
    assert "1  flat  (shown better)" in texts_of(figure)
