"""The lean table against the old one (tests/old_table, kept as the reference): the same
seeds and settings give the same answers, chips, balances, records and files, byte for byte.
Only what the wall clock writes (the date of a summary row) is left out."""

import contextlib
import io

import pytest

import Sorvane
from old_table import engine as old_engine
from old_table import in_use as old_in_use
from old_table import sessions as old_sessions
from sorvane_tools import simtable
from sorvane_tools.cli import play as play_command
from sorvane_tools.cli import sessions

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
def test_a_batch_gives_the_old_tables_outcomes_csv(tmp_path, settings):
    seed, indices = 40, range(30)
    old = old_sessions._play_block(settings, seed, indices)
    new = sessions._play_block(settings, seed, indices)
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


def play_on(table, session, use, tarvix_host):
    base_unit, balance, goal, max_loss, groups, prog = session
    with tarvix_host, use(table, Sorvane), contextlib.redirect_stdout(io.StringIO()) as printed:
        Sorvane.Sorvane_Strategy(C, T, table.currency, base_unit, balance, goal, max_loss, [groups, prog],
                                 "player@example.org", "2.1", False)
    return printed.getvalue()


def records(table):
    """Everything the table shows of the session, as text: values, types and order."""
    answers = [(repr(a), repr(a.amount), repr(a.placed), repr(a.shortfall)) for a in table.shortfalls]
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
