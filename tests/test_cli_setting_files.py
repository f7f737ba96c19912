"""A sweep's setting files prove themselves: one damaged by hand, or anything else in its place,
is set aside under a name that says so and its setting played again, the summary as if nothing
had happened; the unfinished files a killed run left are removed by the next run."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

from test_cli import SMALL, ok, sorvane
from test_cli_compare import summary
from test_spin_file import LIMITED
from worlds import command_world

from sorvane_tools import files

SWEEP = ["compare", *SMALL, "--base-unit", "1,2", "--sessions", 6, "--jobs", 1, "--no-progress", "--no-pictures"]


# Under xdist, the tests that share `undisturbed` run in one worker, which makes it once.
SHARED = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def undisturbed(tmp_path_factory):
    """The tiny grid played once: its folder and the file of the setting ranked last."""
    folder = tmp_path_factory.mktemp("sweep") / "whole"
    ok(sorvane(*SWEEP, "--out", folder.name, cwd=folder.parent))
    return folder, summary(folder)[-1]["file"]


def resumed_from(undisturbed, tmp_path):
    """A copy of the grid's setting files, to be damaged and played on; its folder and the file."""
    whole, name = undisturbed
    folder = tmp_path / "again"
    shutil.copytree(whole / "settings", folder / "settings")
    return folder, folder / name


def sealed(path, record, spelled=lambda body: body):
    """`record` written to `path` with the digest a sweep gives it, as one who knows how would;
    `spelled`: the JSON text changed first."""
    record.pop("digest", None)
    body = spelled(json.dumps(record).encode())
    digest = hashlib.sha256(path.stem.encode() + b"\n" + body).hexdigest()
    path.write_bytes(body[:-1] + f', "digest": "{digest}"}}'.encode())


def edited(change, seal=False):
    def damage(path):
        record = json.loads(path.read_text())
        change(record)
        if seal:
            sealed(path, record)
        else:
            path.write_text(json.dumps(record))
    return damage


def set_at(where, value):
    def change(record):
        *route, last = where
        place = record
        for step in route:
            place = place[step]
        place[last] = value
    return change


def every_result_won(record):
    for row in record["rows"]:
        row[2] = "Won"


def an_overflowing_balance(path):
    record = json.loads(path.read_text())
    record["rows"][4][3] = 1.5e300
    sealed(path, record, lambda body: body.replace(b"1.5e+300", b"1e999"))  # read back as infinity


def truncated(path):
    path.write_bytes(path.read_bytes()[:-40])


def a_directory(path):
    path.unlink()
    (path / "inside").mkdir(parents=True)


DAMAGES = {  # name: (damage, the reason the line gives)
    "a balance changed": (edited(set_at(["rows", 0, 3], 1000.0)), "digest does not match"),
    "every result Won": (edited(every_result_won), "digest does not match"),
    "another setting's file": (edited(set_at(["setting", "base_unit"], 5), seal=True),
                               "of another setting, seeds or build"),
    "a NaN balance": (edited(set_at(["rows", 0, 3], float("nan"))), "a NaN or infinite number"),
    "an overflowing balance": (an_overflowing_balance, "a NaN or infinite number"),
    "a string balance": (edited(set_at(["rows", 0, 3], "100"), seal=True), "session 0: balance is not a float"),
    "a null seed": (edited(set_at(["rows", 0, 1], None), seal=True), "session 0: seed is not an int"),
    "a session twice": (edited(lambda r: r["rows"].__setitem__(1, r["rows"][0]), seal=True),
                        "session index 0 twice"),
    "a session missing": (edited(set_at(["rows", 1, 0], 7), seal=True), "session index 1 missing"),
    "a short row": (edited(lambda r: r["rows"][-1].__delitem__(slice(-3, None)), seal=True),
                    "session 5: 9 fields, not 12"),
    "a long row": (edited(lambda r: r["rows"][2].append(0.0), seal=True), "session 2: 13 fields, not 12"),
    "malformed bands": (edited(set_at(["bands"], {"low": [1.0]}), seal=True), "malformed bands"),
    "bands of strings": (edited(set_at(["bands", "median", 0], "1"), seal=True), "malformed bands"),
    "truncated": (truncated, "not JSON"),
    "nested too deep": (lambda path: path.write_text("[" * 100_000 + "]" * 100_000), "nested too deep"),
    "a directory in its place": (a_directory, "not a regular file"),
}


@SHARED
@pytest.mark.parametrize("damage, reason", DAMAGES.values(), ids=DAMAGES.keys())
def test_a_damaged_setting_file_is_set_aside_and_played_again(undisturbed, tmp_path, damage, reason):
    folder, path = resumed_from(undisturbed, tmp_path)
    earlier = path.with_name(f"{path.stem}.damaged-1.json")
    earlier.write_text("set aside by a run before")  # never replaced
    damage(path)
    damaged = None if path.is_dir() else path.read_bytes()

    out = ok(sorvane(*SWEEP, "--out", folder.name, cwd=tmp_path))
    aside = path.with_name(f"{path.stem}.damaged-2.json")
    told = [line for line in out.splitlines() if line.startswith("Set aside")]
    assert told == [f"Set aside {folder.name}/settings/{path.name} as {aside.name} ({reason}): played again"]
    assert "Sweep: 1 of 2 setting(s) already played" in out
    assert earlier.read_text() == "set aside by a run before"
    assert (aside / "inside").is_dir() if damaged is None else aside.read_bytes() == damaged
    assert (folder / "summary.csv").read_bytes() == (undisturbed[0] / "summary.csv").read_bytes()


def sparse(path):
    path.unlink()
    with open(path, "wb") as file:
        file.truncate(3 << 30)  # no block of it on the disk


@SHARED
@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="a FIFO as POSIX has it")
@pytest.mark.parametrize("damage, reason", [
    (lambda path: (path.unlink(), os.mkfifo(path)), "not a regular file"),
    (sparse, "larger than 256 MiB"),  # 256 MiB and a KiB for each of its 6 sessions
], ids=["a FIFO", "3 GiB, sparse"])
def test_what_no_setting_file_could_be_is_set_aside_unread(undisturbed, tmp_path, damage, reason):
    folder, path = resumed_from(undisturbed, tmp_path)
    damage(path)
    done = subprocess.run([sys.executable, "-m", "sorvane_tools", *map(str, SWEEP), "--out", folder.name],
                          cwd=tmp_path, env=command_world(), capture_output=True, text=True, timeout=120,
                          preexec_fn=LIMITED)
    told = [line for line in ok(done).splitlines() if line.startswith("Set aside")]
    assert told == [f"Set aside {folder.name}/settings/{path.name} as {path.stem}.damaged-1.json ({reason}): "
                    "played again"]
    assert (folder / "summary.csv").read_bytes() == (undisturbed[0] / "summary.csv").read_bytes()


@SHARED
def test_a_sweep_stopped_after_its_summary_finishes_that_summary_when_played_again(undisturbed, tmp_path):
    whole, _ = undisturbed
    for name, left, later in (("same", (whole / "summary.csv").read_bytes(), ["summary.parquet", "sessions.parquet"]),
                              ("both", (whole / "summary.csv").read_bytes(), ["sessions.parquet"]),
                              ("other", b"rank\r\n1\r\n", ["summary.parquet", "sessions.parquet"])):
        folder = tmp_path / name
        shutil.copytree(whole, folder)
        (record,) = folder.glob("manifest-*.json")
        # as a stop after the summary's CSV (or both its files) leaves the folder: the record of the
        # run's start, and that CSV
        started = {**json.loads(record.read_text()), "best": None, "summary": None, "pictures": None, "frontier": None}
        record.write_text(json.dumps(started))
        (folder / "summary.csv").write_bytes(left)
        for unwritten in later:
            (folder / unwritten).unlink()
        out = ok(sorvane(*SWEEP, "--out", name, cwd=tmp_path))
        # the same sweep's summary is finished as its own; another's is left to it, beside a pair of this one's own
        pair = ["summary-2.csv", "summary-2.parquet"] if name == "other" else ["summary.csv", "summary.parquet"]
        assert f"Summary: {name}/{pair[0]} (CSV), {name}/{pair[1]} (Parquet)" in out
        assert json.loads(record.read_text())["summary"] == dict(zip(("csv", "parquet", "sessions"),
                                                                     [*pair, "sessions.parquet"]))
        assert sorted(p.name for p in folder.glob("summary*")) == sorted({"summary.csv", *pair})
        assert (folder / pair[0]).read_bytes() == (whole / "summary.csv").read_bytes()


@SHARED
def test_a_killed_runs_unfinished_files_are_removed_by_the_next_run(undisturbed, tmp_path):
    folder, path = resumed_from(undisturbed, tmp_path)
    now = time.time()
    long_ago = now - 3600
    stale = [folder / "settings" / f".{path.stem}.0123abcd.part.json", folder / ".summary.89abcdef.part.csv"]
    kept = [folder / "settings" / f".{path.stem}.4567cdef.part.json",  # written a moment ago
            folder / "settings" / ".notes.part.json", folder / "mine.0123abcd.part.json"]  # not ours
    for made in stale + kept:
        made.write_text("{")
    for made in stale + kept[1:]:
        os.utime(made, (long_ago, long_ago))
    # a moment ago on the clock the command reads, which a faked one does not share with the files
    os.utime(kept[0], (now, now))

    out = ok(sorvane(*SWEEP, "--out", folder.name, cwd=tmp_path))
    assert f"Removed 2 unfinished file(s) a stopped run left in {folder.name}" in out
    assert not any(made.exists() for made in stale) and all(made.exists() for made in kept)


@pytest.mark.skipif(os.name == "nt", reason="Windows keeps a file held open by refusing to delete it")
def test_a_temporary_being_written_is_never_removed(tmp_path):
    with files.replacing(tmp_path / "slow.json") as temporary:
        temporary.write_text("{")
        os.utime(temporary, (0, 0))
        assert files.remove_stale(tmp_path, time.time()) == []
        assert temporary.exists()
    assert files.remove_stale(tmp_path, time.time()) == []  # renamed into place: nothing is left
    assert (tmp_path / "slow.json").read_text() == "{"
