"""What the parser and the sessions both need, apart from either, so that reading the command
line imports nothing more: the processes a run may use, and the names of two progressions for
the callers that name one (the progressions themselves are sorvane_tools.progressions)."""

import os

from ..progressions import BY_WORD

MARTINGALE, DALEMBERT = BY_WORD["martingale"].name, BY_WORD["dalembert"].name
MAX_JOBS_PER_CORE = 2


def cores():
    """The cores this process may use, not all the machine's."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class Unreachable(Exception):
    """No Dask scheduler answers at the address, or it has no workers."""
