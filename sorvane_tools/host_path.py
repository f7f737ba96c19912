"""Where the simulated host's modules are, and putting them first on sys.path.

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
