"""The command's sessions (sorvane_tools.cli.sessions) as they were played on the old table:
one session's files in a folder of its own, a temporary folder per batch session."""

import contextlib
import io
import pathlib
import tempfile
import time

from sorvane_tools.cli.sessions import TO_ADDR, VERSION, strategy
from sorvane_tools.cli.sessions import outcome as outcome_of

from . import clock, engine, in_use
from .host import Live_Graph, Percentages, Tarvix, pyautogui

HOST = {"Tarvix": Tarvix, "Live_Graph": Live_Graph, "Percentages": Percentages, "pyautogui": pyautogui}


@contextlib.contextmanager
def old_host(sorvane):
    """The strategy talks to the old table's stand-ins for the length of the block."""
    saved = {name: getattr(sorvane, name) for name in HOST}
    for name, module in HOST.items():
        setattr(sorvane, name, module)
    try:
        yield
    finally:
        for name, module in saved.items():
            setattr(sorvane, name, module)


class WatchedTable(engine.Table):
    def __init__(self, *, on_round=None, **options):
        super().__init__(**options)
        self._on_round = on_round
        self._shown = 0

    def result_check(self, casino, table, count):
        result = super().result_check(casino, table, count)
        self.show_rounds()
        return result

    def show_rounds(self):
        while self._shown < len(self.history):
            spin = self.history[self._shown]
            self._shown += 1
            if self._on_round is not None:
                self._on_round(spin)


def make_table(settings, seed, data_dir, *, real_time=False, on_round=None):
    table = WatchedTable(
        on_round=on_round, seed=seed, casino=settings.casino, name=settings.table, currency=settings.currency,
        straight_up_limit=settings.straight_up_limit, balance=settings.balance, goal=settings.goal,
        max_loss=settings.max_loss, data_dir=data_dir, graph_window=False,
        start_time=time.time() if real_time else clock.START_TIME,
    )
    if real_time:
        table.clock = clock.WallClock()
    return table


def play(settings, seed, data_dir, *, real_time=False, live_stats=True, on_round=None, quiet=True):
    sorvane = strategy()
    table = make_table(settings, seed, data_dir, real_time=real_time, on_round=on_round)
    output = contextlib.redirect_stdout(io.StringIO()) if quiet else contextlib.nullcontext()
    with old_host(sorvane), in_use.use(table, sorvane), output:
        sorvane.Sorvane_Strategy(
            settings.casino, settings.table, settings.currency, settings.base_unit, settings.balance,
            settings.goal, settings.max_loss, [settings.groups, settings.progression], TO_ADDR, VERSION,
            live_stats,
        )
        table.show_rounds()
    return table


def outcome(table, index, seed, start=clock.START_TIME):
    # what a session's row holds is the command's, the same whichever table played it
    return outcome_of(table, index, seed, start)


def _play_block(settings, seed, indices):
    outcomes = []
    with tempfile.TemporaryDirectory(prefix="sorvane-sessions-") as folder:
        for index in indices:
            table = play(settings, seed + index, pathlib.Path(folder) / str(index), live_stats=False)
            outcomes.append(outcome(table, index, seed + index))
    return outcomes
