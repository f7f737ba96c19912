"""Benchmark of the sorvane command: what the progress display costs the estimate, how
`play --sessions` scales over processes, and how fast the command starts.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/cli.py [--repeat N] [--sessions N] [--part estimate|sessions|start]

1. The estimate. For each setting, Sorvane_Percentage on the spins of Table(seed=...) bare,
   and the same call on the same spins drawn through the progress hook with a live display
   (rich, rendering to a terminal that is thrown away), best of --repeat. The display's fixed
   costs, the pilot runs that size the bar and starting and stopping the display, are timed
   apart: they do not grow with the estimate. Both calls must give the same percentage.
2. Many sessions. `--sessions` live sessions (default 4000) over 1, 2, 4 and every core,
   --repeat times each, the process counts taking turns so that a drifting machine weighs on
   all of them alike; every process count must give the same outcomes. The time is that of the
   sessions: play_many from its call to the last outcome, the workers' start and stop included,
   the interpreter's start, the summary and the pictures not (the same for one process and many,
   they are the start-up figures of part 3). Efficiency is T1 / (n * Tn), from the minimum and
   from the median times, against the target of 0.8. Beside it the fixed costs of a pool (its
   start until every worker has answered, its stop) and where the rest of n * Tn goes: the
   sessions' own slow-down in the workers (cores, caches and memory shared) and the share of the
   time the workers spend at sessions (the rest is their start, the hand-outs, the last blocks,
   the stop); and, for the machine alone, a plain loop in n processes against one.
3. Start-up. Whole processes of the installed command (pip install . first), taking turns:
   `sorvane --help`, `sorvane play --no-pictures` and, for comparison, `sorvane play`; each
   target's figure with its ratio.
"""

import argparse
import contextlib
import io
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools import simtable  # noqa: E402
from sorvane_tools.cli import estimate as estimate_command  # noqa: E402
from sorvane_tools.cli import back_ends as engine  # noqa: E402
from sorvane_tools.cli import batch, sessions, workers  # noqa: E402
from sorvane_tools.cli.progress import Progress  # noqa: E402
from sorvane_tools.cli.back_end import cores  # noqa: E402
from timing import best_of  # noqa: E402

SETTINGS = [  # base unit, balance, goal, max loss
    (1, 100, 10, 50),
    (1, 1000, 100, 500),
    (0.1, 1000, 100, 500),
    (0.1, 10000, 1000, 5000),
    (0.1, 100000, 10000, 50000),
]
SEED = 2026
EFFICIENCY = 0.8  # at least, on every core
HELP_SECONDS = 0.060  # at most, sorvane --help
PLAY_SECONDS = 0.300  # at most, sorvane play --no-pictures


def live_display():
    """The command's own display, drawing to a terminal that is thrown away."""
    import rich.console

    terminal = rich.console.Console(file=open(os.devnull, "w"), force_terminal=True, width=100)
    return Progress(True, console=terminal)


def estimate(repeat):
    sorvane = sessions.strategy()
    print("1. The estimate: Sorvane_Percentage bare and with the progress display (best of "
          f"{repeat}; seed {SEED})")
    print(f"{'setting':>28}  {'spins':>9}  {'bare':>9}  {'displayed':>9}  {'slower':>7}  {'updates':>7}  "
          f"{'pilot':>8}  {'start+stop':>10}")
    for money in SETTINGS:
        settings = sessions.Settings(*money)
        mean = estimate_command.pilot_draws(sorvane, settings, SEED)
        pilot = best_of(repeat, lambda: estimate_command.pilot_draws(sorvane, settings, SEED))

        def bare():
            with simtable.use(simtable.Table(seed=SEED)), contextlib.redirect_stdout(io.StringIO()):
                return sorvane.Sorvane_Percentage(*money)

        updates = []

        def displayed(update):
            def step(completed=None, advance=None):
                updates.append(None)
                update(completed=completed, advance=advance)

            return estimate_command.percentage(sorvane, settings, SEED, step, mean)

        expected = bare()
        plain = best_of(repeat, bare)
        with live_display() as display:
            update = display.task("Sorvane_Percentage", estimate_command.RUNS)
            assert displayed(update) == expected, "the display changed the estimate"
            updates.clear()
            shown = best_of(repeat, lambda: displayed(update))
        per_call = len(updates) // repeat

        def start_stop():
            with live_display():
                pass

        fixed = best_of(repeat, start_stop)
        spins = round(mean * estimate_command.RUNS)
        label = " ".join(map(str, money))
        print(f"{label:>28}  {spins:>9}  {plain * 1e3:>7.2f}ms  {shown * 1e3:>7.2f}ms  "
              f"{100 * (shown / plain - 1):>+6.1f}%  {per_call:>7}  {pilot * 1e3:>6.2f}ms  {fixed * 1e3:>8.2f}ms")
    print()


def timings(times):
    return min(times), statistics.median(times)


def target(figure, goal, most):
    """figure / goal, and whether the figure meets the goal (`most`: at most, else at least)."""
    ratio = figure / goal
    return f"{ratio:.2f} of the target, {'met' if (ratio <= 1 if most else ratio >= 1) else 'not met'}"


def ready(index):
    return index


def timed_block(settings, seed, indices):
    """A worker's block of sessions as play_many plays it, with the seconds it took."""
    start = time.perf_counter()
    outcomes = sessions.play_block(settings, seed, indices)[0]
    return time.perf_counter() - start, outcomes


def shares(settings, count, jobs, serial):
    """Where n * Tn goes, with play_many's own blocks and pool: (the sessions' time alone over
    their time in the workers, the workers' time in sessions over n * Tn)."""
    start = time.perf_counter()
    busy = 0.0
    with workers.Pool(jobs, engine.prepare) as pool:
        tasks = ((settings, SEED, block) for block in batch.Shares(jobs).blocks(count))
        for _, (took, _) in pool.run(timed_block, tasks):
            busy += took
    return serial / busy, busy / (jobs * (time.perf_counter() - start))


def fixed_costs(jobs, repeat):
    """(start, stop): a pool's start until every worker has answered once, and its stop."""
    starts, stops = [], []
    for _ in range(repeat):
        started = time.perf_counter()
        pool = workers.Pool(jobs, engine.prepare)
        with pool:
            list(pool.run(ready, ((i,) for i in range(jobs))))
            stopping = time.perf_counter()
        starts.append(stopping - started)
        stops.append(time.perf_counter() - stopping)
    return timings(starts), timings(stops)


def many(count, repeat):
    jobs = sorted({1, 2, 4, cores()})
    settings = sessions.Settings(balance=1000, goal=100, max_loss=500)
    print(f"2. play --sessions {count}: balance 1000, goal +100, loss limit 500, base unit 1, 2 groups "
          f"(min and median of {repeat}; {cores()} cores; the sessions alone, workers' start and stop included)")
    times = {n: [] for n in jobs}
    reference = None
    for _ in range(repeat):
        for n in jobs:
            start = time.perf_counter()
            outcomes = batch.play_in_order(settings, count, SEED, n)
            times[n].append(time.perf_counter() - start)
            if reference is None:
                reference = outcomes
            assert outcomes == reference, f"{n} processes gave other outcomes"
    print(f"{'processes':>9}  {'min':>8}  {'median':>8}  {'sessions/s':>10}  {'speed-up':>8}  "
          f"{'efficiency (min)':>16}  {'efficiency (median)':>19}")
    one = timings(times[1])
    for n in jobs:
        low, middle = timings(times[n])
        print(f"{n:>9}  {low:>7.2f}s  {middle:>7.2f}s  {count / middle:>10.0f}  {one[1] / middle:>7.2f}x  "
              f"{one[0] / (n * low):>16.1%}  {one[1] / (n * middle):>19.1%}")
    won = sum(o.result == "Won" for o in reference)
    print(f"   (every process count: the same {count} outcomes, {won} won)")
    every = jobs[-1]
    low, middle = timings(times[every])
    print(f"   efficiency on every core ({every}), target at least {EFFICIENCY:.0%}: min {one[0] / (every * low):.1%}, "
          f"{target(one[0] / (every * low), EFFICIENCY, most=False)}; median {one[1] / (every * middle):.1%}, "
          f"{target(one[1] / (every * middle), EFFICIENCY, most=False)}")
    (start_low, start_median), (stop_low, stop_median) = fixed_costs(every, repeat)
    print(f"   fixed costs of {every} workers: started until each has answered {start_low:.3f} s (median "
          f"{start_median:.3f} s), stopped {stop_low:.3f} s (median {stop_median:.3f} s)")
    alone, busy = shares(settings, count, every, one[1])
    print(f"   where the rest goes at {every}: each session takes {1 / alone:.2f} times as long in a worker as "
          f"alone (the machine's cores, caches and memory, shared: {alone:.1%}, the most any pool could reach "
          f"here); the workers are at their sessions {busy:.1%} of {every} * Tn (the rest: their start, hand-outs, "
          f"the last blocks, their stop)")
    loop = machine(every, repeat)
    print(f"   the machine alone: a plain Python loop in {every} processes at once runs at {loop:.1%} of its speed "
          f"in one (median of {repeat})")
    print()


def spin(rounds=3_000_000):
    start = time.perf_counter()
    total = 0
    for i in range(rounds):
        total += i * i % 7
    return time.perf_counter() - start


def machine(jobs, repeat):
    """How this machine's cores scale on plain interpreter work, whatever the sessions do: the
    same loop alone and in `jobs` processes at once, the time of one against the mean of many."""
    ratios = []
    with workers.Pool(jobs) as pool:
        list(pool.run(spin, [()] * jobs))  # started and warm
        for _ in range(repeat):
            alone = spin()
            together = [took for _, took in pool.run(spin, [()] * jobs)]
            ratios.append(alone / statistics.mean(together))
    return statistics.median(ratios)


def command():
    """The command as a user runs it: the installed script (byte-compiled when it was installed),
    else this tree's package."""
    script = pathlib.Path(sys.executable).with_name("sorvane")
    env = dict(os.environ)
    if script.exists():
        env.pop("PYTHONPATH", None)
        return [str(script)], env
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT)] + [p for p in [env.get("PYTHONPATH")] if p])
    return [sys.executable, "-m", "sorvane_tools"], env


def start_up(repeat):
    head, env = command()
    runs = {  # what is run, and its target in seconds
        "sorvane --help": (["--help"], HELP_SECONDS),
        "sorvane play --no-pictures": (["play", "--no-pictures", "--out", "play"], PLAY_SECONDS),
        "sorvane play": (["play", "--out", "play"], None),
    }
    print(f"3. Start-up: whole processes of `{' '.join(pathlib.Path(h).name for h in head)}`, taking turns "
          f"(min and median of {repeat}, after one run each not counted)")
    times = {name: [] for name in runs}
    folder = tempfile.mkdtemp(prefix="sorvane-bench-")
    try:
        for counted in [False] + [True] * repeat:
            for name, (args, _) in runs.items():
                start = time.perf_counter()
                subprocess.run(head + args, cwd=folder, env=env, stdout=subprocess.DEVNULL, check=True)
                if counted:
                    times[name].append(time.perf_counter() - start)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{'command':>28}  {'min':>8}  {'median':>8}  {'target':>8}  the median against it")
    for name, (_, goal) in runs.items():
        low, middle = timings(times[name])
        aim = f"{1000 * goal:>6.0f}ms  {target(middle, goal, most=True)}" if goal else f"{'-':>8}"
        print(f"{name:>28}  {1000 * low:>6.0f}ms  {1000 * middle:>6.0f}ms  {aim}")
    print()


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=int, default=5)
    options.add_argument("--sessions", type=int, default=4000)
    options.add_argument("--part", choices=["estimate", "sessions", "start"], action="append",
                         help="only this part (again for more); default all")
    args = options.parse_args()
    parts = args.part or ["estimate", "sessions", "start"]
    repeat = max(1, args.repeat)
    sorvane_tools.put_host_first()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}")
    print()
    if "estimate" in parts:
        estimate(repeat)
    if "sessions" in parts:
        many(args.sessions, repeat)
    if "start" in parts:
        start_up(repeat)


if __name__ == "__main__":
    main()
