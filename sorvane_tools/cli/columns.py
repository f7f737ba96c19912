"""The columns of the files a data user reads, each one's type and unit in one place, and the
writers that give them so: CSV text and Parquet, whose schema carries every unit as field
metadata ({"unit": ...})."""

import contextlib

from .. import files
from ..table.storage import csv_bytes
from .figure_table import BY_FIELD, FIGURES
from .units import FLAG, FRACTION, MINUTES, MONEY, REAL, SECONDS, SESSIONS, TEXT, WHOLE  # noqa: F401

# name -> (type, unit); NAME_low and NAME_high are NAME's, a column not here a float without a unit
KINDS = {
    # the setting
    "base_unit": (REAL, MONEY), "balance": (REAL, MONEY), "goal": (REAL, MONEY), "max_loss": (REAL, MONEY),
    "groups": (WHOLE, "groups"), "progression": (TEXT, "name"), "casino": (TEXT, "name"), "table": (TEXT, "name"),
    "currency": (TEXT, "currency code"), "straight_up_limit": (WHOLE, "base units"),
    "player": (TEXT, "name"),  # the strategy (Sorvane) or a baseline
    # what it played on, and where its sessions are kept
    "first_seed": (WHOLE, "seed"), "spins": (TEXT, "path"), "file": (TEXT, "path"),
    "spins_chi2": (REAL, "chi-square, 36 degrees of freedom"), "spins_p": (REAL, "probability"),
    # its place in the sort
    "rank": (WHOLE, "rank"), "best": (FLAG, "flag"), "contender": (FLAG, "flag"),
    "shown_better": (FLAG, "flag"), "frontier": (FLAG, "flag"),
    # its difference to the best on the sessions both played (vs_best: the --sort figure's, its unit the run's)
    "per_hour_vs_best": (REAL, MONEY + " per hour"), "mean_result_vs_best": (REAL, MONEY),
    # its figures, as figure_table has them
    **{row.file_column: (row.kind, row.unit) for row in FIGURES},
    # its evenings (--evening): the share broke, the bankroll at the end, the share broke after session 1, 2, ...
    "broke": (REAL, FRACTION), "bankroll_p10": (REAL, MONEY), "bankroll_median": (REAL, MONEY),
    "bankroll_p90": (REAL, MONEY), "broke_by_session": (TEXT, "JSON list of fractions, session 1 first"),
    # and a session's, in play's rows: its evening, and the evening's bankroll once it is played
    "evening": (WHOLE, "evening, from 1"), "bankroll": (REAL, MONEY),
    # one session (sessions.Outcome, its balance as final_balance: a setting's balance is the start)
    "index": (WHOLE, "session, from 0"), "seed": (WHOLE, "seed"), "result": (TEXT, "end"),
    "final_balance": (REAL, MONEY), "tracked": (REAL, MONEY), "rounds": (WHOLE, "rounds"), "bets": (WHOLE, "rounds"),
    "duration": (TEXT, "H:MM:SS"), "seconds": (REAL, SECONDS), "drawdown": (REAL, MONEY),
}
# whole numbers a row may lack (a baseline has no groups): Arrow's int64 with nulls, and pandas' Int64
# by the schema's pandas metadata, where pandas would make a float of them
NULLABLE = {"groups", "evening"}
# a session's fields under another name in the files: `balance` is always the one a session starts with
RENAMED = {"balance": "final_balance"}


def session_columns(fields):
    """A session's fields (sessions.FIELDS) as the files and tables name them."""
    return [RENAMED.get(name, name) for name in fields]


def kind(name):
    """(type, unit or None) of a column."""
    found = KINDS.get(name.removesuffix("_low").removesuffix("_high"))
    return found if found is not None else (REAL, None)


def unit_of_figure(field):
    """The unit of a Figures field as the files give it (a column of its own name when none has it)."""
    return BY_FIELD[field].unit if field in BY_FIELD else kind(field)[1]


def currency_of(rows):
    """What MONEY stands for in the units: the rows' one currency, or words for several."""
    found = {row["currency"] for row in rows}
    return found.pop() if len(found) == 1 else "the row's currency"


def schema(names, currency, units=None):
    """The Parquet schema of these columns; `units`: column -> unit, where a run gives it."""
    import pyarrow

    def field(name):
        kind_of, unit = kind(name)
        unit = (units or {}).get(name.removesuffix("_low").removesuffix("_high"), unit)
        metadata = None if unit is None else {"unit": unit.format(currency=currency)}
        return pyarrow.field(name, getattr(pyarrow, kind_of)(), metadata=metadata)

    nullable = [name for name in names if name in NULLABLE]
    return pyarrow.schema([field(name) for name in names], metadata={"pandas": pandas_metadata(nullable)} if nullable
                          else None)


def pandas_metadata(nullable):
    """The schema's pandas metadata that has to_pandas() and pandas.read_parquet give these int64
    columns as Int64 (pandas' own format, of the columns it is to type only)."""
    import json

    return json.dumps({"index_columns": [], "column_indexes": [], "columns": [
        {"name": name, "field_name": name, "pandas_type": "int64", "numpy_type": "Int64", "metadata": None}
        for name in nullable]})


def typed(name, value):
    if value is None:
        return None
    kind_of = kind(name)[0]
    return float(value) if kind_of == REAL else int(value) if kind_of == WHOLE else value


def csv_text(value):
    """A value as a CSV cell: nothing for a missing one, true or false for a flag."""
    if value is None:
        return ""
    return ("true" if value else "false") if isinstance(value, bool) else value


def csv_of(rows):
    """Rows (dicts of the same columns) as the bytes of a CSV file."""
    names = list(rows[0])
    return csv_bytes(names, *([csv_text(row[name]) for name in names] for row in rows))


def write_csv(rows, wanted):
    """Rows (dicts of the same columns) as CSV under `wanted` or the first free name beside it."""
    data = csv_of(rows)
    with files.new_file(wanted) as path:
        return files.write_bytes(path, data)


class Rows:
    """Rows (dicts of the same columns) on their way to a Parquet file, a row group at a time."""

    GROUP = 1 << 16  # rows a row group

    def __init__(self, path, writer, shape):
        self.path, self._writer, self._schema, self._rows = path, writer, shape, []
        self._tables, self._held = [], 0  # Arrow tables of add_columns, and their rows

    def add(self, rows):
        self._flush_tables()  # the rows stay in the order they came
        self._rows += rows
        if len(self._rows) >= self.GROUP:
            self.flush()

    def add_columns(self, constant, count, found):
        """`count` rows at once: `constant`, name -> the value every row has, and `found`, name ->
        the column of values (an Arrow array), the rows' other columns."""
        import pyarrow

        self._flush_rows()
        arrays = []
        for field in self._schema:
            if field.name in constant:
                arrays.append(pyarrow.array([typed(field.name, constant[field.name])] * count, type=field.type))
            else:
                arrays.append(found[field.name].cast(field.type))
        self._tables.append(pyarrow.Table.from_arrays(arrays, schema=self._schema))
        self._held += count
        if self._held >= self.GROUP:
            self._flush_tables()

    def _flush_tables(self):
        import pyarrow

        if self._tables:  # a row group of them all: a setting of few sessions is no group of its own
            self._writer.write_table(pyarrow.concat_tables(self._tables))
            self._tables, self._held = [], 0

    def flush(self):
        self._flush_tables()
        self._flush_rows()

    def _flush_rows(self):
        import pyarrow

        if self._rows:
            columns = {name: [typed(name, row[name]) for row in self._rows] for name in self._schema.names}
            self._writer.write_table(pyarrow.table(columns, schema=self._schema))
            self._rows = []


@contextlib.contextmanager
def parquet(wanted, names, currency, units=None, claimed=False):
    """Rows to add to a Parquet file of these columns under `wanted` or the first free name beside
    it (`claimed`: under `wanted`, which the caller has claimed), which is put in place whole when
    the block ends, or not at all."""
    import pathlib

    import pyarrow.parquet

    shape = schema(names, currency, units)
    named = contextlib.nullcontext(pathlib.Path(wanted)) if claimed else files.new_file(wanted)
    with named as path, files.replacing(path) as temporary:
        with pyarrow.parquet.ParquetWriter(files.local(temporary), shape) as writer:
            rows = Rows(path, writer, shape)
            yield rows
            rows.flush()


def write_parquet(rows, wanted, units=None, claimed=False):
    """Rows (dicts of the same columns) as one Parquet file; its path."""
    with parquet(wanted, list(rows[0]), currency_of(rows), units, claimed) as written:
        written.add(rows)
    return written.path
