"""The plain ways to play, beside the strategy: bets on black through the same host calls
(Tarvix) on the same simulated table, so that a baseline's session i meets the spins the
strategy's session i meets. A player ends where the strategy's sessions end (the loss limit,
the goal, the table's limit, tested before every bet in that order), keeps its own balance
rounded as the strategy rounds it, and saves its session as the strategy does, under its own
name, so that sessions.outcome and every figure read it unchanged; its series of spins and
balances only where something reads them (series)."""

import contextlib
import dataclasses
import datetime
import math
from collections.abc import Callable

from ..rules import BLACK, BLACK_PAYOUT

STRATEGY = "Sorvane"  # the player of a setting that names none: the strategy itself
SENDER = "baseline-reports@sorvane.example"  # the From of a baseline's report
GRAPH_ICON = "assets/Tarvix_logo.ico"


@dataclasses.dataclass(frozen=True)
class Player:
    name: str  # as --baseline names it, and as the player signs its saved row and report
    label: str  # its row in compare's table
    plays: str  # how it plays, one sentence for --help
    next_units: Callable[[int, bool], int]  # the next stake in units, from the last one and whether it won


PLAYERS = {
    "flat": Player("flat", "flat: 1 unit on black", "flat bets one base unit on black every spin",
                   lambda units, won: 1),
    "doubling": Player("doubling", "doubling on black",
                       "doubling bets on black, doubling its stake in units after each loss (zero loses) and back "
                       "to one base unit after a win",
                       lambda units, won: 1 if won else 2 * units),
}


WIN, LOSE = 18 / 37, 19 / 37  # a bet on black, zero losing it


def expected_rounds(settings):
    """About how many rounds a session of the baseline settings.player plays before it ends (None
    for the strategy, whose length no formula gives), from its stake's walk in base units.

    flat: a gambler's ruin walk of one unit, from the loss limit's units above ruin to the
    goal's above the start: its expected duration in closed form.
    doubling: a run of losses as long as the table's limit and the loss limit let it double
    ends it (the expected wait for such a run), unless the goal's cycles, a win each, come first."""
    if settings.player not in PLAYERS:
        return None
    unit = float(settings.base_unit)
    down = math.floor(float(settings.max_loss) / unit + 1e-9)  # units it can lose before the floor stops it
    up = max(1, math.ceil(float(settings.goal) / unit - 1e-9))
    if down <= 0:
        return 0.0
    if settings.player == "flat":
        return ruin_duration(down, down + up)
    doublings = min(math.floor(math.log2(settings.straight_up_limit)) + 1, math.floor(math.log2(down + 1)))
    streak = (1 - LOSE ** doublings) / (WIN * LOSE ** doublings)
    return min(streak, up / WIN)


def ruin_duration(start, target, p=WIN, q=LOSE):
    """The expected steps of a walk of +1 with chance p, -1 with q > p, from `start` until it
    reaches 0 or `target`: start/(q-p) - target/(q-p) * (r^start - 1)/(r^target - 1), r = q/p,
    the ratio taken in logarithms so that a target of millions does not overflow."""
    log_r = math.log(q / p)
    ratio = math.exp((start - target) * log_r) * math.expm1(-start * log_r) / math.expm1(-target * log_r)
    return (start - target * ratio) / (q - p)


def ending(balance, initial, goal, max_loss, stake):
    """How a session ended, as the strategy tells it: `stake` the one it would have placed next."""
    if balance >= initial + goal:
        return "Won"
    if balance < initial - max_loss + stake and balance != initial:
        return "Lost"
    if balance == initial:
        return "Tied"
    return "Table Limit"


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
    import Live_Graph
    import Tarvix

    player = PLAYERS[settings.player]
    name, casino, tab, currency, base_unit = player.name, settings.casino, settings.table, settings.currency, \
        settings.base_unit
    clock = table.clock
    start = clock.time()
    initial = balance = round(settings.balance, 2)
    goal, max_loss = round(settings.goal, 2), round(settings.max_loss, 2)
    floor, top = initial - max_loss, initial + goal  # the strategy's tests, in its order of operations
    limit = Tarvix.max_bets(casino, tab)[0]
    graph = None
    if live_stats:
        graph = Live_Graph.LiveGraph("Live Stats", name, GRAPH_ICON, initial)
        graph.update_graph(name, [0], [initial], 0)
        graph.keep_alive()
    # the host's calls stay those of this table for the whole session: looked up once
    plan, chip_at, on_black = Tarvix.find_best_combination, Tarvix.click_at_base_unit, Tarvix.click_on_black
    closed, can_bet, result_of = Tarvix.bet_time_closed, Tarvix.can_I_bet, Tarvix.result_check
    next_units = player.next_units
    units, stake = 1, round(base_unit, 2)
    spin = 1
    made = {}  # stake -> its chips, (value, count) pairs
    with series(table, graph) as (spins, balances):
        while balance >= floor + stake and balance < top and units <= limit:
            if spins is not None:
                spins.append(spin - 1)
                balances.append(balance)
            if graph is not None:
                graph.update_graph(name, spins, balances, stake)
                graph.keep_alive()
            chips = made.get(stake)
            if chips is None:  # the planner's answer for an amount never changes: asked once
                chips = made[stake] = tuple(plan(casino, tab, currency, stake, version).items())
            for chip, count in chips:
                chip_at(casino, tab, currency, chip, balance, initial, version)
                for _ in range(count):
                    on_black(casino, tab)
            balance = round(balance - stake, 2)
            if closed(casino, tab) and can_bet(casino, tab):
                spin += 1  # a settled bet: spin - 1 of them
                won = result_of(casino, tab, 1) in BLACK
                if won:
                    balance = round(balance + round(BLACK_PAYOUT * stake, 2), 2)
                units = next_units(units, won)
                stake = round(units * base_unit, 2)
        if spins is not None:
            spins.append(spin)
            balances.append(balance)
        if graph is not None:
            graph.update_graph(name, spins, balances, 0)
            graph.keep_alive()
        result = ending(balance, initial, goal, max_loss, stake)
        total_time = Tarvix.format_time(int(clock.time() - start))
        date = datetime.datetime.now().date().strftime("%d/%m/%Y")
        if spins is not None:  # nothing keeps them otherwise
            Tarvix.save_balance(spins)
            Tarvix.save_balance(balances)
        Tarvix.save_data([date, casino, name, base_unit, initial, goal, balance, result, total_time])
        Tarvix.send_email(casino, tab, to_addr, result, currency, base_unit, initial, balance, goal, total_time,
                          name, from_addr=SENDER)
        if graph is not None:
            graph.run()
    return spin - 1
