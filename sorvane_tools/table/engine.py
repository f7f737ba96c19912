"""The table itself: its rounds, layout and balance, kept in whole cents by the table's core
(the _sorvane_rounds module), with the round cycle on its clock and its answers to every host
call. What the core keeps of the settled rounds becomes Spins and Refusals' lists only when
someone reads them, and the core lets its records go once they are made: a batch that reads
the outcome's figures and the balance path keeps none (history=False), and a watched session
takes each round's Spin once (take_rounds). reference/table.py is the plain Python reading of
the same rounds."""

import functools
from decimal import Decimal

import _sorvane_rounds as _rounds

from ..rules import BLACK  # noqa: F401 (the table's, as simtable gives it)
from .chips import ChipCounts
from .clock import moves_plainly
from .host_answers import MESSAGE, HostAnswers  # noqa: F401 (MESSAGE: as simtable gives it)
from .money import from_cents
from .records import Refusal, Spin

_BLACK_SPOT = 37  # the core's spot for black
# The host calls the core answers itself, which a table binds in the host's table module.
CORE_CALLS = ("can_I_bet", "bet_time_closed", "result_check", "get_base_units", "click_at_base_unit",
              "click_on_number", "click_on_black", "click_at_double", "click_at_undo", "click_at",
              "find_best_combination", "optimize_bet_placement")


def _spot(spot):
    return "black" if spot == _BLACK_SPOT else spot


PATH_POINTS = 1024  # the balance path's steps, unless a table is given its own


class Table(HostAnswers):
    __doc__ = HostAnswers.__doc__ + """
    history: keep a Spin of every round for `history`, and what save_balance is given in
    saved_series (off, for a session nobody looks back on: `history` refuses, and the graph keeps
    its last update only); keep_rounds: keep each round's record until it is made into a Spin
    (default: with the history; without it, take_rounds hands each one out once); path_points: the
    balance path's steps (balance_path).
    """

    def __init__(self, *, history=True, keep_rounds=None, path_points=PATH_POINTS, **options):
        if history and keep_rounds is not None and not keep_rounds:
            raise ValueError("a table that keeps its history keeps its rounds until they are Spins")
        super().__init__(**options)
        self.keeps_history = bool(history)
        self._spins = []  # the Spins built so far, round 1 first
        self._made = 0  # rounds made into Spins so far
        self._requests_taken = self._refused_taken = 0  # the planners' requests and refusals in the Spins so far
        self._core = _rounds.make_core(
            self._start_cents, self.window, self.spin_time, self._scripted, self._wheel, self.clock,
            moves_plainly(self.clock), self.casino, self.name, self.currency, self.chips, self.doubles,
            self.shortfall, ChipCounts, self.shortfalls, self.refused, Refusal, self._spins,
            float(self.false_closes), self.false_close_rounds, self.record_calls, self.calls,
            self.keeps_history if keep_rounds is None else keep_rounds, path_points,
        )
        self._core_calls = None  # name -> the core's answer bound to this table, once asked

    @property
    def clock(self):
        return self._clock

    @clock.setter
    def clock(self, clock):
        self._clock = clock
        if "_core" in self.__dict__:
            _rounds.set_clock(self._core, clock, moves_plainly(clock))

    # --- what tools and tests read -------------------------------------------------------

    # Rounds are played lazily, at each host call and each look at the table: the clock
    # alone decides what has happened by now.

    @property
    def balance(self):
        """The table's balance: settled money, less the chips on the layout."""
        return from_cents(_rounds.state(self._core)[1])

    @property
    def layout(self):
        """The chips on the layout now: spot -> Decimal."""
        return {_spot(spot): from_cents(cents) for spot, cents in _rounds.state(self._core)[3]}

    @property
    def betting_open(self):
        return _rounds.state(self._core)[2]

    @property
    def round(self):
        """The round being bet (or spun), as the rounds have been played so far."""
        return _rounds.current_round(self._core)

    @property
    def history(self):
        """A Spin per settled round."""
        if not self.keeps_history:
            raise RuntimeError("this table keeps no history (history=False): its rounds are not kept")
        self._spins.extend(self._new_spins())
        return self._spins

    def take_rounds(self):
        """The Spins of the rounds settled since the last ones taken, each made once and kept
        nowhere: a table of history=False and keep_rounds=True, watched round by round."""
        if self.keeps_history:
            raise RuntimeError("this table keeps its history: read it there")
        return self._new_spins()

    def _new_spins(self):
        """Spins of the rounds settled since the last ones made; the core lets its records of them go."""
        first = self._made
        settled = _rounds.settled(self._core, first)
        if not settled:
            return []
        last = first + len(settled)
        requests = self._up_to(last, _rounds.requests(self._core, self._requests_taken))
        self._requests_taken += sum(map(len, requests.values()))
        refused = self._up_to(last, [(r.round, r) for r in self.refused[self._refused_taken:]])
        self._refused_taken += sum(map(len, refused.values()))
        spins = [Spin(number, result, {_spot(spot): from_cents(cents) for spot, cents in layout}, from_cents(stake),
                      from_cents(payout), from_cents(balance), requests.get(number, []), refused.get(number, []), read)
                 for number, (result, stake, payout, balance, read, layout) in enumerate(settled, first + 1)]
        self._made = last
        _rounds.forget(self._core, last, self._requests_taken)
        return spins

    @property
    def rounds_settled(self):
        """How many rounds have settled, without playing any round."""
        return _rounds.outcome(self._core)[0]

    def balance_path(self):
        """(step, balances): the balance after rounds 0, step, 2 step, ... up to the rounds settled,
        as floats (cents / 100, as float() of each Spin's gives it), without playing any round; the
        step the smallest power of two that takes every round settled in path_points steps. The
        core keeps it as the rounds settle: a path of any session's length, in bounded memory."""
        step, cents = _rounds.balance_path(self._core)
        return step, [balance / 100 for balance in cents]

    def held(self):
        """(settled rounds, chips on spots, planners' requests): the per-round records the table's
        core holds now, for a look at what a long session keeps."""
        return _rounds.held(self._core)

    @staticmethod
    def _up_to(last, records):
        """{round: [record]} of the (round, record) pairs, in round order, up to round `last`."""
        by_round = {}
        for number, record in records:
            if number > last:
                break
            by_round.setdefault(number, []).append(record)
        return by_round

    def outcome_figures(self):
        """(rounds settled, rounds with chips on numbers, largest stake, staked, drawdown, start
        balance) as Decimals but the counts, the drawdown from the running peak of the balances
        after each round, the start included; without playing any round."""
        rounds, bets, largest, staked, drawdown, start, _, _ = _rounds.outcome(self._core)
        return rounds, bets, from_cents(largest), from_cents(staked), from_cents(drawdown), from_cents(start)

    def drawdown_from(self, peak):
        """The largest fall of the balance after each round from its running peak, which starts at
        `peak` (a Decimal) in place of the start balance; without playing any round. From the
        lowest balance and the balances' own largest fall, which the core keeps: the peak's fall to
        the lowest, or one from a later peak."""
        rounds, *_, lowest, fall = _rounds.outcome(self._core)
        if not rounds:
            return Decimal(0)
        return max(Decimal(0), from_cents(fall), peak - from_cents(lowest))

    def host_calls(self):
        """The core's own answers to the host calls this table's type answers as Table does:
        name -> a C-level callable bound to this table, for the host's table module."""
        if self._core_calls is None:
            self._core_calls = {name: functools.partial(getattr(_rounds, name), self._core) for name in CORE_CALLS}
        return {name: call for name, call in self._core_calls.items() if self._core_answers(name)}

    def _core_answers(self, name):
        """Whether the host call `name` to this table is the core's own answer, unchanged."""
        return name not in vars(self) and getattr(type(self), name) is _OWN_CALLS[name]

    # --- Tarvix: the round and the clicks, answered by the core ---------------------------------

    def can_I_bet(self, casino, table):
        return _rounds.can_I_bet(self._core, casino, table)

    def bet_time_closed(self, casino, table):
        """Waits until this round is settled and the next round's betting has opened."""
        return _rounds.bet_time_closed(self._core, casino, table)

    def result_check(self, casino, table, count):
        """The latest settled result not yet given, waiting for the next one if there is none."""
        return _rounds.result_check(self._core, casino, table, count)

    def get_base_units(self, casino, table, currency):
        return _rounds.get_base_units(self._core, casino, table, currency)

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance, version):
        return _rounds.click_at_base_unit(self._core, casino, table, currency, chip, balance, initial_balance, version)

    def click_on_number(self, casino, table, number):
        return _rounds.click_on_number(self._core, casino, table, number)

    def click_on_black(self, casino, table):
        return _rounds.click_on_black(self._core, casino, table)

    def click_at_double(self, casino, table, initial_balance, version):
        return _rounds.click_at_double(self._core, casino, table, initial_balance, version)

    def click_at_undo(self, casino, table, balance, initial_balance):
        return _rounds.click_at_undo(self._core, casino, table, balance, initial_balance)

    def click_at(self, x, y):
        return _rounds.click_at(self._core, x, y)

    def find_best_combination(self, casino, table, currency, amount, version):
        """The fewest chips making `amount` on one spot, largest chip first."""
        return _rounds.find_best_combination(self._core, casino, table, currency, amount, version)

    def optimize_bet_placement(self, casino, table, currency, count, amount, version):
        """"Old way", or (bets, doubles) putting amount / count on each of `count` numbers."""
        return _rounds.optimize_bet_placement(self._core, casino, table, currency, count, amount, version)

    # --- the rounds ----------------------------------------------------------------------------

    def _call(self, name, args, kwargs=None):
        _rounds.call(self._core, name, args, kwargs, True)

    def _plain_call(self, name, args):
        _rounds.call(self._core, name, args, None, False)


_OWN_CALLS = {name: vars(Table)[name] for name in CORE_CALLS}  # Table's own, as a subclass or a patch may replace them
