"""A grid of settings: options that each take a comma-separated list, every combination a setting."""

import argparse
import dataclasses
import itertools
import math

from . import arguments, sessions


@dataclasses.dataclass(frozen=True)
class Option:
    flag: str
    field: str  # of sessions.Settings
    kind: object  # the argument type of one value
    default: object
    help: str
    label: object  # how a setting shows its value

    @property
    def dest(self):
        return self.flag.removeprefix("--").replace("-", "_")


def word(value):
    """A value as the command line gives it."""
    if value in (sessions.MARTINGALE, sessions.DALEMBERT):
        return "martingale" if value == sessions.MARTINGALE else "dalembert"
    return str(value)


OPTIONS = (
    Option("--base-unit", "base_unit", arguments.amount, 1, "money per unit of a stake", "unit {}".format),
    Option("--balance", "balance", arguments.amount, 1000, "starting balance", "balance {}".format),
    Option("--goal", "goal", arguments.amount, 100, "profit that ends a session", "goal +{}".format),
    Option("--max-loss", "max_loss", arguments.amount, 500, "loss a session may not pass", "loss limit {}".format),
    Option("--groups", "groups", arguments.group_count, 2, "distinct groups to wait for before betting, 1 to 8",
           "{} group(s)".format),
    Option("--progression", "progression", arguments.progression, sessions.MARTINGALE,
           "martingale (doubling) or dalembert (linear)", word),
    Option("--currency", "currency", arguments.currency, "EUR", "currency, which gives the chips", "{}".format),
    Option("--limit", "straight_up_limit", arguments.count, 100, "the table's straight-up limit, in units",
           "limit {}".format),
)
BY_FIELD = {option.field: option for option in OPTIONS}


def listed(kind):
    """The argument type of a comma-separated list of `kind` values, each given once."""

    def parse(text):
        if not text.strip():
            raise argparse.ArgumentTypeError("an empty list: give one value or more, separated by commas")
        values = []
        for position, item in enumerate(text.split(","), 1):
            if not item.strip():
                raise argparse.ArgumentTypeError(f"value {position} of {text!r} is empty")
            value = kind(item.strip())
            if value in values:
                raise argparse.ArgumentTypeError(f"{item.strip()!r} is in {text!r} twice")
            values.append(value)
        return values

    return parse


def add_options(sub):
    group = sub.add_argument_group("settings (each a comma-separated list; every combination is played)")
    for option in OPTIONS:
        group.add_argument(option.flag, type=listed(option.kind), default=[option.default],
                           metavar="LIST", help=f"{option.help} (default {word(option.default)})")


@dataclasses.dataclass(frozen=True)
class Grid:
    values: dict  # Settings field -> its values, in the order of OPTIONS
    base: sessions.Settings  # casino and table, and the first value of every list

    @property
    def size(self):
        return math.prod(len(values) for values in self.values.values())

    @property
    def varying(self):
        """The fields that take more than one value, most values first (in the order of OPTIONS on a tie)."""
        return sorted((field for field, values in self.values.items() if len(values) > 1),
                      key=lambda field: -len(self.values[field]))

    def settings(self):
        """Every setting, the last option varying fastest."""
        fields = list(self.values)
        for combination in itertools.product(*self.values.values()):
            yield dataclasses.replace(self.base, **dict(zip(fields, combination)))

    def label(self, settings, fields=None):
        """A setting by the values that tell it from the others."""
        fields = [f for f in self.values if len(self.values[f]) > 1] if fields is None else fields
        return ", ".join(BY_FIELD[f].label(getattr(settings, f)) for f in fields) or "the one setting"

    def fixed(self):
        """What every setting shares, as words."""
        return ", ".join(BY_FIELD[f].label(values[0]) for f, values in self.values.items() if len(values) == 1)


def of(args):
    """The grid args ask for; a casino or table the strategy refuses is refused here."""
    values = {option.field: getattr(args, option.dest) for option in OPTIONS}
    first = argparse.Namespace(**{option.dest: values[option.field][0] for option in OPTIONS},
                               casino=args.casino, table=args.table)
    return Grid(values, arguments.settings_of(first))

