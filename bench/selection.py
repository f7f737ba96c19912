"""What `sorvane compare --select` saves against the full grid, and whether it keeps the best.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/selection.py [--sessions N] [--jobs N] [--grid 24|natural] [--sort FIGURE]

Each grid is played in full and with --select on the same seeds, for each --sort (default
per-hour and win-rate), the full grid once: for a further sort its files are only read again, and
each selection plays from an empty folder. A row says the sessions each played (the best's
second run on fresh seeds left out: both play it) and the share the selection saved, of the
sessions and of the table's rounds they played (the work, whatever the load of the machine: a
setting's sessions can be far longer than another's), the time each took (the whole command, the
best's second run included, which is longer for a best of longer sessions), whether the
selection's best is a contender of the full grid (its paired interval against the full grid's
best holds 0), whether the full grid's best survived the selection, and how many settings each
kept: the full grid's contenders, the selection's survivors.

The grids: the 24 settings of the README (units 1, 2, 5; groups 1 to 4; both progressions; 1000
sessions), and a sample of the strategy's natural grid (units 0.1 to 10, groups 1 to 8, both
progressions, balances 500 to 10,000): the values 0.1, 1, 10; 1, 4, 8; both; 500, 10000, 36
settings of 300 sessions, so that it all plays in a few minutes on 8 processes.
"""

import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
# run as a script this file's folder comes first on the path, where its name hides the standard select
sys.path[:] = [p for p in sys.path if pathlib.Path(p or ".").resolve() != HERE]

import argparse  # noqa: E402
import csv  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

ROOT = HERE.parent

GRIDS = {
    "24": ["--base-unit", "1,2,5", "--groups", "1,2,3,4", "--progression", "martingale,dalembert"],
    "natural": ["--base-unit", "0.1,1,10", "--groups", "1,4,8", "--progression", "martingale,dalembert",
                "--balance", "500,10000"],
}
SESSIONS = {"24": 1000, "natural": 300}  # a setting's at the most, by default
SORTS = ("per-hour", "win-rate")
KEY = ("base_unit", "balance", "goal", "max_loss", "groups", "progression", "currency", "straight_up_limit")


def compare(folder, grid, sessions, jobs, *extra):
    """(seconds, standard output, its summary's rows by setting) of one sorvane compare into `folder`."""
    env = dict(os.environ, PYTHONPATH=str(ROOT))
    command = [sys.executable, "-m", "sorvane_tools", "compare", *grid, "--sessions", str(sessions), "--jobs",
               str(jobs), "--no-progress", "--out", str(folder), *extra]
    started = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    written = re.search(r"^Summary: (.+) \(CSV\),", done.stdout, re.M).group(1)  # a run again adds -2, -3, ...
    with open(written, newline="") as file:
        return elapsed, done.stdout, {tuple(r[k] for k in KEY): r for r in csv.DictReader(file)}


def rounds(folder, rows):
    """The rounds of the table the settings' sessions played: the work, whatever the machine's load."""
    total = 0
    for row in rows.values():
        kept = json.loads((folder / row["file"]).read_text())
        column = kept["fields"].index("rounds")
        total += sum(values[column] for values in kept["rows"])
    return total


def measure(name, grid, sessions, jobs, sorts):
    """A row for each sort: the full grid is played once (and timed), then only read again for
    each further sort, its sessions being the same; each selection plays from an empty folder."""
    rows = []
    with tempfile.TemporaryDirectory() as temporary:
        full_folder = pathlib.Path(temporary, "full")
        full_time = None
        for sort in sorts:
            elapsed, _, whole = compare(full_folder, grid, sessions, jobs, "--sort", sort)
            full_time = full_time or elapsed
            select_folder = pathlib.Path(temporary, f"select-{sort}")
            select_time, out, chosen = compare(select_folder, grid, sessions, jobs, "--sort", sort, "--select")
            found = re.search(r"^played ([\d,]+) of ([\d,]+) sessions the full grid plays", out, re.M)
            played, total = (int(n.replace(",", "")) for n in found.groups())
            full_best = next(key for key, r in whole.items() if r["rank"] == "1")
            picked = next(key for key, r in chosen.items() if r["rank"] == "1")
            work = rounds(full_folder, whole), rounds(select_folder, chosen)
            rows.append({"grid": name, "sort": sort, "settings": len(whole), "full sessions": total,
                         "selected": played, "saved": 1 - played / total, "rounds saved": 1 - work[1] / work[0],
                         "full s": full_time,
                         "select s": select_time, "time saved": 1 - select_time / full_time,
                         "best a contender": whole[picked]["contender"] == "1",
                         "full best kept": chosen[full_best]["contender"] == "1",
                         "contenders": sum(r["contender"] == "1" for r in whole.values()),
                         "survivors": sum(r["contender"] == "1" for r in chosen.values())})
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sessions", type=int, help="--sessions of every run (default: the grid's, "
                        + ", ".join(f"{n} for {name}" for name, n in SESSIONS.items()) + ")")
    parser.add_argument("--jobs", type=int, default=8, help="worker processes (default 8: the machine is shared)")
    parser.add_argument("--grid", choices=list(GRIDS), action="append", help="a grid (default: both)")
    parser.add_argument("--sort", action="append", help=f"a --sort (default: {', '.join(SORTS)})")
    args = parser.parse_args()
    rows = [row for name in args.grid or GRIDS
            for row in measure(name, GRIDS[name], args.sessions or SESSIONS[name], args.jobs, args.sort or SORTS)]
    print(f"{args.jobs} worker processes; sessions: a setting's at the most, times the settings")
    print(f"{'grid':>8} {'sort':>9} {'settings':>8} {'sessions':>9} {'selected':>9} {'saved':>6} {'rounds':>6} "
          f"{'full s':>7} "
          f"{'select s':>8} {'saved':>6}  {'best a contender':>16}  {'full best kept':>14}  {'contenders':>10} "
          f"{'survivors':>9}")
    for r in rows:
        print(f"{r['grid']:>8} {r['sort']:>9} {r['settings']:>8} {r['full sessions']:>9} {r['selected']:>9} "
              f"{r['saved']:>6.0%} {r['rounds saved']:>6.0%} {r['full s']:>7.1f} {r['select s']:>8.1f} "
              f"{r['time saved']:>6.0%}  "
              f"{'yes' if r['best a contender'] else 'NO':>16}  {'yes' if r['full best kept'] else 'no':>14}  "
              f"{r['contenders']:>10} {r['survivors']:>9}")


if __name__ == "__main__":
    main()
