"""Settings the command can play honestly: the goal and loss limit a balance gives, what it
refuses before any work, and the smaller promises of its options (--version, --no-pictures)."""

import argparse
import json
import re

import pyarrow.parquet
import pytest

from test_cli import SMALL, field, imported, ok, own_process, sorvane
from test_cli_compare import summary

from sorvane_tools.cli import arguments, compare

SCHEDULER = "tcp://127.0.0.1:9"  # refused before anything tries to reach it


@pytest.mark.parametrize("balance, goal, max_loss", [
    (1000, 100, 500), (200, 20, 100), (10.5, 1.05, 5.25), (0.05, 0.01, 0.03), (0.01, 0.01, 0.01), (999.99, 100, 500),
])
def test_the_goal_and_loss_limit_a_balance_gives_are_whole_cents(balance, goal, max_loss):
    assert (arguments.goal_for(balance), arguments.max_loss_for(balance)) == (goal, max_loss)


@pytest.mark.parametrize("command", [
    ["play", "--sessions", 3, "--jobs", 1, "--no-pictures", "--no-progress"],
    ["estimate", "--no-pictures", "--no-progress"],
    ["optimal", "--no-pictures", "--no-progress"],
])
def test_a_balance_alone_gives_its_goal_and_loss_limit(tmp_path, command):
    out = ok(sorvane(*command, "--balance", 200, "--out", "D", cwd=tmp_path))
    assert "balance 200, goal +20, loss limit 100" in out


def test_a_session_of_a_small_balance_ends_before_its_balance_is_gone(tmp_path):
    # a balance of 200 with the old loss limit of 500 played on with its chips refused
    out = ok(sorvane("play", "--balance", 200, "--no-pictures", "--out", "D", cwd=tmp_path))
    assert "balance 200, goal +20, loss limit 100" in out
    result, balance = field(r"^Result: (\S+(?: Limit)?), balance (\S+) ", out)
    assert float(balance) >= 100 and (result == "Won") == (float(balance) >= 220)


def test_compare_gives_each_balance_its_own_goal_and_loss_limit(tmp_path):
    out = ok(sorvane("compare", "--balance", "200,1000", "--sessions", 2, "--no-pictures", "--no-progress",
                     "--out", "C", cwd=tmp_path))
    rows = {r["balance"]: (r["goal"], r["max_loss"]) for r in summary(tmp_path / "C")}
    assert rows == {"200": ("20", "100"), "1000": ("100", "500")}
    assert "Every setting: unit 1, goal a tenth of the balance, loss limit half the balance, 2 group(s)" in out
    # a goal given stays the same for every balance, the loss limit still follows each
    ok(sorvane("compare", "--balance", "200,1000", "--goal", 30, "--sessions", 2, "--no-pictures", "--no-progress",
               "--out", "G", cwd=tmp_path))
    rows = {r["balance"]: (r["goal"], r["max_loss"]) for r in summary(tmp_path / "G")}
    assert rows == {"200": ("30", "100"), "1000": ("30", "500")}


def test_a_loss_limit_equal_to_the_balance_is_played(tmp_path):
    out = ok(sorvane("play", "--balance", 100, "--goal", 10, "--max-loss", 100, "--no-pictures", cwd=tmp_path))
    assert "balance 100, goal +10, loss limit 100" in out


@pytest.mark.parametrize("args, says", [
    (["play", "--max-loss", "2000"], "argument --max-loss: a loss limit of 2000 is more than the balance of 1000"),
    (["play", "--balance", "200", "--max-loss", "200.01"], "argument --max-loss: a loss limit of 200.01 is more"),
    (["estimate", "--balance", "100", "--max-loss", "101"], "argument --max-loss: a loss limit of 101 is more"),
    (["optimal", "--balance", "100", "--max-loss", "101"], "argument --max-loss: a loss limit of 101 is more"),
    (["compare", "--balance", "200,1000", "--max-loss", "150,500"],
     "argument --max-loss: a loss limit of 500 is more than the balance of 200 (every combination"),
    (["play", "--seed", "-1"], "argument --seed: must be a whole number of at least 0, not '-1'"),
    (["estimate", "--seed", "-3"], "argument --seed: must be a whole number of at least 0"),
    (["compare", "--seed", "-500200", "--sessions", "200"], "argument --seed: must be a whole number of at least 0"),
    # every seed a session plays on fits the files' int64 seed column: the last one is checked
    (["play", "--seed", str(2**63)], "argument --seed: must be at most 9223372036854775807 (2^63 - 1), the last seed, "
     "not '9223372036854775808'"),
    (["play", "--seed", str(2**63 - 1), "--sessions", "3"], "argument --seed: seeds go from 0 to 9223372036854775807 "
     "(2^63 - 1), and 3 session(s) from seed 9223372036854775807 would reach seed 9223372036854775809: the seed can "
     "be at most 9223372036854775805 here"),
    own_process(["compare", "--seed", str(2**63 - 1), "--sessions", "5"], "and 5 session(s) a setting from seed "
                "9223372036854775807, with the best's again from seed + 1000005, would reach seed 9223372036855775816: "
                "the seed can be at most 9223372036853775798 here"),
    (["compare", "--seed", str(2**63 - 3), "--sessions", "5", "--spins", "spins.txt"], "and 5 session(s) a setting "
     "from seed 9223372036854775805 would reach seed 9223372036854775809: the seed can be at most 9223372036854775803"),
    (["estimate", "--check-live", "10", "--seed", str(2**63 - 3)], "and 10 session(s) from seed 9223372036854775805"),
    (["optimal", "--live", "10", "--seed", str(2**63 - 3)], "and 10 session(s) from seed 9223372036854775805"),
    (["play", "--sessions", "5", "--jobs", "2", "--scheduler", SCHEDULER], "argument --jobs: not with --scheduler"),
    (["compare", "--jobs", "2", "--scheduler", SCHEDULER], "argument --jobs: not with --scheduler"),
    (["estimate", "--check-live", "5", "--jobs", "2", "--scheduler", SCHEDULER], "argument --jobs: not with"),
    (["play", "--base-unit", "1_0"], "argument --base-unit: not a number: '1_0'"),
    own_process(["play", "--balance", "\uff11\uff10\uff10\uff10"], "argument --balance: not a number"),  # full-width 1000
    (["play", "--sessions", "1_000"], "argument --sessions: must be a whole number of at least 1, not '1_000'"),
    (["play", "--groups", "\uff12"], "argument --groups: must be a whole number from 1 to 8"),
    (["play", "--seed", "\u0661\u0660"], "argument --seed: must be a whole number"),  # Arabic-Indic 10
    (["play", "--limit", "1_00"], "argument --limit: must be a whole number of at least 1"),
    (["estimate", "--check-live", "\u0665"], "argument --check-live: must be a whole number of at least 1"),
    (["compare", "--base-unit", "1,2_0"], "argument --base-unit: not a number: '2_0'"),
    (["compare", "--groups", "1,\u0662"], "argument --groups: must be a whole number from 1 to 8"),
    (["play", "--sessions", "5", "--scheduler", "tcp://127.0.0.1:\uff19"], "argument --scheduler: not a Dask"),
    (["estimate", "--groups", "3"], "argument --groups: the group count is for the live sessions of --check-live"),
    (["optimal", "--groups", "2"], "argument --groups: only with --live N"),
    (["optimal", "--progression", "dalembert"], "argument --progression: only with --live N"),
    (["optimal", "--jobs", "2"], "argument --jobs: only with --live N"),
    (["optimal", "--live", "0"], "argument --live: must be a whole number of at least 1"),
    (["play", "--spins-column", "2"], "argument --spins-column: only with --spins FILE"),
])
def test_what_cannot_be_played_honestly_is_refused_before_any_work(tmp_path, run_command, args, says):
    done = run_command(*args, cwd=tmp_path)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
    assert lines[0].startswith(f"sorvane {args[0]}: error: ") and says in lines[0], lines[0]
    assert not (tmp_path / "out").exists()


# A stake that would take the balance past the loss limit is never placed: a base unit whose first
# stake is above it would make every session a tie with nothing staked.
STAKES_AT_MOST = "a session stops before a stake that would take the balance past the loss limit, and "
STRATEGY_FIRST = "the strategy's first stake is 4 unit(s) at the least, so the base unit can be at most "


@pytest.mark.parametrize("args, says", [
    own_process(["compare", "--base-unit", "1,200", "--sessions", "5"], "argument --base-unit: 1 of 2 setting(s) can "
                f"place no bet (unit 200): {STAKES_AT_MOST}{STRATEGY_FIRST}125 with a loss limit of 500"),
    (["compare", "--base-unit", "125,126,127", "--groups", "1,2", "--baseline", "flat"],
     "argument --base-unit: 4 of 9 setting(s) can place no bet (unit 126, 1 group(s); unit 126, 2 group(s); unit 127, "
     "1 group(s); unit 127, 2 group(s)): "),
    (["compare", "--base-unit", "0.26", "--balance", "2", "--max-loss", "1,0.5"], "2 of 2 setting(s) can place no bet "
     f"(loss limit 1; loss limit 0.5): {STAKES_AT_MOST}{STRATEGY_FIRST}0.12 with a loss limit of 0.5, 0.25 with a loss "
     "limit of 1"),
    (["compare", "--base-unit", "1,2,3,4,5,6,7", "--max-loss", "4"],
     "6 of 7 setting(s) can place no bet (unit 2; unit 3; unit 4; unit 5; unit 6 and 1 more)"),
    (["play", "--base-unit", "126"], f"argument --base-unit: a base unit of 126 can place no bet: {STAKES_AT_MOST}"
     f"{STRATEGY_FIRST}125 with a loss limit of 500"),
    (["play", "--sessions", "5", "--baseline", "doubling", "--balance", "100", "--max-loss", "50", "--base-unit",
      "50.01"], f"a base unit of 50.01 can place no bet: {STAKES_AT_MOST}a baseline's first stake is 1 unit(s) at the "
     "least, so the base unit can be at most 50 with a loss limit of 50"),
])
def test_a_base_unit_that_can_place_no_bet_is_refused_before_any_session(tmp_path, run_command, args, says):
    done = run_command(*args, "--out", "O", cwd=tmp_path)
    lines = done.stderr.splitlines()
    assert done.returncode == 2 and done.stdout == "" and len(lines) == 1, done.stderr
    assert lines[0].startswith(f"sorvane {args[0]}: error: ") and says in lines[0], lines[0]
    assert list((tmp_path / "O").iterdir()) == []


@pytest.mark.parametrize("args", [
    ["--base-unit", 125, "--groups", 1],  # the strategy's 4 units on a group of 4 numbers: the loss limit, 500
    ["--base-unit", 500, "--baseline", "flat"],
])
def test_the_largest_base_unit_a_refusal_names_places_bets(tmp_path, args):
    out = ok(sorvane("play", *args, "--sessions", 20, "--jobs", 1, "--no-pictures", "--no-progress", cwd=tmp_path))
    assert float(field(r"bets per session: mean ([\d.]+)", out)) > 0


@pytest.mark.parametrize("seed, sessions", [(0, 1), (1, 200), (500200, 200), (10**9, 10**6)])
def test_the_best_plays_again_on_seeds_the_sweep_did_not_play(tmp_path, seed, sessions):
    args = argparse.Namespace(out=tmp_path, seed=seed, sessions=sessions, spins=None)
    fresh, _ = compare.fresh_sweep(args, "version", 0)
    assert fresh.seed > seed + sessions - 1 and fresh.sessions == sessions


def test_the_last_seeds_of_the_range_are_played_and_kept(tmp_path):
    first = 2**63 - 2 * 3 - compare.FRESH  # the best's last fresh seed is the last of the range
    ok(sorvane("compare", *SMALL, "--seed", first, "--sessions", 3, "--jobs", 1, "--no-pictures", "--no-progress",
               "--out", "C", cwd=tmp_path))
    seeds = pyarrow.parquet.read_table(tmp_path / "C" / "sessions.parquet").column("seed").to_pylist()
    assert seeds == [first, first + 1, first + 2]
    fresh = json.loads(next((tmp_path / "C").glob("manifest-*.json")).read_text())["best"]["seeds"]
    assert fresh["last"] == 2**63 - 1, fresh


def test_version_names_the_package_and_its_build_and_loads_nothing_to_play(tmp_path):
    out, modules = imported("--version", cwd=tmp_path)
    assert re.fullmatch(r"sorvane \d+\.\d+\.\d+\S*, build [0-9a-f]{12}\n", out), out
    assert not modules & {"matplotlib", "multiprocessing", "rich", "numpy", "distributed"}
    header = ok(sorvane("compare", *SMALL, "--sessions", 1, "--no-pictures", "--no-progress", cwd=tmp_path))
    assert f"; Sorvane {out.split(' ', 1)[1].strip()}\n" in header  # the build a sweep records


@pytest.mark.parametrize("command", ["estimate", "compare"])
def test_help_shows_percent_signs_as_they_are(tmp_path, command):
    out = ok(sorvane(command, "--help", cwd=tmp_path))
    assert "%%" not in out and "95% interval" in out


def test_compare_without_pictures_draws_none_and_loads_nothing_to_draw_with(tmp_path):
    out, modules = imported("compare", *SMALL, "--groups", "1,2", "--sessions", 3, "--estimate", "--no-pictures",
                            "--no-progress", "--out", "C", cwd=tmp_path)
    assert "matplotlib" not in modules
    assert not list(tmp_path.rglob("*.png"))
    assert re.search(r"^Pictures: none drawn \(--no-pictures\)$", out, re.M), out
    assert "estimate: Sorvane_Percentage, which ignores the group count and the progression" in out


def test_the_estimate_says_it_ignores_groups_and_progression(tmp_path):
    out = ok(sorvane("estimate", *SMALL, "--no-pictures", "--no-progress", cwd=tmp_path))
    assert "The simulator ignores the group count and the progression" in out
