"""Benchmark of the simulated table's spin source under the offline estimate.

Run by hand:  python bench/table_spins.py [--repeat N]

Percentages.spin_wheel of the simulated table draws wheel numbers in blocks, so that an
estimate is bound by the module, not by the spin source. For a few settings this prints the
time of drawing an estimate's spins from C (the floor), the estimate's time, and their
ratio, with the table's source and, for comparison, with an iterator over pre-drawn numbers
(the cheapest source there is) and a seeded random.Random's randint. Each source gives its
own spins, so each estimate draws its own number of them.
"""

import argparse
import collections
import contextlib
import functools
import io
import itertools
import pathlib
import random
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()  # the simulated host's modules, before Sorvane imports them

import Sorvane  # noqa: E402
from sorvane_tools import simtable  # noqa: E402

SETTINGS = [(1, 100, 10, 50), (0.5, 100, 50, 100), (2, 100, 10, 100), (5, 100, 50, 100)]
SEED = 2026


def spins_drawn(make_source, setting):
    """How many spins one estimate of the setting draws from a fresh source."""
    counted = itertools.count()
    source = make_source()
    Sorvane.Percentages.spin_wheel = lambda: (next(counted), source())[1]
    with contextlib.redirect_stdout(io.StringIO()):
        Sorvane.Sorvane_Percentage(*setting)
    return next(counted)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def floor_and_estimate(make_source, n, setting, repeat):
    """Best times of drawing n spins from C and of the estimate, alternated."""
    floor = estimate = float("inf")
    for _ in range(repeat):
        spin = make_source()
        floor = min(floor, timed(lambda: collections.deque(itertools.starmap(spin, itertools.repeat((), n)), maxlen=0)))
        Sorvane.Percentages.spin_wheel = make_source()
        with contextlib.redirect_stdout(io.StringIO()):
            estimate = min(estimate, timed(lambda: Sorvane.Sorvane_Percentage(*setting)))
    return floor, estimate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    rng = random.Random(SEED)
    pool = [rng.randrange(37) for _ in range(600_000)]
    sources = {
        "table": lambda: simtable.Table(seed=SEED).spin_wheel,
        "pre-drawn": lambda: iter(pool).__next__,
        "randint": lambda: functools.partial(random.Random(SEED).randint, 0, 36),
    }
    saved = Sorvane.Percentages.spin_wheel
    print(f"{'setting':21} | " + " | ".join(f"{name:^34}" for name in sources))
    print(f"{'':21} | " + " | ".join(f"{'spins':>7} {'floor':>7} {'estimate':>9} {'ratio':>6}  " for _ in sources))
    try:
        for setting in SETTINGS:
            cells = []
            for make_source in sources.values():
                n = spins_drawn(make_source, setting)
                floor, estimate = floor_and_estimate(make_source, n, setting, args.repeat)
                cells.append(f"{n:>7} {floor * 1e3:5.1f}ms {estimate * 1e3:7.1f}ms {estimate / floor:5.2f}x  ")
            print(f"{str(setting):21} | " + " | ".join(cells))
    finally:
        Sorvane.Percentages.spin_wheel = saved
    per_spin = min(timed(lambda: collections.deque(itertools.starmap(simtable.Table(seed=1).spin_wheel,
                                                                         itertools.repeat((), 1_000_000)), maxlen=0))
                   for _ in range(args.repeat)) / 1e6
    print(f"the table's spin source: {per_spin * 1e9:.1f} ns a spin, called from C")


if __name__ == "__main__":
    main()
