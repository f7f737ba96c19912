"""Benchmark of a resumed `sorvane compare`: a grid of 10,000 settings x 1 session whose
sessions a run before has all played, so that the run only reads, sums up and prints.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/compare.py [--out FOLDER] [--repeat N] [--jobs N] [--columns N]

The grid is --base-unit 1..25 x --goal 10..500 (by 10) x --groups 1..8, --sessions 1 --yes.
Its sessions are played once into --out, unless it holds a file per setting already (the folder
is kept between runs of the benchmark; a file of another build is played again), on --jobs
processes (default 4, to leave the machine's other cores alone). Then:

1. The resumed command, a whole process as a user runs it (output into a file, COLUMNS set to
   --columns), --repeat times: min and median seconds.
2. Where one resumed run's time goes, in this process: the command's steps timed by wrapping
   them (reading the setting files, their figures, the printed tables, the manifest, the
   summary, the pictures), each with its share of the run. The pictures are counted apart, as
   is the run without them.
"""

import argparse
import contextlib
import functools
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

from sorvane_tools.cli import compare, figures, main, sweep  # noqa: E402

GRID = ["--base-unit", ",".join(map(str, range(1, 26))), "--goal", ",".join(map(str, range(10, 501, 10))),
        "--groups", ",".join(map(str, range(1, 9))), "--sessions", "1", "--yes", "--no-progress"]
SETTINGS = 10_000
TARGET = 10.0  # seconds, at most, for the resumed run
STEPS = (  # (what, the module, the name of the function it calls)
    ("read the setting files (Sweep.load)", sweep.Sweep, "load"),
    ("figures of each setting (figures.of)", figures, "of"),
    ("the manifest (twice)", sweep, "manifest"),
    ("the summary's rows", sweep, "summary_rows"),
    ("the summary's files", sweep, "write_summary"),
    ("the settings' table", compare, "show_table"),
    ("the best's table", compare, "show_best"),
    ("the pictures", compare, "draw"),
)


def command(out, jobs):
    return [sys.executable, "-m", "sorvane_tools", "compare", *GRID, "--jobs", str(jobs), "--out", str(out)]


def environment(columns):
    env = dict(os.environ, COLUMNS=str(columns))
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT)] + [p for p in [env.get("PYTHONPATH")] if p])
    return env


def play_once(out, jobs, columns):
    started = time.perf_counter()
    with open(os.devnull, "w") as sink:
        subprocess.run(command(out, jobs), env=environment(columns), stdout=sink, check=True)
    return time.perf_counter() - started


def whole_runs(out, jobs, columns, repeat):
    times = []
    for _ in range(repeat):
        with tempfile.TemporaryFile("w+") as printed:
            started = time.perf_counter()
            subprocess.run(command(out, jobs), env=environment(columns), stdout=printed, check=True)
            times.append(time.perf_counter() - started)
            printed.seek(0)
            lines = printed.read().splitlines()
    return times, lines


def timed(spent, what, function):
    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        started = time.perf_counter()
        try:
            return function(*args, **kwargs)
        finally:
            spent[what] = spent.get(what, 0.0) + time.perf_counter() - started

    return wrapper


def steps(out, jobs, columns):
    """Seconds of each step of one resumed run in this process, and of the whole run."""
    spent = {}
    originals = [(owner, name, getattr(owner, name)) for _, owner, name in STEPS]
    os.environ["COLUMNS"] = str(columns)
    try:
        for (what, owner, name), (_, _, function) in zip(STEPS, originals):
            setattr(owner, name, timed(spent, what, function))
        started = time.perf_counter()
        with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink):
            status = main.main(command(out, jobs)[3:])
        whole = time.perf_counter() - started
    finally:
        for owner, name, function in originals:
            setattr(owner, name, function)
    assert status == 0, f"the resumed run ended with status {status}"
    return spent, whole


def main_():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "sorvane-bench-compare")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--columns", type=int, default=80)
    args = parser.parse_args()

    played = args.out / "settings"
    before = len(list(played.glob("*.json"))) if played.is_dir() else 0
    if before < SETTINGS:
        first = play_once(args.out, args.jobs, args.columns)
        print(f"10,000 settings x 1 session played into {args.out} in {first:.1f} s ({before} were there)")
    else:
        print(f"10,000 settings x 1 session: {before} setting files already in {played}")

    times, lines = whole_runs(args.out, args.jobs, args.columns, args.repeat)
    low, middle = min(times), statistics.median(times)
    print(f"1. The resumed run, a whole process (COLUMNS={args.columns}, {args.repeat} runs): min {low:.2f} s, "
          f"median {middle:.2f} s; {len(lines)} lines printed, the longest {max(map(len, lines))} columns")

    spent, whole = steps(args.out, args.jobs, args.columns)
    print(f"2. One resumed run in this process: {whole:.2f} s")
    for what, _, _ in STEPS:
        seconds = spent.get(what, 0.0)
        print(f"   {what:<40} {seconds:>7.2f} s  {seconds / whole:>6.1%}")
    rest = whole - sum(spent.values())
    print(f"   {'the rest (start, grid, order, prose)':<40} {rest:>7.2f} s  {rest / whole:>6.1%}")
    pictures = spent.get("the pictures", 0.0)
    without = whole - pictures
    print(f"   without the pictures: {without:.2f} s, target at most {TARGET:.0f} s: "
          f"{'met' if without <= TARGET else 'not met'}")


if __name__ == "__main__":
    main_()
