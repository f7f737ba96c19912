"""What the command prints, laid out to the reader's width: the table of compare, and prose."""

import csv
import re
import types

import pytest

from report_support import table_rows
from test_cli import SMALL, ok, sorvane

from sorvane_tools.cli import compare_tables, estimate, figures, layout, report_table, sweep

GRID = ["compare", *SMALL, "--base-unit", "1,2", "--groups", "1,2", "--progression", "martingale,dalembert",
        "--sessions", 20, "--no-progress", "--out", "C"]
DEFAULT = ["#", "setting", "vs", "best", "expected", "per hour", "mean", "result", "win rate", "ruin rate"]


# Under xdist, the tests that share `played` run in one worker, which makes it once.
SHARED = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def played(tmp_path_factory):
    """A folder where the grid's sessions are played, so that each run here only prints them."""
    folder = tmp_path_factory.mktemp("layout")
    ok(sorvane(*GRID, cwd=folder))
    return folder


def run(folder, columns, *args):
    """What the command prints with COLUMNS set to `columns` (None: not set)."""
    return ok(sorvane(*args, cwd=folder, env={"COLUMNS": columns}))


def settings_part(out):
    return out[out.index("Sorted by"):out.index("The best by")]


def headings(table):
    """The heading lines of each table in `table`: those above its rule."""
    lines = table.splitlines()
    return ["\n".join(lines[i - 3:i]) for i, line in enumerate(lines) if line.lstrip().startswith(layout.RULE)]


def summary(folder):
    with open(folder / "C" / "summary.csv", newline="") as file:
        return list(csv.DictReader(file))


@SHARED
@pytest.mark.parametrize("columns", [40, 80, 120])
def test_every_line_fits_the_width_and_every_figure_is_whole(played, columns):
    out = run(played, columns, *GRID)
    assert "…" not in out
    assert max(map(len, out.splitlines())) <= columns, out
    table = settings_part(out)
    rows = summary(played)
    # each setting's figure in full, in the order of the summary, with its interval
    # after the difference to the best (best, or a number, * for a contender)
    assert re.findall(r"^\s+\d+\s.*?(?:best|\d\.\d\d)(?: \*)?\s+([+-]\d+\.\d\d)", table, re.M) == \
        [f"{float(r['expected_per_hour']):+.2f}" for r in rows]
    half = "expected_per_hour" if columns == 40 else "per_hour"  # the sort's figure is never left out
    assert all(f"±{(float(r[f'{half}_high']) - float(r[f'{half}_low'])) / 2:.2f}" in table for r in rows)
    if columns >= 120:  # the figures a player needs first
        heading, = headings(table)
        assert all(word in heading for word in DEFAULT), heading
        assert "Left out" not in out
        assert f"{100 * float(rows[0]['win_rate']):.1f} %" in table and "drawdown" not in table
    else:
        left = {80: "ruin rate", 40: "result per hour, mean result, win rate, ruin rate"}[columns]
        assert f"Left out at {columns} columns: {left} (--wide shows every figure)" in " ".join(out.split())


@SHARED
def test_into_a_file_lines_are_as_long_as_they_come(played):
    out = run(played, None, *GRID)
    assert "session i of every setting on the table seeded 1 + i (seeds 1 to 20); Sorvane " in out
    heading, = headings(settings_part(out))
    assert all(word in heading for word in DEFAULT)
    labels = re.findall(r"^\s+\d+\s\s(unit \d, \d group\(s\), \w+)\s", out, re.M)
    assert labels == [f"unit {r['base_unit']}, {r['groups']} group(s), {r['progression'].split()[-1].lower()}"
                      for r in summary(played)]


@SHARED
@pytest.mark.parametrize("columns", [80, None])
def test_wide_shows_every_figure(played, columns):
    out = run(played, columns, *GRID, "--wide")
    tables = headings(settings_part(out))
    assert (len(tables) > 1) == (columns is not None)
    every = "\n".join(tables)
    for heading in ("per hour", "mean", "SE of", "win rate", "ruin rate", "median", "90%", "95%", "stake", "Limit",
                    "Tied"):
        assert heading in every, every
    if columns is not None:
        assert max(map(len, out.splitlines())) <= columns
        assert all(heading.splitlines()[-1].split()[:2] == ["#", "setting"] for heading in tables)


def test_a_large_grid_shows_its_first_20_settings(tmp_path):
    out = run(tmp_path, 120, "compare", *SMALL, "--base-unit", "1,2,5", "--groups", "1,2,3,4,5,6,7,8",
              "--sessions", 2, "--sort", "win-rate", "--no-progress", "--out", "L")
    with open(tmp_path / "L" / "summary.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    assert len(rows) == 24
    ranked = re.findall(r"^\s+(\d+)\s\s(unit \d, \d group\(s\))\s", settings_part(out), re.M)
    assert ranked == [(str(i), f"unit {r['base_unit']}, {r['groups']} group(s)") for i, r in enumerate(rows[:20], 1)]
    assert "The first 20 of 24 settings are shown; every setting's figures are in L/summary.csv and " \
           "L/summary.parquet" in out


def test_past_20_settings_a_baseline_keeps_its_rank_on_the_terminal_and_in_the_report(tmp_path):
    out = run(tmp_path, 120, "compare", *SMALL, "--base-unit", "1,2,5", "--groups", "1,2,3,4,5,6,7,8",
              "--sessions", 2, "--baseline", "flat,doubling", "--no-progress", "--no-pictures", "--report",
              "--out", "L")
    rows = sweep.read_summary(tmp_path / "L")
    ranked = {row["rank"]: label for row, label in zip(rows, report_table.labels(rows), strict=True)}
    assert len(rows) == 30 and sorted(ranked) == list(range(1, 31))
    numbered = [(int(rank), label) for rank, label in re.findall(r"^\s+(\d+)  (\S.*?)\s{2,}", settings_part(out), re.M)]
    # the first 20 of the strategy's settings and every baseline, each in its place in the sort's order
    settings = [row["rank"] for row in rows if row["player"] == "Sorvane"]
    assert [rank for rank, _ in numbered] == sorted(settings[:20] + [row["rank"] for row in rows
                                                                      if row["player"] != "Sorvane"])
    assert all(ranked[rank] == label for rank, label in numbered), numbered
    shown = table_rows((tmp_path / "L" / "report.html").read_text(encoding="utf-8"))
    assert len(shown) == 30 and all(text.startswith(f"{rank} {ranked[rank]} ") for rank, text in zip(ranked, shown))


@pytest.mark.parametrize("args, prose", [
    (["estimate", *SMALL, "--check-live", 5, "--no-pictures", "--no-progress"], estimate.STEP_RULES),
    (["play", *SMALL, "--sessions", 5, "--no-pictures", "--no-progress"], "Win rate: "),
])
def test_prose_is_wrapped_at_its_spaces(tmp_path, args, prose):
    def words(text):  # the words, times on this machine taken out
        return re.sub(r"\d+\.\d+ s\b", "_ s", " ".join(text.split()))

    (tmp_path / "plain").mkdir()
    (tmp_path / "wrapped").mkdir()
    plain = run(tmp_path / "plain", None, *args)
    wrapped = run(tmp_path / "wrapped", 40, *args)
    assert max(map(len, plain.splitlines())) > 40
    assert all(len(line) <= 40 or " " not in line.strip() for line in wrapped.splitlines()), wrapped
    assert words(wrapped) == words(plain) and " ".join(prose.split()) in words(wrapped)


# --- the choice of columns, in this process ------------------------------------------------------


def test_columns_are_left_out_least_needed_first_and_the_sort_figure_never():
    sessions = [types.SimpleNamespace(result=r, balance=b, seconds=s, drawdown=d, largest_stake=5, staked=40)
                for r, b, s, d in (("Won", 110, 1800, 5), ("Lost", 50, 3600, 60), ("Won", 112, 900, 0))]
    rows = [(f"unit {unit}, {groups} group(s), martingale", figures.of(sessions, 100))
            for unit, groups in ((1, 1), (2, 8), (5, 3))]
    chosen = types.SimpleNamespace(label=str)
    for sort in ("per-hour", "p95-drawdown"):
        sort_figure = figures.SORTS[sort][0]
        wanted = [c for c in compare_tables.COLUMNS if c.wanted([f for _, f in rows]) or c.figure == sort_figure]
        by_keep = sorted(wanted, key=lambda c: -1 if c.figure == sort_figure else c.keep)
        shown_before = len(wanted) + 1
        for width in [None, *range(160, 20, -1)]:
            tables, left_out = compare_tables.settings_tables(chosen, rows, compare_tables.COLUMNS, sort_figure, False, width)
            (table,) = tables
            shown = [c for c in wanted if c not in left_out]
            assert shown == [c for c in wanted if c in by_keep[:len(shown)]]  # the least needed go first
            assert len(shown) <= shown_before and by_keep[0] in shown
            shown_before = len(shown)
            assert [column.heading for column in table[2:]] == [c.heading for c in shown]
            if len(shown) > 1:
                assert layout.fits(table, width)
        assert shown == [by_keep[0]]


def test_on_a_history_the_measured_figures_come_first_and_are_left_out_last():
    def money(columns):
        return {column.figure: column.keep for column in columns
                if column.figure in ("expected_per_hour", "per_hour", "expected_result", "mean_result")}

    seeded, history = money(compare_tables.columns_of(False)), money(compare_tables.columns_of(True))
    assert list(seeded) == ["expected_per_hour", "per_hour", "expected_result", "mean_result"]
    assert list(history) == ["per_hour", "expected_per_hour", "mean_result", "expected_result"]
    assert history["per_hour"] == seeded["expected_per_hour"] < history["expected_per_hour"] == seeded["per_hour"]
    assert history["mean_result"] == seeded["mean_result"] is not None and history["expected_result"] is None


@pytest.mark.parametrize("ending, heading", [("Lost", None), ("Table Limit", "Table\nLimit"), ("Tied", "Tied")])
def test_an_endings_count_shows_without_wide_when_a_row_had_one(ending, heading):
    def setting(*ends):
        sessions = [types.SimpleNamespace(result=r, balance=b, seconds=900, drawdown=5, largest_stake=5, staked=40)
                    for r, b in zip(ends, (110, 50, 100 if "Tied" in ends else 80))]
        return "unit 1", figures.of(sessions, 100)

    rows = [setting("Won", "Lost", "Won"), setting("Won", "Lost", ending)]
    chosen = types.SimpleNamespace(label=str)
    for width in (None, 120):
        (table,), left_out = compare_tables.settings_tables(chosen, rows, compare_tables.COLUMNS, "per_hour", False,
                                                            width)
        shown = [column.heading for column in table[2:]]
        assert [h for h in shown if h in ("Table\nLimit", "Tied")] == ([heading] if heading else []), shown
        assert left_out == []
    # the one row without it is no reason to show it
    (table,), _ = compare_tables.settings_tables(chosen, rows[:1], compare_tables.COLUMNS, "per_hour", False, None)
    assert "Tied" not in [column.heading for column in table] and "Table\nLimit" not in [c.heading for c in table]


def test_the_progress_bar_gives_the_time_left_beside_the_time_elapsed():
    import io
    import itertools

    import rich.console

    from sorvane_tools.cli.progress import Progress

    written = io.StringIO()
    clock = itertools.count(0, 5)  # seconds: five more at each reading
    with Progress(True, console=rich.console.Console(file=written, width=100)) as progress:
        progress._progress.get_time = lambda: next(clock)
        step = progress.task("40 live sessions", 40)
        for _ in range(3):
            step(advance=10)
    line, = written.getvalue().splitlines()
    assert re.search(r"30/40 \d+:\d\d:\d\d elapsed, \d+:\d\d:\d\d left$", line), line  # a time, not -:--:--


def test_the_progress_bar_fits_80_columns_with_its_times_whole():
    import io

    import rich.console

    from sorvane_tools.cli.progress import Progress

    written = io.StringIO()
    with Progress(True, console=rich.console.Console(file=written, width=80)) as progress:
        step = progress.task("the best again: 200 live sessions", 200)
        step(advance=200)
    line = written.getvalue().splitlines()[-1]
    assert len(line) <= 80 and "…" not in line and re.search(r"\d+:\d\d:\d\d elapsed, \d+:\d\d:\d\d left$", line), line
