"""Whole live sessions on the simulated table: the table settles the chips the strategy
actually placed, so its own balance shows whether the strategy bets what it thinks it bets."""

import contextlib
import io
import itertools

import pytest

import Sorvane
from sorvane_tools import simtable
from sorvane_tools.progressions import PROGRESSIONS
from sorvane_tools.table.money import money

if not hasattr(Sorvane, "Sorvane_Strategy"):
    pytest.skip("Sorvane has no Sorvane_Strategy yet: the live session is not built", allow_module_level=True)

CASINO, TABLE = "Sim Casino", "Sim Roulette"
LABELS = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
M, D = "Sorvane Martingale", "Sorvane DAlembert"
EUR = (0.1, 0.5, 1, 2, 5, 25, 100)
USD = (0.2, 0.5, 1, 5, 10, 25, 100)
ODD = (0.3, 0.7, 2.5)  # cannot make every amount: not 0.5, for one

# base unit, currency, chips, straight-up limit (units), balance, goal, max loss, planner mode
SETTINGS = [
    (1, "EUR", EUR, 100, 100, 10, 50, "auto"),
    (0.1, "EUR", EUR, 100, 100, 10, 50, "auto"),
    (0.5, "EUR", EUR, 40, 250, 30, 120, "always"),
    (0.2, "USD", USD, 16, 100, 8, 60, "auto"),
    (2, "USD", USD, 400, 500, 40, 300, "never"),
    (0.1, "GBP", (0.1, 1, 5), 64, 50, 5, 45, "always"),
    (1, "EUR", EUR, 100, 100, 20, 10, "auto"),  # first bets of three groups or more are above the loss limit
    (0.5, "EUR", EUR, 8, 100, 30, 90, "auto"),  # the straight-up limit stops the doubling early
]
SESSIONS = [
    pytest.param(seed, prog, nb_groups, setting, id=f"{prog[8:]}-{nb_groups}-{i}-{seed}")
    for i, setting in enumerate(SETTINGS)
    for prog, nb_groups in itertools.product([p.name for p in PROGRESSIONS], (1, 2, 3, 4))
    for seed in (11 * i + nb_groups, 101 * i + 7 * nb_groups + 3)
]
# Sessions whose entry decision finds a bet above the loss limit or the straight-up limit, on
# a stake the loop conditions have not tested (the first bet; the bet after groups overflowed).
LIMITED = [
    (11, M, 3, SETTINGS[6]),
    (11, D, 4, SETTINGS[6]),
    (15, D, 4, SETTINGS[6]),
    (1, M, 4, (0.1, "EUR", EUR, 6, 100, 30, 90, "auto")),
    (9, M, 4, (0.1, "EUR", EUR, 6, 100, 30, 90, "auto")),
]
SESSIONS += [pytest.param(*session, id=f"limited-{session[1][8:]}-{session[2]}-{session[0]}") for session in LIMITED]


def play(tmp_path, seed, prog, nb_groups, setting, live_stats=False, **options):
    base_unit, currency, chips, limit, balance, goal, max_loss, doubles = setting
    table = simtable.Table(
        seed=seed, casino=CASINO, name=TABLE, currency=currency, chips=chips, straight_up_limit=limit,
        balance=balance, goal=goal, max_loss=max_loss, doubles=doubles, light_polls=seed % 3,
        data_dir=tmp_path / "data", graph_window=False, **options,
    )
    with simtable.use(table, Sorvane), contextlib.redirect_stdout(io.StringIO()):
        Sorvane.Sorvane_Strategy(CASINO, TABLE, currency, base_unit, balance, goal, max_loss, [nb_groups, prog],
                                 "player@example.org", "2.1", live_stats)
    return table


def bet_rounds(table):
    """The settled rounds that had chips on numbers (the entry decision's black chip is undone)."""
    return [spin for spin in table.history if any(spot != "black" for spot in spin.layout)]


def asked_per_number(spin):
    """The stake per number the strategy asked the planners for in the round: the total for
    all non-zero numbers over their count, and the plain split's amount where it asked for one."""
    plans = [(count, money(amount)) for name, *args in spin.requests if name == "optimize_bet_placement"
             for count, amount in [args]]
    splits = [money(args[0]) for name, *args in spin.requests if name == "find_best_combination"]
    (count, total), *again = plans
    assert all(plan == (count, total) for plan in again), spin.requests
    per = total / count
    if len(splits) == 2:  # "Old way": the split for one number, then the one for zero
        assert splits[0] == per
    return count, per, splits[-1]


def placed_with_doubles(spin):
    return sum(1 for request in spin.requests if request[0] == "optimize_bet_placement") == 2


def stakes_for(groups, prog, base_unit, per):
    """The step whose stake per number is `per`, and that step's stake on zero."""
    for step in range(1, 200):
        if money(round(Sorvane.amount_per_number(step, groups, prog) * base_unit, 2)) == per:
            return step, money(round(Sorvane.amount_on_zero(step, groups, prog) * base_unit, 2))
    raise AssertionError(f"no step of {prog} puts {per} on each number of {groups}")


def check_round(spin, prog, base_unit, limit):
    count, per, zero = asked_per_number(spin)
    numbers = {spot for spot in spin.layout if spot not in ("black", 0)}
    groups = sorted({Sorvane.get_group(n) for n in numbers}, key=LABELS.index)
    covered = set(Sorvane.winning_numbers(groups))
    assert numbers == covered - {0} and len(numbers) == count
    # Every covered number holds exactly the stake per number the strategy computed.
    assert {spin.layout[n] for n in numbers} == {per}
    step, zero_stake = stakes_for(groups, prog, base_unit, per)
    assert zero == zero_stake
    assert Sorvane.amount_per_number(step, groups, prog) <= limit
    assert spin.layout.get(0, 0) == zero and (0 in covered or not zero)
    assert "black" not in spin.layout
    assert spin.read, "the strategy did not read the result of its own bet"


def strategy_points(table):
    """The strategy's balance before each bet, from its saved series: repeated points (the one
    recorded before an entry decision and the one before the bet that follows) once."""
    xs, ys = table.saved_series
    points = [point for point, before in zip(zip(xs, ys), [None, *zip(xs, ys)]) if point != before]
    return points[:-1], points[-1]


@pytest.mark.parametrize("seed, prog, nb_groups, setting", SESSIONS)
def test_the_table_settles_what_the_strategy_tracks(tmp_path, seed, prog, nb_groups, setting):
    base_unit, _, _, limit, balance, goal, max_loss, _ = setting
    live_stats = seed % 20 == 3  # a few sessions with the graph: its PNG costs a tenth of a second
    table = play(tmp_path, seed, prog, nb_groups, setting, live_stats=live_stats)
    assert not table.refused and not table.shortfalls and table.layout == {}
    rounds = bet_rounds(table)
    for spin in rounds:
        check_round(spin, prog, base_unit, limit)

    # Spin by spin, the strategy's balance before a bet is the table's.
    points, (_, final) = strategy_points(table)
    before = {spin.round: spin.balance for spin in table.history}
    table_before = [before.get(spin.round - 1, money(balance)) for spin in rounds]
    # An entry decision that finds a bet the limits forbid ends the session: it has read the
    # rounds after the last bet, and recorded a point before it (unless it was the first).
    last_bet = rounds[-1].round if rounds else 0
    stopped_at_entry = any(spin.read for spin in table.history if spin.round > last_bet)
    if rounds and stopped_at_entry:
        assert points[-1] == (len(rounds), final)
        points = points[:-1]
    assert stopped_at_entry or (seed, prog, nb_groups, setting) not in LIMITED
    assert [x for x, _ in points] == list(range(len(rounds)))
    assert [money(y) for _, y in points] == table_before

    row = table.saved_rows[-1]
    assert money(row[6]) == money(final) == table.balance
    floor = money(balance) - money(max_loss)
    assert min(spin.balance for spin in table.history) >= floor
    if live_stats:
        (graph,) = table.graphs
        assert graph.png.stat().st_size > 0
        assert all(money(update.y) == update.table_balance for update in graph.updates)


def test_sessions_play_many_spins_and_both_placement_modes(tmp_path):
    # The settings above are not idle: the entry waits, bets and both placement modes all happen.
    plans, spins, bets = set(), 0, 0
    for seed, prog, nb_groups, setting in (p.values for p in SESSIONS[::5]):
        table = play(tmp_path / str(seed), seed, prog, nb_groups, setting)
        spins += len(table.history)
        bets += len(bet_rounds(table))
        plans |= {placed_with_doubles(spin) for spin in bet_rounds(table)}
    assert plans == {False, True}
    assert spins > 2 * bets > 0


# Where table and strategy part by the strategy's own rules.


def test_a_false_bet_time_closed_after_a_new_entry_hands_the_bet_to_the_entry_decision(tmp_path):
    # bet_time_closed answers False once in every round before it waits. The pass that placed
    # the first bet after an entry decision ends there, with the stake taken and a new entry
    # decision still due; that entry decision waits through the round and counts its result.
    # The strategy never settles a bet of its own, while the table pays every winning chip.
    setting = (1, "EUR", EUR, 100, 100, 10, 50, "auto")
    table = play(tmp_path, 5, M, 2, setting, false_closes=1)
    rounds = bet_rounds(table)
    assert rounds and any(spin.payout for spin in rounds)
    strategy = money(table.saved_rows[-1][6])
    assert table.balance - strategy == sum(spin.payout for spin in rounds)
    assert table.saved_rows[-1][7] == "Lost"


def test_a_false_bet_time_closed_while_a_bet_stands_places_it_twice(tmp_path):
    # The same answer in a round whose bet needs no new entry decision (the one right after a
    # lost bet): the next pass places the same bet again in the same round and takes its stake
    # again. Both stakes are on the table; the strategy counts the return of one.
    setting = (0.1, "EUR", EUR, 100, 100, 10, 50, "auto")
    for seed in range(40):
        clean = play(tmp_path / f"clean{seed}", seed, M, 3, setting)
        rounds = bet_rounds(clean)
        lost = {spin.round for spin in rounds if not spin.payout}
        won_again = [spin.round for spin in rounds if spin.round - 1 in lost and spin.payout]
        if won_again:
            break
    target = won_again[0]
    table = play(tmp_path / "twice", seed, M, 3, setting, false_closes=1, false_close_rounds={target})
    (spin,) = [spin for spin in table.history if spin.round == target]
    assert len(spin.requests) == 6  # two placements, three planner requests each
    _, per, zero = asked_per_number(spin)
    assert {amount for spot, amount in spin.layout.items() if spot != 0} == {2 * per}
    assert spin.layout.get(0, 0) == 2 * zero
    strategy = money(table.saved_rows[-1][6])
    assert table.balance - strategy == spin.payout / 2


def test_a_short_betting_window_refuses_chips_the_strategy_paid_for(tmp_path):
    # 0.15 s of betting: a placement of more clicks than that has its last chips refused, while
    # the strategy takes its whole stake.
    setting = (0.1, "EUR", EUR, 100, 100, 10, 50, "never")
    table = play(tmp_path, 3, D, 3, setting, window=0.15)
    assert table.refused and {refusal.reason for refusal in table.refused} == {"betting is closed"}
    for spin in bet_rounds(table):
        count, per, zero = asked_per_number(spin)
        assert spin.stake + sum(money(refusal.chip) for refusal in spin.refused) == count * per + zero
    assert money(table.saved_rows[-1][6]) != table.balance


def test_chips_that_cannot_make_the_stake_fall_short(tmp_path):
    # 0.5 per number cannot be made from 0.3, 0.7 and 2.5 chips (1 and 2 can): the table places
    # what the chips make of it, while the strategy takes the stake it computed.
    setting = (0.5, "EUR", ODD, 100, 100, 10, 50, "never")
    table = play(tmp_path, 0, M, 1, setting)
    short = {answer.amount: answer.placed for answer in table.shortfalls}
    assert all(placed < amount for amount, placed in short.items())
    asked = [asked_per_number(spin)[1] for spin in bet_rounds(table)]
    assert {per in short for per in asked} == {True, False}
    rounds = bet_rounds(table)
    for spin, per in zip(rounds, asked):
        assert {amount for spot, amount in spin.layout.items() if spot != 0} == {short.get(per, per)}
    # The first bet falls short and loses: the strategy has lost the missing chips the table kept.
    points, _ = strategy_points(table)
    count, per, _ = asked_per_number(rounds[0])
    assert per in short and not rounds[0].payout
    assert rounds[0].balance - money(points[1][1]) == (per - short[per]) * count
