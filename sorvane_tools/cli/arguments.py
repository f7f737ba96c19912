"""What the subcommands are given: each command's name and parser, the argument types, the
option groups they share and the settings of a session made from them.

Importing it costs next to nothing, so that --help is quick: what a command's options need (the
chip sets, pathlib, decimal) is imported as they are added or read, and the table only when a
session's settings are made."""

import argparse
import contextlib
import os
import re
import unicodedata

from .shared import DALEMBERT, MARTINGALE, MAX_JOBS_PER_CORE, Unreachable, cores

PROGRESSIONS = {"martingale": MARTINGALE, "dalembert": DALEMBERT}
# Tables the strategy refuses with a message box and the end of the process: said here instead.
REFUSED_CASINOS = {"Stake_us": "This strategy doesn't work on Live88 tables yet."}
REFUSED_TABLES = {"Roulette Pragmatic Classic": "This strategy doesn't work on Pragmatic tables yet."}


AMOUNT_LIMIT = 10**12  # far above any table's, and whole cents stay exact in a float below it
# What can go into neither a CSV field nor an e-mail header: control characters, line and
# paragraph separators, and the lone surrogates that stand for undecodable bytes.
NOT_IN_TEXT = ("Cc", "Cs", "Zl", "Zp")
# Numbers as a person types them: ASCII digits only, so that "1_0" (Python's 10) and digits of other
# scripts ("１０") are refused rather than read as something the user may not have meant.
WHOLE = re.compile(r"[+-]?[0-9]+")
DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


class UsageError(Exception):
    """Bad input: one line on standard error, exit status 2."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


class Version(argparse.Action):
    """--version: the package's version and the build that decides a session's play (the
    strategy module and the table's code, as a sweep records them), read only when asked for."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)

    def __call__(self, parser, namespace, values, option_string=None):
        from . import sweep

        print(f"{parser.prog} {sweep.version()}")
        parser.exit()


class CommandParser(Parser):
    """A subcommand's parser, which adds its options (add_options(self, command)) when it is first
    used: a command line runs one command, and the command list of --help needs none of them."""

    def __init__(self, *args, command=None, add_options=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.command = command
        self._add_options = add_options

    def _complete(self):
        add, self._add_options = self._add_options, None
        if add is not None:
            add(self, self.command)

    def parse_known_args(self, args=None, namespace=None):
        self._complete()
        return super().parse_known_args(args, namespace)

    def format_help(self):
        self._complete()
        return super().format_help()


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
    return share_of(balance, "0.1")


def max_loss_for(balance):
    return share_of(balance, "0.5")


def name(text):
    """A casino or table name: it goes into the CSV rows and the report's header."""
    if any(unicodedata.category(c) in NOT_IN_TEXT for c in text):
        raise argparse.ArgumentTypeError(f"must not hold control characters, line breaks or undecodable bytes, "
                                         f"not {text!r}")
    return text


def path(text):
    import pathlib

    return pathlib.Path(text)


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


def seed(text):
    value = _whole_number(text)
    if value is None or value < 0:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 0, not {text!r}")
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
    from . import engine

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
        group.add_argument("--base-unit", type=amount, default=1, help="money per unit of a stake (default 1)")
    group.add_argument("--balance", type=amount, default=1000, help="starting balance (default 1000)")
    group.add_argument("--goal", type=amount, help="profit that ends a session (default a tenth of the balance)")
    group.add_argument("--max-loss", type=amount, help="loss a session may not pass, at most the balance "
                       "(default half the balance)")


def add_table(sub):
    from ..table.chips import CHIP_SETS

    group = sub.add_argument_group("table")
    group.add_argument("--casino", type=name, default="Sim Casino", help="casino name (default %(default)s)")
    group.add_argument("--table", type=name, default="Sim Roulette", help="table name (default %(default)s)")
    group.add_argument("--currency", type=currency, default="EUR", help="currency, which gives the chips "
                       f"({', '.join(CHIP_SETS)}; default %(default)s)")
    group.add_argument("--limit", type=count, default=100,
                       help="the table's straight-up limit, in units (default %(default)s)")
    group.add_argument("--seed", type=seed, default=1, help="seed of the wheel, 0 or more; session i of a "
                       "batch plays on seed + i (default %(default)s)")


def add_output(sub, default):
    sub.add_argument("--out", type=path, default=os.path.join("out", default),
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
    sub.add_argument("--spins", metavar="FILE",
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


def settings_of(args, groups=None, prog=None, live=True):
    """The settings of the sessions args ask for; a table the strategy would refuse to play
    live is refused here, with the strategy's own words."""
    for name, refused in (("casino", REFUSED_CASINOS), ("table", REFUSED_TABLES)):
        if live and getattr(args, name) in refused:
            raise UsageError(f"argument --{name}: {refused[getattr(args, name)]}")
    from .sessions import Settings  # and with it the table, which parsing has no use for

    return Settings(
        base_unit=getattr(args, "base_unit", 1), balance=args.balance, goal=args.goal, max_loss=args.max_loss,
        groups=args.groups if groups is None else groups, progression=prog or args.progression,
        casino=args.casino, table=args.table, currency=args.currency, straight_up_limit=args.limit,
    )


# --- the commands --------------------------------------------------------------------------------

STEP_RULES = (
    "The simulator (Sorvane_Percentage) follows its own step rules, not the live session's: it bets on "
    "HER from the first spin, without an entry decision, and raises its step after a win below the peak, "
    "while the live session waits for its entry decision, lowers its step after such a win and also stops "
    "at the table limit. The two rates differ for that reason."
)
SIMULATOR_IGNORES = "ignores the group count and the progression"  # the simulator


def _play(play, name):
    add_money(play)
    play.add_argument("--groups", type=group_count, default=2,
                      help="distinct groups to wait for before betting, 1 to 8 (default %(default)s)")
    play.add_argument("--progression", type=progression, default=MARTINGALE,
                      help="martingale (doubling) or dalembert (linear) (default martingale)")
    add_table(play)
    add_spins(play)
    play.add_argument("--real-time", action="store_true",
                      help="wait the table's real pauses (15 s of betting and 12 s of spin a round)")
    play.add_argument("--sessions", type=count, help="play N sessions and report their win rate")
    add_jobs(play)
    add_output(play, name)


def _estimate(estimate, name):
    add_money(estimate)
    add_table(estimate)
    add_spins(estimate)
    estimate.add_argument("--check-live", type=count, metavar="N",
                          help="also play N live sessions (doubling progression) on the same settings")
    estimate.add_argument("--groups", type=group_count,
                          help="distinct groups the live sessions of --check-live wait for, 1 to 8 (default 1)")
    add_jobs(estimate)
    add_output(estimate, name)


def _optimal(optimal, name):
    add_money(optimal, base_unit=False)
    add_table(optimal)
    live = optimal.add_argument_group("played live (only with --live)")
    live.add_argument("--live", type=count, metavar="N",
                      help="also play N live sessions with every candidate, on the same seeds, and give the "
                      "base unit that wins most of them")
    live.add_argument("--groups", type=group_count,
                      help="distinct groups to wait for before betting, 1 to 8 (default 2)")
    live.add_argument("--progression", type=progression,
                      help="martingale (doubling) or dalembert (linear) (default martingale)")
    add_jobs(live)
    add_output(optimal, name)


def _compare(compare, name):
    from . import compare as command  # its options know its figures

    command.add_options(compare, name)


def _install_pages(install, name):
    install.add_argument("dir", metavar="DIR", type=path, help="the folder of the pages")


# Each command: its name, its line in --help, its description and what adds its options, in the
# order --help lists them. The module of this package named after it (install-pages:
# install_pages) runs it, with run(args), and is imported only when the command is the one asked for.
COMMANDS = {
    "play": ("play live sessions (Sorvane_Strategy)",
             "Plays one live session (Sorvane_Strategy) on the simulated table and prints a line per round, or "
             "with --sessions N plays N seeded sessions over all cores and prints the win rate.", _play),
    "estimate": ("the chance to reach the goal (Sorvane_Percentage)",
                 "Sorvane_Percentage for the settings, with its 95% interval; with --check-live N, also the live "
                 "strategy's own win rate over N sessions. " + STEP_RULES, _estimate),
    "optimal": ("the best base unit of a table (Sorvane_Optimal_Base_Unit)",
                "Sorvane_Optimal_Base_Unit for a casino and table: every candidate's percentage and the one "
                "chosen; with --live N, also every candidate's win rate over N live sessions and the unit that "
                "wins most of them. The host plays the module's choice; the live rate is what a player sees.",
                _optimal),
    "compare": ("compare settings: result per hour, win and ruin rates, drawdowns",
                "Plays every combination of the settings' lists (--base-unit 1,2,5 --groups 1,2,3 ...), each on "
                "the same seeded tables (session i of every setting on seed + i, as play --sessions plays it), "
                "prints each setting's figures with their 95% intervals, and plays the best setting again on fresh "
                "seeds. With --spins every setting plays a recorded history instead, and the best plays again on "
                "the spins after those the sweep used. Each setting's sessions are written under --out as soon as "
                "they are played: the same command again plays only what is missing.", _compare),
    "install-pages": ("install the strategy into a folder of host pages",
                      "Runs the page installer (Add_strategy_Sorvane) on DIR, a folder holding a copy of the "
                      "host's index.html and scripts.js, and reports what it added. The pages are edited in "
                      "place.", _install_pages),
}
