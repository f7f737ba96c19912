"""Benchmark of the simulated table: live sessions per second on one core.

Run by hand (after ./test.sh or pip install .):  .venv/bin/python bench/table.py [--repeat N] [--sessions N]

It plays `play --sessions` blocks in this process (sessions.play_block) with the command's
defaults: balance 1000, goal +100, loss limit 500, base unit 1, 2 groups, martingale, and
prints the sessions per second in the quickest repeat (min time) and in the median one. Every
repeat must give the same outcomes. --profile N prints where N sessions spend their time
instead. (What the table answers is held by its golden records, tests/golden.)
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
sys.path[:0] = [str(ROOT)]

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from sorvane_tools.cli import sessions  # noqa: E402

SETTINGS = sessions.Settings(base_unit=1, balance=1000, goal=100, max_loss=500, groups=2,
                             progression=sessions.MARTINGALE)
SEED = 2026


def timings(count, repeat):
    """Seconds of `count` sessions, `repeat` times, and their outcomes."""
    sessions.play_block(SETTINGS, SEED, range(min(count, 20)))  # warm-up: imports, chip tables
    took, seen = [], []
    for _ in range(repeat):
        start = time.perf_counter()
        seen.append(sessions.play_block(SETTINGS, SEED, range(count))[0])
        took.append(time.perf_counter() - start)
    assert all(outcomes == seen[0] for outcomes in seen), "one seed gave other outcomes in another repeat"
    return took, seen[0]


def report(count, repeat):
    seconds, outcomes = timings(count, repeat)
    rounds = sum(o.rounds for o in outcomes) / len(outcomes)
    print(f"{count} sessions per repeat, {repeat} repeats, seeds {SEED} to {SEED + count - 1}: "
          f"{rounds:.1f} rounds per session on average")
    print(f"{'min time':>13}  {'median time':>13}  {'a session (median)':>18}")
    median = statistics.median(seconds)
    print(f"{count / min(seconds):>9.0f} s/s  {count / median:>9.0f} s/s  {1e3 * median / count:>15.2f} ms")


def profile(count):
    profiler = cProfile.Profile()
    profiler.runcall(sessions.play_block, SETTINGS, SEED, range(count))
    pstats.Stats(profiler).sort_stats("tottime").print_stats(25)


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=int, default=7)
    options.add_argument("--sessions", type=int, default=300)
    options.add_argument("--profile", type=int, metavar="N", help="profile N sessions")
    args = options.parse_args()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}")
    if args.profile:
        profile(args.profile)
    else:
        report(max(1, args.sessions), max(5, args.repeat))


if __name__ == "__main__":
    main()
