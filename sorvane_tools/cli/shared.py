"""What the parser and the sessions both need, apart from either, so that reading the command
line imports nothing more: the processes a run may use."""

import os

MAX_JOBS_PER_CORE = 2


def cores():
    """The cores this process may use, not all the machine's."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class Unreachable(Exception):
    """No Dask scheduler answers at the address, or it has no workers."""
