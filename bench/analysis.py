"""Benchmark of the offline analysis against the cost of the spins it draws.

Run by hand:  python bench/analysis.py [--repeat N]

For each setting the win percentage draws some number of spins; calling the
same spin source that many times from C, doing nothing with the results, is the
floor no implementation can go below. The table shows the module's time against that floor, with a cheap
spin source (the __next__ of an iterator over pre-drawn numbers) and with a
host-like one (a seeded random.Random's randint), and against the plain Python
rendering in reference/simulator.py, which must give the same answers on the same spins.
"""

import argparse
import collections
import contextlib
import functools
import io
import itertools
import pathlib
import platform
import random
import resource
import sys
import time
import tracemalloc
import types

ROOT = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT.parent))

import sorvane_tools  # noqa: E402
from timing import positive  # noqa: E402

sorvane_tools.put_host_first()  # the simulated host's modules, before Sorvane imports them

import Sorvane  # noqa: E402
from reference.simulator import Reference  # noqa: E402

SETTINGS = [  # base unit, balance, goal, max loss
    (0.1, 100, 10, 50),
    (0.25, 100, 10, 100),
    (0.5, 100, 50, 100),
    (1, 100, 10, 20),
    (1, 100, 10, 50),
    (1, 100, 50, 50),
    (1, 100, 50, 100),
    (2, 100, 10, 100),
    (2, 100, 25, 30),
    (2, 100, 50, 50),
    (3, 100, 30, 50),
    (5, 100, 10, 20),
    (5, 100, 50, 50),
    (5, 100, 50, 100),
]
SEED = 2026
POOL = 600_000  # enough pre-drawn spins for any estimate above


def use_spin_source(spin):
    Sorvane.Percentages = types.ModuleType("Percentages")
    Sorvane.Percentages.spin_wheel = spin


def drawn_spins(seed):
    rng = random.Random(seed)
    return [rng.randint(0, 36) for _ in range(POOL)]


def floor_and_module(spin_factory, n, setting, repeat):
    """Best times of drawing n spins from C and of the module's estimate, measured
    alternately so that both see the same state of the machine. Each spin source
    is made before its timing starts; only the drawing and the estimate are timed."""
    floor = module = float("inf")
    answer = None
    for _ in range(repeat):
        spin = spin_factory()
        draw = itertools.starmap(spin, itertools.repeat((), n))
        start = time.perf_counter()
        collections.deque(draw, maxlen=0)
        floor = min(floor, time.perf_counter() - start)

        use_spin_source(spin_factory())
        with contextlib.redirect_stdout(io.StringIO()):
            start = time.perf_counter()
            answer = Sorvane.Sorvane_Percentage(*setting)
            module = min(module, time.perf_counter() - start)
    return floor, module, answer


def bench_setting(setting, repeat):
    spins = drawn_spins(SEED)

    # Module, cheap spin source; the iterator tells how many spins were drawn.
    iterator = iter(spins)
    use_spin_source(iterator.__next__)
    with contextlib.redirect_stdout(io.StringIO()):
        answer = Sorvane.Sorvane_Percentage(*setting)
    n = POOL - sum(1 for _ in iterator)

    # Short estimates are timed more often: a burst of noise should not decide them.
    cheap_repeat = repeat * max(1, 200_000 // max(n, 1))
    cheap = lambda: iter(spins).__next__  # noqa: E731
    t_cheap_floor, t_cheap, answer_cheap = floor_and_module(cheap, n, setting, cheap_repeat)

    hostlike = lambda: functools.partial(random.Random(SEED).randint, 0, 36)  # noqa: E731
    t_host_floor, t_host, answer_host = floor_and_module(hostlike, n, setting, repeat)

    # The plain Python rendering, on the same spins.
    iterator = iter(spins)
    reference = Reference(iterator.__next__)
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()):
        answer_reference = reference.percentage(*setting)
    t_reference = time.perf_counter() - start
    n_reference = POOL - sum(1 for _ in iterator)

    if not (answer == answer_cheap == answer_host == answer_reference and n == n_reference):
        raise SystemExit(f"answers differ for {setting}: module {answer} / {answer_cheap} / {answer_host}, "
                         f"reference {answer_reference}; spins {n} vs {n_reference}")
    return n, answer, t_cheap_floor, t_cheap, t_host_floor, t_host, t_reference


def memory_check(calls=100_000):
    """Reference counts of the arguments and memory stay flat over many calls."""
    spins = itertools.cycle(drawn_spins(SEED)[:10_000])
    use_spin_source(spins.__next__)
    args = (0.5, 100.0, 10**20 // 10**18 + 8, 50.0)  # the int is made at run time: not immortal

    def run(n):
        for _ in range(n):
            Sorvane.Sorvane_Simulator(*args)

    def refcounts():
        return [sys.getrefcount(args[i]) for i in range(len(args))]

    run(1000)
    before = refcounts()
    tracemalloc.start()
    run(1000)
    traced_start, _ = tracemalloc.get_traced_memory()
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    run(calls)
    traced_end, traced_peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - rss
    leaked = [a - b for a, b in zip(refcounts(), before)]
    return calls, leaked, traced_end - traced_start, traced_peak - traced_start, grown


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=positive, default=9,
                        help="timings per measurement (more for short estimates); the best counts")
    options = parser.parse_args()

    print(f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
          f"{platform.processor() or platform.platform()}")
    header = (f"{'base':>5} {'bal':>4} {'goal':>4} {'loss':>4} | {'spins':>7} {'result':>6} | "
              f"{'floor':>8} {'module':>8} {'ratio':>5} | {'floor':>8} {'module':>8} {'ratio':>5} | "
              f"{'python':>8} {'speedup':>7}")
    print(f"{'':21} | {'':14} | {'cheap spin source':^28} | {'host-like spin source':^28} |")
    print(header)
    print("-" * len(header))
    worst = [0.0, 0.0, float("inf")]
    for setting in SETTINGS:
        n, answer, f1, m1, f2, m2, py = bench_setting(setting, options.repeat)
        r1, r2, speedup = m1 / f1, m2 / f2, py / m1
        worst = [max(worst[0], r1), max(worst[1], r2), min(worst[2], speedup)]
        b, bal, goal, loss = setting
        print(f"{b:>5} {bal:>4} {goal:>4} {loss:>4} | {n:>7} {answer:>6} | "
              f"{f1 * 1e3:>6.2f}ms {m1 * 1e3:>6.2f}ms {r1:>5.2f} | {f2 * 1e3:>6.2f}ms {m2 * 1e3:>6.2f}ms {r2:>5.2f} | "
              f"{py * 1e3:>6.0f}ms {speedup:>6.0f}x")
    print("-" * len(header))
    print(f"worst: {worst[0]:.2f}x the floor (cheap; target 1.5), {worst[1]:.2f}x (host-like; target 1.05), "
          f"{worst[2]:.0f}x faster than plain Python (target 50)")

    calls, leaked, now, peak, grown = memory_check()
    print(f"memory over {calls} simulator calls: argument reference counts changed by {leaked}, "
          f"traced memory grew by {now} bytes ({peak} at peak), peak RSS by {grown} KiB")


if __name__ == "__main__":
    main()
