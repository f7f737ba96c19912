"""The table itself: a seeded wheel, its layout and balance, the round cycle on its clock,
and its answers to every host call."""

import dataclasses
import math
import random
import tempfile
from decimal import Decimal
from pathlib import Path

from .. import defaults
from . import storage
from ..rules import BLACK, paid_back  # noqa: F401 (BLACK: the table's, as simtable gives it)
from .chips import CHIP_SETS, ChipCounts, chip_set
from .clock import START_TIME, Clock, format_time
from .money import from_cents, to_cents
from .spins import _spin_source

MESSAGE = "The table is getting ready. Please wait, the strategy starts on its own."


@dataclasses.dataclass
class Spin:
    """One settled round."""

    round: int
    result: int
    layout: dict  # spot (a number 0-36, or "black") -> Decimal on it at settlement
    stake: Decimal  # everything that was on the layout
    payout: Decimal  # paid back by the winning chips, their own value included
    balance: Decimal  # the table's balance after settlement
    requests: list  # what the planners were asked during the round's betting
    refused: list  # the Refusals of the round
    read: bool = False  # result_check has given this result


@dataclasses.dataclass
class Refusal:
    """A chip, double or undo the table did not take."""

    round: int
    time: float
    action: str  # "chip", "double" or "undo"
    spot: object  # the number or "black" a chip was meant for; None for double and undo
    chip: object  # the selected chip value, None when no chip was selected
    reason: str


class Table:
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
        self._scripted = list(results)
        if any(isinstance(n, bool) or not isinstance(n, int) or not 0 <= n <= 36 for n in self._scripted):
            raise ValueError(f"results must be wheel numbers 0 to 36: {results!r}")
        self._scripted.reverse()
        self.spin_wheel = _spin_source(seed)
        self._balance = to_cents(balance)

        self.round = 1
        self._close_at = self.clock.now + self.window
        self._settle_at = self._close_at + self.spin_time
        self._actions = []  # what is on the layout: (spot, cents) pairs per chip or double, for undo
        self._layout = {}  # spot -> cents on it: the sum of the actions, in the order spots came
        self._selected = None  # (chip value, cents)
        self._false_answers = 0
        self._requests = []
        self._round_refused = []
        self._light_polls_left = light_polls

        self.history = []  # a Spin per settled round
        self.refused = []  # every Refusal
        self.shortfalls = []  # every ChipCounts that fell short of its amount
        self.calls = []  # (name, args) or (name, args, kwargs) of every host call, when recorded
        self.saved_series, self.saved_rows, self.emails, self.graphs = [], [], [], []
        self.reported_goal = None  # the goal of the last report asked for
        self.muted = False

    # --- what tools and tests read -------------------------------------------------------

    # Rounds are played lazily, at each host call and each look at the table: the clock
    # alone decides what has happened by now.

    @property
    def balance(self):
        """The table's balance: settled money, less the chips on the layout."""
        self._catch_up()
        return from_cents(self._balance)

    @property
    def layout(self):
        """The chips on the layout now: spot -> Decimal."""
        self._catch_up()
        return {spot: from_cents(cents) for spot, cents in self._layout.items()}

    @property
    def betting_open(self):
        self._catch_up()
        return self.clock.now < self._close_at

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

    def can_I_bet(self, casino, table):
        self._call("can_I_bet", (casino, table))
        return self.clock.now < self._close_at

    def bet_time_closed(self, casino, table):
        """Waits until this round is settled and the next round's betting has opened."""
        self._call("bet_time_closed", (casino, table))
        early = self.false_close_rounds is None or self.round in self.false_close_rounds
        if early and self.clock.now < self._close_at and self._false_answers < self.false_closes:
            self._false_answers += 1
            return False
        self.clock.wait_until(self._settle_at)
        self._catch_up()
        return True

    def result_check(self, casino, table, count):
        """The latest settled result not yet given, waiting for the next one if there is none."""
        self._call("result_check", (casino, table, count))
        if not self.history or self.history[-1].read:
            self.clock.wait_until(self._settle_at)
            self._catch_up()
        spin = self.history[-1]
        spin.read = True
        return spin.result

    def get_base_units(self, casino, table, currency):
        self._call("get_base_units", (casino, table, currency))
        self._check_currency(currency)
        return list(self.chips.values)

    # --- Tarvix: clicks ----------------------------------------------------------------------

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance, version):
        self._call("click_at_base_unit", (casino, table, currency, chip, balance, initial_balance, version))
        self._check_currency(currency)
        self._selected = (chip, self.chips.cents_of(chip))

    def click_on_number(self, casino, table, number):
        self._call("click_on_number", (casino, table, number))
        if isinstance(number, bool) or not isinstance(number, int) or not 0 <= number <= 36:
            raise ValueError(f"no number {number!r} on the layout")
        self._place(number)

    def click_on_black(self, casino, table):
        self._call("click_on_black", (casino, table))
        self._place("black")

    def click_at_double(self, casino, table, initial_balance, version):
        self._call("click_at_double", (casino, table, initial_balance, version))
        total = sum(self._layout.values())
        if self.clock.now >= self._close_at:
            self._refuse("double", None, None, "betting is closed")
        elif total > self._balance:
            self._refuse("double", None, None, "the balance does not cover the double")
        elif self._layout:
            doubled = tuple(self._layout.items())
            self._actions.append(doubled)
            for spot, cents in doubled:
                self._layout[spot] += cents
            self._balance -= total

    def click_at_undo(self, casino, table, balance, initial_balance):
        self._call("click_at_undo", (casino, table, balance, initial_balance))
        if self.clock.now >= self._close_at:
            self._refuse("undo", None, None, "betting is closed")
        elif self._actions:
            layout = self._layout
            for spot, cents in self._actions.pop():
                # A spot left with nothing is one the undone action put there first, so the
                # spots left keep the order they came in.
                if layout[spot] == cents:
                    del layout[spot]
                else:
                    layout[spot] -= cents
                self._balance += cents

    def click_at(self, x, y):
        self._plain_call("click_at", (x, y))

    # --- Tarvix: planners --------------------------------------------------------------------

    def find_best_combination(self, casino, table, currency, amount, version):
        """The fewest chips making `amount` on one spot, largest chip first."""
        self._call("find_best_combination", (casino, table, currency, amount, version))
        self._check_currency(currency)
        self._requests.append(("find_best_combination", amount))
        answer = ChipCounts(*self.chips.combination(amount))
        if answer.shortfall:
            if self.shortfall == "raise":
                raise ValueError(f"the chips {list(self.chips.values)!r} cannot make {amount!r}")
            self.shortfalls.append(answer)
        return answer

    def optimize_bet_placement(self, casino, table, currency, count, amount, version):
        """"Old way", or (bets, doubles) putting amount / count on each of `count` numbers."""
        self._call("optimize_bet_placement", (casino, table, currency, count, amount, version))
        self._check_currency(currency)
        self._requests.append(("optimize_bet_placement", count, amount))
        return self.chips.placement(count, amount, self.doubles)

    # --- Tarvix: time, storage, e-mail ---------------------------------------------------------

    def format_time(self, seconds):
        self._plain_call("format_time", (seconds,))
        return format_time(seconds)

    def save_balance(self, series):
        self._plain_call("save_balance", (series,))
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

    # --- the engine --------------------------------------------------------------------------

    def _call(self, name, args, kwargs=None):
        """A host call naming the casino and the table first: recorded when asked, its names
        checked, and the rounds that have ended by now played."""
        if self.record_calls:
            self.calls.append((name, args, kwargs) if kwargs else (name, args))
        if args[0] != self.casino or args[1] != self.name:
            raise ValueError(f"this is the table {self.name!r} of {self.casino!r}, not {args[1]!r} of {args[0]!r}")
        if self.clock.now >= self._settle_at:
            self._catch_up()

    def _plain_call(self, name, args):
        """A host call that names no table."""
        if self.record_calls:
            self.calls.append((name, args))
        if self.clock.now >= self._settle_at:
            self._catch_up()

    def _check_currency(self, currency):
        if currency != self.currency:
            raise ValueError(f"this table plays in {self.currency!r}, not {currency!r}")

    def _catch_up(self):
        """Plays every round whose spin has ended by now."""
        while self.clock.now >= self._settle_at:
            self._settle()

    def _settle(self):
        result = self._scripted.pop() if self._scripted else self._wheel.randrange(37)
        layout = self._layout
        payout = paid_back(layout, result)
        self._balance += payout
        shown = {spot: from_cents(cents) for spot, cents in layout.items()}
        self.history.append(Spin(self.round, result, shown, from_cents(sum(layout.values())), from_cents(payout),
                                 from_cents(self._balance), self._requests, self._round_refused))
        self.round += 1
        self._actions, self._layout, self._requests, self._round_refused = [], {}, [], []
        self._false_answers = 0
        self._close_at = self._settle_at + self.window
        self._settle_at = self._close_at + self.spin_time

    def _place(self, spot):
        """A chip of the selected value on `spot`, betting open (the rounds are played up to now)."""
        chip, cents = self._selected or (None, None)
        if chip is None:
            self._refuse("chip", spot, None, "no chip is selected")
        elif self.clock.now >= self._close_at:
            self._refuse("chip", spot, chip, "betting is closed")
        elif cents > self._balance:
            self._refuse("chip", spot, chip, "the balance does not cover the chip")
        else:
            self._actions.append(((spot, cents),))
            self._layout[spot] = self._layout.get(spot, 0) + cents
            self._balance -= cents

    def _refuse(self, action, spot, chip, reason):
        refusal = Refusal(self.round, self.clock.now, action, spot, chip, reason)
        self.refused.append(refusal)
        self._round_refused.append(refusal)
