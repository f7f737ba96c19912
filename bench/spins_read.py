"""How fast and in how much memory a spin record is read (sorvane --spins FILE): records of
10^7 lines as people keep them, and what is no record at all. Each is read in a process of its
own, so that its peak memory is its own.

    .venv/bin/python bench/spins_read.py [--lines N] [--repeat R]
"""

import argparse
import pathlib
import random
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The peak is the process's high-water mark (VmHWM: ru_maxrss would keep the parent's across exec).
READ = """
import sys, time
sys.path.insert(0, {root!r})
def peak():
    return next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM"))
from sorvane_tools.cli import spin_file
import numpy
before = peak()
started = time.perf_counter()
try:
    spins = len(spin_file.read({path!r}, {column!r}).spins)
except ValueError as error:
    spins = str(error)
elapsed = time.perf_counter() - started
print(repr((elapsed, before, peak(), spins)))
"""


def write(folder, name, lines, numbers, rng):
    """A record of `lines` lines of the kind `name` says."""
    path = folder / name
    with open(path, "w", newline="") as file:
        if name == "plain.txt":
            file.write("".join(f"{n}\n" for n in numbers))
        elif name == "exported.txt":  # a byte-order mark, a header, Windows line ends, a blank line a sitting
            file.write("\ufefftimeseries\r\n")
            file.write("".join(f"{n}\r\n" + ("\r\n" if rng.random() < 0.01 else "") for n in numbers))
        elif name == "table.csv":  # time, number, colour
            file.write("time;number;colour\n")
            file.write("".join(f"12:{i % 60:02}:{i % 59:02};{n};{'red' if n % 2 else 'black'}\n"
                               for i, n in enumerate(numbers)))
    return path


def read(path, column=None):
    done = subprocess.run([sys.executable, "-c", READ.format(root=str(ROOT), path=str(path), column=column)],
                          capture_output=True, text=True, check=True, timeout=600)
    return eval(done.stdout.strip().splitlines()[-1])


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--lines", type=int, default=10**7)
    options.add_argument("--repeat", type=int, default=3, help="best of R reads (default %(default)s)")
    args = options.parse_args()
    rng = random.Random(1)
    numbers = rng.choices(range(37), k=args.lines)
    with tempfile.TemporaryDirectory() as temporary:
        folder = pathlib.Path(temporary)
        cases = [(write(folder, name, args.lines, numbers, rng), column)
                 for name, column in (("plain.txt", None), ("exported.txt", None), ("table.csv", "number"))]
        del numbers
        cases += [(pathlib.Path("/dev/zero"), None), (pathlib.Path("/dev/urandom"), None)]
        print(f"{'file':>14}  {'MB':>7}  {'spins':>10}  {'best s':>7}  {'peak MB':>7}  {'of it read':>10}")
        for path, column in cases:
            size = path.stat().st_size / 1e6 if path.is_file() else float("nan")
            runs = [read(path, column) for _ in range(args.repeat)]
            elapsed, before, peak, spins = min(runs)
            shown = spins if isinstance(spins, int) else "refused"
            print(f"{path.name:>14}  {size:>7.1f}  {shown:>10}  {elapsed:>7.3f}  {peak / 1024:>7.1f}  "
                  f"{(peak - before) / 1024:>10.1f}", flush=True)
            if not isinstance(spins, int):
                print(f"{'':>16}{spins}")


if __name__ == "__main__":
    started = time.perf_counter()
    main()
    print(f"({time.perf_counter() - started:.0f} s in all)")
