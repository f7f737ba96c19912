import json
import os
import shutil

import pyarrow.parquet
import pytest

from test_cli import SMALL, field, ok, sorvane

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
    assert record["summary"] == ["summary.csv", "summary.parquet", "sessions.parquet"]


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
