"""What the simulated table says and keeps: speech, time, CSV rows, e-mail, the graph."""

import csv
import datetime
import email
import email.policy
import json
import math
import pathlib
import subprocess
import sys
import textwrap
from decimal import Decimal

import pytest

import Live_Graph
import Tarvix
from sorvane_tools import files, simtable
from sorvane_tools.table import storage
from sorvane_tools.table.graph import points
from simtable_support import C, T, table
from worlds import world

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"

# ---------------------------------------------------------------------------------------------
# Speech, time, storage, e-mail, graph


def test_mute_and_speak_message_print_their_lines(capsys):
    tab = table(message="Hold on.")
    tab.mute(C, T)
    tab.speak_message()
    assert capsys.readouterr().out == "Sim Roulette: sound muted\nSim Roulette says: Hold on.\n"
    assert tab.muted


@pytest.mark.parametrize("seconds, text", [(0, "0:00:00"), (59, "0:00:59"), (3661, "1:01:01"), (36000, "10:00:00")])
def test_format_time(seconds, text):
    assert table().format_time(seconds) == text


def test_format_time_takes_whole_seconds():
    with pytest.raises(TypeError, match="whole seconds"):
        table().format_time(59.9)


def test_balances_and_summary_rows_go_to_csv(tmp_path):
    tab = table(data_dir=tmp_path)
    tab.save_balance([0, 1, 2])
    tab.save_balance([100.0, 99.5, 104])
    row = ["05/03/2024", C, "Sorvane", 0.5, 100.0, 10.0, 104.0, "Won", "0:03:00"]
    tab.save_data(row)
    tab.save_data(row)
    with open(tmp_path / "balances.csv", newline="") as file:
        assert list(csv.reader(file)) == [["0", "1", "2"], ["100.0", "99.5", "104"]]
    with open(tmp_path / "sessions.csv", newline="") as file:
        header, *rows = csv.reader(file)
    assert header[0] == "date" and len(header) == 9
    assert rows == [[str(item) for item in row]] * 2
    assert tab.saved_series == [[0, 1, 2], [100.0, 99.5, 104]] and tab.saved_rows == [row, row]


def test_a_series_on_disk_gives_the_row_and_the_values_a_list_would(tmp_path, monkeypatch):
    monkeypatch.setattr(storage.Series, "PENDING", 3)
    monkeypatch.setattr(storage.Series, "PIECE", 5)  # pieces that cut values in two
    values = [100, 99.5, -0.25, 1e-07, 12345678901234567890, 1.0, -3, float("inf")]
    with storage.Series(tmp_path / "spool") as series, storage.Series(tmp_path / "spool") as empty:
        for value in values:
            series.append(value)
        assert len(series) == 8 and series[-1] == series[7] == float("inf") and (series and not empty)
        assert list(series) == values and list(map(type, series)) == list(map(type, values)) and list(empty) == []
        with pytest.raises(IndexError):
            series[0]
        for row in (series, values, empty, []):
            storage.append_row(tmp_path / "balances.csv", row)
    assert (tmp_path / "balances.csv").read_bytes() == storage.csv_bytes(values) * 2 + storage.csv_bytes([]) * 2
    assert not any((tmp_path / "spool").iterdir())


def test_a_row_written_in_pieces_is_taken_back_whole_when_a_piece_fails(tmp_path):
    path = tmp_path / "balances.csv"
    path.write_bytes(b"0,1\r\n")

    def pieces():
        yield b"5,6,"
        raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        files.append_whole(path, pieces())
    assert path.read_bytes() == b"0,1\r\n"


def test_a_long_series_is_drawn_from_each_spans_low_and_high():
    x = list(range(50_000))
    y = [math.sin(i / 700) * i for i in x]
    xs, ys = points(x, y, most=1000, spans=100)
    assert 100 < len(xs) <= 200 and xs == sorted(set(xs)) and ys == [y[i] for i in xs]
    assert (min(ys), max(ys)) == (min(y), max(y))
    assert points([0, 1], [100, Decimal("99.5")]) == ([0, 1], [100.0, 99.5])  # a short one as it is


def test_summary_rows_name_their_fields_as_the_header_does(tmp_path):
    row = ["05/03/2024", C, "Sorvane", 0.5, 100.0, 10.0, 104.0, "Won", "0:03:00"]
    tab = table(data_dir=tmp_path)
    tab.save_data(row)
    (saved,) = tab.saved_rows
    assert [getattr(saved, name) for name in simtable.SESSION_HEADER] == row
    assert (saved.balance, saved.result, saved.time) == (104.0, "Won", "0:03:00")


def test_the_report_is_a_standard_eml_message(tmp_path):
    tab = table(data_dir=tmp_path, start_time=1_709_640_000)  # 5 March 2024, 12:00 UTC
    args = (C, T, "player@example.org", "Won", "EUR", 0.5, 100.0, 112.5, 10.0, "0:03:00", "Sorvane")
    tab.send_email(*args, from_addr="reports@sorvane.example")
    with pytest.raises(TypeError):
        tab.send_email(*args, "reports@sorvane.example")  # the sender only by keyword
    (path,) = tab.emails
    assert path == tmp_path / "outbox" / "report-001.eml"
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    assert message["From"] == "reports@sorvane.example" and message["To"] == "player@example.org"
    assert message["Subject"] == "Sorvane session at Sim Casino / Sim Roulette: Won"
    assert message["Date"].datetime == datetime.datetime(2024, 3, 5, 12, tzinfo=datetime.timezone.utc)
    body = message.get_content()
    for line in ["Result: Won", "Base unit: 0.5", "Initial balance: 100.0", "Final balance: 112.5", "Profit: +12.5",
                 "Goal: 10.0", "Duration: 0:03:00"]:
        assert line in body.splitlines()


def test_the_graph_ends_as_a_png_with_the_goal_and_the_loss_limit(tmp_path):
    tab = table(data_dir=tmp_path, goal=10, max_loss=40)
    with simtable.use(tab):
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "assets/Tarvix_logo.ico", 100.0)
    spins, balances = [0], [100.0]
    graph.update_graph("Sorv", spins, balances, 0)
    spins.append(1)
    balances.append(96.0)
    graph.update_graph("Sorv", spins, balances, 4.0)
    graph.keep_alive()
    graph.update_graph("Sorvane", spins, balances, 0)
    graph.run()
    assert not graph.window and tab.graphs == [graph]
    assert graph.png == tmp_path / "live-stats-001.png"
    assert graph.png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert graph.marks() == [("start", 100), ("goal", 110), ("loss limit", 60)]
    assert [(u.label, u.points, u.y, u.stake) for u in graph.updates] == [
        ("Sorv", 1, 100.0, 0), ("Sorv", 2, 96.0, 4.0), ("Sorvane", 2, 96.0, 0)]
    assert graph.keep_alives == 1 and graph.updates[-1].table_balance == 100


def test_the_graph_takes_the_goal_from_the_report_when_not_told(tmp_path):
    tab = table(data_dir=tmp_path)
    with simtable.use(tab):
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "x.ico", 50)
        Tarvix.send_email(C, T, "a@example.org", "Won", "EUR", 1, 50, 62, 12, "0:01:00", "Sorvane",
                          from_addr="b@example.org")
    assert graph.marks() == [("start", 50), ("goal", 62)]


@pytest.fixture
def display(virtual_screen):
    """A virtual display for one test: the DISPLAY value to use."""
    return virtual_screen["DISPLAY"]


def test_where_a_display_exists_the_graph_is_a_window_until_closed(tmp_path, display):
    script = f"""
        import json, sys
        sys.path[:0] = {[str(HOST), str(ROOT)]!r}
        import matplotlib.pyplot as plt
        import Live_Graph
        from sorvane_tools import simtable

        simtable.use(simtable.Table(data_dir={str(tmp_path)!r}, goal=10, max_loss=40))
        graph = Live_Graph.LiveGraph("Live Stats", "Sorv", "assets/Tarvix_logo.ico", 100.0)
        spins, balances = [0], [100.0]
        graph.update_graph("Sorv", spins, balances, 0)
        graph.keep_alive()
        figure = graph.figure
        title = figure.canvas.manager.get_window_title()
        # Closed the moment the window's own event loop runs, as a user would close it.
        timer = figure.canvas.new_timer(interval=0)
        timer.single_shot = True
        timer.add_callback(plt.close, figure)
        timer.start()
        graph.run()
        print(json.dumps([graph.window, title, str(graph.png),
                          plt.get_backend().lower(), plt.get_fignums()]))
    """
    # Tk without the sanitizers' runtime: the installed modules, not a sanitized build's.
    env = world(DISPLAY=display, XAUTHORITY=tmp_path / "Xauthority", MPLBACKEND="TkAgg", LD_PRELOAD=None,
                PYTHONPATH=None)
    (tmp_path / "Xauthority").touch()
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    window, title, png, backend, open_figures = json.loads(done.stdout.splitlines()[-1])
    assert window and title == "Live Stats" and backend == "tkagg" and open_figures == []
    assert png == str(tmp_path / "live-stats-001.png") and (tmp_path / "live-stats-001.png").stat().st_size
