"""What the subcommands are given: the argument types, the option groups they share and the
settings of a session made from them."""

import argparse
import contextlib
import pathlib
import tempfile
import unicodedata
from decimal import Decimal, InvalidOperation

from .. import simtable
from . import engine, history, sessions, workers

PROGRESSIONS = {"martingale": sessions.MARTINGALE, "dalembert": sessions.DALEMBERT}
# Tables the strategy refuses with a message box and the end of the process: said here instead.
REFUSED_CASINOS = {"Stake_us": "This strategy doesn't work on Live88 tables yet."}
REFUSED_TABLES = {"Roulette Pragmatic Classic": "This strategy doesn't work on Pragmatic tables yet."}


AMOUNT_LIMIT = 10**12  # far above any table's, and whole cents stay exact in a float below it
# What can go into neither a CSV field nor an e-mail header: control characters, line and
# paragraph separators, and the lone surrogates that stand for undecodable bytes.
NOT_IN_TEXT = ("Cc", "Cs", "Zl", "Zp")


class UsageError(Exception):
    """Bad input: one line on standard error, exit status 2."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


# --- argument types ----------------------------------------------------------------------------


def amount(text):
    """A positive amount of money in whole cents: an int when it has no fraction, else a float."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text}")
    if value > AMOUNT_LIMIT:
        raise argparse.ArgumentTypeError(f"must be at most {AMOUNT_LIMIT}, not {text}")
    if value != value.quantize(Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"must be a whole number of cents, not {text}")
    return int(value) if value == value.to_integral_value() else float(value)


def name(text):
    """A casino or table name: it goes into the CSV rows and the report's header."""
    if any(unicodedata.category(c) in NOT_IN_TEXT for c in text):
        raise argparse.ArgumentTypeError(f"must not hold control characters, line breaks or undecodable bytes, "
                                         f"not {text!r}")
    return text


def check_out(folder):
    """The output folder, made if need be, and tried for writing before any work is done."""
    if folder.exists() and not folder.is_dir():
        raise UsageError(f"argument --out: {folder} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        tempfile.TemporaryFile(dir=folder).close()
    except OSError as error:
        raise UsageError(f"argument --out: cannot write in {folder}: {error.strerror or error}") from None


def _whole_number(text):
    try:
        return int(text)
    except ValueError:
        return None


def group_count(text):
    value = _whole_number(text)
    if value is None or not 1 <= value <= 8:
        raise argparse.ArgumentTypeError(f"must be a whole number from 1 to 8 (the wheel has 8 groups), not {text!r}")
    return value


def progression(text):
    key = text.strip().lower().removeprefix("sorvane").strip().replace("'", "").replace("-", "").replace(" ", "")
    if key not in PROGRESSIONS:
        raise argparse.ArgumentTypeError(f"unknown progression {text!r} (choose martingale or dalembert)")
    return PROGRESSIONS[key]


def count(text):
    value = _whole_number(text)
    if value is None or value < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1, not {text!r}")
    return value


def spins_file(text):
    try:
        return history.read(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def scheduler(text):
    try:
        return engine.scheduler_address(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def currency(text):
    if text not in simtable.CHIP_SETS:
        raise argparse.ArgumentTypeError(f"no chip set for {text!r} (choose {', '.join(simtable.CHIP_SETS)})")
    return text


# --- the option groups -------------------------------------------------------------------------


def add_money(sub, base_unit=True):
    group = sub.add_argument_group("money")
    if base_unit:
        group.add_argument("--base-unit", type=amount, default=1, help="money per unit of a stake (default 1)")
    group.add_argument("--balance", type=amount, default=1000, help="starting balance (default 1000)")
    group.add_argument("--goal", type=amount, default=100, help="profit that ends a session (default 100)")
    group.add_argument("--max-loss", type=amount, default=500, help="loss a session may not pass (default 500)")


def add_table(sub):
    group = sub.add_argument_group("table")
    group.add_argument("--casino", type=name, default="Sim Casino", help="casino name (default %(default)s)")
    group.add_argument("--table", type=name, default="Sim Roulette", help="table name (default %(default)s)")
    group.add_argument("--currency", type=currency, default="EUR", help="currency, which gives the chips "
                       f"({', '.join(simtable.CHIP_SETS)}; default %(default)s)")
    group.add_argument("--limit", type=count, default=100,
                       help="the table's straight-up limit, in units (default %(default)s)")
    group.add_argument("--seed", type=int, default=1, help="seed of the wheel; session i of a batch plays "
                       "on seed + i (default %(default)s)")


def add_output(sub, default):
    sub.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out") / default,
                     help="folder for pictures, CSV rows and reports (default %(default)s)")
    sub.add_argument("--no-progress", action="store_true", help="no progress display")


def add_jobs(sub):
    sub.add_argument("--jobs", type=count, default=workers.cores(),
                     help="processes for many sessions (default: every core, %(default)s; at most "
                     f"{sessions.MAX_JOBS_PER_CORE} per core, {sessions.MAX_JOBS_PER_CORE * workers.cores()} here, "
                     "and no more than there are blocks of sessions to play)")
    sub.add_argument("--scheduler", type=scheduler, metavar="tcp://HOST:PORT",
                     help="play the sessions on the Dask cluster of this scheduler instead of local processes")


def add_spins(sub):
    sub.add_argument("--spins", type=spins_file, metavar="FILE",
                     help="a recorded spin history, one number from 0 to 36 a line, in place of the seeded wheel: "
                     "sessions play it one after another, each from the spin after the last one's")


@contextlib.contextmanager
def input_checked():
    """What the user named that fails only once it is used, a history that runs out or a
    scheduler that does not answer, is bad input too: one line and status 2."""
    try:
        yield
    except history.ShortHistory as short:
        raise UsageError(f"argument --spins: {short}") from None
    except engine.Unreachable as error:
        raise UsageError(f"argument --scheduler: {error}") from None


def settings_of(args, groups=None, prog=None, live=True):
    """The settings of the sessions args ask for; a table the strategy would refuse to play
    live is refused here, with the strategy's own words."""
    for name, refused in (("casino", REFUSED_CASINOS), ("table", REFUSED_TABLES)):
        if live and getattr(args, name) in refused:
            raise UsageError(f"argument --{name}: {refused[getattr(args, name)]}")
    return sessions.Settings(
        base_unit=getattr(args, "base_unit", 1), balance=args.balance, goal=args.goal, max_loss=args.max_loss,
        groups=args.groups if groups is None else groups, progression=prog or args.progression,
        casino=args.casino, table=args.table, currency=args.currency, straight_up_limit=args.limit,
    )
