"""The simulated host's random spins: spin_wheel is the current simulated table's spin
source, a C-level callable that draws wheel numbers in blocks."""

import sys

from old_table import in_use

in_use.bind_spins(sys.modules[__name__])
