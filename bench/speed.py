"""Benchmark of the speed targets: this checkout side by side with another one, on the same seeds.

Run by hand (after ./test.sh or pip install .):
    .venv/bin/python bench/speed.py --source DIR [--source-python PY] [--repeat 5]
        [--long N] [--default N]

DIR is another checkout (its folder holding sorvane_tools, e.g. a clone of main at an earlier
commit), built in its own environment: its python is DIR/.venv/bin/python unless
--source-python names another. Each side runs in a subprocess of its own python, which plays
`play --sessions` blocks in that process (sessions.play_block) on one core and times them; the
sides alternate, which goes first alternating too, so that the machine's load falls on both
alike (the CPU time of each side's process is printed too, which the load moves less). Each
side's sessions must give the same outcomes. Targets, min and median over the
repeats:

1. long sessions (base unit 0.1, balance 2,000, goal +200, loss limit 1,000): at least 4x faster;
2. default sessions (the command's defaults): at least 3x faster;
3. in long sessions, at most 8 µs a round (this side).
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
# off the path: this folder's scripts (engine, grid, table, ...) are no modules to import
sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != BENCH] + [str(BENCH)]  # last: timing

import argparse  # noqa: E402
import datetime  # noqa: E402
import hashlib  # noqa: E402
import json  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402

from timing import SESSION_KINDS as KINDS  # noqa: E402
from timing import machine, main_or_child  # noqa: E402

SEED = 2026
RATIO_TARGETS = {"long": 4.0, "default": 3.0}  # at least this many times faster
ROUND_TARGET_US = 8.0  # at most, in long sessions


def child(source, kind, count):
    """In the side's own python: times `count` sessions of `kind` after a warm-up and prints the
    seconds, the rounds and a digest of the outcomes as one JSON line."""
    import time

    sys.path.insert(0, source)
    import sorvane_tools

    sorvane_tools.put_host_first()
    from sorvane_tools.cli import sessions

    base_unit, balance, goal, max_loss = KINDS[kind]
    settings = sessions.Settings(base_unit=base_unit, balance=balance, goal=goal, max_loss=max_loss)
    sessions.play_block(settings, SEED + 10**6, range(2))  # warm-up: imports, chip tables
    started, cpu = time.perf_counter(), time.process_time()
    outcomes, _ = sessions.play_block(settings, SEED, range(count))
    seconds, cpu = time.perf_counter() - started, time.process_time() - cpu
    digest = hashlib.sha256(repr([tuple(getattr(o, f) for f in sessions.FIELDS) for o in outcomes]).encode())
    print(json.dumps({"seconds": seconds, "cpu": cpu, "rounds": sum(o.rounds for o in outcomes),
                      "digest": digest.hexdigest(), "from": sorvane_tools.__file__}))


def run_side(python, source, kind, count):
    done = subprocess.run([str(python), __file__, "--child", str(source), kind, str(count)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{source} failed: {done.stderr.strip()[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def measure(sides, kind, count, repeat):
    """{side name: [run, ...]} over `repeat` alternating rounds."""
    runs = {name: [] for name in sides}
    names = list(sides)
    for r in range(repeat):
        for name in names if r % 2 == 0 else names[::-1]:
            python, source = sides[name]
            runs[name].append(run_side(python, source, kind, count))
    digests = {run["digest"] for side in runs.values() for run in side}
    if len(digests) != 1:
        raise SystemExit(f"{kind} sessions: the two sides (or two repeats) gave other outcomes for the same seeds")
    return runs


def verdict(met):
    return "met" if met else "not met"


def report(kind, count, runs):
    now, before = runs["this"], runs["other"]
    rounds = now[0]["rounds"]
    print(f"\n{kind} sessions {KINDS[kind]} x {count} (seeds {SEED}..{SEED + count - 1}, {rounds} rounds in all; "
          f"identical outcomes on both sides)")
    print(f"{'side':>6}  {'min s':>8}  {'median s':>8}  {'ms/session':>10}  {'µs/round':>8}  {'CPU s (median)':>14}")
    figures, cpu = {}, {}
    for name, side in (("before", before), ("now", now)):
        seconds = [run["seconds"] for run in side]
        low, mid = min(seconds), statistics.median(seconds)
        figures[name], cpu[name] = (low, mid), statistics.median(run["cpu"] for run in side)
        print(f"{name:>6}  {low:>8.3f}  {mid:>8.3f}  {1e3 * mid / count:>10.3f}  {1e6 * mid / rounds:>8.2f}  "
              f"{cpu[name]:>14.3f}")
    target = RATIO_TARGETS[kind]
    ratio_min, ratio_median = (figures["before"][i] / figures["now"][i] for i in (0, 1))
    print(f"   {kind}: {ratio_min:.2f}x faster (min), {ratio_median:.2f}x (median); target at least {target:g}x: "
          f"{verdict(ratio_min >= target)} (min), {verdict(ratio_median >= target)} (median); in CPU time "
          f"{cpu['before'] / cpu['now']:.2f}x")
    if kind == "long":
        per_round = [1e6 * f / rounds for f in figures["now"]]
        print(f"   per round in long sessions: {per_round[0]:.2f} µs (min), {per_round[1]:.2f} µs (median); target at "
              f"most {ROUND_TARGET_US:g} µs: {verdict(per_round[0] <= ROUND_TARGET_US)} (min), "
              f"{verdict(per_round[1] <= ROUND_TARGET_US)} (median)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", type=pathlib.Path, required=True, help="the other checkout")
    parser.add_argument("--source-python", type=pathlib.Path, help="its python (default DIR/.venv/bin/python)")
    parser.add_argument("--repeat", type=int, default=5, help="repeats of each side, at least 5 (default 5)")
    parser.add_argument("--long", type=int, default=20, help="long sessions per repeat (default %(default)s)")
    parser.add_argument("--default", type=int, default=300, help="default sessions per repeat (default %(default)s)")
    args = parser.parse_args()
    source = args.source.resolve()
    python = args.source_python or source / ".venv" / "bin" / "python"
    if not pathlib.Path(python).exists():
        raise SystemExit(f"no python at {python}: build the other checkout, or name its python (--source-python)")
    sides = {"this": (sys.executable, ROOT), "other": (python, source)}
    started = datetime.datetime.now(datetime.timezone.utc)
    print(f"now: {ROOT} ({sys.executable}); before: {source} ({python})")
    print(f"{started:%Y-%m-%d %H:%M} UTC; {machine()}; {max(5, args.repeat)} repeats a side, alternating")
    for kind, count in (("long", args.long), ("default", args.default)):
        report(kind, count, measure(sides, kind, count, max(5, args.repeat)))
    print(f"\nat the end: {machine()}")


if __name__ == "__main__":
    main_or_child(main, child)
