"""What the subcommands' options are made of: the argument types and the option groups several
commands share. Each command adds its own options (its add_options) from these.

Importing it costs next to nothing, so that --help is quick: what a command's options need (the
chip sets, the progressions, pathlib, decimal) is imported as they are added or read."""

import argparse
import contextlib
import os
import re
import unicodedata

from .. import defaults
from .back_end import MAX_JOBS_PER_CORE, Unreachable, cores

AMOUNT_LIMIT = 10**12  # far above any table's, and whole cents stay exact in a float below it
# The seeds a session may be played on: every file keeps its seed in an int64 column (Parquet, and
# the CSV rows as the API, pandas and DuckDB read them). The wheel would take any integer.
SEED_MOST = 2**63 - 1
SEEDS = f"0 to {SEED_MOST} (2^63 - 1)"
FRESH_SEEDS = 10**6  # compare's best plays again from seed + sessions + this on, far from the sweep's seeds
# What can go into neither a CSV field nor an e-mail header: control characters, line and
# paragraph separators, and the lone surrogates that stand for undecodable bytes.
NOT_IN_TEXT = ("Cc", "Cs", "Zl", "Zp")
# Numbers as a person types them: ASCII digits only, so that "1_0" (Python's 10) and digits of other
# scripts ("１０") are refused rather than read as something the user may not have meant.
WHOLE = re.compile(r"[+-]?[0-9]+")
DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


class UsageError(Exception):
    """Bad input: one line on standard error, exit status 2."""


# --- argument types ----------------------------------------------------------------------------


def amount(text):
    """A positive amount of money in whole cents: an int when it has no fraction, else a float."""
    from decimal import Decimal

    if DECIMAL.fullmatch(text.strip()) is None:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    value = Decimal(text.strip())
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text}")
    if value > AMOUNT_LIMIT:
        raise argparse.ArgumentTypeError(f"must be at most {AMOUNT_LIMIT}, not {text}")
    if value != value.quantize(Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"must be a whole number of cents, not {text}")
    return money(value)


def money(value):
    """A Decimal amount as the settings hold it: an int when it has no fraction, else a float."""
    return int(value) if value == value.to_integral_value() else float(value)


def share_of(balance, fraction):
    """A fraction of the balance, to the cent (at least one): the goal or loss limit that the
    balance gives when they are not named."""
    from decimal import ROUND_HALF_UP, Decimal

    cents = Decimal("0.01")
    return money(max(cents, (Decimal(str(balance)) * Decimal(fraction)).quantize(cents, ROUND_HALF_UP)))


def goal_for(balance):
    return share_of(balance, defaults.GOAL_SHARE)


def max_loss_for(balance):
    return share_of(balance, defaults.MAX_LOSS_SHARE)


def name(text):
    """A casino or table name: it goes into the CSV rows and the report's header."""
    if any(unicodedata.category(c) in NOT_IN_TEXT for c in text):
        raise argparse.ArgumentTypeError(f"must not hold control characters, line breaks or undecodable bytes, "
                                         f"not {text!r}")
    return text


def path(text):
    """A path the user named, read once for every command, the API and every writer: a `~` or
    `~user` in front is that home folder, as a shell reads it unquoted (`--out=~/x` and '~/x' it
    leaves as they are, and a writer that expanded them itself would write elsewhere)."""
    import pathlib

    return pathlib.Path(os.path.expanduser(text))


def check_out(folder):
    """The output folder, made if need be, and tried for writing before any work is done."""
    import tempfile

    if folder.exists() and not folder.is_dir():
        raise UsageError(f"argument --out: {folder} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        tempfile.TemporaryFile(dir=folder).close()
    except OSError as error:
        raise UsageError(f"argument --out: cannot write in {folder}: {error.strerror or error}") from None


def _whole_number(text):
    return int(text) if WHOLE.fullmatch(text.strip()) else None


def group_count(text):
    value = _whole_number(text)
    if value is None or not 1 <= value <= 8:
        raise argparse.ArgumentTypeError(f"must be a whole number from 1 to 8 (the wheel has 8 groups), not {text!r}")
    return value


def listed(each):
    """The argument type of a comma-separated list of what the type `each` takes, each once; its
    `each` is what a settings file's array checks each of its values with."""

    def names(text):
        found = []
        for item in text.split(","):
            if each(item) in found:
                raise argparse.ArgumentTypeError(f"{item.strip()!r} is in {text!r} twice")
            found.append(each(item))
        return found

    names.each = each
    return names


def either(words):
    """Words to choose from, as a sentence says them: "a, b or c"."""
    return f"{', '.join(words[:-1])} or {words[-1]}" if len(words) > 1 else words[0]


def progression(text):
    """A progression by its word, or by its name or label in any case ("Sorvane D'Alembert"): its name."""
    from .. import progressions

    key = text.strip().lower().removeprefix("sorvane").strip().replace("'", "").replace("-", "").replace(" ", "")
    if key not in progressions.BY_WORD:
        raise argparse.ArgumentTypeError(f"unknown progression {text!r} (choose "
                                         f"{either([p.word for p in progressions.PROGRESSIONS])})")
    return progressions.BY_WORD[key].name


def progression_words():
    """What --progression takes, each with its rule."""
    from .. import progressions

    return either([f"{p.word} ({p.rule})" for p in progressions.PROGRESSIONS])


def count(text):
    value = _whole_number(text)
    if value is None or value < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1, not {text!r}")
    return value


def seed(text):
    value = _whole_number(text)
    if value is None or value < 0:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 0, not {text!r}")
    if value > SEED_MOST:
        raise argparse.ArgumentTypeError(f"must be at most {SEED_MOST} (2^63 - 1), the last seed, not {text!r}")
    return value


def spins_column(text):
    """A column of a spin record: its number from 1, or the name its header gives it."""
    if WHOLE.fullmatch(text.strip()):
        number = int(text)
        if number < 1:
            raise argparse.ArgumentTypeError(f"columns are counted from 1, not {text!r}")
        return number
    if not text.strip():
        raise argparse.ArgumentTypeError("an empty name: give the column's name or its number from 1")
    return text.strip()


def scheduler(text):
    from . import back_ends as engine

    try:
        return engine.scheduler_address(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def currency(text):
    from ..table.chips import CHIP_SETS

    if text not in CHIP_SETS:
        raise argparse.ArgumentTypeError(f"no chip set for {text!r} (choose {', '.join(CHIP_SETS)})")
    return text


# --- the option groups -------------------------------------------------------------------------


def add_money(sub, base_unit=True):
    group = sub.add_argument_group("money")
    if base_unit:
        group.add_argument("--base-unit", type=amount, default=defaults.BASE_UNIT,
                           help="money per unit of a stake (default %(default)s)")
    group.add_argument("--balance", type=amount, default=defaults.BALANCE, help="starting balance (default %(default)s)")
    group.add_argument("--goal", type=amount, help="profit that ends a session (default a tenth of the balance)")
    group.add_argument("--max-loss", type=amount, help="loss a session may not pass: it stops (\"Lost\") before a "
                       "stake that would take the balance below the start minus the loss limit; at most the balance "
                       "(default half the balance)")


def add_groups(sub, default=defaults.GROUPS, words="distinct groups to wait for before betting", later=False):
    """--groups; `later`: None in args when not given, for the command to settle (resolve)."""
    sub.add_argument("--groups", type=group_count, default=None if later else default,
                     help=f"{words}, 1 to 8 (default {default})")


def add_progression(sub, later=False):
    from .. import progressions

    sub.add_argument("--progression", type=progression, default=None if later else defaults.PROGRESSION,
                     help=f"{progression_words()} (default {progressions.BY_NAME[defaults.PROGRESSION].word})")


SEED_WORDS = "seed of the wheel, 0 to 2^63 - 1; session i of a batch plays on seed + i"


def add_table(sub, chips=True, seed_words=SEED_WORDS):
    """The table's options; without `chips`, no --currency and --limit (a command that takes them
    otherwise)."""
    group = sub.add_argument_group("table")
    group.add_argument("--casino", type=name, default=defaults.CASINO, help="casino name (default %(default)s)")
    group.add_argument("--table", type=name, default=defaults.TABLE, help="table name (default %(default)s)")
    if chips:
        from ..table.chips import CHIP_SETS

        group.add_argument("--currency", type=currency, default=defaults.CURRENCY, help="currency, which gives the "
                           f"chips ({', '.join(CHIP_SETS)}; default %(default)s)")
        group.add_argument("--limit", type=count, default=defaults.STRAIGHT_UP_LIMIT,
                           help="the table's straight-up limit, in units (default %(default)s)")
    group.add_argument("--seed", type=seed, default=defaults.SEED, help=f"{seed_words} (default %(default)s)")


def add_output(sub, folder):
    sub.add_argument("--out", type=path, default=os.path.join(defaults.OUT, folder),
                     help="folder for pictures, CSV rows and reports (default %(default)s)")
    sub.add_argument("--no-progress", action="store_true", help="no progress display")
    sub.add_argument("--no-pictures", action="store_true",
                     help="draw no picture (and load nothing to draw with): only the figures")


def add_jobs(sub):
    sub.add_argument("--jobs", type=count,
                     help=f"processes for many sessions (default: every core, {cores()}; at most "
                     f"{MAX_JOBS_PER_CORE} per core, {MAX_JOBS_PER_CORE * cores()} here, "
                     "and no more than there are blocks of sessions to play)")
    sub.add_argument("--scheduler", type=scheduler, metavar="tcp://HOST:PORT",
                     help="play the sessions on the Dask cluster of this scheduler instead of local processes "
                     "(not with --jobs)")


def add_spins(sub):
    sub.add_argument("--spins", type=path, metavar="FILE",
                     help="a recorded spin history, one number from 0 to 36 a line (a header line and blank lines "
                     "are skipped), in place of the seeded wheel: sessions play it one after another, each from "
                     "the spin after the last one's")
    sub.add_argument("--spins-column", type=spins_column, metavar="NAME|N",
                     help="the column of the spins in a --spins file of several (separated by commas, semicolons "
                     "or tabs): its name in the header line, or its number from 1")


@contextlib.contextmanager
def input_checked():
    """What the user named that fails only once it is used, a history that runs out or a
    scheduler that does not answer, is bad input too: one line and status 2."""
    from . import history

    try:
        yield
    except history.ShortHistory as short:
        raise UsageError(f"argument --spins: {short}") from None
    except Unreachable as error:
        raise UsageError(f"argument --scheduler: {error}") from None
