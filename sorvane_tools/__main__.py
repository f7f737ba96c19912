import sys

from sorvane_tools.cli.main import run

sys.exit(run())
