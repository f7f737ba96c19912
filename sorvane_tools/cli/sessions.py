"""Live sessions of the strategy (Sorvane_Strategy) on the simulated table: one watched
round by round, or a block of them, a task of many (batch)."""

import array
import contextlib
import dataclasses
import io
import time
from decimal import Decimal

from .. import defaults, simtable
from ..progressions import BY_WORD
from . import players

MARTINGALE, DALEMBERT = BY_WORD["martingale"].name, BY_WORD["dalembert"].name  # for callers that name one

TO_ADDR = "player@example.org"
VERSION = "sorvane-cli"
STRATEGY = players.STRATEGY


@dataclasses.dataclass(frozen=True)
class Settings:
    """What one session is played with; every session of a batch shares them."""

    base_unit: object = defaults.BASE_UNIT
    balance: object = defaults.BALANCE
    goal: object = defaults.GOAL
    max_loss: object = defaults.MAX_LOSS
    groups: int = defaults.GROUPS
    progression: str = defaults.PROGRESSION
    casino: str = defaults.CASINO
    table: str = defaults.TABLE
    currency: str = defaults.CURRENCY
    straight_up_limit: int = defaults.STRAIGHT_UP_LIMIT
    # who plays: the strategy, or a baseline of players.PLAYERS, whose groups and progression are None
    player: str = STRATEGY


@dataclasses.dataclass(frozen=True)
class Outcome:
    """How one session ended, in plain values a worker process can send back."""

    index: int
    seed: int  # None on a history (--spins), which no seed decides
    result: str  # "Won", "Lost", "Tied" or "Table Limit", as the session reported it
    balance: float  # the table's balance at the end
    tracked: float  # the balance the strategy reported (its own tracking)
    rounds: int  # rounds the table played during the session
    bets: int  # rounds with the strategy's chips on numbers (a baseline's: its bets on black)
    duration: str  # the session's own duration, as the host formats it
    seconds: float  # the same on the table's clock, unrounded
    drawdown: float = 0.0  # the largest fall of the table's balance from its running peak, the start included
    largest_stake: float = 0.0  # the most the layout held in one round
    staked: float = 0.0  # every round's chips kept on the layout at settlement, summed: what the wheel took its edge of


FIELDS = [field.name for field in dataclasses.fields(Outcome)]  # an outcome's columns, in order


class WatchedTable(simtable.Table):
    """A table that hands every settled round to on_round as soon as the strategy reads a result.
    Without its history, it keeps each round only until it has handed it on."""

    def __init__(self, *, on_round=None, history=True, **options):
        super().__init__(history=history, keep_rounds=history or on_round is not None, **options)
        self._on_round = on_round
        self._shown = 0
        self.baseline_bets = None  # a baseline's settled bets, which are on black, not on numbers

    def result_check(self, casino, table, count):
        result = super().result_check(casino, table, count)
        self.show_rounds()
        return result

    def _core_answers(self, name):
        # Unwatched, result_check has nothing to hand on: the core's own answer will do.
        return (name == "result_check" and self._on_round is None) or super()._core_answers(name)

    def show_rounds(self):
        if self._on_round is None:
            return  # no Spin to make
        if not self.keeps_history:
            while spins := self.take_rounds():
                for spin in spins:
                    self._on_round(spin)
            return
        while self._shown < len(self.history):
            spin = self.history[self._shown]
            self._shown += 1
            self._on_round(spin)


def strategy():
    """The Sorvane module. It loads on the simulated host's modules only where they come first
    on sys.path: the command and its workers put them there (put_host_first) when they start."""
    import Sorvane

    return Sorvane


def make_table(settings, seed, data_dir, *, real_time=False, on_round=None, write_files=True, results=(),
               history=True):
    table = WatchedTable(
        on_round=on_round, seed=seed, results=results, casino=settings.casino, name=settings.table,
        currency=settings.currency, straight_up_limit=settings.straight_up_limit, balance=settings.balance,
        goal=settings.goal, max_loss=settings.max_loss, data_dir=data_dir, graph_window=False,
        start_time=time.time() if real_time else simtable.START_TIME, write_files=write_files, history=history,
        path_points=PATH_POINTS,
    )
    if real_time:
        table.clock = simtable.WallClock()
    return table


def play(settings, seed, data_dir, *, real_time=False, live_stats=True, on_round=None, quiet=True,
         write_files=True, results=(), history=True):
    """Plays one session; returns its table (history, saved rows, report, graph). Without
    write_files its rows and report are kept on the table only; `results`: the numbers the wheel
    gives before its seeded draws; without `history` the table keeps no record of its rounds
    beyond on_round's look at each (its outcome's figures and balance path stay)."""
    sorvane = strategy() if settings.player == STRATEGY else None
    table = make_table(settings, seed, data_dir, real_time=real_time, on_round=on_round, write_files=write_files,
                       results=results, history=history)
    # "Loading ...", "Done!" and the table's own chatter
    output = contextlib.redirect_stdout(io.StringIO()) if quiet else contextlib.nullcontext()
    with simtable.use(table, sorvane), output:
        if sorvane is None:
            table.baseline_bets = players.play(settings, table, TO_ADDR, VERSION, live_stats)
        else:
            sorvane.Sorvane_Strategy(
                settings.casino, settings.table, settings.currency, settings.base_unit, settings.balance,
                settings.goal, settings.max_loss, [settings.groups, settings.progression], TO_ADDR, VERSION,
                live_stats,
            )
        table.show_rounds()
    return table


def outcome(table, index, seed, start=simtable.START_TIME):
    row = table.saved_rows[-1]
    rounds, bets, largest_stake, staked, drawdown, table_start = table.outcome_figures()
    if table.baseline_bets is not None:
        bets = table.baseline_bets
    if table_start != Decimal(str(row.initial_balance)):
        drawdown = table.drawdown_from(Decimal(str(row.initial_balance)))
    return Outcome(
        index=index, seed=seed, result=row.result, balance=float(table.balance), tracked=float(row.balance),
        rounds=rounds, bets=bets, duration=str(row.time), seconds=table.clock.now - start, drawdown=float(drawdown),
        largest_stake=float(largest_stake), staked=float(staked),
    )


def play_block(settings, seed, indices, balances=False):
    """Sessions seed + i for i in `indices`: their outcomes and, with `balances`, each one's table
    balance round by round, the start first (else None). A worker's task: plain values only.
    Nobody reads a batch session's rows and report: they stay on its table, and no folder is
    made for them, nor any record of their rounds."""
    outcomes, series = [], [] if balances else None
    for index in indices:
        table = play(settings, seed + index, None, live_stats=False, write_files=False, history=False)
        outcomes.append(outcome(table, index, seed + index))
        if balances:
            series.append(balance_series(table, settings))
    return outcomes, series


PATH_POINTS = simtable.PATH_POINTS  # a session's balance path holds this many rounds at the most, evenly spaced


def balance_series(table, settings):
    """The table's balance over one session on a grid of rounds: (step, balances) with balances[j]
    the balance after round j x step, the start first, for every j x step up to the rounds settled;
    the step the smallest power of two that needs PATH_POINTS + 1 points at the most, so that a
    session of any length sends back the same few kilobytes, and any two paths meet on the
    coarser one's grid. The table keeps that path as its rounds settle (its path_points, which
    make_table gives it from here)."""
    step, balances = table.balance_path()
    series = array.array("d", (float(settings.balance),))
    series.extend(balances[1:])
    return step, series
