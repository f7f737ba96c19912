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
