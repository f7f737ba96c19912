"""The simulated live table, as its users import it: `from sorvane_tools import simtable`."""

from .table.chips import CHIP_SETS, ChipCounts
from .table.clock import START_TIME, Clock, WallClock
from .table.engine import BLACK, MESSAGE, PATH_POINTS, Refusal, Spin, Table
from .table.in_use import Use, bind_spins, current, use
from .table.spins import spin_source
from .table.storage import SESSION_HEADER, SummaryRow

__all__ = [
    "BLACK", "CHIP_SETS", "MESSAGE", "PATH_POINTS", "SESSION_HEADER", "START_TIME", "ChipCounts", "Clock", "Refusal",
    "Spin", "SummaryRow", "Table", "Use", "WallClock", "bind_spins", "current", "spin_source", "use",
]
