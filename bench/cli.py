"""Benchmark of the sorvane command: what the progress display costs the estimate, and how
`play --sessions` speeds up with more processes.

Run by hand (after ./demo.sh or pip install .):  .venv/bin/python bench/cli.py [--repeat N] [--sessions N]

1. The estimate. For each setting, Sorvane_Percentage on the spins of Table(seed=...) bare,
   and the same call on the same spins drawn through the progress hook with a live display
   (rich, rendering to a terminal that is thrown away), best of --repeat. The display's fixed
   costs, the pilot runs that size the bar and starting and stopping the display, are timed
   apart: they do not grow with the estimate. Both calls must give the same percentage.
2. Many sessions. `--sessions` live sessions over 1, 2, 4 and every core, timed from the
   start of the pool to the last outcome; every process count must give the same outcomes.
"""

import argparse
import contextlib
import io
import os
import pathlib
import platform
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools import simtable  # noqa: E402
from sorvane_tools.cli import estimate as estimate_command  # noqa: E402
from sorvane_tools.cli import workers, sessions  # noqa: E402
from sorvane_tools.cli.progress import Progress  # noqa: E402

SETTINGS = [  # base unit, balance, goal, max loss
    (1, 100, 10, 50),
    (1, 1000, 100, 500),
    (0.1, 1000, 100, 500),
    (0.1, 10000, 1000, 5000),
    (0.1, 100000, 10000, 50000),
]
SEED = 2026


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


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
        pilot = best(lambda: estimate_command.pilot_draws(sorvane, settings, SEED), repeat)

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
        plain = best(bare, repeat)
        with live_display() as display:
            update = display.task("Sorvane_Percentage", estimate_command.RUNS)
            assert displayed(update) == expected, "the display changed the estimate"
            updates.clear()
            shown = best(lambda: displayed(update), repeat)
        per_call = len(updates) // repeat

        def start_stop():
            with live_display():
                pass

        fixed = best(start_stop, repeat)
        spins = round(mean * estimate_command.RUNS)
        label = " ".join(map(str, money))
        print(f"{label:>28}  {spins:>9}  {plain * 1e3:>7.2f}ms  {shown * 1e3:>7.2f}ms  "
              f"{100 * (shown / plain - 1):>+6.1f}%  {per_call:>7}  {pilot * 1e3:>6.2f}ms  {fixed * 1e3:>8.2f}ms")
    print()


def many(count, repeat):
    cores = workers.cores()
    jobs = sorted({1, 2, 4, cores})
    settings = sessions.Settings(balance=1000, goal=100, max_loss=500)
    print(f"2. play --sessions {count}: balance 1000, goal +100, loss limit 500, base unit 1, 2 groups "
          f"(best of {repeat}; {cores} cores)")
    print(f"{'processes':>9}  {'time':>8}  {'sessions/s':>10}  {'speed-up':>8}")
    reference, serial = None, None
    for n in jobs:
        times = []
        for _ in range(repeat):
            start = time.perf_counter()
            outcomes = sessions.play_many(settings, count, SEED, n)
            times.append(time.perf_counter() - start)
            if reference is None:
                reference = outcomes
            assert outcomes == reference, f"{n} processes gave other outcomes"
        took = min(times)
        serial = serial or took
        print(f"{n:>9}  {took:>7.2f}s  {count / took:>10.0f}  {serial / took:>7.2f}x")
    won = sum(o.result == "Won" for o in reference)
    print(f"   (every process count: the same {count} outcomes, {won} won)")


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=int, default=5)
    options.add_argument("--sessions", type=int, default=2000)
    args = options.parse_args()
    sorvane_tools.put_host_first()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}")
    print()
    estimate(max(1, args.repeat))
    many(args.sessions, max(1, min(args.repeat, 3)))


if __name__ == "__main__":
    main()
