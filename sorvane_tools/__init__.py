"""Tools around the Sorvane module: a simulated live table for the strategy to play on
(table, used through simtable) and the sorvane command that plays on it (cli).

The simulated host's modules (`Tarvix`, `Live_Graph`, `Percentages` and a headless
`pyautogui`) live in the folder HOST_PATH. They are never installed as top-level modules:
the names belong to the real host, so a tool that wants them puts the folder first on
sys.path itself, before it imports Sorvane.
"""

import os
import sys

HOST_PATH = os.path.join(os.path.dirname(os.path.realpath(__file__)), "table", "host")


def put_host_first():
    """Makes the simulated host's modules the ones `import Tarvix` (and Sorvane) finds."""
    while HOST_PATH in sys.path:
        sys.path.remove(HOST_PATH)
    sys.path.insert(0, HOST_PATH)


API = ("play", "play_many", "compare", "Comparison")  # from .api, imported when first asked for


def __getattr__(name):
    if name in API:
        from . import api

        return getattr(api, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted([*globals(), *API])
