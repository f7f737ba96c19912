"""What a simulated table answers beside its rounds: its options, the host calls that play no
round and read no chip (the table's limits, time, storage and e-mail) and the records they
keep. A table's rounds (engine.Table, and the plain reading in reference/) derive from it and
give it _call and _plain_call."""

import math
import random
import tempfile
from pathlib import Path

from .. import defaults
from . import storage
from .chips import CHIP_SETS, chip_set
from .clock import START_TIME, Clock, format_time
from .money import to_cents
from .spins import _spin_source

MESSAGE = "The table is getting ready. Please wait, the strategy starts on its own."


class HostAnswers:
    """A simulated live table; every keyword has a default.

    seed: the wheel's seed (one random.Random per table); results: numbers the wheel gives
    first, before its seeded draws; casino, name: the casino and table names the host calls must
    carry; currency and chips (the chip values, by default CHIP_SETS[currency]);
    straight_up_limit: item 0 of max_bets, in the strategy's units; balance: the table's
    starting balance; light_polls: how many polls is_light answers true at start-up; window,
    spin_time: seconds of betting and of spinning per round; false_closes: how many times per
    round bet_time_closed answers False, without waiting, while betting is open, before it
    waits; false_close_rounds: the round numbers where it does so (None: every round); doubles:
    "auto", "always" or "never", when optimize_bet_placement answers a plan of chips and
    doubles; shortfall: "report" (the answer's shortfall says what is missing) or "raise"
    (ValueError), when the chips cannot make an amount; data_dir, outbox: where the CSV files
    and graphs, and the report e-mails go (data_dir defaults to a new temporary folder, outbox
    to data_dir/outbox); goal, max_loss: the session's goal and loss limit, marked on the
    balance graph; graph_window: show the graph in a window (None: where a display exists);
    screen: pyautogui's size; start_time: where the clock starts; message: what speak_message
    says; record_calls: keep every host call in `calls` (a test's look at them; off, `calls`
    stays empty); write_files: write the CSV rows and the reports (off, for a batch whose files
    nobody reads: they are kept in saved_series, saved_rows and emails only, the reports as
    storage.Report).
    """

    keeps_history = True  # whether the table keeps its records of each round: its history, saved_series

    def __init__(
        self,
        *,
        seed=None,
        results=(),
        casino=defaults.CASINO, name=defaults.TABLE, currency=defaults.CURRENCY,
        chips=None,
        straight_up_limit=defaults.STRAIGHT_UP_LIMIT, balance=defaults.BALANCE,
        light_polls=0,
        window=15.0,
        spin_time=12.0,
        false_closes=0,
        false_close_rounds=None,
        doubles="auto",
        shortfall="report",
        data_dir=None,
        outbox=None,
        goal=None,
        max_loss=None,
        graph_window=None,
        screen=(1920, 1080),
        start_time=START_TIME,
        message=MESSAGE,
        record_calls=False,
        write_files=True,
    ):
        chips = _checked_options(doubles, shortfall, window, spin_time, chips, currency)
        self.casino, self.name, self.currency = casino, name, currency
        self.chips = chip_set(tuple(chips))
        self.straight_up_limit = straight_up_limit
        self.light_polls = light_polls
        self.window, self.spin_time = float(window), float(spin_time)
        self.false_closes = false_closes
        self.false_close_rounds = None if false_close_rounds is None else frozenset(false_close_rounds)
        self.doubles, self.shortfall = doubles, shortfall
        self.goal, self.max_loss = goal, max_loss
        self.graph_window = graph_window
        self.screen = tuple(screen)
        self.message = message
        self.record_calls, self.write_files = bool(record_calls), bool(write_files)
        self._data_dir = Path(data_dir) if data_dir is not None else None
        self._outbox = Path(outbox) if outbox is not None else None

        self.clock = Clock(start_time)
        self._wheel = random.Random(seed)
        self._scripted = _wheel_numbers(results)  # the numbers the wheel gives first, in order
        self.spin_wheel = _spin_source(seed)
        self._start_cents = to_cents(balance)
        self._light_polls_left = light_polls

        self.refused = []  # every Refusal
        self.shortfalls = []  # every ChipCounts that fell short of its amount
        self.calls = []  # (name, args) or (name, args, kwargs) of every host call, when recorded
        self.saved_series, self.saved_rows, self.emails, self.graphs = [], [], [], []
        self.reported_goal = None  # the goal of the last report asked for
        self.muted = False

    @property
    def data_dir(self):
        if self._data_dir is None:
            self._data_dir = Path(tempfile.mkdtemp(prefix="sorvane-table-"))
        return self._data_dir

    @property
    def outbox(self):
        return self._outbox if self._outbox is not None else self.data_dir / "outbox"

    # --- Tarvix: the table -----------------------------------------------------------------

    def max_bets(self, casino, table):
        self._call("max_bets", (casino, table))
        return [self.straight_up_limit]

    def is_light(self, casino, table):
        self._call("is_light", (casino, table))
        if self._light_polls_left > 0:
            self._light_polls_left -= 1
            return True
        return False

    def mute(self, casino, table):
        self._call("mute", (casino, table))
        self.muted = True
        print(f"{self.name}: sound muted")

    def speak_message(self):
        self._plain_call("speak_message", ())
        print(f"{self.name} says: {self.message}")

    # --- Tarvix: time, storage, e-mail ---------------------------------------------------------

    def format_time(self, seconds):
        self._plain_call("format_time", (seconds,))
        return format_time(seconds)

    def save_balance(self, series):
        self._plain_call("save_balance", (series,))
        if self.keeps_history:
            self.saved_series.append(list(series))
        if self.write_files:
            storage.append_row(self.data_dir / "balances.csv", series)

    def save_data(self, row):
        self._plain_call("save_data", (row,))
        self.saved_rows.append(storage.SummaryRow(row))
        if self.write_files:
            storage.append_row(self.data_dir / "sessions.csv", row, header=storage.SESSION_HEADER)

    def send_email(
        self, casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
        strategy, *, from_addr,
    ):
        args = (casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
                strategy)
        self.reported_goal = goal
        self._call("send_email", args, {"from_addr": from_addr})
        report = storage.Report(args, from_addr=from_addr, when=self.clock.now, number=len(self.emails) + 1)
        if self.write_files:
            message = report.message()
            report = storage.write_message(self.outbox, report.number, message)
        self.emails.append(report)

    # --- what a table's rounds give --------------------------------------------------------

    def _call(self, name, args, kwargs=None):
        """A host call naming the casino and the table first: recorded when asked, its names
        checked, and the rounds that have ended by now played."""
        raise NotImplementedError

    def _plain_call(self, name, args):
        """A host call that names no table."""
        raise NotImplementedError


def _checked_options(doubles, shortfall, window, spin_time, chips, currency):
    """The table's chips (its currency's set when none are given), once its options are known to
    make a table; ValueError for those that do not."""
    if doubles not in ("auto", "always", "never"):
        raise ValueError(f"doubles must be 'auto', 'always' or 'never', not {doubles!r}")
    if shortfall not in ("report", "raise"):
        raise ValueError(f"shortfall must be 'report' or 'raise', not {shortfall!r}")
    if not 0 < window < math.inf or not 0 <= spin_time < math.inf:  # NaN and infinity included
        raise ValueError("betting must be open for some time and the spin cannot take negative time")
    if chips is None:
        if currency not in CHIP_SETS:
            raise ValueError(f"no chip set for {currency!r}: give the table its chips")
        chips = CHIP_SETS[currency]
    return chips


def _wheel_numbers(results):
    """The scripted results as a list; ValueError for one that is no wheel number."""
    scripted = list(results)
    if any(isinstance(n, bool) or not isinstance(n, int) or not 0 <= n <= 36 for n in scripted):
        raise ValueError(f"results must be wheel numbers 0 to 36: {results!r}")
    return scripted
