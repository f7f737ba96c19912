"""A recorded spin history as the wheel (--spins FILE), through the command."""

import contextlib
import csv
import hashlib
import io
import json
import math
import random
import re

import pytest

import Sorvane
from test_cli import SMALL, field, ok, sorvane
from test_cli_compare import summary
from sorvane_tools import simtable
from sorvane_tools.cli import edge, setting_proof


def history(folder, count, seed=0, name="spins.txt"):
    """A file of `count` wheel numbers and the numbers themselves."""
    numbers = random.Random(seed).choices(range(37), k=count)
    (folder / name).write_text("".join(f"{n}\n" for n in numbers))
    return numbers


def percentage_on(numbers):
    """Sorvane_Percentage with the numbers as the wheel."""
    table = simtable.Table()
    table.spin_wheel = iter(bytes(numbers)).__next__
    with simtable.use(table), contextlib.redirect_stdout(io.StringIO()):
        return Sorvane.Sorvane_Percentage(1, 100, 10, 50)


@pytest.mark.parametrize("text, says", [
    ("1\n2\n37\n", "line 3 of spins.txt: '37' is not a number from 0 to 36"),
    ("5\n00\n", "line 2 of spins.txt: '00' is not a number from 0 to 36"),
    ("5\n-1\n", "line 2 of spins.txt: '-1'"),
    ("5\n7 red\n", "line 2 of spins.txt: '7 red'"),
    ("5\n\n37\n", "line 3 of spins.txt: '37'"),  # a blank line is skipped, and counted
    ("\n\n", "spins.txt holds no spins"),
])
def test_a_bad_line_is_refused_with_its_number_before_any_work(tmp_path, run_command, text, says):
    (tmp_path / "spins.txt").write_text(text)
    for command in (["play", "--sessions", 10**9], ["estimate", "--check-live", 10**9]):
        done = run_command(*command, "--spins", "spins.txt", cwd=tmp_path)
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
    assert (result, float(balance)) == (rows[2]["result"], float(rows[2]["final_balance"]))
    assert f"after {rows[2]['rounds']} rounds" in alone


def test_play_on_a_history_claims_no_seed(tmp_path):
    history(tmp_path, 3000, seed=9)
    one = ok(sorvane("play", *SMALL, "--spins", "spins.txt", "--seed", 7, "--out", "one", cwd=tmp_path))
    assert "on spins.txt from its first spin:" in one.splitlines()[0]
    many = ok(sorvane("play", *SMALL, "--sessions", 3, "--spins", "spins.txt", "--seed", 7, "--out", "many",
                      "--no-progress", cwd=tmp_path))
    for out in (one, many):
        assert not re.search(r"\bseeds?\b", out, re.I), out
    rows = list(csv.DictReader(open(tmp_path / "many" / "final-balances.csv", newline="")))
    assert [row["seed"] for row in rows] == ["", "", ""] and [row["index"] for row in rows] == ["0", "1", "2"]
    for path in (tmp_path / "one").rglob("*"):
        if path.suffix in (".csv", ".eml"):
            assert "seed" not in path.read_text().lower()
    # and a sweep's file of sessions on a history holds no seed either
    row = [0, None, "Won", 110.0, 110.0, 9, 3, "0:04:03", 243.0, 42.0, 19.0, 42.0]
    assert setting_proof.rows_fault([row], history=True) is None
    assert setting_proof.rows_fault([[0, 7, *row[2:]]], history=True) == "session 0: seed is not null"


def test_the_estimate_is_the_module_on_the_history(tmp_path):
    numbers = history(tmp_path, 200_000, seed=5)
    out = ok(sorvane("estimate", *SMALL, "--spins", "spins.txt", cwd=tmp_path))  # with its progress display
    assert float(field(r"(\d+\.\d\d) % reach the goal", out)) == percentage_on(numbers)
    assert "spins of spins.txt" in out


@pytest.mark.parametrize("command, says", [
    (["play", "--sessions", 400], r"has 300 spins: (\d+) session\(s\) played (\d+) of them \(\S+ a session\) before "
                                 r"they ran out, so 400 sessions would need about (\d+)$"),
    (["estimate"], r"has 300 spins: (\d+) run\(s\) played (\d+) of them \(\S+ a run\) before they ran out, so 10000 "
                   r"runs would need about (\d+)$"),
    (["play"], r"has 2 spins, and the first session had not ended when they ran out$"),
    (["compare", "--estimate"], r"has 300 spins: (\d+) run\(s\) played (\d+) of them \(\S+ a run\) before they ran "
                                r"out, so 10000 runs would need about (\d+)$"),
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


# --- compare on a history ------------------------------------------------------------------------


def compare_on(folder, *args):
    return sorvane("compare", *SMALL, *args, "--no-progress", "--out", "C", cwd=folder)


def play_rows(folder, spins, groups, sessions, out):
    ok(sorvane("play", *SMALL, "--groups", groups, "--sessions", sessions, "--spins", spins, "--out", out,
               "--no-progress", cwd=folder))
    return [list(r.values()) for r in summary(folder / out, "final-balances.csv")]


def kept_rows(path):
    kept = json.loads(path.read_text())
    rows = [["" if v is None else str(v) for v in values] for values in kept["rows"]]  # as a CSV writes them
    return rows, sum(r[kept["fields"].index("rounds")] for r in kept["rows"])


def test_compare_plays_each_setting_on_the_history_as_play_does(tmp_path):
    numbers = history(tmp_path, 200_000, seed=7)
    grid = ["--groups", "1,2", "--sessions", 12, "--spins", "spins.txt"]
    out = ok(compare_on(tmp_path, *grid, "--estimate", "--jobs", 2))
    assert ("2 setting(s) x 12 live session(s) at Sim Casino / Sim Roulette: the sessions of every setting play the "
            "history spins.txt (200000 spins) one after another from its first spin; Sorvane ") in out
    rows = summary(tmp_path / "C")
    assert [r["spins"] for r in rows] == ["spins.txt"] * 2
    assert [float(r["estimate"]) for r in rows] == [percentage_on(numbers) / 100] * 2
    kept = {r["groups"]: kept_rows(tmp_path / "C" / r["file"]) for r in rows}
    assert kept["2"][0] == play_rows(tmp_path, "spins.txt", 2, 12, "P")

    # the best again on the spins after the last one any setting played: play on the rest of the file
    used = max(spins for _, spins in kept.values())
    assert f"played again on the spins of spins.txt after the {used} the sweep used:" in out
    # the spins the sweep played against a fair wheel, once on the screen and in every row
    chi2, p = edge.fairness(bytes(numbers[:used]))
    assert out.count("against a fair wheel") == 1 and f"Spins 1 to {used} of spins.txt against a fair wheel" in out
    # the expected figures lean on a fair wheel, which the history may not have: said, and the measured come first
    line = next(line for line in out.splitlines() if line.startswith("Spins 1 to"))
    assert out.splitlines()[out.splitlines().index(line) + 1] == edge.FAIR_WHEEL
    heading = next(line for line in out.splitlines() if line.lstrip().startswith("#  setting"))
    above = out.splitlines()[out.splitlines().index(heading) - 1]
    assert -1 < above.index("result") < above.index("expected")
    assert "Sorted by result per hour, highest first" in out  # the measured figure orders them there
    assert [(float(r["spins_chi2"]), float(r["spins_p"])) for r in rows] == [(chi2, p)] * 2
    manifest = json.loads((tmp_path / "C" / field(r"listed in C/(\S+)$", out)).read_text())
    assert manifest["seeds"]["history"] == {"file": "spins.txt", "sha256": hashlib.sha256(bytes(numbers)).hexdigest(),
                                            "spins": 200_000, "first": 1}
    assert manifest["best"]["seeds"]["history"]["first"] == used + 1
    (tmp_path / "rest.txt").write_text("".join(f"{n}\n" for n in numbers[used:]))
    again, spins = kept_rows(tmp_path / "C" / manifest["best"]["file"])
    assert again == play_rows(tmp_path, "rest.txt", manifest["best"]["setting"]["groups"], 12, "R")
    assert f"fresh spins {used + 1} to {used + spins}" in out

    table = lambda text: text[text.index("Sorted by"):text.index("Summary:")]  # noqa: E731
    resumed = ok(compare_on(tmp_path, *grid, "--estimate", "--jobs", 1))
    assert "Sweep: 2 of 2 setting(s) already played in C/settings, 0 to play" in resumed
    assert table(resumed) == table(out)
    # other spins under the same name, or the seeded wheel: nothing of the history's sweep is theirs
    history(tmp_path, 200_000, seed=8)
    assert "Sweep: 0 of 2 setting(s) already played" in ok(compare_on(tmp_path, *grid, "--jobs", 2))
    seeded = ok(compare_on(tmp_path, *grid[:-2], "--jobs", 2))
    assert "Sweep: 0 of 2 setting(s) already played" in seeded and "seeds 1 to 12" in seeded
    columns = list(summary(tmp_path / "C", field(r"^Summary: C/(\S+) \(CSV\)", seeded))[0])
    assert columns == [name for name in rows[0] if name != "spins"]


def test_a_history_too_short_for_a_setting_or_for_the_best_again(tmp_path):
    history(tmp_path, 300, seed=1)  # about 8 spins a session of a goal of 10, 12 of a goal of 40
    done = compare_on(tmp_path, "--goal", "10,40", "--sessions", 30, "--spins", "spins.txt", "--jobs", 2)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and len(lines) == 1 and "Traceback" not in done.stderr, done.stderr
    assert re.fullmatch(r"sorvane compare: error: argument --spins: spins.txt has 300 spins: \d+ session\(s\) played "
                        r"\d+ of them \(\S+ a session\) before they ran out, so 30 sessions would need about \d+ "
                        r"\(playing goal \+40\); 1 of 2 setting\(s\) are played and kept in C/settings", lines[0])

    # the setting the history could feed is kept; what is left after it is too little to play it again
    out = ok(compare_on(tmp_path, "--goal", 10, "--sessions", 30, "--spins", "spins.txt", "--jobs", 2))
    assert "Sweep: 1 of 1 setting(s) already played in C/settings, 0 to play" in out
    left, used = map(int, field(r"^The best by result per hour, the one setting, not played again: (\d+) spin\(s\) "
                                r"of spins.txt are left after the (\d+) the sweep used, and the best used \2 for its "
                                r"30 session\(s\) there \(\S+ a session\)$", out))
    assert left + used == 300 and left < used and "fresh" not in out
    manifest = json.loads((tmp_path / "C" / field(r"listed in C/(\S+)$", out)).read_text())
    assert (manifest["best"]["file"], manifest["best"]["figures"]) == (None, None)
    assert len(summary(tmp_path / "C")) == 1 and (tmp_path / "C" / "per-hour-ruin.png").is_file()
