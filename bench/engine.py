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

import os
import sys

if sys.path and sys.path[0] == os.path.dirname(os.path.abspath(__file__)):  # its scripts are no modules to import
    del sys.path[0]

import argparse  # noqa: E402
import json  # noqa: E402
import pathlib  # noqa: E402
import platform  # noqa: E402
import resource  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from sorvane_tools.cli import back_ends as engine  # noqa: E402
from sorvane_tools.cli import batch, sessions, workers  # noqa: E402
from sorvane_tools.cli.back_end import cores as core_count  # noqa: E402

SEED = 2026
SETTINGS = sessions.Settings(balance=1000, goal=100, max_loss=500)
OVERHEAD = 0.10  # at most, the engine's time over the direct pool's
PILOT = 300  # sessions timed in this process to size the runs


def played(settings, seed, indices):
    """A block's outcomes, the seconds its worker spent on them and the CPU seconds its thread
    had meanwhile (less on a loaded machine: it waited for a core, or for its own process's lock)."""
    start, cpu = time.perf_counter(), time.thread_time()
    outcomes = sessions.play_block(settings, seed, indices)[0]
    return outcomes, time.perf_counter() - start, time.thread_time() - cpu


def direct(count, jobs):
    """`play --sessions` before the engine: the pool, blocks of min(50, count / (jobs * 8))."""
    size = max(1, min(50, count // (jobs * 8)))
    tasks = ((SETTINGS, SEED, range(start, min(count, start + size))) for start in range(0, count, size))
    if jobs <= 1:
        return [played(*task) for task in tasks]
    with workers.Pool(jobs, engine.prepare) as pool:
        return [answer for _, answer in pool.run(played, tasks)]


def process_cpu(pids):
    """CPU seconds the live processes `pids` and their descendants have had, all their threads."""
    seen, total, todo = set(), 0.0, list(pids)
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.add(pid)
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
                todo += [int(child) for child in (task / "children").read_text().split()]
        except (OSError, IndexError, ValueError):
            pass
    return total


def through(count, jobs, scheduler=None):
    """What batch.play_in_order does on the engine, each block timed."""
    answers = []
    with engine.open_engine(jobs, scheduler) as running:
        cut = batch.cutter(running)
        for _, answer in running.run(played, ((SETTINGS, SEED, block) for block in cut.blocks(count))):
            answers.append(answer)
            cut.played(len(answer[0]))
    return answers


def timed(play, jobs, others=()):
    """(time, idle share, share of the sessions' time off the CPU, the engine's own CPU in cores,
    outcomes in index order) of one play. The engine's CPU is what every process of it had
    (this one, its children, `others` and theirs) beyond the sessions themselves."""
    start, cpu, theirs = time.perf_counter(), used_cpu(), process_cpu(others)
    answers = play()
    took = time.perf_counter() - start
    spent = used_cpu() - cpu + process_cpu(others) - theirs
    busy = sum(seconds for _, seconds, _ in answers)
    on_cpu = sum(seconds for _, _, seconds in answers)
    outcomes = sorted((o for block, _, _ in answers for o in block), key=lambda o: o.index)
    return took, max(0.0, 1 - busy / (took * jobs)), 1 - on_cpu / busy, max(0.0, spent - on_cpu) / took, outcomes


def used_cpu():
    """CPU seconds of this process and of its children that have ended."""
    mine, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return mine.ru_utime + mine.ru_stime + children.ru_utime + children.ru_stime


def per_worker(seconds):
    """The sessions one worker plays in about `seconds`, at the pace of a pilot here."""
    start = time.perf_counter()
    sessions.play_block(SETTINGS, SEED, range(PILOT))[0]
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
            self.pids = [process.pid for process in self._processes]  # the workers' once they start
            self._processes.append(dask("worker", self.address, "--nworkers", str(self.jobs), "--nthreads", "1",
                                        "--no-dashboard"))
            self.pids.append(self._processes[-1].pid)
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


def remote(count, address, jobs, pids, warm=False):
    """timed(through the cluster), in the client's own process, the cluster's processes `pids`
    counted in the engine's CPU; `warm`: once every worker has come."""
    if warm:
        import distributed

        with distributed.Client(address, timeout=60, set_as_default=False) as client:
            client.wait_for_workers(jobs, timeout=120)
    return timed(lambda: through(count, 1, address), jobs, pids)


BURN = """
import os, sys
parent = int(sys.argv[1])
while os.getppid() == parent:  # and not a moment longer than the benchmark
    for _ in range(200_000):
        pass
"""


class Burner:
    """`count` processes that keep a core each busy, as other work on a shared machine does,
    until the block is left (or this process is gone, however it ended)."""

    def __init__(self, count):
        self.count = count
        self._processes = []

    def __enter__(self):
        try:
            for _ in range(self.count):
                self._processes.append(subprocess.Popen([sys.executable, "-c", BURN, str(os.getpid())]))
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in self._processes:
            process.kill()
        for process in self._processes:
            process.wait()


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--sessions", type=int, help="sessions for every worker count (default: --per-worker x J)")
    options.add_argument("--per-worker", type=int, help="sessions for each worker (default: --seconds of its work)")
    options.add_argument("--seconds", type=float, default=3.0, help="a worker's share of the work (default: 3)")
    options.add_argument("--repeat", type=int, default=3)
    options.add_argument("--workers", type=int, action="append", help="only this worker count (again for more); "
                         "default 1, 2, 4 and every core")
    options.add_argument("--load", action="store_true", help="with half the cores kept busy meanwhile, as on a "
                         "machine shared with other work")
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
    burning = max(1, cores // 2) if args.load else 0
    if burning:
        print(f"Loaded: {burning} process(es) keep a core busy each meanwhile")
    print(f"{'jobs':>4}  {'sessions':>8}  {'back end':<8}  {'time':>7}  {'per s':>6}  {'idle':>6}  {'off CPU':>7}  "
          f"{'engine':>6}  {'vs direct':>9}")
    with Burner(burning):
        reference, overheads = measure(args, repeat, cores)
    print(f"   (every row: the same outcomes for the same sessions; {len(reference)} played at the most; off CPU: the "
          "share of\n   the sessions' own time their thread waited for a core or its process's lock; engine: the "
          "cores\n   the engine's processes used beyond the sessions, on average)")
    for name in ("pool", "dask"):
        worst = max(overheads[key] for key in overheads if key[1] == name)
        print(f"   the engine's overhead on {name}, against play --sessions before it (direct), target at most "
              f"{OVERHEAD:.0%}: at the most {worst:+.1%}, {'met' if worst <= OVERHEAD else 'not met'}")


def measure(args, repeat, cores):
    """Every row of the table, printed as it comes; the longest outcomes and the overheads."""
    reference, overheads = [], {}
    for jobs in sorted(set(args.workers or [1, 2, 4, cores])):
        count = args.sessions or args.per_worker * jobs
        with Loopback(jobs) as cluster, workers.Pool(1) as client:
            address = cluster.address

            def on_cluster():
                return next(client.run(remote, [(count, address, jobs, cluster.pids)]))[1]

            plays = {"direct": lambda: timed(lambda: direct(count, jobs), jobs),
                     "pool": lambda: timed(lambda: through(count, jobs), jobs), "dask": on_cluster}
            # every worker has loaded the module
            next(client.run(remote, [(4 * jobs, address, jobs, cluster.pids, True)]))
            best = {}
            names = list(plays)
            for turn in range(repeat):  # in turn, each first in one of three: the machine's moods fall alike
                for name in names[turn % 3:] + names[:turn % 3]:
                    took, idle, off, extra, outcomes = plays[name]()
                    if len(outcomes) > len(reference):
                        reference = outcomes
                    assert outcomes[:len(reference)] == reference[:len(outcomes)], \
                        f"{name} on {jobs} worker(s) gave other outcomes"
                    best[name] = min(best.get(name, (took, idle, off, extra)), (took, idle, off, extra))
        for name in names:
            took, idle, off, extra = best[name]
            overheads[jobs, name] = took / best["direct"][0] - 1
            print(f"{jobs:>4}  {count:>8}  {name:<8}  {took:>6.2f}s  {count / took:>6.0f}  {100 * idle:>5.1f}%  "
                  f"{100 * off:>6.1f}%  {extra:>6.2f}  {100 * overheads[jobs, name]:>+8.1f}%", flush=True)
    return reference, overheads


if __name__ == "__main__":
    main()
