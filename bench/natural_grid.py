"""Benchmark of the strategy's natural grid: what a sweep of it costs, in core-hours, estimated from
a stratified sample of its settings.

Run by hand (after ./test.sh or pip install .):
    .venv/bin/python bench/natural_grid.py [--cells 6] [--sessions 3] [--budget 1] [--jobs 4]
        [--seed 1]

The grid: base units 0.1, 0.2, 0.5, 1, 2, 5, 10 x groups 1-8 x both progressions x balances
500, 1000, 2000, 5000, 10000 x goals 5, 10, 20, 50 % of the balance, loss limit half the
balance: 2,240 settings x 1,000 sessions (session i on seed + i, as `compare` plays them).

A session's cost is linear in its rounds, and the rounds hang mostly on the base unit and the
balance: the sample is stratified by those two (35 strata of 64 settings each). In every stratum
--cells settings (groups, progression, goal) are drawn at random, and sessions 0, 1, ... of each
are played and timed one by one in the CPU time of their process (core-hours, which the machine's
load moves less than the wall clock; --jobs settings at a time, each in a process of its own):
--sessions at the least, more (up to 200) while they have taken less than --budget seconds, so
that the short sessions, whose result per hour spreads widest, get many and the long ones few.
A stratum's cost is 64,000 times the mean of its cells' mean cost a session; its
interval is from the spread of the cells' means (with the finite-population correction), and the
total's interval, at 95 %, from the strata's variances summed. More cells a stratum narrow it.

With `compare --select` (stages of 63, 125, 250, 500 and 1,000 sessions, a setting dropped as
soon as its interval against the best of the stage is shown worse): simulated on the sampled
settings, by result per hour (compare's measured figure). Each one's result per hour and its
spread a session are taken from its sampled sessions; at each stage the best is the sampled
setting of the highest result per hour, and another is dropped when its unpaired normal
interval against the best, at the level that 2,240 settings and 5 stages give, lies below 0. A
setting dropped after a stage has played that stage's sessions; each stratum's cost is scaled by
the share of its sampled cells' cost that was played. Unpaired intervals are wider than
compare's paired ones and the sample's best is no better than the grid's (fewer drops, a higher
cost); a setting's figure from its few sessions is noisier than its true one (more drops, a
lower cost).
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != BENCH] + [str(BENCH)]  # last: timing
sys.path.insert(0, str(ROOT))

import argparse  # noqa: E402
import dataclasses  # noqa: E402
import datetime  # noqa: E402
import itertools  # noqa: E402
import math  # noqa: E402
import multiprocessing  # noqa: E402
import os  # noqa: E402
import random  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

from timing import machine  # noqa: E402

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from sorvane_tools import defaults  # noqa: E402
from sorvane_tools.cli import figures, paired, selection, sessions  # noqa: E402

UNITS = (0.1, 0.2, 0.5, 1, 2, 5, 10)
BALANCES = (500, 1000, 2000, 5000, 10000)
GROUPS = range(1, 9)
PROGRESSIONS = (sessions.MARTINGALE, sessions.DALEMBERT)
GOAL_SHARES = (5, 10, 20, 50)  # % of the balance
SESSIONS = defaults.SESSIONS  # a setting's, in the sweep
CELLS = list(itertools.product(GROUPS, PROGRESSIONS, GOAL_SHARES))  # a stratum's settings
SETTINGS = len(UNITS) * len(BALANCES) * len(CELLS)
TARGET_FULL, TARGET_SELECT = 40.0, 10.0  # core-hours, at most
Z95 = 1.959964
FIGURE_SESSIONS = 200  # a sampled setting's sessions, at the most


@dataclasses.dataclass
class Cell:
    """One sampled setting and its timed sessions."""

    unit: object
    balance: int
    groups: int
    progression: str
    goal_share: int
    seconds: list = dataclasses.field(default_factory=list)  # CPU time of each session
    rounds: list = dataclasses.field(default_factory=list)
    results: list = dataclasses.field(default_factory=list)  # final minus starting balance
    hours: list = dataclasses.field(default_factory=list)  # on the table's clock

    def settings(self):
        return sessions.Settings(base_unit=self.unit, balance=self.balance, goal=self.balance * self.goal_share // 100,
                                 max_loss=self.balance // 2, groups=self.groups, progression=self.progression)

    def per_session(self):
        return statistics.fmean(self.seconds)

    def per_hour(self):
        return sum(self.results) / sum(self.hours)

    def spread(self):
        """The variance a session of the result per hour (its ratio linearised)."""
        rate, mean_hours = self.per_hour(), statistics.fmean(self.hours)
        return statistics.variance([(r - rate * h) / mean_hours for r, h in zip(self.results, self.hours)])


def play(cell, count, budget):
    """Plays and times sessions 0, 1, ... of the cell's setting one by one: `count` at the least,
    more while they have taken less than `budget` seconds in all (up to FIGURE_SESSIONS)."""
    settings = cell.settings()
    for index in range(FIGURE_SESSIONS):
        if index >= count and sum(cell.seconds) >= budget:
            break
        started = time.process_time()
        (outcome,), _ = sessions.play_block(settings, defaults.SEED, [index])
        cell.seconds.append(time.process_time() - started)
        cell.rounds.append(outcome.rounds)
        cell.results.append(outcome.balance - cell.balance)
        cell.hours.append(outcome.seconds / figures.HOUR)
    return cell


def sample(cells, seed):
    """`cells` settings of every stratum, drawn at random: {(unit, balance): [Cell, ...]}."""
    draw = random.Random(seed)
    return {(unit, balance): [Cell(unit, balance, *chosen) for chosen in draw.sample(CELLS, cells)]
            for unit in UNITS for balance in BALANCES}


def stratum_cost(cells):
    """(core-hours of the stratum's 64,000 sessions, the variance of that estimate)."""
    size = len(CELLS) * SESSIONS
    means = [cell.per_session() for cell in cells]
    spread = statistics.variance(means)  # of two cells at the least
    correction = 1 - len(cells) / len(CELLS)
    return size * statistics.fmean(means) / 3600, (size / 3600) ** 2 * spread / len(cells) * correction


def select_shares(strata):
    """{stratum: the share of its sampled cells' cost that compare --select plays} and each stage's
    (sessions, settings compared, dropped), simulated as the module's text says."""
    sizes = selection.stage_sizes(SESSIONS)
    z = figures.normal_quantile(1 - paired.level(SETTINGS, len(sizes)) / 2)
    alive = [cell for cells in strata.values() for cell in cells]
    spread = {id(cell): cell.spread() for cell in alive}
    played, stages = {}, []
    for size in sizes:
        best = max(alive, key=Cell.per_hour)
        kept = []
        for cell in alive:
            width = z * math.sqrt((spread[id(cell)] + spread[id(best)]) / size)
            if cell is best or cell.per_hour() + width >= best.per_hour():
                kept.append(cell)
            else:
                played[id(cell)] = size
        stages.append((size, len(alive), len(alive) - len(kept)))
        alive = kept
        if len(alive) == 1:
            break
    for cell in alive:
        played[id(cell)] = SESSIONS
    shares = {key: sum(c.per_session() * played[id(c)] for c in cells) / sum(c.per_session() * SESSIONS
                                                                                for c in cells)
              for key, cells in strata.items()}
    return shares, stages


def print_cells(strata):
    print(f"\nthe sampled settings ({sum(map(len, strata.values()))}), each's sessions timed one by one:")
    print(f"{'unit':>5} {'balance':>7} {'groups':>6} {'progression':>20} {'goal':>5}  {'rounds (mean)':>13}  "
          f"{'ms/session':>10}  {'µs/round':>8}  {'per hour':>9}")
    for cells in strata.values():
        for c in cells:
            print(f"{c.unit:>5} {c.balance:>7} {c.groups:>6} {c.progression:>20} {c.goal_share:>4}%  "
                  f"{statistics.fmean(c.rounds):>13.0f}  {1e3 * c.per_session():>10.2f}  "
                  f"{1e6 * sum(c.seconds) / sum(c.rounds):>8.2f}  {c.per_hour():>9.2f}")


def report(strata):
    print_cells(strata)
    costs = {key: stratum_cost(cells) for key, cells in strata.items()}
    shares, stages = select_shares(strata)
    total = sum(cost for cost, _ in costs.values())
    print(f"\nper stratum (64 settings x {SESSIONS} sessions each), core-hours with a 95% interval:")
    print(f"{'unit':>5} {'balance':>7}  {'rounds/session':>14}  {'µs/round':>8}  {'full':>16}  {'share':>6}  "
          f"{'--select':>9}")
    for (unit, balance), cells in strata.items():
        cost, variance = costs[unit, balance]
        rounds = sum(sum(c.rounds) for c in cells)
        seconds = sum(sum(c.seconds) for c in cells)
        print(f"{unit:>5} {balance:>7}  {rounds / sum(len(c.rounds) for c in cells):>14.0f}  "
              f"{1e6 * seconds / rounds:>8.2f}  {cost:>8.2f} ± {Z95 * math.sqrt(variance):>5.2f}  "
              f"{cost / total:>6.1%}  {cost * shares[unit, balance]:>9.2f}")
    half = Z95 * math.sqrt(sum(variance for _, variance in costs.values()))
    chosen = sum(cost * shares[key] for key, (cost, _) in costs.items())
    half_chosen = Z95 * math.sqrt(sum(variance * shares[key] ** 2 for key, (_, variance) in costs.items()))
    print("\n--select, simulated on the sampled settings (sessions, settings compared, dropped): "
          + "; ".join(f"{size}: {compared}, {dropped}" for size, compared, dropped in stages))
    print(f"\nthe full grid ({SETTINGS} settings x {SESSIONS} sessions): {total:.1f} ± {half:.1f} core-hours "
          f"({total / os.cpu_count():.2f} h on {os.cpu_count()} cores); target at most {TARGET_FULL:g}: "
          f"{'met' if total + half <= TARGET_FULL else 'met by the estimate' if total <= TARGET_FULL else 'not met'}")
    print(f"with compare --select: {chosen:.1f} ± {half_chosen:.1f} core-hours ({chosen / total:.0%} of the full "
          f"grid's); target at most {TARGET_SELECT:g}: {'met' if chosen + half_chosen <= TARGET_SELECT else 'met by the estimate' if chosen <= TARGET_SELECT else 'not met'}")


def played(job):
    return play(*job)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cells", type=int, default=6, help="settings sampled a stratum, at least 2 (default 6)")
    parser.add_argument("--sessions", type=int, default=3, help="sessions of each, at least 2 (default 3)")
    parser.add_argument("--budget", type=float, default=1.0,
                        help="seconds a setting plays on for its figures, after those (default %(default)s)")
    parser.add_argument("--jobs", type=int, default=4, help="settings played at once, a core each (default 4)")
    parser.add_argument("--seed", type=int, default=1, help="the sample's draw (default 1)")
    args = parser.parse_args()
    cells, count = max(2, min(args.cells, len(CELLS))), max(2, args.sessions)
    print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; {machine()}; {cells} settings a stratum, {count} sessions each, "
          f"{args.jobs} at once")
    strata = sample(cells, args.seed)
    sessions.play_block(strata[UNITS[-1], BALANCES[0]][0].settings(), defaults.SEED, [0])  # warm-up
    jobs = [(cell, count, args.budget) for cells_of in strata.values() for cell in cells_of]
    started = time.perf_counter()
    if args.jobs > 1:
        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            done = iter(pool.map(played, jobs, chunksize=1))
    else:
        done = iter(map(played, jobs))
    strata = {key: [next(done) for _ in cells_of] for key, cells_of in strata.items()}
    print(f"the sample took {time.perf_counter() - started:.0f} s; at its end: {machine()}")
    report(strata)


if __name__ == "__main__":
    main()
