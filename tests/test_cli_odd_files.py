"""Only regular files are read: a FIFO, a device or a directory in the place of a settings file, a
spin record, a sweep's record or its summary is refused at once, before a byte is read, and a file
larger than its kind may hold is refused on its size: one line and status 2, in little memory."""

import os
import shutil
import subprocess
import sys

import pytest

from test_cli import SMALL, ok, sorvane
from test_spin_file import LIMITED
from worlds import command_world

pytestmark = [pytest.mark.xdist_group(__name__),
              pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs and devices as POSIX has them")]


def sparse(path, size=3 << 30):
    with open(path, "wb") as file:
        file.truncate(size)  # no block of it on the disk


KINDS = {  # what stands where the file belongs, and the reason each reader gives
    "a FIFO": (os.mkfifo, "a FIFO, not a regular file"),
    "a link to /dev/zero": (lambda path: path.symlink_to("/dev/zero"), "a character device, not a regular file"),
    "a directory": (lambda path: path.mkdir(), "a directory, not a regular file"),
    "3 GiB, sparse": (sparse, "3 GiB, more than {what} may hold ({limit})"),
}


@pytest.fixture(scope="module")
def compared(tmp_path_factory):
    where = tmp_path_factory.mktemp("compared") / "C"
    ok(sorvane("compare", *SMALL, "--groups", "1,2", "--sessions", 4, "--no-progress", "--no-pictures", "--jobs", 1,
               "--out", where.name, cwd=where.parent))
    return where


def in_place(tmp_path, compared, reader):
    """(the path the reader takes, its command, the start of its refusal) in a folder of its own."""
    if reader in ("manifest", "summary"):
        folder = tmp_path / "C"
        shutil.copytree(compared, folder)
        path = next(folder.glob("manifest-*.json")) if reader == "manifest" else folder / "summary.csv"
        path.unlink()
        return path, ["report", "C"], f"sorvane report: error: C/{path.name}: "
    if reader == "settings file":
        return tmp_path / "grid.toml", ["compare", "--config", "grid.toml", "--out", "C"], \
            "sorvane compare: error: grid.toml: "
    return tmp_path / "spins.txt", ["play", "--spins", "spins.txt"], "sorvane play: error: argument --spins: spins.txt is "


READERS = {"settings file": ("a settings file", "1 MiB"), "spin record": ("a spin record", "256 MiB"),
           "manifest": ("a sweep's record", "64 MiB"), "summary": ("a summary", "256 MiB")}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("reader", READERS)
def test_what_is_no_file_of_its_kind_is_refused_unread(compared, tmp_path, reader, kind):
    path, command, said = in_place(tmp_path, compared, reader)
    make, words = KINDS[kind]
    make(path)
    line = said + words.format(what=READERS[reader][0], limit=READERS[reader][1])
    if reader in ("manifest", "summary") and kind == "a link to /dev/zero":  # the report reads its own folder only
        line = said + "not a file of this folder"
    if reader == "spin record" and kind == "a link to /dev/zero":  # a device is read, and refused at its first line
        line = "sorvane play: error: argument --spins: line 1 of spins.txt holds a byte that is not text (0x00 at " \
               "byte 1): not a spin record"
    done = subprocess.run([sys.executable, "-m", "sorvane_tools", *command], cwd=tmp_path, env=command_world(),
                          capture_output=True, text=True, timeout=60, preexec_fn=LIMITED)
    assert done.returncode == 2 and done.stdout == "", done.stderr
    assert done.stderr.splitlines() == [line]
