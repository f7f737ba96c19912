"""Benchmark of the engine for many sessions: sessions per second over 1, 2, 4 and every core,
on local processes and on a loopback Dask cluster, against what `play --sessions` played before
the engine (a bare process pool handed fixed blocks of 50 sessions at the most).

Run by hand (after ./demo.sh or pip install .):  .venv/bin/python bench/engine.py [--seconds S] [--repeat N]

For each worker count J, the same sessions on every back end (the defaults: balance 1000, goal
+100, loss limit 500, base unit 1, 2 groups): J times the sessions one worker plays in
--seconds (3 by default, the smallest run a cluster is worth starting for; counted from a pilot
of PILOT sessions in this process before anything else), or --per-worker x J, or --sessions for
every count; best of --repeat, taken in turn (each first in one turn of three):
  direct   workers.Pool over fixed blocks, as `play --sessions` was: the baseline;
  pool     the engine's local processes (what `play --sessions --jobs J` runs now);
  dask     the engine on a Dask cluster of J single-threaded workers on 127.0.0.1 without their
           profiler, started as the README starts them (`dask scheduler`, `dask worker`) before
           the clock (an existing cluster), warmed by a first run; the client is a process of
           its own, so that this one runs no thread and its local workers start as the
           command's do (forked, where the system allows).
Every row must give the same outcomes. Beside the time, `idle` is the share of the workers' time
(time x workers) spent on anything but playing sessions, from each block's own time on its
worker: handing out, sending back, waiting at the end, and for the local rows starting the
processes, as a command does. It is the cost of the engine itself. `vs direct` compares the times.
"""

import argparse
import json
import os
import pathlib
import platform
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools.cli import engine, sessions, workers  # noqa: E402
from sorvane_tools.cli.shared import cores as core_count  # noqa: E402

SEED = 2026
SETTINGS = sessions.Settings(balance=1000, goal=100, max_loss=500)
OVERHEAD = 0.10  # at most, the engine's time over the direct pool's
PILOT = 300  # sessions timed in this process to size the runs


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


def per_worker(seconds):
    """The sessions one worker plays in about `seconds`, at the pace of a pilot here."""
    start = time.perf_counter()
    sessions._play_block(SETTINGS, SEED, range(PILOT))
    return max(1, round(seconds * PILOT / (time.perf_counter() - start)))


def dask(*args):
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED="False")
    return subprocess.Popen([str(pathlib.Path(sys.executable).with_name("dask")), *args], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Loopback:
    """A scheduler and `jobs` single-threaded workers on 127.0.0.1, each a process of its own."""

    def __init__(self, jobs):
        self.jobs = jobs

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="sorvane-bench-")
        self._processes = []
        try:
            where = pathlib.Path(self._folder.name) / "scheduler.json"
            self._processes.append(dask("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                        "--scheduler-file", str(where)))
            deadline = time.monotonic() + 60
            while not where.exists() or not where.read_text().strip().endswith("}"):
                if time.monotonic() > deadline:
                    raise RuntimeError("the scheduler did not start")
                time.sleep(0.05)
            self.address = json.loads(where.read_text())["address"]
            self._processes.append(dask("worker", self.address, "--nworkers", str(self.jobs), "--nthreads", "1",
                                        "--no-dashboard"))
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        try:
            for process in reversed(self._processes):
                process.terminate()
            for process in self._processes:
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        finally:
            self._folder.cleanup()


def remote(count, address, jobs, warm=False):
    """timed(through the cluster), in the client's own process; `warm`: once every worker has come."""
    if warm:
        import distributed

        with distributed.Client(address, timeout=60, set_as_default=False) as client:
            client.wait_for_workers(jobs, timeout=120)
    return timed(lambda: through(count, 1, address), jobs)


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--sessions", type=int, help="sessions for every worker count (default: --per-worker x J)")
    options.add_argument("--per-worker", type=int, help="sessions for each worker (default: --seconds of its work)")
    options.add_argument("--seconds", type=float, default=3.0, help="a worker's share of the work (default: 3)")
    options.add_argument("--repeat", type=int, default=3)
    options.add_argument("--workers", type=int, action="append", help="only this worker count (again for more); "
                         "default 1, 2, 4 and every core")
    args = options.parse_args()
    sorvane_tools.put_host_first()
    engine.prepare()
    repeat = max(1, args.repeat)
    cores = core_count()
    print(f"Python {platform.python_version()} on {platform.machine()}, {platform.system()}; {cores} cores")
    if not args.sessions and not args.per_worker:
        args.per_worker = per_worker(args.seconds)
        sized = f", about {args.seconds:g} s of a worker's work"
    else:
        sized = ""
    print(f"{args.sessions or f'{args.per_worker} x workers'} sessions{sized}: balance 1000, goal +100, "
          f"loss limit 500, base unit 1, 2 groups (best of {repeat})")
    print(f"{'workers':>7}  {'sessions':>8}  {'back end':<8}  {'time':>8}  {'sessions/s':>10}  {'idle':>6}  "
          f"{'vs direct':>9}")
    reference, overheads = [], {}
    for jobs in sorted(set(args.workers or [1, 2, 4, cores])):
        count = args.sessions or args.per_worker * jobs
        with Loopback(jobs) as cluster, workers.Pool(1) as client:
            address = cluster.address

            def on_cluster():
                return next(client.run(remote, [(count, address, jobs)]))[1]

            plays = {"direct": lambda: timed(lambda: direct(count, jobs), jobs),
                     "pool": lambda: timed(lambda: through(count, jobs), jobs), "dask": on_cluster}
            next(client.run(remote, [(4 * jobs, address, jobs, True)]))  # every worker has loaded the module
            best = {}
            names = list(plays)
            for turn in range(repeat):  # in turn, each first in one of three: the machine's moods fall alike
                for name in names[turn % 3:] + names[:turn % 3]:
                    took, idle, outcomes = plays[name]()
                    if len(outcomes) > len(reference):
                        reference = outcomes
                    assert outcomes[:len(reference)] == reference[:len(outcomes)], \
                        f"{name} on {jobs} worker(s) gave other outcomes"
                    best[name] = min(best.get(name, (took, idle)), (took, idle))
        for name in names:
            took, idle = best[name]
            overheads[jobs, name] = took / best["direct"][0] - 1
            print(f"{jobs:>7}  {count:>8}  {name:<8}  {took:>7.2f}s  {count / took:>10.0f}  {100 * idle:>5.1f}%  "
                  f"{100 * overheads[jobs, name]:>+8.1f}%")
    print(f"   (every row: the same outcomes for the same sessions; {len(reference)} played at the most)")
    for name in ("pool", "dask"):
        worst = max(overheads[key] for key in overheads if key[1] == name)
        print(f"   the engine's overhead on {name}, against play --sessions before it (direct), target at most "
              f"{OVERHEAD:.0%}: at the most {worst:+.1%}, {'met' if worst <= OVERHEAD else 'not met'}")


if __name__ == "__main__":
    main()
