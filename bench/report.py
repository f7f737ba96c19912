"""How long `sorvane report` takes on a summary of many settings, and how large the page is.

Run by hand (after ./demo.sh or pip install .):
    .venv/bin/python bench/report.py [--settings 100,1000,10000]

A small comparison is played once (units 1 and 2, 20 sessions); for each count its summary's rows
are repeated to that many settings in a copy of the folder (its pictures and record as they are),
and the page is written three times: the best time, and the page's size in bytes.
"""

import argparse
import csv
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

from sorvane_tools.cli import report  # noqa: E402


def grown(source, folder, count):
    """A copy of the comparison in `source` whose summary holds `count` rows."""
    shutil.copytree(source, folder)
    with open(folder / "summary.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    many = [{**rows[n % len(rows)], "rank": str(n + 1), "best": "true" if n == 0 else "false"} for n in range(count)]
    with open(folder / "summary.csv", "w", newline="") as file:
        writer = csv.DictWriter(file, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(many)
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settings", default="100,1000,10000", help="summary rows to time, comma-separated")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as place:
        place = pathlib.Path(place)
        subprocess.run([sys.executable, "-m", "sorvane_tools", "compare", "--base-unit", "1,2", "--sessions", "20",
                        "--no-progress", "--out", str(place / "small")], cwd=ROOT, check=True, capture_output=True)
        print(f"{'settings':>9} {'seconds':>8} {'page bytes':>11}")
        for count in map(int, args.settings.split(",")):
            folder = grown(place / "small", place / f"rows-{count}", count)
            times = []
            for _ in range(3):
                started = time.perf_counter()
                page = report.write(folder, sorted(folder.glob("*.png")))
                times.append(time.perf_counter() - started)
            print(f"{count:>9} {min(times):>8.3f} {page.stat().st_size:>11,}")


if __name__ == "__main__":
    main()
