"""What the benchmark scripts share: the quickest of repeated timings, and a count option."""

import argparse
import time


def best_of(repeat, work):
    """The quickest of `repeat` timings of work(), in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def positive(text):
    """An option's whole number of at least 1."""
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


# The sessions the speed targets name: base unit, balance, goal, loss limit (groups and progression
# the command's defaults)
SESSION_KINDS = {"long": (0.1, 2000, 200, 1000), "default": (1, 1000, 100, 500)}


def machine():
    """The machine's cores and load, to print beside a timing."""
    import os

    return f"{os.cpu_count()} cores, load average {', '.join(f'{x:.2f}' for x in os.getloadavg())}"


def main_or_child(main, child):
    """Runs main(), or child(what, kind, count) where the script was started as a child of itself
    (`--child WHAT KIND COUNT`) to time one kind of sessions in a process of its own."""
    import sys

    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        what, kind, count = sys.argv[2:5]
        child(what, kind, int(count))
    else:
        main()
