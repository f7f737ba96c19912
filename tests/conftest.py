import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "host"
# Our package from the work tree, and the simulated host's modules in front of everything.
sys.path[:0] = [str(HOST), str(ROOT)]
