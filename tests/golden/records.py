"""The golden records of the simulated table: the cases they hold, how a case is played, and
what is kept of it, as the bytes of the files under this folder.

Every case is plain text (CSV, e-mail, or one repr per line under "## name" headings), so that
a change shows as a readable diff. regenerate.py writes them; tests/test_table_golden.py plays
the same cases and compares byte for byte.
"""

import contextlib
import datetime
import io
import pathlib
import re
from decimal import Decimal
from fractions import Fraction

import Sorvane
from sorvane_tools import simtable
from sorvane_tools.cli import sessions, tally
from sorvane_tools.table.storage import csv_bytes

FOLDER = pathlib.Path(__file__).resolve().parent
M, D = sessions.MARTINGALE, sessions.DALEMBERT
C, T = "Sim Casino", "Sim Roulette"

# Batches of the command's sessions: their outcomes CSV.
BATCH_SEED, BATCH_INDICES = 40, range(30)
BATCHES = {
    "1-1000-2": sessions.Settings(base_unit=1, balance=1000, goal=100, max_loss=500, groups=2, progression=M),
    "0.1-100-3": sessions.Settings(base_unit=0.1, balance=100, goal=10, max_loss=50, groups=3, progression=D),
    "0.5-250-1": sessions.Settings(base_unit=0.5, balance=250, goal=30, max_loss=120, groups=1, progression=M,
                                   currency="USD", straight_up_limit=40),
    "2-500-4": sessions.Settings(base_unit=2, balance=500, goal=40, max_loss=300, groups=4, progression=D,
                                 currency="GBP"),
    "0.2-100.5-2": sessions.Settings(base_unit=0.2, balance=100.5, goal=8.25, max_loss=60, groups=2,
                                     progression=M, straight_up_limit=8),
}

# Single sessions of the command, each in a folder of its own: (settings, seed, live_stats).
SESSIONS = {
    "1-1000-2-seed3-stats": (BATCHES["1-1000-2"], 3, True),
    "0.1-100-3-seed8": (BATCHES["0.1-100-3"], 8, False),
    "0.2-100.5-2-seed5": (BATCHES["0.2-100.5-2"], 5, False),
}

# Table options beyond the command's: odd chips that fall short, every planner mode, false
# closes, a window too short for the clicks, light polls. Sessions as (base unit, balance,
# goal, loss limit, groups, progression).
TABLES = {
    "light-polls": (dict(seed=4, light_polls=2), (1, 100, 10, 50, 2, M)),
    "doubles-always": (dict(seed=5, doubles="always"), (0.5, 250, 30, 120, 3, D)),
    "doubles-never-usd": (dict(seed=6, doubles="never", currency="USD", straight_up_limit=16),
                          (0.2, 100, 8, 60, 2, M)),
    "odd-chips": (dict(seed=0, chips=(0.3, 0.7, 2.5), doubles="never"), (0.5, 100, 10, 50, 1, M)),
    "short-window": (dict(seed=3, window=0.15, doubles="never"), (0.1, 100, 10, 50, 3, D)),
    "false-closes": (dict(seed=5, false_closes=1), (1, 100, 10, 50, 2, M)),
    "false-closes-some-rounds": (dict(seed=7, false_closes=2, false_close_rounds={3, 4, 9}),
                                 (0.1, 100, 10, 50, 3, M)),
    "chips-1-3-4": (dict(seed=9, chips=(1, 3, 4), straight_up_limit=6), (1, 100, 30, 90, 4, M)),
}


def read(*parts):
    return FOLDER.joinpath(*parts).read_bytes()


def lines(sections):
    """{heading: [text, ...]} as "## heading" blocks, one text a line."""
    return "".join(f"## {name}\n" + "".join(f"{text}\n" for text in texts) for name, texts in sections.items())


def blocks(text):
    """The "## heading" blocks of a text written by lines(), by heading, each with its heading."""
    return {block.partition("\n")[0][3:]: block for block in re.split(r"^(?=## )", text, flags=re.M) if block}


def answer(function, *args):
    """What a call gives (a planner's amounts too), or the error it raises, as text."""
    try:
        given = function(*args)
    except Exception as error:
        return f"{type(error).__name__}: {error}"
    return repr((given, [getattr(given, name, None) for name in ("amount", "placed", "shortfall")]))


# --- batches and single sessions ----------------------------------------------------------


def batch_csv(settings, folder):
    """The outcomes CSV of the batch as the command writes it (under `folder`)."""
    outcomes, _ = sessions.play_block(settings, BATCH_SEED, BATCH_INDICES)
    return csv_bytes(tally.COLUMNS) + tally.rows_of(outcomes)


def undated(csv_bytes):
    """sessions.csv with each row's date (the wall clock's day) left out."""
    return b"".join(line.partition(b",")[2] + b"\n" for line in csv_bytes.splitlines())


def graphs_text(table):
    """What each balance graph of the session drew, and the PNG it ended as."""
    return lines({f"graph {graph.number}": [graph.png.name, repr((graph.title, graph.label, graph.balance)),
                                            repr(graph.marks()), *map(repr, graph.updates)]
                  for graph in table.graphs})


def session_files(settings, seed, live_stats, folder):
    """{name: bytes} of what one session of the command leaves: its folder's files (the PNGs
    by what they drew), the summary rows without their dates."""
    folder = pathlib.Path(folder)
    table = sessions.play(settings, seed, folder, live_stats=live_stats)
    kept = {"files.txt": "".join(f"{path.relative_to(folder).as_posix()}\n"
                                 for path in sorted(folder.rglob("*"))).encode(),
            "graphs.txt": graphs_text(table).encode()}
    for path in sorted(folder.rglob("*")):
        name = path.relative_to(folder).as_posix()
        if name == "sessions.csv":
            kept["sessions-undated.csv"] = undated(path.read_bytes())
        elif path.is_file() and path.suffix != ".png":
            kept[name.replace("/", "-")] = path.read_bytes()
    return kept


# --- tables driven by the strategy --------------------------------------------------------


def play_on(table, session):
    """Plays the strategy's session on `table`; what it printed."""
    base_unit, balance, goal, max_loss, groups, prog = session
    with simtable.use(table, Sorvane), contextlib.redirect_stdout(io.StringIO()) as printed:
        Sorvane.Sorvane_Strategy(C, T, table.currency, base_unit, balance, goal, max_loss, [groups, prog],
                                 "player@example.org", "2.1", False)
    return printed.getvalue()


# The host calls that answer something: what they answered is recorded too.
ANSWERING = ("max_bets", "is_light", "can_I_bet", "bet_time_closed", "result_check", "get_base_units",
             "find_best_combination", "optimize_bet_placement", "format_time")


def new_table(**options):
    """A table of the given options that keeps the answer of each answering host call, in
    order, in its `answers` (as answer() gives them)."""
    table = simtable.Table(**options)
    table.answers = []
    for name in ANSWERING:
        def answering(*args, _call=getattr(table, name)):
            given = _call(*args)
            table.answers.append(answer(lambda: given))
            return given

        setattr(table, name, answering)
    return table


# What the records keep of a summary row's date: the strategy takes it from the wall clock.
DATE = "<date>"
DATE_FORMAT = "%d/%m/%Y"


def undated_row(row):
    """A summary row with its date as DATE. A first field that is not a date of the row's form
    (day and month of two digits) stays, so that it shows in the comparison."""
    date, *rest = row
    try:
        well_formed = len(date) == 10 and datetime.datetime.strptime(date, DATE_FORMAT)
    except (TypeError, ValueError):
        well_formed = False
    return [DATE if well_formed else date, *rest]


def undated_call(call):
    """A recorded host call, its summary row undated when it is save_data's."""
    if call[0] != "save_data":
        return call
    name, (row, *more), *kwargs = call
    return (name, (undated_row(row), *more), *kwargs)


def records_text(table):
    """Everything the table shows of the session, as text: values, types and order. The date
    of the summary row is left out (see undated_row)."""
    return lines({
        "answers": table.answers,
        "history": map(repr, table.history),
        "refused": map(repr, table.refused),
        "shortfalls": [answer(lambda: shortfall) for shortfall in table.shortfalls],
        "saved series": map(repr, table.saved_series),
        "saved rows": map(repr, map(undated_row, table.saved_rows)),
        "calls": map(repr, map(undated_call, table.calls)),
        "end": [repr(table.balance), repr(table.layout), repr(table.clock.now), repr(table.round),
                repr(table.muted), repr(table.reported_goal)],
    })


def table_files(options, session, folder):
    """{name: bytes} of one session on a table of its own: what was printed, the table's
    records, the report and the balances written."""
    folder = pathlib.Path(folder)
    table = new_table(balance=session[1], data_dir=folder, graph_window=False, record_calls=True, **options)
    printed = play_on(table, session)
    return {"printed.txt": printed.encode(), "records.txt": records_text(table).encode(),
            "report-001.eml": table.emails[0].read_bytes(), "balances.csv": (folder / "balances.csv").read_bytes()}


# --- planners asked for amounts of one value ------------------------------------------------

# The planners keep their answers by amount: 1 and 1.0 are equal keys, but not one answer.
AMOUNT_PAIRS = [(1, 1.0), (1.0, 1), (0.0, -0.0), (-0.0, 0.0), (0, 0.0), (True, 1), (2.5, Decimal("2.5")),
                (Decimal("2.50"), 2.5), (Fraction(5, 2), 2.5), (8, 8.0), (8.0, 8)]


def drive(table, calls):
    """The table's answers to host calls given as (name, *args) without the casino, the
    table, the currency and the trailing arguments the strategy passes; ("sleep", s) moves
    the table's clock."""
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


def amount_calls(first, then):
    return [(name, *count, amount) for name, *count in [("find_best_combination",), ("optimize_bet_placement", 4),
                                                        ("optimize_bet_placement", 4.0)]
            for amount in (first, then)]


def amount_answers(pair):
    """The planners' answers to both amounts of the pair, asked of a fresh table."""
    return lines({repr(pair): drive(simtable.Table(doubles="always", record_calls=True), amount_calls(*pair))})
