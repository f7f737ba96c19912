"""The simulated table against its golden records (tests/golden): the same seeds and settings
give the same answers, chips, balances, records and files, byte for byte. Only what the wall
clock writes (the date of a summary row) and the pixels of the graphs are left out."""

import csv
import datetime
import tempfile

import pytest

import Sorvane
from golden import records

if not hasattr(Sorvane, "Sorvane_Strategy"):
    pytest.skip("Sorvane has no Sorvane_Strategy yet: the live session is not built", allow_module_level=True)


@pytest.mark.parametrize("name", records.BATCHES)
def test_a_batch_gives_the_recorded_outcomes_csv(tmp_path, monkeypatch, name):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    monkeypatch.chdir(scratch)
    settings = records.BATCHES[name]
    csv = records.batch_csv(settings, tmp_path)
    assert not list(scratch.iterdir())  # nothing written, not even a folder
    results = {line.split(b",")[2] for line in csv.splitlines()[1:]}
    assert results >= {b"Won", b"Lost"} or settings.groups == 4
    assert csv == records.read("batches", f"{name}.csv")


@pytest.mark.parametrize("name", records.SESSIONS)
def test_a_single_session_writes_the_recorded_files(tmp_path, name):
    settings, seed, live_stats = records.SESSIONS[name]
    files = records.session_files(settings, seed, live_stats, tmp_path)
    assert sorted(files) == sorted(path.name for path in (records.FOLDER / "sessions" / name).iterdir())
    for file, data in files.items():
        assert data == records.read("sessions", name, file), file
    assert (b"live-stats-001.png" in files["files.txt"]) == live_stats
    assert all(path.read_bytes().startswith(b"\x89PNG") for path in tmp_path.glob("*.png"))


@pytest.mark.parametrize("name", records.TABLES)
def test_a_session_leaves_the_recorded_records(tmp_path, name):
    options, session = records.TABLES[name]
    files = records.table_files(options, session, tmp_path / "written")
    for file, data in files.items():
        assert data == records.read("tables", name, file), file

    # Kept in memory: the same records and report, and nothing written.
    kept = records.new_table(balance=session[1], data_dir=tmp_path / "kept", graph_window=False, record_calls=True,
                             write_files=False, **options)
    records.play_on(kept, session)
    assert records.records_text(kept).encode() == records.read("tables", name, "records.txt")
    (report,) = kept.emails
    assert report.as_bytes() == records.read("tables", name, "report-001.eml")
    assert not (tmp_path / "kept").exists()


@pytest.mark.parametrize("pair", records.AMOUNT_PAIRS, ids=repr)
def test_amounts_of_one_value_keep_answers_of_their_own(pair):
    recorded = records.blocks(records.read("amounts.txt").decode())
    assert records.amount_answers(pair) == recorded[repr(pair)]


def fixed_day(moment):
    """A datetime class whose now() is `moment`, for the strategy's namespace."""
    class Fixed(datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return moment

    return Fixed


@pytest.mark.parametrize("name", ["false-closes", "doubles-never-usd"])
def test_a_session_leaves_the_same_records_on_any_day(tmp_path, monkeypatch, name):
    """Played on two days the records are the recorded ones, and the saved row is dated on
    the day it was played, day and month in two digits."""
    options, session = records.TABLES[name]
    days = {"05/03/2031": datetime.datetime(2031, 3, 5, 0, 0, 1), "31/12/2032": datetime.datetime(2032, 12, 31, 23, 59)}
    for date, moment in days.items():
        monkeypatch.setattr(Sorvane, "datetime", fixed_day(moment))
        folder = tmp_path / date.replace("/", "-")
        table = records.new_table(balance=session[1], data_dir=folder, graph_window=False, record_calls=True,
                                  **options)
        records.play_on(table, session)
        assert records.records_text(table).encode() == records.read("tables", name, "records.txt"), date
        (row,) = table.saved_rows
        (saved,) = [call[1][0] for call in table.calls if call[0] == "save_data"]
        with open(folder / "sessions.csv", newline="") as file:
            _, written = csv.reader(file)
        assert row.date == saved[0] == written[0] == date
