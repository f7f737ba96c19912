"""The table against its plain reading (reference/table.py): the same calls in any order on
both give the same answers, rounds, records and files; the wheel draws what
random.Random(seed).randrange(37) draws; and the outcome's figures kept as the rounds settle
are the history's."""

import random
from decimal import Decimal

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from golden import records
from golden.records import drive
from reference.table import Table as ReferenceTable
from sorvane_tools import simtable
from sorvane_tools.cli import sessions
from test_table_model import OPTIONS, sequences


def snapshot(table):
    """Everything a caller sees of the table, as text."""
    return repr((table.balance, table.layout, table.betting_open, table.clock.now, table.round, table.history,
                 table.refused, table.shortfalls, table.calls))


MORE_OPTIONS = st.fixed_dictionaries({
    "seed": st.sampled_from([0, 3, 2**70 + 1, -7, "wheel", b"\x00\x01"]),
    "results": st.lists(st.integers(0, 36), max_size=3),
    "record_calls": st.booleans(),
    "spin_time": st.sampled_from([0.0, 12.0]),
    "false_close_rounds": st.sampled_from([None, {1, 3}, frozenset({2.0})]),
})


@settings(max_examples=200, deadline=None)
@given(st.data())
def test_any_calls_give_what_the_plain_reading_gives(data):
    options = {**data.draw(OPTIONS), **data.draw(MORE_OPTIONS)}
    calls = data.draw(sequences(options["chips"] or simtable.CHIP_SETS["EUR"]))
    table, plain = simtable.Table(graph_window=False, **options), ReferenceTable(graph_window=False, **options)
    for call in calls:
        assert drive(table, [call]) == drive(plain, [call]), call
        assert snapshot(table) == snapshot(plain), call


@pytest.mark.parametrize("name", records.TABLES)
def test_the_plain_reading_leaves_the_recorded_records(tmp_path, monkeypatch, name):
    monkeypatch.setattr(simtable, "Table", ReferenceTable)
    options, session = records.TABLES[name]
    files = records.table_files(options, session, tmp_path)
    assert type(records.new_table()) is ReferenceTable
    for file, data in files.items():
        assert data == records.read("tables", name, file), file


@pytest.mark.parametrize("seed", [0, 1, 2026, 2**32, 2**64 + 5, -3, 10**40, "Sorvane", b"bytes", 1.5])
def test_the_wheel_draws_randrange(seed):
    table = simtable.Table(seed=seed)
    table.clock.sleep(5000 * (table.window + table.spin_time))  # more rounds than one block of draws holds
    table.balance  # a look at the table plays the rounds
    wheel = random.Random(seed)
    assert [spin.result for spin in table.history] == [wheel.randrange(37) for _ in range(5000)]


def test_an_unseeded_wheel_draws_from_its_own_generator():
    table = simtable.Table()
    wheel = random.Random()
    wheel.setstate(table._wheel.getstate())
    table.clock.sleep(3000 * (table.window + table.spin_time))
    table.balance
    assert [spin.result for spin in table.history] == [wheel.randrange(37) for _ in range(3000)]


@pytest.mark.parametrize("initial_balance", [None, 990, 1010])
def test_the_outcome_figures_are_those_of_the_history(initial_balance):
    """What the core keeps as the rounds settle is what the history walked in Decimal gives;
    a session that reports another start than the table's has its drawdown from that start."""
    settings = sessions.Settings(base_unit=1, balance=1000, goal=100, max_loss=500, groups=2)
    table = sessions.play(settings, 11, None, live_stats=False, write_files=False)
    row = table.saved_rows[-1]
    if initial_balance is not None:
        row[simtable.SESSION_HEADER.index("initial_balance")] = initial_balance
    outcome = sessions.outcome(table, 0, 11)
    history = table.history
    peak, drawdown = Decimal(str(row.initial_balance)), Decimal(0)
    for spin in history:
        peak = max(peak, spin.balance)
        drawdown = max(drawdown, peak - spin.balance)
    assert (outcome.rounds, outcome.bets, outcome.drawdown, outcome.largest_stake, outcome.staked) == (
        len(history), sum(1 for s in history if any(spot != "black" for spot in s.layout)), float(drawdown),
        float(max(s.stake for s in history)), float(sum(s.stake for s in history)))
