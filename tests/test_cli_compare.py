"""sorvane compare, run as a user runs it, and the statistics behind its figures."""

import csv
import json
import re
import signal
import time
import types

import pytest

from test_cli import SMALL, direct_percentage, field, ok, own_process, sorvane
from test_cli_safety import start

from sorvane_tools.cli import figures

GRID = ["compare", *SMALL, "--base-unit", "1,2", "--groups", "1,2", "--sessions", 40, "--no-progress"]


def summary(folder, name="summary.csv"):
    with open(folder / name, newline="") as file:
        return list(csv.DictReader(file))


def test_a_small_grid_end_to_end_the_same_on_one_and_four_workers(tmp_path):
    import pyarrow.parquet

    outs = {jobs: ok(sorvane(*GRID, "--estimate", "--jobs", jobs, "--out", f"w{jobs}", cwd=tmp_path)) for jobs in (1, 4)}
    one, four = tmp_path / "w1", tmp_path / "w4"
    assert (one / "summary.csv").read_bytes() == (four / "summary.csv").read_bytes()
    assert outs[1].replace("w1/", "w4/") == outs[4]
    out, rows = outs[4], summary(four)

    assert "session i of every setting on the table seeded 1 + i (seeds 1 to 40); Sorvane 0.1.0, build " in out
    assert sorted((r["base_unit"], r["groups"]) for r in rows) == [("1", "1"), ("1", "2"), ("2", "1"), ("2", "2")]
    expected = [float(r["expected_per_hour"]) for r in rows]
    assert expected == sorted(expected, reverse=True)  # the default order: expected result per hour, highest first
    assert "Sorted by expected result per hour, highest first" in out
    ranked = re.findall(r"^\s+(\d)\s+(unit \d, \d group\(s\))\s", out, re.M)
    assert [rank for rank, _ in ranked[:4]] == ["1", "2", "3", "4"]
    assert [label for _, label in ranked[:4]] == [f"unit {r['base_unit']}, {r['groups']} group(s)" for r in rows]
    for r in rows:
        assert float(r["estimate"]) == direct_percentage(1, int(r["base_unit"]), 100, 10, 50) / 100
        assert float(r["win_rate_low"]) <= float(r["win_rate"]) <= float(r["win_rate_high"])
        assert float(r["per_hour_low"]) <= float(r["per_hour"]) <= float(r["per_hour_high"])

    # the Parquet summary holds what the CSV holds
    parquet = pyarrow.parquet.read_table(four / "summary.parquet").to_pylist()
    assert list(parquet[0]) == list(rows[0])
    for written, read in zip(rows, parquet):
        for name, value in read.items():
            text = written[name]
            if isinstance(value, bool):
                assert text == str(value).lower()
                continue
            assert (value is None and text == "") or value == (type(value)(text) if not isinstance(value, str) else text)

    for picture in ("balance-paths.png", "rates.png", "per-hour-ruin.png"):
        assert (four / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", picture
    assert not (four / "heatmaps.png").exists()

    # the best again, on seeds that are not the sweep's
    assert "played again on fresh seeds" in out and "fresh seeds 1000041 to 1000080" in out
    manifest = json.loads((four / field(r"listed in w4/(\S+)$", out)).read_text())
    assert manifest["best"]["seeds"] == {"first": 1000041, "last": 1000080}
    assert (four / manifest["best"]["file"]).is_file()
    assert {entry["file"] for entry in manifest["settings"]} == {r["file"] for r in rows}


def test_the_endings_are_named_as_they_happen_and_a_table_limit_shows_without_wide(tmp_path):
    from test_cli_layout import headings, settings_part

    # doubling from one unit reaches 128 units after seven losses, past the table's limit of 100
    out = ok(sorvane("compare", "--balance", 500, "--baseline", "doubling", "--sessions", 40, "--no-progress",
                     "--no-pictures", "--out", "C", cwd=tmp_path))
    rows = summary(tmp_path / "C")
    doubling = next(r for r in rows if r["player"] == "doubling")
    assert int(doubling["table_limit"]) > 0 and float(doubling["ruin_rate"]) < 0.2
    table = settings_part(out)
    heading, = headings(table)
    tied = any(int(r["tied"]) for r in rows)
    assert "Table" in heading.splitlines()[-2] and "Limit" in heading.splitlines()[-1] and ("Tied" in heading) == tied
    line = next(line for line in table.splitlines() if "doubling on black" in line)
    assert line.split()[-1 - tied] == doubling["table_limit"], table
    words = " ".join(out.split())
    assert 'ruin rate: sessions stopped by the loss limit ("Lost", before a stake that would take the balance below ' \
           "the start minus the loss limit)" in words
    assert re.search(r"is in \d of 2 intervals, [^;]+; about 0\.1 of 2 would miss by chance at 95 %", words)


def test_a_settings_sessions_are_those_of_play_sessions(tmp_path):
    ok(sorvane(*GRID, "--out", "C", cwd=tmp_path))
    row = next(r for r in summary(tmp_path / "C") if (r["base_unit"], r["groups"]) == ("2", "1"))
    kept = json.loads((tmp_path / "C" / row["file"]).read_text())
    out = ok(sorvane("play", *SMALL, "--base-unit", 2, "--groups", 1, "--sessions", 40, "--out", "P", "--no-progress",
                     cwd=tmp_path))
    alone = summary(tmp_path / "P", "final-balances.csv")
    assert [[str(v) for v in values] for values in kept["rows"]] == [list(r.values()) for r in alone]
    assert f"Win rate: {float(row['win_rate']):.2%} (95% Wilson interval {float(row['win_rate_low']):.2%} to " \
           f"{float(row['win_rate_high']):.2%})" in out
    mean = sum(float(r["final_balance"]) for r in alone) / 40
    assert f"mean {mean:.2f}" in out and float(row["mean_result"]) == pytest.approx(mean - 100)

    again = ok(sorvane(*GRID, "--out", "C", cwd=tmp_path))
    assert "Sweep: 4 of 4 setting(s) already played in C/settings, 0 to play" in again
    assert summary(tmp_path / "C", "summary-2.csv") == summary(tmp_path / "C")


def test_a_sessions_drawdown_and_largest_stake_are_those_of_its_rounds(tmp_path):
    out = ok(sorvane("play", "--seed", 3, "--groups", 1, cwd=tmp_path))
    ok(sorvane("compare", "--seed", 3, "--groups", 1, "--sessions", 1, "--no-progress", "--out", "C", cwd=tmp_path))
    rounds = re.findall(r"^\s+\d+\s+\d+ \w+\s+\S+\s+(\d+\.\d\d)\s+(\d+\.\d\d)$", out, re.M)
    peak, drawdown = 1000.0, 0.0
    for _, balance in rounds:
        peak = max(peak, float(balance))
        drawdown = max(drawdown, peak - float(balance))
    assert drawdown > 0
    row, = summary(tmp_path / "C")
    assert float(row["median_drawdown"]) == drawdown
    assert float(row["largest_stake"]) == max(float(stake) for stake, _ in rounds)
    assert float(row["staked"]) == pytest.approx(sum(float(stake) for stake, _ in rounds))  # settled, every round


def test_a_larger_grid_is_drawn_as_heatmaps(tmp_path):
    out = ok(sorvane("compare", *SMALL, "--base-unit", "1,2,5", "--groups", "1,2,3", "--sessions", 5, "--no-progress",
                     "--out", "H", cwd=tmp_path))
    assert len(summary(tmp_path / "H")) == 9
    assert (tmp_path / "H" / "heatmaps.png").stat().st_size > 0 and (tmp_path / "H" / "per-hour-ruin.png").is_file()
    assert not (tmp_path / "H" / "balance-paths.png").exists()
    assert "Pictures: H/heatmaps.png, H/per-hour-ruin.png" in out


def test_a_stopped_sweep_resumes_where_it_stopped(tmp_path):
    # sessions enough that the five settings after the first outlast the interrupt on a loaded machine
    sweep = ["compare", *SMALL, "--base-unit", "1,2,5", "--groups", "1,2", "--sessions", 1000, "--jobs", 2,
             "--no-progress"]
    whole = ok(sorvane(*sweep, "--out", "whole", cwd=tmp_path))
    run = start(*sweep, "--out", "part", cwd=tmp_path)
    folder = tmp_path / "part" / "settings"
    deadline = time.monotonic() + 120
    # a setting's file in place (not the hidden one it is written to first)
    while not (folder.is_dir() and any(folder.glob("[!.]*.json"))) and time.monotonic() < deadline:
        assert run.poll() is None, run.communicate()
        time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=30)
    assert run.returncode == 130 and len(err.splitlines()) == 1, err
    kept = int(field(r"interrupted; (\d+) of 6 setting\(s\) are played and kept in part/settings", err))
    files = {path: path.stat().st_mtime_ns for path in folder.glob("*.json")}
    assert not any(path.name.startswith(".") for path in files)  # nothing half-written left
    assert 1 <= kept < 6 and len(files) == kept

    resumed = ok(sorvane(*sweep, "--out", "part", cwd=tmp_path))
    assert f"Sweep: {kept} of 6 setting(s) already played in part/settings, {6 - kept} to play" in resumed
    assert all(path.stat().st_mtime_ns == mtime for path, mtime in files.items())
    assert (tmp_path / "part" / "summary.csv").read_bytes() == (tmp_path / "whole" / "summary.csv").read_bytes()
    table = lambda text: text[text.index("Sorted by"):text.index("Summary:")]  # noqa: E731
    assert table(resumed) == table(whole)


# --- the statistics ----------------------------------------------------------------------------


def test_the_figures_of_a_hand_computed_case():
    # results +10, -50, +12, 0 over half an hour, an hour, a quarter and three quarters
    ends = [("Won", 110, 1800, 5, 8, 40), ("Lost", 50, 3600, 60, 32, 400), ("Won", 112, 900, 0, 4, 20),
            ("Tied", 100, 2700, 20, 16, 140)]
    sessions = [types.SimpleNamespace(result=r, balance=b, seconds=s, drawdown=d, largest_stake=k, staked=t)
                for r, b, s, d, k, t in ends]
    found = figures.of(sessions, 100)
    assert (found.sessions, found.table_limit, found.tied, found.largest_stake) == (4, 0, 1, 32)
    assert found.win_rate.value == 0.5 and found.ruin_rate.value == 0.25
    # mean -7, sample variance 2548 / 3, t(3) = 3.1824463
    se = (2548 / 3 / 4) ** 0.5
    assert found.mean_result.value == -7 and found.mean_result_se == pytest.approx(se)
    assert (found.mean_result.low, found.mean_result.high) == pytest.approx((-7 - 3.1824463 * se, -7 + 3.1824463 * se))
    # -28 over 2.5 hours; residuals of the ratio 15.6, -38.8, 14.8, 8.4 (squares sum to 2038.4)
    per_hour_se = (2038.4 / 3 / 4) ** 0.5 / 2250 * 3600
    assert found.per_hour.value == pytest.approx(-11.2)
    assert (found.per_hour.low, found.per_hour.high) == pytest.approx(
        (-11.2 - 3.1824463 * per_hour_se, -11.2 + 3.1824463 * per_hour_se))
    # durations 900, 1800, 2700, 3600: median 2250, 90% at 2700 + 0.7 * 900
    assert found.median_duration.value == 2250 and found.p90_duration.value == pytest.approx(3330)
    assert (found.median_drawdown.value, found.p95_drawdown.value) == (12.5, pytest.approx(54.0))
    assert (found.median_duration.low, found.median_duration.high) == (900, 3600)  # few sessions, wide
    # -28 over 600 staked; residuals 178/15, -470/15, 194/15, 98/15 (squares sum to 299824/225)
    per_staked_se = (299824 / 225 / 3 / 4) ** 0.5 / 150
    assert found.staked == 150 and found.per_staked.value == pytest.approx(-28 / 600)
    assert (found.per_staked.low, found.per_staked.high) == pytest.approx(
        (-28 / 600 - 3.1824463 * per_staked_se, -28 / 600 + 3.1824463 * per_staked_se))
    # the edge's share of the stakes, -40/37, -400/37, -20/37, -140/37: mean -150/37, squares about it 91600 / 37²
    expected_se = (91600 / 3 / 4) ** 0.5 / 37
    assert found.expected_result.value == pytest.approx(-150 / 37)
    assert (found.expected_result.low, found.expected_result.high) == pytest.approx(
        (-150 / 37 - 3.1824463 * expected_se, -150 / 37 + 3.1824463 * expected_se))
    # -600/37 over 2.5 hours; residuals of the ratio times 37: 80, -160, 40, 40 (squares sum to 35200)
    expected_hour_se = (35200 / 3 / 4) ** 0.5 / 37 / 2250 * 3600
    assert found.expected_per_hour.value == pytest.approx(-600 / 37 / 2.5)
    assert (found.expected_per_hour.low, found.expected_per_hour.high) == pytest.approx(
        (-240 / 37 - 3.1824463 * expected_hour_se, -240 / 37 + 3.1824463 * expected_hour_se))


def test_the_figures_of_a_single_session_have_no_spread():
    found = figures.of([types.SimpleNamespace(result="Won", balance=110, seconds=600, drawdown=0, largest_stake=1,
                                              staked=20)], 100)
    assert found.mean_result == figures.Figure(10) and found.mean_result_se is None
    assert found.per_hour == figures.Figure(pytest.approx(60))
    assert found.per_staked == figures.Figure(0.5)


@pytest.mark.parametrize("df, quantile", [(1, 12.7062047), (3, 3.1824463), (30, 2.0422725), (31, 2.0395134),
                                          (40, 2.0210754), (999, 1.9623415)])
def test_the_t_quantile(df, quantile):
    assert figures.t975(df) == pytest.approx(quantile, abs=1e-7)


def test_the_order_of_settings_puts_missing_figures_last_and_keeps_ties():
    def shown(per_hour, ruin):
        return types.SimpleNamespace(per_hour=figures.Figure(per_hour), ruin_rate=figures.Figure(ruin))

    keyed = [("a", shown(None, 0.1)), ("b", shown(-5, 0.3)), ("c", shown(2, 0.3)), ("d", shown(-5, 0.2))]
    assert [k for k, _ in figures.order(keyed, "per-hour")] == ["c", "b", "d", "a"]
    assert [k for k, _ in figures.order(keyed, "ruin-rate")] == ["a", "d", "b", "c"]


# --- bad input -----------------------------------------------------------------------------------


@pytest.mark.parametrize("args, says", [
    (["--groups="], "argument --groups: an empty list"),
    (["--groups", ","], "argument --groups: value 1 of ',' is empty"),
    (["--base-unit", "1,,2"], "argument --base-unit: value 2 of '1,,2' is empty"),
    (["--base-unit", "1,x"], "argument --base-unit: not a number: 'x'"),
    (["--groups", "1,9"], "argument --groups: must be a whole number from 1 to 8"),
    (["--progression", "martingale,fibonacci"], "argument --progression: unknown progression 'fibonacci'"),
    (["--base-unit", "1,1.00"], "argument --base-unit: '1.00' is in '1,1.00' twice"),
    (["--limit", "100,0"], "argument --limit: must be a whole number of at least 1"),
    (["--sort", "luck"], "argument --sort: no figure 'luck' (choose expected-per-hour, expected-result, per-hour, "
     "mean-result, win-rate, ruin-rate"),
    (["--sort", "estimate"], "argument --sort: the estimate is a figure only with --estimate"),
    (["--select", "--sort", "largest-stake"], "argument --select: the largest stake has no interval to drop a "
     "setting on (sort by expected-per-hour, expected-result, per-hour, mean-result, win-rate"),
    (["--base-unit", ",".join(map(str, range(1, 102))), "--goal", ",".join(map(str, range(1, 101)))],
     "the grid has 10,100 settings, 10,100,000 live sessions in all: about "),
    (["--casino", "Stake_us"], "argument --casino: This strategy doesn't work on Live88 tables yet."),
    own_process(["--out", "a-file"], "argument --out: a-file is a file, not a folder"),
])
def test_bad_input_is_one_line_before_any_session(tmp_path, run_command, args, says):
    (tmp_path / "a-file").write_text("")
    started = time.monotonic()
    done = run_command("compare", *args, cwd=tmp_path)
    assert time.monotonic() - started < 30
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
    assert lines[0].startswith("sorvane compare: error: ") and says in lines[0]
    assert not (tmp_path / "out" / "compare" / "settings").exists()
