"""Benchmark of the garbage collector in a batch worker: what its collections cost the sessions.

Run by hand (after ./test.sh or pip install .):
    .venv/bin/python bench/collector.py [--repeat 5] [--long N] [--default N]

Each setting of the collector plays the same block of sessions (sessions.play_block, as a worker
of `play --sessions` or `compare` plays its task) in a fresh process of its own, set up as a
worker is (what is loaded frozen with gc.freeze()), the settings alternating from repeat to
repeat. For each it prints the sessions per second of CPU time (min and median: the process's CPU
time, which the machine's load moves less than the wall clock), the collections made and the
share of that time spent in them (timed through gc.callbacks), the cyclic garbage the sessions left for
a last gc.collect() to find (what a collector turned off would keep), and the process's peak RSS.
"workers" is what cli/workers.py sets in a worker now (gc.freeze() and its thresholds).
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != BENCH] + [str(BENCH)]  # last: timing
sys.path.insert(0, str(ROOT))

import argparse  # noqa: E402
import json  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402

from timing import SESSION_KINDS as KINDS  # noqa: E402
from timing import machine, main_or_child  # noqa: E402

from sorvane_tools.cli import workers  # noqa: E402

SEED = 2026
# name -> the thresholds; "workers": cli/workers.py's own setting, None: the collector off
THRESHOLDS = {"default (700, 10, 10)": (700, 10, 10), f"workers {workers.COLLECTOR_THRESHOLDS}": "workers",
              "(10000, 10, 10)": (10_000, 10, 10), "(200000, 50, 100)": (200_000, 50, 100), "disabled": None}
SETTINGS = tuple(THRESHOLDS)


def collector(name):
    """Sets the collector as `name` says, in a process where everything loaded is frozen."""
    import gc

    gc.freeze()
    thresholds = THRESHOLDS[name]
    if thresholds == "workers":
        workers.set_collector()
    elif thresholds is None:
        gc.disable()
    else:
        gc.set_threshold(*thresholds)


def child(name, kind, count):
    import gc
    import resource
    import time

    import sorvane_tools

    sorvane_tools.put_host_first()
    from sorvane_tools.cli import sessions

    base_unit, balance, goal, max_loss = KINDS[kind]
    settings = sessions.Settings(base_unit=base_unit, balance=balance, goal=goal, max_loss=max_loss)
    sessions.play_block(settings, SEED + 10**6, range(2))  # warm-up: imports, chip tables
    collector(name)
    spent, collections, began = [0.0], [0], [0.0]

    def timed(phase, info):
        if phase == "start":
            began[0] = time.process_time()
        else:
            spent[0] += time.process_time() - began[0]
            collections[0] += 1

    gc.callbacks.append(timed)
    started = time.process_time()
    outcomes, _ = sessions.play_block(settings, SEED, range(count))
    seconds = time.process_time() - started
    gc.callbacks.remove(timed)
    gc.enable()
    left = gc.collect()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # kB on Linux
    print(json.dumps({"seconds": seconds, "gc_seconds": spent[0], "collections": collections[0], "left": left,
                      "peak": peak, "rounds": sum(o.rounds for o in outcomes)}))


def run(name, kind, count):
    done = subprocess.run([sys.executable, __file__, "--child", name, kind, str(count)], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{name} failed: {done.stderr.strip()[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def report(kind, count, repeat):
    runs = {name: [] for name in SETTINGS}
    for r in range(repeat):
        for name in SETTINGS[r % len(SETTINGS):] + SETTINGS[:r % len(SETTINGS)]:
            runs[name].append(run(name, kind, count))
    rounds = runs[SETTINGS[0]][0]["rounds"]
    print(f"\n{kind} sessions {KINDS[kind]} x {count} ({rounds} rounds), {repeat} repeats")
    print(f"{'collector':>28}  {'s/s (min)':>9}  {'s/s (med)':>9}  {'vs default (min)':>16}  {'collections':>11}  "
          f"{'in gc':>6}  {'garbage left':>12}  {'peak MB':>7}")
    base = min(run["seconds"] for run in runs[SETTINGS[0]])  # the quickest: what the load moves least
    for name in SETTINGS:
        seconds = [run["seconds"] for run in runs[name]]
        low, median = min(seconds), statistics.median(seconds)
        share = statistics.median(run["gc_seconds"] / run["seconds"] for run in runs[name])
        last = runs[name][-1]
        print(f"{name:>28}  {count / min(seconds):>9.1f}  {count / median:>9.1f}  {base / low - 1:>+15.1%}  "
              f"{last['collections']:>11}  {share:>6.1%}  {last['left']:>12}  {last['peak']:>7.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5, help="repeats of each setting (default %(default)s)")
    parser.add_argument("--long", type=int, default=10, help="long sessions a block (default %(default)s)")
    parser.add_argument("--default", type=int, default=200, help="default sessions a block (default %(default)s)")
    args = parser.parse_args()
    print(machine())
    for kind, count in (("long", args.long), ("default", args.default)):
        report(kind, count, args.repeat)
    print(f"\nat the end: {machine()}")


if __name__ == "__main__":
    main_or_child(main, child)
