"""The table the host modules talk to.

Use(table) is a context manager: entering it makes the table the one the host modules
(Tarvix, Live_Graph, Percentages, pyautogui) talk to, and when given the strategy module,
the table's clock the strategy's `time`; leaving it puts back what was there on entry.
use(table) is a Use already entered: a plain call switches for good, and the same call in
a with statement switches for the length of the block (entering an entered Use changes
nothing).
"""

from .engine import CORE_CALLS, Table
from .host_answers import HostAnswers

_current = None
_spin_modules = []
_table_modules = []  # (module, its own functions of CORE_CALLS' names)


class _Default:
    """What the host modules talk to while no table is current: the default table, made
    when they first ask."""

    def __getattr__(self, name):
        return getattr(current(), name)


_DEFAULT = _Default()


def current():
    """The table the host modules talk to; a default Table until use() names one."""
    if _current is None:
        _make_current(Table())
    return _current


def use(table, strategy=None):
    """Makes `table` the one the host modules talk to now (and its clock the strategy's
    `time`); as a context manager, what was there comes back on exit."""
    using = Use(table, strategy)
    using.__enter__()
    return using


class Use:
    """A switch to `table` (and the strategy's `time` to its clock), made on entry and undone on exit."""

    def __init__(self, table, strategy=None):
        if not isinstance(table, HostAnswers):
            raise TypeError(f"not a Table: {table!r}")
        self.table, self.strategy = table, strategy
        self._saved = None  # (table, strategy's time) from before entry, while entered

    def __enter__(self):
        if self._saved is None:
            self._saved = (_current, getattr(self.strategy, "time", None))
            _make_current(self.table)
            if self.strategy is not None:
                self.strategy.time = self.table.clock
        return self.table

    def __exit__(self, *exc):
        global _current
        (previous, time), self._saved = self._saved, None
        if previous is None:
            _current = None
            for module, own in _table_modules:
                _point(module, own, _DEFAULT)
        else:
            _make_current(previous)
        if self.strategy is not None:
            self.strategy.time = time


def bind_spins(module):
    """Keeps module.spin_wheel the current table's spin source (the Percentages module)."""
    _spin_modules.append(module)
    module.spin_wheel = current().spin_wheel


def bind_table(module):
    """Keeps module._table the current table (the Tarvix module: one look-up a call), and the
    module's functions that the table's core answers itself the core's, bound to the table."""
    own = {name: getattr(module, name) for name in CORE_CALLS if hasattr(module, name)}
    _table_modules.append((module, own))
    _point(module, own, _DEFAULT if _current is None else _current)


def _point(module, own, table):
    module._table = table
    bound = table.host_calls() if hasattr(type(table), "host_calls") else {}
    for name, function in own.items():
        setattr(module, name, bound.get(name, function))


def _make_current(table):
    global _current
    _current = table
    for module in _spin_modules:
        module.spin_wheel = table.spin_wheel
    for module, own in _table_modules:
        _point(module, own, table)
