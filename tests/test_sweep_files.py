import json
import os
import shutil

import pyarrow.parquet
import pytest

from test_cli import SMALL, field, ok, sorvane, sorvane_here

from sorvane_tools.cli import sweep

# Under xdist, the tests that share the module's comparison run in one worker, which makes it once.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def compared(tmp_path_factory):
    """A finished compare folder of two settings, and what the command printed."""
    where = tmp_path_factory.mktemp("compared")
    out = ok(sorvane("compare", *SMALL, "--groups", "1,2", "--sessions", 4, "--no-progress", "--no-pictures",
                     "--jobs", 1, "--out", "C", cwd=where))
    return where / "C", out


def test_the_manifest_is_read_back_as_written(compared):
    folder, out = compared
    record = sweep.read_manifest(folder)
    listed = folder / field(r"listed in \S+/(manifest-\w+\.json)$", out)
    assert record == json.loads(listed.read_text()) == sweep.read_manifest(listed)
    assert [entry["setting"]["groups"] for entry in record["settings"]] == [1, 2]
    assert all((folder / entry["file"]).is_file() for entry in record["settings"])
    assert record["summary"] == {"csv": "summary.csv", "parquet": "summary.parquet", "sessions": "sessions.parquet"}


def test_the_record_spells_the_progression_as_the_option_and_the_summary_do(compared):
    folder, _ = compared
    record, rows = sweep.read_manifest(folder), sweep.read_summary(folder)
    assert [entry["setting"]["progression"] for entry in record["settings"]] == ["martingale"] * 2
    assert record["best"]["setting"] == {name: rows[0][name] for name in record["best"]["setting"]}


def test_the_summary_is_read_back_with_the_types_of_its_parquet_file(compared):
    folder, _ = compared
    rows = sweep.read_summary(folder)
    assert rows == pyarrow.parquet.read_table(folder / "summary.parquet").to_pylist()
    assert [row["rank"] for row in rows] == [1, 2] and [row["best"] for row in rows] == [True, False]
    assert rows[0]["spins_chi2"] is None and isinstance(rows[0]["base_unit"], float)


def test_the_last_finished_sweep_of_a_folder_is_the_one_read(compared, tmp_path):
    folder = tmp_path / "C"
    shutil.copytree(compared[0], folder)
    (finished,) = folder.glob("manifest-*.json")
    record = json.loads(finished.read_text())
    unfinished = folder / "manifest-000000000000.json"  # another sweep into the folder, stopped
    unfinished.write_text(json.dumps({**record, "best": None, "summary": None}))
    os.utime(finished, ns=(1, 1))
    assert sweep.read_manifest(folder) == record
    finished.unlink()
    assert sweep.read_manifest(folder)["summary"] is None
    with pytest.raises(sweep.Unreadable, match="has not finished"):
        sweep.read_summary(folder)


@pytest.mark.parametrize("content, words", [
    (None, "no sweep's record"),
    ("{", "not JSON"),
    ("[]", "fields missing or unknown"),
    ('{"command": "sorvane compare"}', "fields missing or unknown"),
    ("[" * 100_000 + "]" * 100_000, "nested too deep"),
])
def test_what_is_no_sweep_is_one_line(tmp_path, content, words):
    if content is not None:
        (tmp_path / "manifest-1.json").write_text(content)
    with pytest.raises(sweep.Unreadable, match=words) as raised:
        sweep.read_manifest(tmp_path)
    assert "\n" not in str(raised.value)


def test_a_damaged_summary_is_unreadable(compared, tmp_path):
    folder = tmp_path / "C"
    shutil.copytree(compared[0], folder)
    text = (folder / "summary.csv").read_text()
    (folder / "summary.csv").write_text(text.replace(",true,", ",yes,", 1))
    with pytest.raises(sweep.Unreadable, match="best is 'yes'"):
        sweep.read_summary(folder)
    (folder / "summary.csv").unlink()
    with pytest.raises(sweep.Unreadable, match="unreadable"):
        sweep.read_summary(folder)


def copied(compared, tmp_path):
    """A copy of the finished folder, and its record."""
    folder = tmp_path / "C"
    shutil.copytree(compared[0], folder)
    return folder, next(folder.glob("manifest-*.json"))


def edit(path, change):
    record = json.loads(path.read_text())
    change(record)
    path.write_text(json.dumps(record))


@pytest.mark.parametrize("change, words", [
    (lambda r: r.update(settings=[]), "settings: an empty list, not a list of 1 or more"),
    (lambda r: r["best"].pop("by"), "best: no 'by'"),
    (lambda r: r["best"].update(by=7), "best.by: a whole number, not text"),
    (lambda r: r.update(seeds={}), "seeds: no 'first'"),
    (lambda r: r["seeds"].update(sessions=4.0), "seeds.sessions: a number, not a whole number"),
    (lambda r: r["seeds"].update(history={"file": "spins.txt"}), "seeds.history: no 'sha256'"),
    (lambda r: r.update(summary=7), "summary: a whole number, not null, a list or a table"),
    (lambda r: r.update(summary=["summary.csv"]), "summary: a list of 1, not a list of 3 or more"),
    (lambda r: r["summary"].pop("sessions"), "summary: no 'sessions'"),
    (lambda r: r["summary"].update(jsonl=None), "summary.jsonl: null, not text"),
    (lambda r: r["best"].update(figures=[1]), "best.figures: a list, not null or a table"),
    (lambda r: r["best"]["figures"].update(win_rate="0.5"), "best.figures.win_rate: text, not a number or null"),
    (lambda r: r["settings"][1].update(setting="x"), "settings[1].setting: text, not a table"),
    (lambda r: r["settings"][0]["setting"].update(casino=None), "settings[0].setting.casino: null, not text"),
    (lambda r: r["settings"][0]["setting"].update(note=[1]),
     "settings[0].setting.note: a list, not text, a number, a flag or null"),
    (lambda r: r["settings"][0].update(extra=1), "settings[0]: no field 'extra' is known"),
    (lambda r: r.update(pictures=[None]), "pictures[0]: null, not text"),
])
def test_a_record_edited_by_hand_is_one_line_naming_its_key(compared, tmp_path, change, words):
    folder, record = copied(compared, tmp_path)
    edit(record, change)
    done = sorvane_here("report", "C", cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr == f"sorvane report: error: C/{record.name}: not a sweep's record ({words})\n"


def test_a_record_of_an_earlier_build_that_lists_its_summary_still_reads(compared, tmp_path):
    folder, record = copied(compared, tmp_path)
    edit(record, lambda r: r.update(summary=["summary.csv", "summary.parquet", "sessions.parquet"]))
    assert sweep.summary_files(sweep.read_manifest(folder)) == {"csv": "summary.csv", "parquet": "summary.parquet",
                                                                "sessions": "sessions.parquet"}
    assert sweep.read_summary(folder) == sweep.read_summary(compared[0])
    assert sweep.named_summaries(folder) == {"summary.csv", "summary.parquet", "sessions.parquet"}
    edit(record, lambda r: r.update(summary={"csv": "summary.csv", "parquet": "summary.parquet",
                                             "sessions": "sessions.parquet", "xlsx": "summary.xlsx"}))
    assert sweep.summary_files(sweep.read_manifest(folder))["xlsx"] == "summary.xlsx"  # a later build's format


def test_what_another_build_may_write_in_a_record_still_reads(compared, tmp_path):
    folder, record = copied(compared, tmp_path)
    edit(record, lambda r: (r["best"].update(by="a-later-figure"), r["settings"][0]["setting"].update(note="new")))
    assert sweep.read_manifest(folder)["best"]["by"] == "a-later-figure"


@pytest.mark.parametrize("change, words", [
    (lambda lines: [lines[0], lines[1] + ",extra", *lines[2:]], "line 2 has {} fields, not the header's {}"),
    (lambda lines: [lines[0], *lines[1:-1], lines[-1].rpartition(",")[0]], "line 3 has {} fields, not the header's {}"),
    (lambda lines: [lines[0].replace("best", "rank"), *lines[1:]], "its header names no column, or one twice"),
    (lambda lines: [lines[0], lines[1].replace(",", ',"' + "9" * 200_000 + '"', 1), *lines[2:]],
     "field larger than field limit (131072)"),
])
def test_a_summary_of_another_shape_is_unreadable(compared, tmp_path, change, words):
    folder, _ = copied(compared, tmp_path)
    lines = (folder / "summary.csv").read_text().splitlines()
    (folder / "summary.csv").write_text("\r\n".join(change(lines)) + "\r\n")
    header = lines[0].count(",") + 1
    with pytest.raises(sweep.Unreadable) as raised:
        sweep.read_summary(folder)
    fields = header + 1 if "extra" in change(lines)[1] else header - 1
    assert str(raised.value) == f"{folder / 'summary.csv'}: not a sweep's summary ({words.format(fields, header)})"
