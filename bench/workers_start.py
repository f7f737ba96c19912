"""Benchmark of the local workers' start: how long after a Pool is made every one of J workers
has loaded the project (engine.prepare) and begun its first task, forked from this process
and started as fresh interpreters (spawn, as where this process runs other threads).

Run by hand (after ./demo.sh or pip install .):  .venv/bin/python bench/workers_start.py [--repeat N]

Each worker's first task notes the system's monotonic clock as it begins and holds the worker
for HOLD seconds, so that each of the J tasks goes to a worker of its own; the figure is the
last of those begins, from the moment before the Pool is made. Median of --repeat."""

import os
import sys

if sys.path and sys.path[0] == os.path.dirname(os.path.abspath(__file__)):  # its scripts are no modules to import
    del sys.path[0]

import argparse  # noqa: E402
import pathlib  # noqa: E402
import platform  # noqa: E402
import statistics  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools.cli import back_ends as engine, workers  # noqa: E402
from sorvane_tools.cli.back_end import cores  # noqa: E402

HOLD = 1.0  # seconds a first task keeps its worker busy


def begun(hold):
    started = time.monotonic()
    time.sleep(hold)
    return started


def ready(jobs, hold):
    """Seconds until every one of `jobs` new workers has begun its first task."""
    start = time.monotonic()
    with workers.Pool(jobs, engine.prepare) as pool:
        begins = [value for _, value in pool.run(begun, [(hold,)] * jobs)]
    return max(begins) - start


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=int, default=5)
    options.add_argument("--workers", type=int, action="append", help="only this worker count (again for more); "
                         "default 1 and every core")
    args = options.parse_args()
    sorvane_tools.put_host_first()
    engine.prepare()
    counts = sorted(set(args.workers or [1, cores()]))
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}; {cores()} cores; "
          f"median of {args.repeat}")
    print(f"{'jobs':>4}  {'fork':>8}  {'spawn':>8}")
    for jobs in counts:
        forked = statistics.median(ready(jobs, HOLD) for _ in range(args.repeat))
        other = threading.Event()
        thread = threading.Thread(target=other.wait)  # another thread: workers are fresh interpreters
        thread.start()
        try:
            spawned = statistics.median(ready(jobs, HOLD) for _ in range(args.repeat))
        finally:
            other.set()
            thread.join()
        print(f"{jobs:>4}  {1000 * forked:>6.0f}ms  {1000 * spawned:>6.0f}ms", flush=True)


if __name__ == "__main__":
    main()
