"""Spin records as they come (--spins FILE, --spins-column): exported files, CSVs of several
columns, and what is no spin record at all."""

import os
import random
import resource
import subprocess
import sys
from unittest import mock

import pytest
from hypothesis import given, settings, strategies as st

from test_cli import SMALL, field, ok, sorvane
from worlds import command_world
from sorvane_tools.cli import history, spin_file

CSV = "time,number,colour\n12:00,17,black\n12:01,0,green\n"


@pytest.mark.parametrize("data, column, spins, notes", [
    # as a spreadsheet exports it: a byte-order mark, a header, Windows line ends, a blank line between sittings
    (b"\xef\xbb\xbftimeseries\r\n5\r\n\r\n17\r\n0\r\n\r\n\r\n", None, [5, 17, 0],
     "Read F: skipped its header 'timeseries', 1 blank line"),  # the blank lines at the end are the file's end
    (b"1\n2\n\n\n3\n", None, [1, 2, 3], "Read F: skipped 2 blank lines"),
    (b" 36 \n\t4", None, [36, 4], None),
    (CSV.encode(), "number", [17, 0], "Read F: column 2 ('number') of comma-separated fields; skipped its header"),
    (CSV.encode(), 2, [17, 0], "Read F: column 2 ('number') of comma-separated fields; skipped its header"),
    (b"12:00;5;red\r\n;;\r\n12:01;36;red\r\n", 2, [5, 36],
     "Read F: column 2 of semicolon-separated fields; skipped 1 blank line"),
    (b"time\tnumber\n\t4\n12:01\t 9\n", "NUMBER", [4, 9], "Read F: column 2 ('number') of tab-separated fields; skipped its header"),
    (b'"time","number"\n"12:00","7"\n', "number", [7],
     "Read F: column 2 ('number') of comma-separated fields; skipped its header"),
    # a quoted field holds its commas as text, as in any CSV
    (b'day,number\n"Monday, 12:00",17\n"Monday, 12:01", 5\n', "number", [17, 5],
     "Read F: column 2 ('number') of comma-separated fields; skipped its header"),
    (b'"time; day";number\n"12:00; Mon";7\n', 2, [7],
     "Read F: column 2 ('number') of semicolon-separated fields; skipped its header"),
    # line ends as old Macs wrote them, a lone CR
    (b"timeseries\r5\r\r17\r0\r", None, [5, 17, 0], "Read F: skipped its header 'timeseries', 1 blank line"),
])
def test_a_record_as_it_comes(tmp_path, data, column, spins, notes):
    (tmp_path / "F").write_bytes(data)
    read = history.read(tmp_path / "F", column)
    assert list(read.spins) == spins
    assert read.notes == (None if notes is None else notes.replace("F", str(tmp_path / "F"), 1))


@pytest.mark.parametrize("data, column, says", [
    (CSV.encode(), None, "line 1 of F has 3 fields separated by commas ('time', 'number', 'colour'): say which "
                         "holds the spins with --spins-column NAME or N"),
    (CSV.encode(), "spin", "no column 'spin' in the first line of F ('time', 'number', 'colour')"),
    (CSV.encode(), 4, "line 1 of F has 3 field(s), no column 4"),
    (b"a;b\n1;5\n2;37\n", 2, "line 3 of F: '37' is not a number from 0 to 36"),
    (b"a;b\n1;5\n2\n", 2, "line 3 of F has 1 field(s), no column 2"),
    (b"a;b\n1;5\n2;\n", 2, "line 3 of F: column 2 is empty, not a number from 0 to 36"),
    (b"37\n5\n", None, "line 1 of F: '37' is not a number from 0 to 36"),  # a bad first spin, not a header
    (b"7 red\n5\n", None, "line 1 of F: '7 red' is not a number"),
    (b"5\n" + b"1" * 300 + b"\n", None, "line 2 of F: '11111111111111111111'... (300 characters) is not a number"),
    (b"5\n\xff\xfe5\n", None, "line 2 of F holds a byte that is not text (0xff at byte 1): not a spin record"),
    (b"5\n6\x007\n", None, "line 2 of F holds a byte that is not text (0x00 at byte 2)"),
    (b"5\n" + b"1" * 1000 + b"\n", None, "line 2 of F is longer than 400 bytes: not a spin record"),
    (b"5\n" + b"1" * (3 << 20), None, "line 2 of F is longer than 400 bytes"),  # no line end in a block
    (b"number\n\n", None, "F holds no spins after its header line"),
])
def test_what_is_not_a_record_is_refused_at_its_first_bad_line(tmp_path, data, column, says):
    (tmp_path / "F").write_bytes(data)
    with pytest.raises(ValueError) as refused:
        history.read(tmp_path / "F", column)
    assert says.replace("F", str(tmp_path / "F"), 1) in str(refused.value)


LINES = st.lists(st.one_of(
    st.integers(0, 40).map(str), st.sampled_from(["", " ", "00", "05", "\r", "x", "12:00", '"3"', "9 ", "\t"]),
    st.tuples(st.sampled_from(["12:00", "", "a"]), st.integers(0, 40), st.sampled_from(["red", ""])).map(
        lambda t: ";".join(map(str, t)))), max_size=40)


@settings(max_examples=400, deadline=None)
@given(lines=LINES, header=st.booleans(), end=st.sampled_from(["\n", "\r\n", "\r"]),
       column=st.sampled_from([None, 1, 2]))
def test_blocks_taken_at_once_read_as_line_by_line(tmp_path_factory, lines, header, end, column):
    path = tmp_path_factory.mktemp("records") / "F"
    path.write_bytes(end.join((["time;number;colour"] if header else []) + lines).encode() + b"\n")

    def read():
        try:
            found = spin_file.read(path, column)
            return found.spins, found.header, found.blank_lines, found.column
        except ValueError as error:
            return type(error), str(error)

    whole = read()
    with mock.patch.object(spin_file, "BLOCK", 16):  # many blocks, and lines (and a CR LF) across them
        at_once = read()
        with mock.patch.object(spin_file._Reading, "_taken", lambda self, lines: False):
            assert at_once == read()
    assert at_once == whole


@pytest.mark.parametrize("lines, column, spins", [
    ([f"{n % 37}\n" for n in range(3000)], None, 3000),
    (["timeseries\r\n"] + [f"{n % 37}\r\n" + "\r\n" * (n % 100 == 0) for n in range(3000)], None, 3000),
    (["time;number;colour\n"] + [f"12:{n % 60:02};{n % 37};red\n" for n in range(3000)], "number", 3000),
    (["12:00\t5\n"] + [f"12:{n % 60:02}\t{n % 37}\r\n" for n in range(3000)], 2, 3001),
])
def test_well_formed_lines_are_taken_at_once(tmp_path, lines, column, spins):
    (tmp_path / "F").write_text("".join(lines), newline="")
    with mock.patch.object(spin_file, "BLOCK", 4096), \
            mock.patch.object(spin_file._Reading, "_line", autospec=True, side_effect=spin_file._Reading._line) as line:
        read = spin_file.read(tmp_path / "F", column)
    assert line.call_count == 1 and len(read.spins) == spins  # the first line alone, which lays out the rest


# --- through the command -----------------------------------------------------------------------


def at_most_a_gigabyte():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


# where a sanitizer's runtime is preloaded it reserves terabytes of address space for itself
LIMITED = None if "libasan" in os.environ.get("LD_PRELOAD", "") else at_most_a_gigabyte


@pytest.mark.parametrize("path, says", [
    ("/dev/zero", "line 1 of /dev/zero holds a byte that is not text (0x00 at byte 1)"),
    ("/dev/urandom", "line 1 of /dev/urandom "),
    ("long.txt", "line 1 of long.txt "),
])
def test_what_never_ends_a_line_is_refused_at_once_in_little_memory(tmp_path, path, says):
    (tmp_path / "long.txt").write_bytes(b"7" * (10 << 20))
    done = subprocess.run([sys.executable, "-m", "sorvane_tools", "play", "--sessions", "10", "--spins", path],
                          cwd=tmp_path, env=command_world(), capture_output=True, text=True, timeout=60,
                          preexec_fn=LIMITED)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
    assert lines[0].startswith(f"sorvane play: error: argument --spins: {says}")


def test_an_exported_csv_plays_as_the_plain_record_of_its_column(tmp_path):
    numbers = random.Random(2).choices(range(37), k=200_000)
    (tmp_path / "plain.txt").write_text("".join(f"{n}\n" for n in numbers))
    rows = [f"12:{i % 60:02};{n};{'red' if n % 2 else 'black'}\r\n" + ("\r\n" if i % 500 == 499 else "")
            for i, n in enumerate(numbers)]
    (tmp_path / "table.csv").write_bytes(("\ufefftime;number;colour\r\n" + "".join(rows)).encode())
    for command in (["play", *SMALL, "--no-pictures"], ["estimate", *SMALL, "--no-pictures", "--no-progress"]):
        plain = ok(sorvane(*command, "--spins", "plain.txt", cwd=tmp_path))
        table = ok(sorvane(*command, "--spins", "table.csv", "--spins-column", "number", cwd=tmp_path))
        said = "Read table.csv: column 2 ('number') of semicolon-separated fields; skipped its header, 399 blank lines"
        assert table.count(said) == 1 and said not in plain
        if command[0] == "play":
            assert field(r"^(Result: .*)$", table) == field(r"^(Result: .*)$", plain)
        else:
            assert field(r"(\d+\.\d\d) % reach the goal", table) == field(r"(\d+\.\d\d) % reach the goal", plain)


def test_a_column_the_record_does_not_have_is_one_line(tmp_path):
    (tmp_path / "table.csv").write_text(CSV)
    done = sorvane("play", "--spins", "table.csv", "--spins-column", "spin", cwd=tmp_path)
    assert done.returncode == 2 and done.stderr.splitlines() == [
        "sorvane play: error: argument --spins-column: no column 'spin' in the first line of table.csv "
        "('time', 'number', 'colour')"]
