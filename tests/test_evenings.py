"""Evenings of consecutive sessions from one bankroll: their figures on a hand-made table of
results, as play --sessions streams them, and compare --evening run as a user runs it."""

import csv
import json
import re

import pytest

from test_cli import field, ok, sorvane
from test_tally import outcomes_of, shuffled_blocks

from sorvane_tools.cli import evenings, sessions, stats, tally

# K = 3 from a bankroll of 100 with a loss limit of 50, each evening's results
STOPS_EARLY = [-30, -30, +20]  # broke after its second: the third is not played, it would have saved it
AT_THE_LIMIT = [0.1, 0.1, -50.2]  # ends at exactly 50, a float sum a rounding below it: not broke
BELOW_AT_THE_END = [+10, -40, -25]  # 45
WINS = [+10, +10, +10]  # 130
LEFTOVER = [-100, -100]  # two sessions of an evening not finished: in none


def test_the_figures_of_evenings_by_hand():
    results = STOPS_EARLY + AT_THE_LIMIT + BELOW_AT_THE_END + WINS + LEFTOVER
    found = evenings.of(results, 3, 100, 50)
    assert (found.evenings, found.leftover) == (4, 2)
    assert (found.broke.value, found.broke.low, found.broke.high) == (0.5, *stats.wilson(2, 4))
    # the ends 40, 45, 50 and 130, numpy's linear quantiles
    assert found.ends == pytest.approx((41.5, 47.5, 106.0))
    assert found.by_session == (0.0, 0.25, 0.5)  # the stopped evening stays broke after its third
    assert evenings.columns(found) == {"broke": 0.5, "broke_low": found.broke.low, "broke_high": found.broke.high,
                                       "bankroll_p10": found.ends[0], "bankroll_median": 47.5,
                                       "bankroll_p90": found.ends[2], "broke_by_session": "[0.0, 0.25, 0.5]"}


@pytest.mark.parametrize("results, k, ends, by_session", [
    ([-60, +500], 2, (40.0,) * 3, (1.0, 1.0)),  # broke from the first session on
    ([-51, -1, +1], 1, (59.0, 99.0, 100.6), (1 / 3,)),  # an evening of one session: each starts afresh
])
def test_evenings_at_the_edges(results, k, ends, by_session):
    found = evenings.of(results, k, 100, 50)
    assert found.ends == pytest.approx(ends) and found.by_session == pytest.approx(by_session)


def test_streamed_in_any_order_the_evenings_are_those_of_the_sessions_in_order(tmp_path):
    outcomes = outcomes_of(203)
    evening = evenings.Evening(4, 120, 50)
    totals, _ = tally.stream(tmp_path / "rows.csv", shuffled_blocks(outcomes), 100, evening)
    totals.close()
    assert evening.figures() == evenings.of([o.balance - 100 for o in outcomes], 4, 120, 50)
    assert evening.figures().leftover == 3


def streamed_rows(path, outcomes, blocks):
    """(the Tally's Evening, the CSV rows) of `outcomes` streamed in `blocks`, as evenings of 3 from 100."""
    evening = evenings.Evening(3, 100, 50, total=len(outcomes))
    totals, _ = tally.stream(path, blocks, 100, evening)
    totals.close()
    with open(path, newline="") as file:
        return evening, list(csv.DictReader(file))


def test_play_rows_carry_each_sessions_evening_and_its_bankroll_after_it(tmp_path):
    results = STOPS_EARLY + AT_THE_LIMIT + BELOW_AT_THE_END + WINS + LEFTOVER
    outcomes = [sessions.Outcome(i, 1 + i, "Won" if r > 0 else "Lost", 100 + r, 100 + r, 5, 3, "0:01:00", 60.0)
                for i, r in enumerate(results)]
    evening, rows = streamed_rows(tmp_path / "rows.csv", outcomes, shuffled_blocks(outcomes, size=2))
    assert list(rows[0])[-2:] == evenings.ROW_COLUMNS
    assert [(r["evening"], r["bankroll"]) for r in rows] == [
        ("1", "70.0"), ("1", "40.0"), ("1", "40.0"), ("2", "100.1"), ("2", "100.2"), ("2", "50.0"),
        ("3", "110.0"), ("3", "70.0"), ("3", "45.0"), ("4", "110.0"), ("4", "120.0"), ("4", "130.0"),
        ("", ""), ("", "")]  # the leftover: in no evening
    ends = [float(r["bankroll"]) for r in rows[2:12:3]]
    assert evening.figures().broke.value == sum(end < 50 for end in ends) / 4

    # stopped: the rows kept have the evening each is in, and its bankroll unless a session before it
    # in its evening is missing
    everything = {r["index"]: r for r in rows}
    blocks = [outcomes[0:2], outcomes[3:4], outcomes[5:8], outcomes[2:3]]  # 4 missing; 6 starts evening 3

    def stopped():
        yield from blocks
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        streamed_rows(tmp_path / "stopped.csv", outcomes, stopped())
    with open(tmp_path / "stopped.csv", newline="") as file:
        kept = list(csv.DictReader(file))
    assert [r["index"] for r in kept] == ["0", "1", "2", "3", "5", "6", "7"]
    assert all(r == {**everything[r["index"]], **({"bankroll": ""} if r["index"] == "5" else {})} for r in kept)


@pytest.mark.parametrize("shares", [
    [(0.0, 0.25, 0.5)],
    [(0.0, 0.25, 0.5), (0.5, 0.75, 1.0), (0.0, 0.0, 0.0)],  # broke at once and never: a top at 100, a share of 0
])
def test_the_share_broke_by_session_is_drawn_with_its_interval_from_0(tmp_path, monkeypatch, shares):
    from sorvane_tools.cli import evenings_picture

    kept = []
    monkeypatch.setattr(evenings_picture, "_save", lambda figure, path: kept.append(figure))
    entries = [(f"setting {i}", evenings.Evenings(3, 100, 50, 4, 0, None, (), by_session))
               for i, by_session in enumerate(shares)]
    evenings_picture.broke_by_session(entries, "100", tmp_path / "b.png")
    axes = kept[0].axes[0]
    drawn = [container for container in axes.containers if hasattr(container, "has_yerr")]
    assert len(drawn) == len(shares)
    tops = []
    for (_, found), container in zip(entries, drawn):
        segments = container.lines[2][0].get_segments()
        for k, (share, segment) in enumerate(zip(found.by_session, segments), 1):
            low, high = stats.wilson(round(4 * share), 4)
            (x, bottom), (_, top) = segment
            assert (bottom, top) == pytest.approx((100 * low, 100 * high)) and abs(x - k) <= 0.15
            tops.append(100 * high)
    assert axes.get_ylim() == (0, pytest.approx(min(100, 1.05 * max(tops))))


def summary(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


NAMES = ["broke", "broke_low", "broke_high", "bankroll_p10", "bankroll_median", "bankroll_p90"]
GRID = ["compare", "--base-unit", "1,2", "--sessions", 9, "--jobs", 2, "--no-progress"]


def test_compare_evenings_in_the_summary_the_table_and_a_picture(tmp_path):
    import pyarrow.parquet

    import sorvane_tools

    out = ok(sorvane(*GRID, "--evening", 2, "--bankroll", 600, "--out", "C", cwd=tmp_path))
    folder = tmp_path / "C"
    rows = summary(folder / "summary.csv")
    assert re.search(r"^ #\s+setting .* broke\s*$", out, re.M)
    assert "broke: evenings of 2 sessions from a bankroll of 600 (4 a setting: sessions 1 to 2, 3 to 4, ...; the " \
           "last 1 session(s) are in none)" in out
    for row in rows:
        value, low, high, p10, median, p90 = (float(row[name]) for name in NAMES)
        assert 0 <= low <= value <= high <= 1 and p10 <= median <= p90
        by_session = json.loads(row["broke_by_session"])
        assert len(by_session) == 2 and by_session == sorted(by_session) and by_session[-1] == value
    # from 600 a first session that loses more than 100 leaves the bankroll short of the loss limit of 500
    played = pyarrow.parquet.read_table(folder / "sessions.parquet").to_pylist()
    for row in rows:
        firsts = [s["final_balance"] < 900 for s in played
                  if s["base_unit"] == float(row["base_unit"]) and s["index"] in (0, 2, 4, 6)]
        assert json.loads(row["broke_by_session"])[0] == sum(firsts) / 4
    parquet = pyarrow.parquet.read_table(folder / "summary.parquet")
    assert parquet.column_names == list(rows[0])
    assert parquet.schema.field("broke").metadata == {b"unit": b"fraction"}
    assert parquet.schema.field("bankroll_median").metadata == {b"unit": b"EUR"}
    assert (folder / "broke-by-session.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    manifest = json.loads((folder / field(r"listed in C/(\S+)$", out)).read_text())
    assert manifest["command"].endswith(" --evening 2 --bankroll 600")

    # again without --evening, from the sessions kept: the summary has none of the columns
    again = ok(sorvane(*GRID, "--out", "C", "--no-pictures", cwd=tmp_path))
    plain = summary(tmp_path / field(r"^Summary: (\S+) \(CSV\)", again))
    assert not set(plain[0]) & {*NAMES, "broke_by_session"} and "broke" not in again
    # and through the Python API, also from the sessions kept: the same figures
    found = sorvane_tools.compare(base_unit=[1, 2], sessions=9, jobs=2, evening=2, bankroll=600, out=folder)
    assert [[row[name] for name in NAMES] for row in found.summary.to_pylist()] == \
        [[float(row[name]) for name in NAMES] for row in rows]


def test_play_sessions_says_its_evenings_as_compare_counts_them(tmp_path):
    out = ok(sorvane("play", "--sessions", 20, "--evening", 4, "--jobs", 2, "--no-progress", "--out", "P",
                     cwd=tmp_path, env={"COLUMNS": 80}))
    lines = out.splitlines()
    assert max(map(len, lines)) <= 80
    said = " ".join(line.strip() for line in lines)
    broke = field(r"Evenings: 5 of 4 sessions from a bankroll of 1000: broke (\S+)% \(95% Wilson interval", said)
    assert "the bankroll below the loss limit 500 at the end" in said
    assert re.search(r"Bankroll at the end: 10% \S+, median \S+, 90% \S+", said)
    assert re.search(r"Broke by session: 1: \S+%, 2: \S+%, 3: \S+%, 4: " + re.escape(broke) + "%", said)
    assert (tmp_path / "P" / "broke-by-session.png").is_file()
    ok(sorvane("compare", "--sessions", 20, "--evening", 4, "--jobs", 2, "--no-progress", "--no-pictures",
               "--out", "C", cwd=tmp_path, env={"COLUMNS": 80}))
    assert f"{100 * float(summary(tmp_path / 'C' / 'summary.csv')[0]['broke']):.1f}" == broke


@pytest.mark.parametrize("args, says", [
    (["compare", "--bankroll", 600], "sorvane compare: error: argument --bankroll: only with --evening"),
    (["compare", "--evening", 5, "--sessions", 4], "argument --evening: an evening of 5 sessions needs --sessions 5 "
     "at the least, not 4"),
    (["compare", "--evening", 2, "--bankroll", 400, "--max-loss", "300,500"],
     "argument --bankroll: 400 is below the loss limit 500, so no session could start"),
    (["compare", "--evening", 2, "--select"], "argument --evening: not with --select"),
    (["compare", "--evening", 0], "argument --evening: must be a whole number of at least 1, not '0'"),
    (["play", "--evening", 2], "sorvane play: error: argument --evening: only with --sessions"),
    (["play", "--sessions", 9, "--evening", 2, "--bankroll", "4.5", *["--balance", 10]],
     "argument --bankroll: 4.5 is below the loss limit 5, so no session could start"),
])
def test_an_evening_that_cannot_be_played_is_one_line(tmp_path, run_command, args, says):
    done = run_command(*args, "--out", "O", cwd=tmp_path)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
    assert says in lines[0]
    assert [path for path in tmp_path.rglob("*") if path.is_file()] == []  # before any session
