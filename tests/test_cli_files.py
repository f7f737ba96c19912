"""The files a comparison leaves, read as a data user reads them: one convention for rates,
durations and names, ranks, units in the Parquet schemas, and every session in one table."""

import json
import re
import statistics

import pytest

from test_cli import SMALL, field, ok, sorvane
from test_cli_compare import summary

from sorvane_tools.cli import sessions

# Under xdist, the tests that share the module's comparison run in one worker, which makes it once.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def compared(tmp_path_factory):
    """A small grid over both progressions, with the estimate: its folder and what it printed."""
    folder = tmp_path_factory.mktemp("files")
    out = ok(sorvane("compare", *SMALL, "--groups", "1,2", "--progression", "martingale,dalembert", "--base-unit", 2,
                     "--sessions", 30, "--estimate", "--jobs", 2, "--no-progress", "--out", "C", cwd=folder))
    return folder / "C", out


def kept(folder, row):
    """The setting's sessions as its sweep file keeps them, a dict a session."""
    record = json.loads((folder / row["file"]).read_text())
    return [dict(zip(record["fields"], values)) for values in record["rows"]]


def test_the_summary_holds_fractions_minutes_the_options_names_and_the_rank(compared):
    folder, out = compared
    rows = summary(folder)
    assert [int(r["rank"]) for r in rows] == [1, 2, 3, 4]
    assert [r["best"] for r in rows] == ["true", "false", "false", "false"]
    assert sorted(r["progression"] for r in rows) == ["dalembert", "dalembert", "martingale", "martingale"]
    shown = re.findall(r"^\s+\d\s+(\d group\(s\), \w+)\s.*?(\d+\.\d\d) %$", out, re.M)
    for r, (label, percent) in zip(rows, shown):
        assert label == f"{r['groups']} group(s), {r['progression']}"
        assert 0 < float(r["estimate"]) < 1 and f"{100 * float(r['estimate']):.2f}" == percent  # the screen: percent
    for r in rows:
        played = kept(folder, r)
        assert float(r["median_minutes"]) == pytest.approx(statistics.median(s["seconds"] for s in played) / 60)
        assert float(r["median_minutes_low"]) <= float(r["median_minutes"]) <= float(r["median_minutes_high"])
        assert float(r["staked"]) == pytest.approx(sum(s["staked"] for s in played) / 30)
        result = sum(s["balance"] - 100 for s in played)
        assert float(r["per_staked"]) == pytest.approx(result / sum(s["staked"] for s in played))
        # what the wheel's edge takes of the stakes, beside the measured result
        taken = -sum(s["staked"] for s in played) / 37
        assert float(r["expected_result"]) == pytest.approx(taken / 30)
        assert float(r["expected_per_hour"]) == pytest.approx(taken / sum(s["seconds"] for s in played) * 3600)
        for name in ("expected_result", "expected_per_hour", "mean_result", "per_hour"):
            assert float(r[f"{name}_low"]) < float(r[name]) < float(r[f"{name}_high"]), name
        assert 0 <= float(r["win_rate"]) <= 1 and r["spins_chi2"] == r["spins_p"] == ""
    held = sum(float(r["per_staked_low"]) <= -1 / 37 <= float(r["per_staked_high"]) for r in rows)
    assert f"Per unit staked, the wheel's edge -2.70 % is in {held} of 4 intervals, " in out
    assert re.search(r"^ per unit staked\s+[+-]\d+\.\d\d %", out, re.M)  # the best's table


def test_every_parquet_column_has_its_unit(compared):
    import pyarrow.parquet

    folder, _ = compared
    units = {}
    for name in ("summary.parquet", "sessions.parquet"):
        schema = pyarrow.parquet.read_schema(folder / name)
        units[name] = {f.name: (f.metadata or {}).get(b"unit", b"").decode() for f in schema}
        assert all(units[name].values()), units[name]
        assert (units[name]["base_unit"], units[name]["balance"], units[name]["progression"]) == ("EUR", "EUR", "name")
    assert {n: units["summary.parquet"][n] for n in ("per_hour", "median_minutes_high", "win_rate", "estimate",
                                                     "per_staked", "sessions", "rank", "expected_per_hour_low",
                                                     "expected_result")} == {
        "per_hour": "EUR per hour", "median_minutes_high": "minutes", "win_rate": "fraction", "estimate": "fraction",
        "per_staked": "fraction", "sessions": "sessions", "rank": "rank", "expected_per_hour_low": "EUR per hour",
        "expected_result": "EUR"}
    assert (units["sessions.parquet"]["seconds"], units["sessions.parquet"]["final_balance"]) == ("seconds", "EUR")


def test_every_session_of_every_setting_is_one_table(compared):
    import pyarrow.parquet

    folder, out = compared
    assert f"Every session: {folder.name}/sessions.parquet (Parquet, a row a session of every setting)" in out
    read = pyarrow.parquet.read_table(folder / "sessions.parquet").to_pylist()
    settings = [f for f in summary(folder)[0] if f in sessions.Settings.__dataclass_fields__]
    outcomes = ["final_balance" if n == "balance" else n for n in sessions.FIELDS]
    assert list(read[0]) == settings + outcomes and len(read) == 4 * 30
    for r in summary(folder):
        mine = [s for s in read if (s["groups"], s["progression"]) == (int(r["groups"]), r["progression"])]
        assert all(s["balance"] == 100 and s["base_unit"] == 2 for s in mine)
        assert [[s[n] for n in outcomes] for s in mine] == [list(s.values()) for s in kept(folder, r)]
    manifest = json.loads((folder / field(r"listed in C/(\S+)$", out)).read_text())
    assert manifest["summary"] == {"csv": "summary.csv", "parquet": "summary.parquet", "sessions": "sessions.parquet"}

    pandas = pytest.importorskip("pandas")
    frame = pandas.read_parquet(folder / "sessions.parquet")
    assert frame.shape == (120, len(settings) + len(outcomes))
    assert frame.groupby("progression")["staked"].count().to_dict() == {"dalembert": 60, "martingale": 60}
    assert str(frame["index"].dtype) == "int64" and str(frame["seconds"].dtype) == "float64"
    pandas_summary = pandas.read_csv(folder / "summary.csv")
    assert pandas_summary["best"].tolist() == [True, False, False, False]


def test_the_jsonl_format_is_the_summary_a_line_a_setting_beside_the_csv(tmp_path):
    import pyarrow.parquet

    from sorvane_tools.cli import sweep

    ran = lambda *more: ok(sorvane("compare", *SMALL, "--base-unit", "1,2", "--sessions", 6, "--jobs", 1,  # noqa: E731
                                   "--no-progress", "--no-pictures", "--out", "C", *more, cwd=tmp_path))
    out = ran("--format", "jsonl", "--report")
    folder = tmp_path / "C"
    assert "Summary: C/summary.csv (CSV), C/summary.parquet (Parquet), C/summary.jsonl (JSON lines)" in out
    lines = (folder / "summary.jsonl").read_text().splitlines()
    rows = [json.loads(line) for line in lines]
    assert rows == sweep.read_summary(folder) == pyarrow.parquet.read_table(folder / "summary.parquet").to_pylist()
    assert list(rows[0]) == list(summary(folder)[0]) and len(rows) == 2
    assert rows[0]["spins_chi2"] is None and '"spins_chi2": null' in lines[0] and rows[0]["best"] is True
    assert sweep.read_manifest(folder)["summary"] == {"csv": "summary.csv", "parquet": "summary.parquet",
                                                      "jsonl": "summary.jsonl", "sessions": "sessions.parquet"}
    page = (folder / "report.html").read_text()
    assert '<a href="summary.jsonl">summary.jsonl</a>: the summary, a line a setting (JSON lines)' in page
    # a second run beside it takes the next names, and without --format writes no JSON lines
    out = ran("--base-unit", "1,2,5")
    assert "Summary: C/summary-2.csv (CSV), C/summary-2.parquet (Parquet)\n" in out
    assert not (folder / "summary-2.jsonl").exists() and "jsonl" not in sweep.read_manifest(folder)["summary"]
