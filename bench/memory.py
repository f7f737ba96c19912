"""Benchmark of the command's memory: its own peak RSS (its workers apart) for growing N sessions
of `play --sessions N`, `compare --sessions N` (the strategy's one setting, or with
`--baseline flat` beside it), which should stay flat, and of one long session.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/memory.py [--what play|compare|compare-flat] [--sessions 10000,100000,300000]
                                     [--jobs 6] [--source DIR]
    .venv/bin/python bench/memory.py --what long [--balance 100000] [--no-pictures]   # one flat session

Each N is a whole command in a process of its own, as a user runs it (progress bar off, pictures
drawn unless --no-pictures), which reports its peak RSS from getrusage(RUSAGE_SELF) as it ends: a worker is a process
of its own and is not counted. The sessions are short ones (balance 100, goal +10, loss limit 10,
1 group: some 6 rounds each), so that a million take a minute or two and not an hour; the parent's
memory is about its rows, not their length. --source DIR runs the command of another checkout
(its folder holding sorvane_tools), to measure the code before a change beside it.
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != ROOT / "bench"]

import argparse  # noqa: E402
import os  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
SHORT = ["--balance", "100", "--goal", "10", "--max-loss", "10", "--groups", "1"]
LIMIT = 1.25  # the peak at the largest N, at most this times that at the smallest


def child(source, argv):
    """The command as `python -m sorvane_tools` runs it, then its peak RSS in MB on stderr."""
    import resource

    sys.path.insert(0, source)
    from sorvane_tools.cli import main

    try:
        status = main.main(argv)
    finally:
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # kB on Linux
        print(f"PEAK {peak / 1024:.1f}", file=sys.stderr)
    sys.exit(status)


def command(what, sessions, jobs, out, balance, pictures=True):
    shown = [] if pictures else ["--no-pictures"]
    if what == "long":  # some 18.5 rounds a unit of balance
        return ["play", "--baseline", "flat", "--balance", str(balance), "--yes", "--no-progress", *shown, "--out",
                str(out)]
    verb = "play" if what == "play" else "compare"
    more = ["--baseline", "flat"] if what == "compare-flat" else []
    return [verb, *SHORT, *more, "--sessions", str(sessions), "--jobs", str(jobs), "--no-progress", *shown, "--out",
            str(out)]


def measure(source, argv):
    began = time.perf_counter()
    done = subprocess.run([sys.executable, __file__, "--child", str(source), *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - began
    if done.returncode != 0:
        raise SystemExit(f"the command failed: {done.stderr.strip()}")
    peak = float(done.stderr.rsplit("PEAK ", 1)[1])
    return peak, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--what", choices=["play", "compare", "compare-flat", "long"], default="play",
                        help="the command measured (default %(default)s)")
    parser.add_argument("--sessions", default="10000,100000,300000", help="the Ns, comma-separated")
    parser.add_argument("--balance", default="100000", help="--what long: the balances, comma-separated")
    parser.add_argument("--jobs", type=int, default=6, help="worker processes (default %(default)s)")
    parser.add_argument("--source", type=pathlib.Path, default=ROOT, help="the checkout to run (default this one)")
    parser.add_argument("--no-pictures", action="store_true", help="the command draws no pictures")
    args = parser.parse_args()
    counts = [int(n) for n in (args.balance if args.what == "long" else args.sessions).split(",")]
    print(" ".join(command(args.what, "N", args.jobs, "OUT", "B", not args.no_pictures)) + f", from {args.source}")
    print(f"{'balance' if args.what == 'long' else 'sessions':>10}  {'peak RSS':>9}  {'vs first':>8}  {'seconds':>8}")
    first = None
    with tempfile.TemporaryDirectory() as folder:
        for count in counts:
            argv = command(args.what, count, args.jobs, pathlib.Path(folder) / str(count), count, not args.no_pictures)
            peak, seconds = measure(args.source.resolve(), argv)
            first = first or peak
            print(f"{count:>10,}  {peak:>6.1f} MB  {peak / first:>7.2f}x  {seconds:>8.1f}", flush=True)
    if args.what != "long":
        print(f"(the largest N at most {LIMIT}x the smallest: {'yes' if peak / first <= LIMIT else 'NO'})")

if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3:])
    else:
        os.environ.setdefault("COLUMNS", "80")
        main()
