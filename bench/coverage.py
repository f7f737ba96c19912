"""How often compare's intervals against the best hold, measured by repetition.

Run by hand (after ./test.sh or pip install .):
    .venv/bin/python bench/coverage.py [--grids 400] [--sessions 100] [--truth 50000] [--jobs 15]

Grids of k = 4, 16 and 24 cheap settings (balance 100, goal +10, loss limit 50; groups 1 to 4 with
a base unit of 1, of 1 to 4 and of 1 to 6) are each played --grids times, --sessions sessions a setting, every grid on
seeds of its own (session i of every setting of a grid on the same seed, as compare plays them),
through the command's own engine, figures and comparisons (figures.of, figures.order,
paired.versus_best). The truth is the expected result per hour of each setting from --truth
sessions on other seeds: −Σ staked / 37 over Σ hours, which is also the true result per hour (a
session's expected result is −1/37 of its expected stake). Its own error is some sqrt(sessions /
truth) of a grid's.

For each grid, each sort figure (the expected result per hour, compare's default, and the measured
result per hour) and each procedure it prints the share of grids where every interval against the
best chosen from that grid holds the true difference to it, and the share where the contenders
(intervals that hold 0) hold the truly best setting, each ± its 95 % Monte Carlo margin, with the
mean count of contenders:

- every pair: what compare does, each interval at 1 − 5% / (k(k − 1)/2);
- best only: what it did before, each at 1 − 5% / (k − 1), as if the best had been fixed in advance.
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != BENCH]
sys.path.insert(0, str(ROOT))

import argparse  # noqa: E402
import dataclasses  # noqa: E402
import math  # noqa: E402
import os  # noqa: E402
import time  # noqa: E402

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from sorvane_tools.cli import batch, figures, paired, sessions  # noqa: E402
from sorvane_tools.rules import HOUSE_EDGE  # noqa: E402

BALANCE = 100
SORTS = ("expected-per-hour", "per-hour")
SEEDS = {4: 1, 16: 10**7, 24: 2 * 10**7, "truth": 9 * 10**7}  # far apart: no grid shares a seed with another
CHUNK = 25  # grids played at a time, so that few sessions are held at once


def settings_of(units, groups=(1, 2, 3, 4)):
    return [sessions.Settings(base_unit=unit, balance=BALANCE, goal=10, max_loss=50, groups=group)
            for unit in units for group in groups]


# Base units and groups only: two settings that differ in them part in most sessions. Two goals, or two
# progressions on this money, play the same session but in a few in a hundred; where a grid's sessions
# happen to hold none of those, the paired interval of their difference is [0, 0] and misses a true
# difference of a few cents an hour, whatever the level.
GRIDS = {4: settings_of((1,)), 16: settings_of((1, 2, 3, 4)), 24: settings_of((1, 2, 3, 4, 5, 6))}


def truth(player, everything, count):
    """settings -> its expected result per hour from `count` sessions, a chunk at a time."""
    staked, seconds = dict.fromkeys(everything, 0.0), dict.fromkeys(everything, 0.0)
    step = CHUNK * 100
    for start in range(0, count, step):
        for settings, outcomes, _ in player.play(everything, SEEDS["truth"] + start, min(step, count - start)):
            staked[settings] += sum(o.staked for o in outcomes)
            seconds[settings] += sum(o.seconds for o in outcomes)
    return {s: HOUSE_EDGE * staked[s] / seconds[s] * figures.HOUR for s in everything}


@dataclasses.dataclass
class Count:
    """Over the grids of one k, sort and procedure: how often each claim held."""

    grids: int = 0
    all_hold: int = 0
    best_held: int = 0
    contenders: int = 0

    def add(self, all_hold, best_held, contenders):
        self.grids += 1
        self.all_hold += all_hold
        self.best_held += best_held
        self.contenders += contenders

    def share(self, count):
        p = count / self.grids
        return f"{100 * p:5.1f} ± {100 * 1.96 * math.sqrt(p * (1 - p) / self.grids):3.1f} %"


def judged(keyed, grid_sessions, sort, true, error):
    """(every interval against the best holds its true difference, the contenders hold the truly
    best, how many contenders) of one grid, each interval at 1 − error."""
    name = figures.SORTS[sort][0]
    best = keyed[0][0]
    truly_best = max(true, key=true.get)
    all_hold, best_held, contenders = True, truly_best == best, 1
    for settings, _ in keyed[1:]:
        found = paired.difference(name, grid_sessions[settings], grid_sessions[best], error, None)
        wanted = true[settings] - true[best]
        all_hold &= found.low <= wanted <= found.high
        contender = found.low <= 0 <= found.high
        contenders += contender
        best_held |= settings == truly_best and contender
    return all_hold, best_held, contenders


def measure(player, k, grids, count, true, counts):
    everything = GRIDS[k]
    procedures = {"every pair": paired.level(k), "best only": paired.ERROR / (k - 1)}
    for first in range(0, grids, CHUNK):
        chunk = min(CHUNK, grids - first)
        played = {settings: outcomes for settings, outcomes, _ in
                  player.play(everything, SEEDS[k] + first * count, chunk * count)}
        for grid in range(chunk):
            part = {s: played[s][grid * count:(grid + 1) * count] for s in everything}
            grid_sessions = {s: paired.sessions_of(part[s], BALANCE) for s in everything}
            shown = [(s, figures.of(part[s], BALANCE)) for s in everything]
            for sort in SORTS:
                keyed = figures.order(shown, sort)
                # what compare itself finds, to be sure the every-pair row is its procedure
                versus = paired.versus_best(keyed, grid_sessions, sort)
                for procedure, error in procedures.items():
                    found = judged(keyed, grid_sessions, sort, {s: true[s] for s in everything}, error)
                    if procedure == "every pair":
                        assert found[2] == sum(against.contender for against in versus)
                    counts[k, sort, procedure].add(*found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--grids", type=int, default=400, help="grids of each k (default %(default)s)")
    parser.add_argument("--sessions", type=int, default=100, help="sessions a setting in a grid (default %(default)s)")
    parser.add_argument("--truth", type=int, default=50_000, help="sessions a setting for the truth "
                        "(default %(default)s)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="processes (default: every core)")
    args = parser.parse_args()
    started = time.perf_counter()
    counts = {(k, sort, procedure): Count() for k in GRIDS for sort in SORTS for procedure in ("every pair",
                                                                                               "best only")}
    with batch.SessionRunner(args.jobs) as player:
        true = truth(player, GRIDS[24], args.truth)  # every grid's settings are among the 24
        for k in GRIDS:
            measure(player, k, args.grids, args.sessions, true, counts)
    print(f"{args.grids} grids of each k, {args.sessions} sessions a setting; the truth from {args.truth} sessions a "
          f"setting; {time.perf_counter() - started:.0f} s on {args.jobs} processes")
    ranked = sorted(true, key=true.get, reverse=True)
    print("true expected result per hour: " + ", ".join(
        f"unit {s.base_unit}, {s.groups} group(s) {true[s]:.2f}" for s in ranked[:4]) + ", ... " +
        f"{true[ranked[-1]]:.2f}")
    print(f"{'sort':>18} {'k':>3} {'procedure':>10} {'level':>9} {'all vs best hold':>18} "
          f"{'contenders hold the best':>25} {'contenders':>10}")
    for (k, sort, procedure), count in counts.items():
        comparisons = paired.pairs(k) if procedure == "every pair" else k - 1
        print(f"{sort:>18} {k:>3} {procedure:>10} {f'5%/{comparisons}':>9} {count.share(count.all_hold):>18} "
              f"{count.share(count.best_held):>25} {count.contenders / count.grids:>10.1f}")


if __name__ == "__main__":
    main()
