"""The simulated table's rounds as plain Python: the reading the table's core (the
_sorvane_rounds module behind sorvane_tools.table.engine.Table) is tested against. Every
amount is an int of cents; Spins and Refusals are made as the rounds settle."""

from sorvane_tools.rules import paid_back
from sorvane_tools.table.chips import ChipCounts
from sorvane_tools.table.host_answers import HostAnswers
from sorvane_tools.table.money import from_cents
from sorvane_tools.table.records import Refusal, Spin


class Table(HostAnswers):
    """A simulated live table, with the options of sorvane_tools.simtable.Table."""

    def __init__(self, **options):
        super().__init__(**options)
        self._scripted.reverse()
        self._balance = self._start_cents
        self.round = 1
        self._close_at = self.clock.now + self.window
        self._settle_at = self._close_at + self.spin_time
        self._actions = []  # what is on the layout: (spot, cents) pairs per chip or double, for undo
        self._layout = {}  # spot -> cents on it: the sum of the actions, in the order spots came
        self._selected = None  # (chip value, cents)
        self._false_answers = 0
        self._requests = []
        self._round_refused = []
        self.history = []  # a Spin per settled round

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

    # --- Tarvix: the round ---------------------------------------------------------------------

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

    # --- Tarvix: the chips and the planners ---------------------------------------------------

    def get_base_units(self, casino, table, currency):
        self._call("get_base_units", (casino, table, currency))
        self._check_currency(currency)
        return list(self.chips.values)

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

    # --- the rounds ----------------------------------------------------------------------------

    def _call(self, name, args, kwargs=None):
        if self.record_calls:
            self.calls.append((name, args, kwargs) if kwargs else (name, args))
        if args[0] != self.casino or args[1] != self.name:
            raise ValueError(f"this is the table {self.name!r} of {self.casino!r}, not {args[1]!r} of {args[0]!r}")
        if self.clock.now >= self._settle_at:
            self._catch_up()

    def _plain_call(self, name, args):
        if self.record_calls:
            self.calls.append((name, args))
        if self.clock.now >= self._settle_at:
            self._catch_up()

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

    def _check_currency(self, currency):
        if currency != self.currency:
            raise ValueError(f"this table plays in {self.currency!r}, not {currency!r}")
