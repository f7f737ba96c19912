"""Benchmark of a large grid: `sorvane compare` over 10,000 settings x 1 session, fresh and
resumed, beside the time its sessions take on their own.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/grid.py [--jobs 6] [--source DIR] [--keep FOLDER]

1. The sessions alone: the grid's 10,000 sessions (a session of each setting, on its seed) played
   through the same engine and workers as the sweep plays them, as `play --sessions` plays its
   own (blocks of sessions to the workers, the outcomes back), and nothing done with them.
2. The fresh run: the whole command in a process of its own into an empty folder (--yes,
   progress bar off, output into a file, COLUMNS=80): seconds and the command's peak RSS
   (getrusage of its own process: its workers are processes of their own), and its time over
   the sessions' own.
3. The resumed run: the same command again, every setting's sessions kept: seconds, peak RSS.
4. What the run said it would take: the too_large message of the same grid without --yes.

--source DIR runs the command of another checkout (its folder holding sorvane_tools), to measure
the code before a change beside it; the sessions alone are always this checkout's.
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != BENCH]
sys.path.insert(0, str(ROOT))

import argparse  # noqa: E402
import os  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

GRID = ["--base-unit", ",".join(map(str, range(1, 26))), "--goal", ",".join(map(str, range(10, 501, 10))),
        "--groups", ",".join(map(str, range(1, 9))), "--sessions", "1"]
FRESH_LIMIT, RESUMED_LIMIT, RSS_LIMIT = 2.0, 10.0, 500.0  # x the sessions' time, seconds, MB


def sessions_alone(jobs):
    """Seconds the grid's sessions take through the sweep's engine, nothing done with them."""
    from sorvane_tools import put_host_first
    from sorvane_tools.cli import batch, grid, main, resolve

    put_host_first()
    asked = main.parser().parse_args(["compare", *GRID])
    resolve.settle(asked)
    chosen = grid.of(asked)
    todo = list(chosen.settings())
    started = time.perf_counter()
    with batch.SessionRunner(jobs) as engine:
        played = sum(1 for _ in engine.play(todo, 1, 1))
    assert played == len(todo)
    return time.perf_counter() - started


def estimate(source, jobs):
    """The too_large message of the checkout at `source` for this grid on `jobs` processes."""
    code = ("import argparse, sys; sys.path.insert(0, sys.argv[1]); from sorvane_tools.cli import compare; "
            "print(compare.too_large(10_000, argparse.Namespace(jobs=int(sys.argv[2]), sessions=1, "
            "spins=None, no_pictures=False)))")
    return subprocess.run([sys.executable, "-c", code, str(source), str(jobs)], capture_output=True, text=True,
                          check=True).stdout.strip()


def command(source, out, jobs):
    argv = ["compare", *GRID, "--jobs", str(jobs), "--no-progress", "--yes", "--out", str(out)]
    return [sys.executable, str(BENCH / "memory.py"), "--child", str(source), *argv]


def whole_run(source, out, jobs):
    """(seconds, peak RSS in MB, lines printed) of one run of the command."""
    env = dict(os.environ, COLUMNS="80")
    started = time.perf_counter()
    done = subprocess.run(command(source, out, jobs), env=env, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit(f"the command failed: {done.stderr.strip()[-2000:]}")
    return seconds, float(done.stderr.rsplit("PEAK ", 1)[1]), done.stdout.splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=6, help="worker processes (default %(default)s)")
    parser.add_argument("--source", type=pathlib.Path, default=ROOT, help="the checkout to run (default this one)")
    parser.add_argument("--keep", type=pathlib.Path, help="the run's folder, kept (default a temporary one)")
    args = parser.parse_args()
    source = args.source.resolve()
    folder = args.keep or pathlib.Path(tempfile.mkdtemp(prefix="sorvane-bench-grid-"))
    if folder.exists():
        shutil.rmtree(folder)
    try:
        print(f"compare: 10,000 settings x 1 session, --jobs {args.jobs}, from {source}")
        alone = sessions_alone(args.jobs)
        print(f"1. the sessions alone: {alone:.1f} s")
        fresh, fresh_peak, _ = whole_run(source, folder, args.jobs)
        print(f"2. fresh:   {fresh:6.1f} s, peak RSS {fresh_peak:6.1f} MB; {fresh / alone:.2f}x the sessions' "
              f"time (at most {FRESH_LIMIT}x: {'met' if fresh <= FRESH_LIMIT * alone else 'not met'})")
        resumed, resumed_peak, _ = whole_run(source, folder, args.jobs)
        print(f"3. resumed: {resumed:6.1f} s, peak RSS {resumed_peak:6.1f} MB (at most {RESUMED_LIMIT:.0f} s: "
              f"{'met' if resumed <= RESUMED_LIMIT else 'not met'}); peak at most {RSS_LIMIT:.0f} MB: "
              f"{'met' if max(fresh_peak, resumed_peak) <= RSS_LIMIT else 'not met'}")
        print(f"4. what --yes is told (compare.too_large): {estimate(source, args.jobs)}")
    finally:
        if args.keep is None:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
