"""A recorded spin history as the wheel (--spins FILE), through the command."""

import contextlib
import csv
import io
import math
import random
import re

import pytest

import Sorvane
from test_cli import SMALL, field, ok, sorvane
from sorvane_tools import simtable


def history(folder, count, seed=0, name="spins.txt"):
    """A file of `count` wheel numbers and the numbers themselves."""
    numbers = random.Random(seed).choices(range(37), k=count)
    (folder / name).write_text("".join(f"{n}\n" for n in numbers))
    return numbers


@pytest.mark.parametrize("text, says", [
    ("1\n2\n37\n", "line 3 of spins.txt: '37' is not a number from 0 to 36"),
    ("5\n00\n", "line 2 of spins.txt: '00' is not a number from 0 to 36"),
    ("5\n-1\n", "line 2 of spins.txt: '-1'"),
    ("5\n7 red\n", "line 2 of spins.txt: '7 red'"),
    ("5\n\n6\n", "line 2 of spins.txt is empty"),
    ("\n\n", "spins.txt holds no spins"),
])
def test_a_bad_line_is_refused_with_its_number_before_any_work(tmp_path, text, says):
    (tmp_path / "spins.txt").write_text(text)
    for command in (["play", "--sessions", 10**9], ["estimate", "--check-live", 10**9]):
        done = sorvane(*command, "--spins", "spins.txt", cwd=tmp_path)
        lines = done.stderr.splitlines()
        assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
        assert lines[0].startswith(f"sorvane {command[0]}: error: argument --spins: ") and says in lines[0]
    assert not (tmp_path / "out").exists()


def test_a_missing_file_is_one_line(tmp_path):
    done = sorvane("play", "--spins", "nowhere.txt", cwd=tmp_path)
    assert done.returncode == 2 and done.stderr.startswith("sorvane play: error: argument --spins: cannot read")


def test_one_session_plays_the_history_from_its_first_spin(tmp_path):
    numbers = history(tmp_path, 2000, seed=3)
    (tmp_path / "spins.txt").write_text("\ufeff" + "\r\n".join(map(str, numbers)) + "\r\n\r\n")  # as exported
    out = ok(sorvane("play", *SMALL, "--spins", "spins.txt", cwd=tmp_path))
    results = [int(n) for n in re.findall(r"^\s+\d+\s+(\d+) (?:red|black|green)", out, re.M)]
    assert results and results == numbers[:len(results)]


def test_the_sessions_of_a_batch_follow_each_other_on_the_history(tmp_path):
    numbers = history(tmp_path, 3000, seed=4)
    out = ok(sorvane("play", *SMALL, "--sessions", 3, "--spins", "spins.txt", "--out", "batch", "--no-progress",
                     cwd=tmp_path))
    rows = list(csv.DictReader(open(tmp_path / "batch" / "final-balances.csv", newline="")))
    used = sum(int(row["rounds"]) for row in rows)
    assert f"3 live sessions (spins 1 to {used} of spins.txt, 1 process(es)" in out
    # the third session is the one a player sitting down after the first two would have played
    (tmp_path / "rest.txt").write_text("".join(f"{n}\n" for n in numbers[used - int(rows[2]["rounds"]):]))
    alone = ok(sorvane("play", *SMALL, "--spins", "rest.txt", "--out", "alone", cwd=tmp_path))
    result, balance = field(r"^Result: (\S+(?: Limit)?), balance (\S+) ", alone)
    assert (result, float(balance)) == (rows[2]["result"], float(rows[2]["balance"]))
    assert f"after {rows[2]['rounds']} rounds" in alone


def test_the_estimate_is_the_module_on_the_history(tmp_path):
    numbers = history(tmp_path, 200_000, seed=5)
    out = ok(sorvane("estimate", *SMALL, "--spins", "spins.txt", cwd=tmp_path))  # with its progress display
    table = simtable.Table()
    table.spin_wheel = iter(bytes(numbers)).__next__
    with simtable.use(table), contextlib.redirect_stdout(io.StringIO()):
        expected = Sorvane.Sorvane_Percentage(1, 100, 10, 50)
    assert float(field(r"(\d+\.\d\d) % reach the goal", out)) == expected
    assert "spins of spins.txt" in out


@pytest.mark.parametrize("command, says", [
    (["play", "--sessions", 400], r"has 300 spins: (\d+) session\(s\) played (\d+) of them \(\S+ a session\) before "
                                 r"they ran out, so 400 sessions would need about (\d+)$"),
    (["estimate"], r"has 300 spins: (\d+) run\(s\) played (\d+) of them \(\S+ a run\) before they ran out, so 10000 "
                   r"runs would need about (\d+)$"),
    (["play"], r"has 2 spins, and the first session had not ended when they ran out$"),
])
def test_a_short_history_says_what_it_has_and_needs(tmp_path, command, says):
    history(tmp_path, 2 if command == ["play"] else 300, seed=6)
    done = sorvane(*command, *SMALL, "--spins", "spins.txt", "--no-progress", cwd=tmp_path)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and len(lines) == 1 and "Traceback" not in done.stderr, done.stderr
    assert lines[0].startswith(f"sorvane {command[0]}: error: argument --spins: spins.txt ")
    numbers = re.search(says, lines[0])
    assert numbers, lines[0]
    if numbers.groups():
        done, used, needed = map(int, numbers.groups())
        wanted = 400 if command[0] == "play" else 10000
        assert 0 < used <= 300 and needed == math.ceil(used / done * wanted)
