"""The lean table against the old one (tests/old_table, kept as the reference): the same
seeds and settings give the same answers, chips, balances, records and files, byte for byte.
Only what the wall clock writes (the date of a summary row) is left out."""

import contextlib
import io
import tempfile
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Sorvane
from old_table import engine as old_engine
from old_table import in_use as old_in_use
from old_table import money as old_money
from old_table import sessions as old_sessions
from sorvane_tools import simtable
from sorvane_tools.cli import play as play_command
from sorvane_tools.cli import sessions
from sorvane_tools.table import money

if not hasattr(Sorvane, "Sorvane_Strategy"):
    pytest.skip("Sorvane has no Sorvane_Strategy yet: the live session is not built", allow_module_level=True)

M, D = sessions.MARTINGALE, sessions.DALEMBERT
C, T = "Sim Casino", "Sim Roulette"

BATCHES = [
    sessions.Settings(base_unit=1, balance=1000, goal=100, max_loss=500, groups=2, progression=M),
    sessions.Settings(base_unit=0.1, balance=100, goal=10, max_loss=50, groups=3, progression=D),
    sessions.Settings(base_unit=0.5, balance=250, goal=30, max_loss=120, groups=1, progression=M, currency="USD",
                      straight_up_limit=40),
    sessions.Settings(base_unit=2, balance=500, goal=40, max_loss=300, groups=4, progression=D, currency="GBP"),
    sessions.Settings(base_unit=0.2, balance=100.5, goal=8.25, max_loss=60, groups=2, progression=M,
                      straight_up_limit=8),
]


@pytest.mark.parametrize("settings", BATCHES, ids=lambda s: f"{s.base_unit}-{s.balance}-{s.groups}")
def test_a_batch_gives_the_old_tables_outcomes_csv(tmp_path, monkeypatch, settings):
    seed, indices = 40, range(30)
    old = old_sessions._play_block(settings, seed, indices)
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    monkeypatch.chdir(scratch)
    new = sessions._play_block(settings, seed, indices)
    assert not list(scratch.iterdir())  # nothing written, not even a folder
    assert {o.result for o in new} >= {"Won", "Lost"} or settings.groups == 4
    old_csv = play_command.write_outcomes(old, tmp_path / "old.csv")
    new_csv = play_command.write_outcomes(new, tmp_path / "new.csv")
    assert new_csv.read_bytes() == old_csv.read_bytes()


def without_dates(csv_bytes):
    """sessions.csv with each row's date (the wall clock's day) left out."""
    return [line.partition(b",")[2] for line in csv_bytes.splitlines()]


@pytest.mark.parametrize("settings, seed, live_stats", [(BATCHES[0], 3, True), (BATCHES[1], 8, False),
                                                         (BATCHES[4], 5, False)])
def test_a_single_session_writes_the_old_tables_files(tmp_path, settings, seed, live_stats):
    old = old_sessions.play(settings, seed, tmp_path / "old", live_stats=live_stats)
    new = sessions.play(settings, seed, tmp_path / "new", live_stats=live_stats)
    names = sorted(p.relative_to(tmp_path / "old") for p in (tmp_path / "old").rglob("*"))
    assert sorted(p.relative_to(tmp_path / "new") for p in (tmp_path / "new").rglob("*")) == names
    for name in names:
        old_file, new_file = tmp_path / "old" / name, tmp_path / "new" / name
        if name.name == "sessions.csv":
            assert without_dates(new_file.read_bytes()) == without_dates(old_file.read_bytes())
        elif old_file.is_file():
            assert new_file.read_bytes() == old_file.read_bytes(), name
    assert [p.name for p in new.emails] == ["report-001.eml"]
    assert live_stats == bool(new.graphs) and [g.png.name for g in new.graphs] == [g.png.name for g in old.graphs]


# Table options beyond the command's: odd chips that fall short, every planner mode, false
# closes, a window too short for the clicks, light polls.
TABLES = [
    (dict(seed=4, light_polls=2), (1, 100, 10, 50, 2, M)),
    (dict(seed=5, doubles="always"), (0.5, 250, 30, 120, 3, D)),
    (dict(seed=6, doubles="never", currency="USD", straight_up_limit=16), (0.2, 100, 8, 60, 2, M)),
    (dict(seed=0, chips=(0.3, 0.7, 2.5), doubles="never"), (0.5, 100, 10, 50, 1, M)),
    (dict(seed=3, window=0.15, doubles="never"), (0.1, 100, 10, 50, 3, D)),
    (dict(seed=5, false_closes=1), (1, 100, 10, 50, 2, M)),
    (dict(seed=7, false_closes=2, false_close_rounds={3, 4, 9}), (0.1, 100, 10, 50, 3, M)),
    (dict(seed=9, chips=(1, 3, 4), straight_up_limit=6), (1, 100, 30, 90, 4, M)),
]


def play_on(table, session, use, host):
    base_unit, balance, goal, max_loss, groups, prog = session
    with host, use(table, Sorvane), contextlib.redirect_stdout(io.StringIO()) as printed:
        Sorvane.Sorvane_Strategy(C, T, table.currency, base_unit, balance, goal, max_loss, [groups, prog],
                                 "player@example.org", "2.1", False)
    return printed.getvalue()


def records(table):
    """Everything the table shows of the session, as text: values, types and order."""
    answers = [answer(lambda: a) for a in table.shortfalls]
    return [repr(table.history), repr(table.refused), answers, repr(table.saved_series), repr(table.saved_rows),
            repr(table.calls), repr(table.balance), repr(table.layout), table.clock.now, table.round,
            table.muted, table.reported_goal]


@pytest.mark.parametrize("options, session", TABLES)
def test_a_session_leaves_the_old_tables_records(tmp_path, options, session):
    balance = session[1]
    old = old_engine.Table(balance=balance, data_dir=tmp_path / "old", graph_window=False, **options)
    old_printed = play_on(old, session, old_in_use.use, old_sessions.old_host(Sorvane))
    new = simtable.Table(balance=balance, data_dir=tmp_path / "new", graph_window=False, record_calls=True,
                         **options)
    assert play_on(new, session, simtable.use, contextlib.nullcontext()) == old_printed
    assert records(new) == records(old)
    assert new.emails[0].read_bytes() == old.emails[0].read_bytes()
    assert (tmp_path / "new" / "balances.csv").read_bytes() == (tmp_path / "old" / "balances.csv").read_bytes()

    # Kept in memory: the same records and report, and nothing written.
    kept = simtable.Table(balance=balance, data_dir=tmp_path / "kept", graph_window=False, record_calls=True,
                          write_files=False, **options)
    play_on(kept, session, simtable.use, contextlib.nullcontext())
    assert records(kept) == records(old)
    (report,) = kept.emails
    assert report.as_bytes() == old.emails[0].read_bytes()
    assert not (tmp_path / "kept").exists()


# Amounts as the strategy hands them (ints, floats of two decimals at most) and all the others
# the table takes or refuses.
AMOUNTS = st.one_of(
    st.integers(-10**4, 10**6).map(lambda cents: cents / 100),
    st.integers(-10**30, 10**30),
    st.floats(),
    st.sampled_from([0.0, -0.0, 0, 0.005, 1e15, 2.0**43, 2.0**43 - 0.01, float("inf"), True, "1", None]),
    st.decimals(places=3, min_value=-10**6, max_value=10**6),
    st.fractions(max_denominator=400),
)


def answer(function, *args):
    """What a call gives (a planner's amounts too), or the error it raises, as text."""
    try:
        given = function(*args)
    except Exception as error:
        return f"{type(error).__name__}: {error}"
    return repr((given, [getattr(given, name, None) for name in ("amount", "placed", "shortfall")]))


@settings(max_examples=3000, deadline=None)
@given(AMOUNTS)
def test_amounts_in_cents_as_the_old_table_reads_them(amount):
    assert answer(money.to_cents, amount) == answer(old_money.to_cents, amount)
    assert answer(lambda a: money.floor_cents(a)[0], amount) == answer(lambda a: old_money.split_cents(a)[0], amount)
    assert answer(lambda a: money.floor_cents(a)[1], amount) == answer(lambda a: not old_money.split_cents(a)[1],
                                                                       amount)
    if isinstance(amount, int) and not isinstance(amount, bool):
        assert repr(money.from_cents(amount)) == repr(old_money.from_cents(amount))


# A table driven call by call, in any order: the strategy's calls and the ones it never makes.
# Stakes of a million at most: a plan of doubles lists its chips one by one.
STAKES = st.one_of(
    st.integers(-100, 10**8).map(lambda cents: cents / 100),
    st.integers(-5, 10**6),
    st.floats(-10, 10**6) | st.sampled_from([float("nan"), float("inf")]),
    st.sampled_from([0.0, -0.0, 0, 1, 1.0, 4, 4.0, 25, 25.0, 0.5, 0.005, 0.125, True, "1", None]),
    st.decimals(places=3, min_value=-10, max_value=10**6),
    st.fractions(min_value=-1, max_value=10**6, max_denominator=400),
)
CALLS = st.one_of(
    st.tuples(st.just("click_at_base_unit"), st.sampled_from([0.1, 0.5, 1, 1.0, 2, 5, 25, 100, 0.2, 0.3, 3, "1"])),
    st.tuples(st.just("click_on_number"), st.sampled_from([0, 1, 17, 17, 20, 36, 37, 3.0, True])),
    st.tuples(st.just("click_on_black")),
    st.tuples(st.just("click_at_double")),
    st.tuples(st.just("click_at_undo")),
    st.tuples(st.just("sleep"), st.sampled_from([0, 0.01, 0.1, 0.5, 7, 15, 27])),
    st.tuples(st.just("bet_time_closed")),
    st.tuples(st.just("result_check")),
    st.tuples(st.just("can_I_bet")),
    st.tuples(st.just("find_best_combination"), STAKES),
    st.tuples(st.just("optimize_bet_placement"), st.sampled_from([1, 2, 4, 5, 9, 18, 0, 4.0]), STAKES),
)
OPTIONS = st.fixed_dictionaries({
    "seed": st.integers(0, 5),
    "chips": st.sampled_from([None, (0.3, 0.7, 2.5), (1, 3, 4), (0.2, 0.5)]),
    "doubles": st.sampled_from(["auto", "always", "never"]),
    "false_closes": st.integers(0, 2),
    "window": st.sampled_from([0.15, 15.0]),
    "balance": st.sampled_from([5, 100, 150.5]),
})


def drive(table, calls):
    answers = []
    for name, *args in calls:
        if name == "sleep":
            answers.append(answer(table.clock.sleep, *args))
            continue
        extra = {"click_at_base_unit": ("EUR",), "find_best_combination": ("EUR",),
                 "optimize_bet_placement": ("EUR",)}.get(name, ())
        tail = {"click_at_base_unit": (100, 100, "v"), "click_at_double": (100, "v"), "click_at_undo": (100, 100),
                "result_check": (1,), "find_best_combination": ("v",), "optimize_bet_placement": ("v",)}
        answers.append(answer(getattr(table, name), C, T, *extra, *args, *tail.get(name, ())))
    return answers


@settings(max_examples=300, deadline=None)
@given(OPTIONS, st.lists(CALLS, max_size=60))
def test_any_calls_leave_the_old_tables_answers_and_records(options, calls):
    old = old_engine.Table(graph_window=False, **options)
    new = simtable.Table(graph_window=False, record_calls=True, **options)
    assert drive(new, calls) == drive(old, calls)
    assert records(new) == records(old)


@pytest.mark.parametrize("first, then", [(1, 1.0), (1.0, 1), (0.0, -0.0), (-0.0, 0.0), (0, 0.0), (True, 1),
                                         (2.5, Decimal("2.5")), (Decimal("2.50"), 2.5), (Fraction(5, 2), 2.5),
                                         (8, 8.0), (8.0, 8)])
def test_amounts_of_one_value_keep_answers_of_their_own(first, then):
    # The planners keep their answers by amount: 1 and 1.0 are equal keys, but not one answer.
    calls = [(name, *count, amount) for name, *count in [("find_best_combination",), ("optimize_bet_placement", 4),
                                                         ("optimize_bet_placement", 4.0)]
             for amount in (first, then)]
    old, new = old_engine.Table(doubles="always"), simtable.Table(doubles="always", record_calls=True)
    assert drive(new, calls) == drive(old, calls)
