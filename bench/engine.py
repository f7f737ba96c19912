"""Benchmark of the engine for many sessions: sessions per second over 1, 2, 4 and every core,
on local processes and on a loopback Dask cluster, against what `play --sessions` played before
the engine (a bare process pool handed fixed blocks of 50 sessions at the most).

Run by hand (after ./demo.sh or pip install .):  .venv/bin/python bench/engine.py [--sessions N] [--repeat N]

For each worker count, the same --sessions sessions (the defaults: balance 1000, goal +100, loss
limit 500, base unit 1, 2 groups), best of --repeat, taken in turn (each first in one turn of three):
  direct   workers.Pool over fixed blocks, as `play --sessions` was: the baseline;
  pool     the engine's local processes (what `play --sessions --jobs J` runs now);
  dask     the engine on a Dask cluster of J single-threaded workers on 127.0.0.1 without their
           profiler (as the README starts them), started before the clock (an existing
           cluster), warmed by a first run.
Every row must give the same outcomes. Beside the time, `idle` is the share of the workers' time
(time x workers) spent on anything but playing sessions, from each block's own time on its
worker: handing out, sending back, waiting at the end, and for the local rows starting the
processes, as a command does. It is the cost of the engine itself, and unlike the time it does
not move with the load of a shared machine. `vs direct` compares the times.
"""

import argparse
import logging
import pathlib
import platform
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools.cli import engine, sessions, workers  # noqa: E402
from sorvane_tools.cli.shared import cores as core_count  # noqa: E402

SEED = 2026
SETTINGS = sessions.Settings(balance=1000, goal=100, max_loss=500)


def played(settings, seed, indices):
    """A block's outcomes and the seconds its worker spent on them."""
    start = time.perf_counter()
    outcomes = sessions._play_block(settings, seed, indices)
    return outcomes, time.perf_counter() - start


def direct(count, jobs):
    """`play --sessions` before the engine: the pool, blocks of min(50, count / (jobs * 8))."""
    size = max(1, min(50, count // (jobs * 8)))
    tasks = ((SETTINGS, SEED, range(start, min(count, start + size))) for start in range(0, count, size))
    if jobs <= 1:
        return [played(*task) for task in tasks]
    with workers.Pool(jobs, engine.prepare) as pool:
        return [answer for _, answer in pool.run(played, tasks)]


def through(count, jobs, scheduler=None):
    """What sessions.play_many does on the engine, each block timed."""
    answers = []
    with engine.open_engine(jobs, scheduler) as running:
        blocks, pace = sessions.blocks_for(running, count)
        for _, answer in running.run(played, ((SETTINGS, SEED, block) for block in blocks)):
            answers.append(answer)
            if pace is not None:
                pace.played(len(answer[0]))
    return answers


def timed(play, jobs):
    """(time, idle share, outcomes in index order) of one play."""
    start = time.perf_counter()
    answers = play()
    took = time.perf_counter() - start
    busy = sum(seconds for _, seconds in answers)
    outcomes = sorted((o for block, _ in answers for o in block), key=lambda o: o.index)
    return took, max(0.0, 1 - busy / (took * jobs)), outcomes


def loopback(jobs):
    import dask
    import distributed

    # as the README starts workers: without their profiler, which samples every thread's stack each 10 ms
    dask.config.set({"distributed.worker.profile.enabled": False})
    return distributed.LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True, host="127.0.0.1",
                                    dashboard_address=":0", silence_logs=logging.CRITICAL)


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--sessions", type=int, default=2000)
    options.add_argument("--repeat", type=int, default=3)
    args = options.parse_args()
    sorvane_tools.put_host_first()
    count, repeat = args.sessions, max(1, args.repeat)
    cores = core_count()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}; {cores} cores")
    print(f"{count} sessions: balance 1000, goal +100, loss limit 500, base unit 1, 2 groups (best of {repeat})")
    print(f"{'workers':>7}  {'back end':<8}  {'time':>8}  {'sessions/s':>10}  {'idle':>6}  {'vs direct':>9}")
    reference = None
    for jobs in sorted({1, 2, 4, cores}):
        with loopback(jobs) as cluster:
            address = cluster.scheduler_address
            through(4 * jobs, 1, address)  # every worker has loaded the module
            plays = {"direct": lambda: direct(count, jobs), "pool": lambda: through(count, jobs),
                     "dask": lambda: through(count, 1, address)}
            best = {}
            names = list(plays)
            for turn in range(repeat):  # in turn, each first in one of three: the machine's moods fall alike
                for name in names[turn % 3:] + names[:turn % 3]:
                    took, idle, outcomes = timed(plays[name], jobs)
                    reference = reference or outcomes
                    assert outcomes == reference, f"{name} on {jobs} worker(s) gave other outcomes"
                    best[name] = min(best.get(name, (took, idle)), (took, idle))
        for name in names:
            took, idle = best[name]
            print(f"{jobs:>7}  {name:<8}  {took:>7.2f}s  {count / took:>10.0f}  {100 * idle:>5.1f}%  "
                  f"{100 * (took / best['direct'][0] - 1):>+8.1f}%")
    won = sum(o.result == "Won" for o in reference)
    print(f"   (every row: the same {count} outcomes, {won} won)")


if __name__ == "__main__":
    main()
