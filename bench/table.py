"""Benchmark of the simulated table: live sessions per second on one core, the old table
against the lean one, side by side.

Run by hand (after ./test.sh or pip install .):  .venv/bin/python bench/table.py [--repeat N] [--sessions N]

Both play `play --sessions` blocks in this process (sessions._play_block and the old table's
own, kept in tests/old_table as the reference the lean table must match) with the command's
defaults: balance 1000, goal +100, loss limit 500, base unit 1, 2 groups, martingale. The
repeats alternate between the two, so that both see the same machine; each prints its sessions
per second in its quickest repeat (min time) and in its median one, and the ratios of the two.
Both must give the same outcomes. --profile N prints where N sessions on the lean table spend
their time instead.
"""

import argparse
import cProfile
import pathlib
import platform
import pstats
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tests"), str(ROOT)]

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from old_table import sessions as old_sessions  # noqa: E402
from sorvane_tools.cli import sessions  # noqa: E402

SETTINGS = sessions.Settings(base_unit=1, balance=1000, goal=100, max_loss=500, groups=2,
                             progression=sessions.MARTINGALE)
SEED = 2026
ENGINES = {"old table": old_sessions._play_block, "lean table": sessions._play_block}


def timings(count, repeat):
    """Seconds of `count` sessions on each table, `repeat` times each, taken in turns."""
    seen, took = {}, {name: [] for name in ENGINES}
    for name, play_block in ENGINES.items():  # warm-up: imports, chip tables
        seen[name] = play_block(SETTINGS, SEED, range(min(count, 20)))
    for _ in range(repeat):
        for name, play_block in ENGINES.items():
            start = time.perf_counter()
            seen[name] = play_block(SETTINGS, SEED, range(count))
            took[name].append(time.perf_counter() - start)
    old, new = seen.values()
    assert old == new, "the lean table gave other outcomes than the old one"
    return took, new


def report(count, repeat):
    took, outcomes = timings(count, repeat)
    rounds = sum(o.rounds for o in outcomes) / len(outcomes)
    print(f"{count} sessions per repeat, {repeat} repeats, seeds {SEED} to {SEED + count - 1}: "
          f"{rounds:.1f} rounds per session on average, the same outcomes on both tables")
    print(f"{'table':>10}  {'min time':>13}  {'median time':>13}  {'a session (median)':>18}")
    for name, seconds in took.items():
        median = statistics.median(seconds)
        print(f"{name:>10}  {count / min(seconds):>9.0f} s/s  {count / median:>9.0f} s/s  "
              f"{1e3 * median / count:>15.2f} ms")
    old, new = took.values()
    print(f"{'ratio':>10}  {min(old) / min(new):>12.2f}x  {statistics.median(old) / statistics.median(new):>12.2f}x"
          "  (target: at least 4x)")


def profile(count):
    profiler = cProfile.Profile()
    profiler.runcall(sessions._play_block, SETTINGS, SEED, range(count))
    pstats.Stats(profiler).sort_stats("tottime").print_stats(25)


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=int, default=7)
    options.add_argument("--sessions", type=int, default=300)
    options.add_argument("--profile", type=int, metavar="N", help="profile N sessions on the lean table")
    args = options.parse_args()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}")
    if args.profile:
        profile(args.profile)
    else:
        report(max(1, args.sessions), max(5, args.repeat))


if __name__ == "__main__":
    main()
