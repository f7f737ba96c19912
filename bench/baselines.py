"""Benchmark of the baselines: the cost of a round of each baseline's sessions beside the strategy's.

Run by hand (after ./test.sh or pip install .):  .venv/bin/python bench/baselines.py [--repeat N]
    [--sessions N]

It plays `play --sessions` blocks in this process (sessions.play_block) on the command's default
money (base unit 1, balance 1000, goal +100, loss limit 500), for the strategy (2 groups,
martingale) and for each baseline, and prints the microseconds a round of the table in the quickest
repeat, with the rounds a session. Every repeat must give the same outcomes.
"""

import argparse
import dataclasses
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT)]

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from sorvane_tools.cli import baselines, players, sessions  # noqa: E402

SEED = 2026
STRATEGY = sessions.Settings()
# a flat session on this money lasts some 18,000 rounds, a doubling one some 300; any other baseline
# plays OTHERS sessions
SESSIONS = {players.STRATEGY: 200, "flat": 10, "doubling": 200}
OTHERS = 200


def timed(settings, count, repeat):
    """(seconds of the quickest repeat, rounds) of `count` sessions."""
    sessions.play_block(settings, SEED + 10**6, range(2))  # warm-up: imports, chip tables
    best, found = None, None
    for _ in range(repeat):
        started = time.perf_counter()
        outcomes, _ = sessions.play_block(settings, SEED, range(count))
        seconds = time.perf_counter() - started
        rows = [dataclasses.astuple(o) for o in outcomes]
        assert found is None or rows == found, "the same seeds gave other outcomes"
        found, best = rows, seconds if best is None else min(best, seconds)
    return best, sum(o.rounds for o in outcomes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--sessions", type=float, default=1.0, help="a factor on each player's sessions")
    args = parser.parse_args()
    print(f"{'player':<10} {'sessions':>8} {'rounds a session':>17} {'us a round':>11} {'ms a session':>13}")
    for player in [players.STRATEGY, *players.PLAYERS]:
        count = SESSIONS.get(player, OTHERS)
        settings = STRATEGY if player == players.STRATEGY else baselines.setting(STRATEGY, player)
        count = max(1, round(count * args.sessions))
        seconds, rounds = timed(settings, count, args.repeat)
        print(f"{player:<10} {count:>8} {rounds / count:>17.1f} {seconds / rounds * 1e6:>11.2f} "
              f"{seconds / count * 1e3:>13.2f}")


if __name__ == "__main__":
    main()
