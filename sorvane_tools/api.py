"""The sorvane command's play and compare for Python programs and notebooks.

Each keyword is the command's option of the same name (--max-loss: max_loss), None standing for
an option not given: the command's default, or what the balance gives (the goal, the loss limit).
The values go through the command's own parser and checks, and the sessions through the code the
command plays them with, so the defaults, the messages of bad values (a ValueError, or a
TypeError for a value of the wrong kind) and every figure are the command's. The results are
pyarrow Tables, the files the command writes: table.to_pandas() for pandas.

Nothing is printed. Without `out` the command's files go to a temporary folder, removed once
read; with it they stay there (a comparison played again in the same folder plays only what is
missing), with the pictures too when `pictures` is true."""

import collections.abc
import contextlib
import dataclasses
import io
import numbers
import os
import tempfile
import typing
from decimal import Decimal

# numpy's numbers are numbers too; a Decimal is not a numbers.Real
NUMBER, WHOLE, TEXT = (numbers.Real, Decimal), (numbers.Integral,), (str,)
PATH, COLUMN = (str, os.PathLike), (int, str)
# what each keyword takes; a list option of compare takes a list of these (any iterable but a str), or one
KINDS = {
    "base_unit": NUMBER, "balance": NUMBER, "goal": NUMBER, "max_loss": NUMBER, "groups": WHOLE,
    "progression": TEXT, "casino": TEXT, "table": TEXT, "currency": TEXT, "limit": WHOLE, "seed": WHOLE,
    "spins": PATH, "spins_column": COLUMN, "jobs": WHOLE, "scheduler": TEXT, "sessions": WHOLE, "sort": TEXT,
    "evening": WHOLE, "bankroll": NUMBER, "baseline": TEXT, "config": PATH, "format": TEXT,
}
WORDS = {NUMBER: "a number", WHOLE: "an int", TEXT: "a str", PATH: "a path", COLUMN: "an int or a str"}
FLAGS = ("estimate", "select", "yes", "report")  # compare's switches: true gives the option


def play(*, base_unit=None, balance=None, goal=None, max_loss=None, groups=None, progression=None, casino=None,
         table=None, currency=None, limit=None, seed=None, spins=None, spins_column=None, baseline=None, out=None,
         pictures=False):
    """One live session: a Table of its one row, as `sorvane play --sessions 1` writes it; `baseline`
    ("flat", "doubling"): that baseline's session in the strategy's place."""
    options = dict(locals())
    return play_many(1, **options)


def play_many(n, *, base_unit=None, balance=None, goal=None, max_loss=None, groups=None, progression=None,
              casino=None, table=None, currency=None, limit=None, seed=None, spins=None, spins_column=None,
              baseline=None, jobs=None, scheduler=None, out=None, pictures=False, evening=None, bankroll=None):
    """`n` live sessions, session i on the table seeded seed + i (or one after another on the
    history `spins`): a Table of a row a session, as `sorvane play --sessions N` writes them
    (final-balances.csv), with the same columns, types and values; `baseline`: that baseline's
    sessions in the strategy's place; `evening` (and `bankroll`): the sessions as evenings of that
    many from one bankroll, each row with its evening and the evening's bankroll after it."""
    options = dict(locals())
    options["sessions"] = options.pop("n")
    with _folder(out) as folder:
        args = arguments_of("play", options, folder)
        return _rows(_sessions(args), args)


@dataclasses.dataclass(frozen=True)
class Comparison:
    """What `sorvane compare` writes, read back: the summary (summary.parquet, a row a setting, in
    the sort's order), every session of every setting (sessions.parquet), the manifest's record of
    the best (its setting, the sort, the fresh seeds it played again on and its figures there) and
    the sentence that opened its answer, the frontier."""

    summary: typing.Any  # pyarrow.Table
    sessions: typing.Any  # pyarrow.Table
    best: dict
    pictures: tuple = ()  # the pictures' paths, when drawn
    report: typing.Any = None  # the report page's path, when written (report=True)
    frontier: str | None = None  # the frontier in a sentence, as printed; None for a single row


def compare(*, base_unit=None, balance=None, goal=None, max_loss=None, groups=None, progression=None,
            currency=None, limit=None, casino=None, table=None, seed=None, spins=None, spins_column=None,
            sessions=None, estimate=False, sort=None, select=False, yes=False, baseline=None, jobs=None,
            scheduler=None, out=None, pictures=False, evening=None, bankroll=None, config=None, report=False,
            format=None):
    """Every combination of the settings' lists (base_unit=[1, 2, 5], groups=[1, 2, 3], ...; one
    value stands for a list of one), played as `sorvane compare` plays them: a Comparison;
    `baseline` (["flat", "doubling"], or one name) adds those baselines' rows. `config`: a TOML
    file of the command's options (--config), each keyword given winning over the file's value;
    `report`: the report page written too, in `out`; `format` (["jsonl"], or one name): the summary
    written in those formats too, beside summary.csv in `out`."""
    options = dict(locals())
    import json

    import pyarrow.parquet

    from . import files
    from .cli import compare as command

    with _folder(out) as folder:
        args = arguments_of("compare", options, folder)
        if args.report and out is None:  # asked for here or by the file
            raise ValueError("a report is written in a folder: give out= as well")
        if args.format and out is None:
            raise ValueError("the summary's other formats are written in a folder: give out= as well")
        with _quiet(), _as_value_errors():
            written = command.compared(args)
        record = json.loads(written.manifest.read_text())
        return Comparison(pyarrow.parquet.read_table(files.local(written.summary)),
                          pyarrow.parquet.read_table(files.local(written.sessions)), record["best"],
                          tuple(written.pictures), written.report, record["frontier"])


def arguments_of(command, options, folder):
    """The command's arguments for these keywords (`out` and `pictures` among them), read and
    settled as its command line is, with its files going to `folder`; ValueError or TypeError for
    what the command would refuse."""
    from .host_path import put_host_first
    from .cli import arguments, main, resolve

    put_host_first()
    options = dict(options)
    pictures = options.pop("pictures", False)
    if not isinstance(pictures, bool):
        raise TypeError(f"pictures must be True or False, not {type(pictures).__name__}")
    out = options.pop("out", None)
    if pictures and out is None:
        raise ValueError("pictures are drawn in a folder: give out= as well")
    argv = [command, *_options(command, options), f"--out={os.fspath(folder)}", "--no-progress"]
    argv += [] if pictures else ["--no-pictures"]
    with _as_value_errors():
        args = main.parser().parse_args(argv)
        resolve.settle(args)
        arguments.check_out(args.out)
    return args


def _options(command, options):
    lists = set()
    if command == "compare":
        from .cli import grid

        lists = {option.dest for option in grid.OPTIONS} | {"baseline", "format"}
    for name, value in options.items():
        if name in FLAGS:
            if not isinstance(value, bool):
                raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
            if value:
                yield f"--{name}"
        elif value is not None:
            many = name in lists and isinstance(value, collections.abc.Iterable) and not isinstance(value, str)
            text = ",".join(_text(name, v) for v in value) if many else _text(name, value)
            yield f"--{name.replace('_', '-')}={text}"


def _text(name, value):
    kinds = KINDS[name]
    if isinstance(value, bool) or not isinstance(value, kinds):
        raise TypeError(f"{name} must be {WORDS[kinds]}, not {type(value).__name__}")
    return os.fspath(value) if isinstance(value, os.PathLike) else str(value)


@contextlib.contextmanager
def _as_value_errors():
    from .cli.arguments import UsageError

    try:
        yield
    except UsageError as error:
        raise ValueError(str(error)) from None


@contextlib.contextmanager
def _folder(out):
    if out is not None:
        yield out
        return
    with tempfile.TemporaryDirectory(prefix="sorvane-") as folder:
        yield folder


def _quiet():
    """What the command prints is not said here: its figures are in the tables."""
    return contextlib.redirect_stdout(io.StringIO())


def _sessions(args):
    """The sessions of `play --sessions N`, played as the command plays them: the CSV file of their
    rows, with the histogram beside it unless --no-pictures (and the evenings' picture, with
    --evening)."""
    from .cli import arguments, evenings, pictures, play, resolve

    with _quiet(), _as_value_errors():
        settings = resolve.settings_of(args)
        resolve.check_bets([settings])
        evenings.check(args, [settings])
        with arguments.input_checked():
            totals, rows, _ = play.sessions_of(args, settings)
    try:
        if not args.no_pictures:
            pictures.final_balances(totals, settings, totals.win_rate(), args.out / "final-balances.png")
            if totals.evening is not None:
                with _quiet():
                    play.show_evenings(args, settings, totals.evening.figures())
    finally:
        totals.close()
    return rows


def _rows(path, args):
    """The rows of a CSV file of the sessions args played, each column of its type."""
    import pyarrow
    import pyarrow.csv

    from . import files
    from .cli import columns, evenings, tally

    shape = columns.schema(tally.COLUMNS + (evenings.ROW_COLUMNS if args.evening else []), args.currency)
    read = pyarrow.csv.read_csv(files.local(path), convert_options=pyarrow.csv.ConvertOptions(
        column_types=shape, strings_can_be_null=False))
    return pyarrow.Table.from_arrays(read.columns, schema=shape)
