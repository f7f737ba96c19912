"""The plain ways to play, beside the strategy: even-money bets through the same host calls
(Tarvix) on the same simulated table, so that a baseline's session i meets the spins the
strategy's session i meets. A player ends where the strategy's sessions end (the loss limit,
the goal, the table's limit, tested before every bet in that order), keeps its own balance
rounded as the strategy rounds it, and saves its session as the strategy does, under its own
name, so that sessions.outcome and every figure read it unchanged; its series of spins and
balances only where something reads them (series).

A baseline is a Player subclass in PLAYERS: --baseline, its help, compare's labels and the
expected rounds follow from it."""

import contextlib
import dataclasses
import datetime
import math

from ..rules import BLACK, BLACK_PAYOUT, POCKETS

STRATEGY = "Sorvane"  # the player of a setting that names none: the strategy itself
SENDER = "baseline-reports@sorvane.example"  # the From of a baseline's report
GRAPH_ICON = "assets/Tarvix_logo.ico"


@dataclasses.dataclass(frozen=True)
class Spot:
    """An even-money spot the host's calls can place: the call that puts one chip on it, the
    numbers it wins on, and what a winning chip pays back, its own value included."""

    click: str  # the Tarvix call, (casino, table) -> None
    numbers: frozenset
    payout: int

    @property
    def chances(self):
        """(win, lose) of one bet, zero losing it."""
        return len(self.numbers) / POCKETS, (POCKETS - len(self.numbers)) / POCKETS


ON_BLACK = Spot("click_on_black", BLACK, BLACK_PAYOUT)
WIN, LOSE = ON_BLACK.chances  # 18/37, 19/37


@dataclasses.dataclass(frozen=True)
class Walk:
    """A session's money and table in base units, what an expected length is worked out from."""

    down: int  # units it can lose before the loss limit stops it
    up: int  # units to the goal
    limit: int  # the table's straight-up limit: the largest stake in units


class Player:
    """A baseline: its names, the spot it bets on, and its stake in base units over its own state,
    one instance a session: start() before the first bet, next_units(won) after each settled one."""

    name: str  # as --baseline names it, and as the player signs its saved row and report
    label: str  # its row in compare's table
    plays: str  # how it plays, one sentence for --help
    spot = ON_BLACK

    def start(self):
        """The first stake in units."""
        return 1

    def next_units(self, won):
        raise NotImplementedError

    @classmethod
    def expected_rounds(cls, walk):
        """About how many rounds a session plays, from its Walk; None where no simple formula gives it."""
        return None


class Flat(Player):
    name, label, plays = "flat", "flat: 1 unit on black", "flat bets one base unit on black every spin"

    def next_units(self, won):
        return 1

    @classmethod
    def expected_rounds(cls, walk):
        """A gambler's ruin walk of one unit, from the loss limit's units above ruin to the goal's
        above the start: its expected duration in closed form."""
        return ruin_duration(walk.down, walk.down + walk.up, *cls.spot.chances)


class Doubling(Player):
    name, label = "doubling", "doubling on black"
    plays = ("doubling bets on black, doubling its stake in units after each loss (zero loses) and back to one base "
             "unit after a win")

    def start(self):
        self.units = 1
        return 1

    def next_units(self, won):
        self.units = 1 if won else 2 * self.units
        return self.units

    @classmethod
    def expected_rounds(cls, walk):
        """A run of losses as long as the table's limit and the loss limit let it double ends it (the
        expected wait for such a run), unless the goal's cycles, a win each, come first."""
        win, lose = cls.spot.chances
        doublings = min(math.floor(math.log2(walk.limit)) + 1, math.floor(math.log2(walk.down + 1)))
        streak = (1 - lose ** doublings) / (win * lose ** doublings)
        return min(streak, walk.up / win)


class Fibonacci(Player):
    name, label = "fibonacci", "fibonacci on black"
    plays = ("fibonacci bets on black, its stakes in units 1, 1, 2, 3, 5, ... (each the sum of the two before): one "
             "step on after a loss (zero loses), two steps back after a win, never below the first")

    def start(self):
        self.stakes, self.step = [1, 1], 0
        return 1

    def next_units(self, won):
        self.step = max(0, self.step - 2) if won else self.step + 1
        if self.step == len(self.stakes):
            self.stakes.append(self.stakes[-1] + self.stakes[-2])
        return self.stakes[self.step]

    @classmethod
    def expected_rounds(cls, walk):
        """Its walk on the steps ends it at the first stake above the table's limit or the loss
        limit's units, unless the goal comes first: the expected wait for that stake, E_k = 1 +
        lose E_(k+1) + win E_max(k-2, 0) at step k and 0 there, solved in one pass as a_k + b_k E_0.
        Where the goal is within reach the sessions are shorter than it says."""
        win, lose = cls.spot.chances
        stakes = [1, 1]
        while stakes[-1] <= min(walk.limit, walk.down):
            stakes.append(stakes[-1] + stakes[-2])
        a, b = [0.0], [1.0]
        for step in range(len(stakes) - 1):
            back = max(0, step - 2)
            a.append((a[step] - 1 - win * a[back]) / lose)
            b.append((b[step] - win * b[back]) / lose)
        return -a[-1] / b[-1]

# --baseline's choices, in the order its help lists them
PLAYERS = {player.name: player for player in (Flat, Doubling, Fibonacci)}


def expected_rounds(settings):
    """About how many rounds a session of the baseline settings.player plays before it ends (None
    for the strategy, whose length no formula gives, and for a baseline that gives none), from its
    stake's walk in base units. Every baseline starts at one unit: none fits below one."""
    player = PLAYERS.get(settings.player)
    if player is None:
        return None
    unit = float(settings.base_unit)
    down = math.floor(float(settings.max_loss) / unit + 1e-9)  # units it can lose before the floor stops it
    up = max(1, math.ceil(float(settings.goal) / unit - 1e-9))
    if down <= 0:
        return 0.0
    return player.expected_rounds(Walk(down, up, settings.straight_up_limit))


def ruin_duration(start, target, p=WIN, q=LOSE):
    """The expected steps of a walk of +1 with chance p, -1 with q > p, from `start` until it
    reaches 0 or `target`: start/(q-p) - target/(q-p) * (r^start - 1)/(r^target - 1), r = q/p,
    the ratio taken in logarithms so that a target of millions does not overflow."""
    log_r = math.log(q / p)
    ratio = math.exp((start - target) * log_r) * math.expm1(-start * log_r) / math.expm1(-target * log_r)
    return (start - target * ratio) / (q - p)


@dataclasses.dataclass(frozen=True)
class Bounds:
    """Where a session ends, in its money as the strategy rounds it, tested before every bet."""

    initial: float
    goal: float
    max_loss: float
    limit: int  # the table's largest stake, in units

    def ending(self, balance, stake, units):
        """How the session ends before a bet of `stake` (`units` base units), as the strategy tells
        it, or None while it bets on: the goal, then the loss limit (a balance equal to the floor
        plus the stake still bets), then the table's limit; at the starting balance it is a tie."""
        if balance >= self.initial + self.goal:
            return "Won"
        short = balance < self.initial - self.max_loss + stake
        if not short and units <= self.limit:
            return None
        if balance == self.initial:
            return "Tied"
        return "Lost" if short else "Table Limit"


@contextlib.contextmanager
def series(table, graph):
    """The two series a session hands on, its spins and its balances, or (None, None) when nothing
    reads them: lists where the table keeps what it is given (its history and saved series, or its
    recorded calls); where only its files and its live graph read them, Series, which keep their
    millions of values on disk."""
    from ..table import storage  # not for --help, which imports this module

    if table.keeps_history or table.record_calls:
        yield [], []
    elif graph is not None or table.write_files:
        with storage.Series(table.data_dir) as spins, storage.Series(table.data_dir) as balances:
            yield spins, balances
    else:
        yield None, None


def play(settings, table, to_addr, version, live_stats):
    """One session of settings.player at `table`, which the host modules already talk to; the
    count of its bets the wheel settled."""
    import Tarvix

    player = PLAYERS[settings.player]()
    start = table.clock.time()
    initial = round(settings.balance, 2)
    bounds = Bounds(initial, round(settings.goal, 2), round(settings.max_loss, 2),
                    Tarvix.max_bets(settings.casino, settings.table)[0])
    graph = live_graph(player.name, initial) if live_stats else None
    with series(table, graph) as (spins, balances):
        result, balance, spin = bet_until_the_end(player, settings, bounds, version, graph, spins, balances)
        if spins is not None:
            spins.append(spin)
            balances.append(balance)
        if graph is not None:
            graph.update_graph(player.name, spins, balances, 0)
            graph.keep_alive()
        total_time = Tarvix.format_time(int(table.clock.time() - start))
        if spins is not None:  # nothing keeps them otherwise
            Tarvix.save_balance(spins)
            Tarvix.save_balance(balances)
        report(settings, player.name, to_addr, (initial, bounds.goal, balance, result, total_time))
        if graph is not None:
            graph.run()
    return spin - 1


def live_graph(name, initial):
    import Live_Graph

    graph = Live_Graph.LiveGraph("Live Stats", name, GRAPH_ICON, initial)
    graph.update_graph(name, [0], [initial], 0)
    graph.keep_alive()
    return graph


def bet_until_the_end(player, settings, bounds, version, graph, spins, balances):
    """Bets `player`'s stakes on its spot until `bounds` end the session: (how it ended, the
    balance, the spin it ended on, one past its settled bets)."""
    import Tarvix

    casino, tab, currency, base_unit, initial = settings.casino, settings.table, settings.currency, \
        settings.base_unit, bounds.initial
    # the host's calls stay those of this table for the whole session: looked up once
    plan, chip_at, on_spot = Tarvix.find_best_combination, Tarvix.click_at_base_unit, getattr(Tarvix, player.spot.click)
    closed, can_bet, result_of = Tarvix.bet_time_closed, Tarvix.can_I_bet, Tarvix.result_check
    numbers, payout, next_units, ending = player.spot.numbers, player.spot.payout, player.next_units, bounds.ending
    balance, units = initial, player.start()
    stake, spin = round(units * base_unit, 2), 1
    made = {}  # stake -> its chips, (value, count) pairs
    while (result := ending(balance, stake, units)) is None:
        if spins is not None:
            spins.append(spin - 1)
            balances.append(balance)
        if graph is not None:
            graph.update_graph(player.name, spins, balances, stake)
            graph.keep_alive()
        chips = made.get(stake)
        if chips is None:  # the planner's answer for an amount never changes: asked once
            chips = made[stake] = tuple(plan(casino, tab, currency, stake, version).items())
        for chip, count in chips:
            chip_at(casino, tab, currency, chip, balance, initial, version)
            for _ in range(count):
                on_spot(casino, tab)
        balance = round(balance - stake, 2)
        if closed(casino, tab) and can_bet(casino, tab):
            spin += 1  # a settled bet: spin - 1 of them
            won = result_of(casino, tab, 1) in numbers
            if won:
                balance = round(balance + round(payout * stake, 2), 2)
            units = next_units(won)
            stake = round(units * base_unit, 2)
    return result, balance, spin


def report(settings, name, to_addr, ended):
    """The session's row and its report, as the strategy saves and sends them."""
    import Tarvix

    initial, goal, balance, result, total_time = ended
    casino, base_unit = settings.casino, settings.base_unit
    date = datetime.datetime.now().date().strftime("%d/%m/%Y")
    Tarvix.save_data([date, casino, name, base_unit, initial, goal, balance, result, total_time])
    Tarvix.send_email(casino, settings.table, to_addr, result, settings.currency, base_unit, initial, balance, goal,
                      total_time, name, from_addr=SENDER)
