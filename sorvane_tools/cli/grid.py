"""A grid of settings: options that each take a comma-separated list, every combination a setting."""

import argparse
import dataclasses
import itertools
import math

from .. import defaults, progressions
from . import arguments, baselines, resolve, sessions


ALONE = "the one setting"  # the label of a grid's only setting
ALONE_BESIDE_BASELINES = f"{baselines.STRATEGY}, {ALONE}"  # and with baselines beside it


@dataclasses.dataclass(frozen=True)
class Option:
    flag: str
    field: str  # of sessions.Settings
    kind: object  # the argument type of one value
    default: object
    help: str
    label: object  # how a setting shows its value
    derived: object = None  # when not given: the value a setting's balance gives it
    derived_help: str = ""  # that default, in the help
    derived_label: str = ""  # and as what every setting shares

    @property
    def dest(self):
        return self.flag.removeprefix("--").replace("-", "_")


def word(value):
    """A value as the command line gives it."""
    if value in progressions.BY_NAME:
        return progressions.BY_NAME[value].word
    return str(value)


OPTIONS = (
    Option("--base-unit", "base_unit", arguments.amount, defaults.BASE_UNIT, "money per unit of a stake",
           "unit {}".format),
    Option("--balance", "balance", arguments.amount, defaults.BALANCE, "starting balance", "balance {}".format),
    Option("--goal", "goal", arguments.amount, None, "profit that ends a session", "goal +{}".format,
           arguments.goal_for, "a tenth of each balance", "goal a tenth of the balance"),
    Option("--max-loss", "max_loss", arguments.amount, None,
           "loss a session may not pass: it stops (\"Lost\") before a stake that would take the balance below the "
           "start minus the loss limit; at most every balance",
           "loss limit {}".format, arguments.max_loss_for, "half of each balance", "loss limit half the balance"),
    Option("--groups", "groups", arguments.group_count, defaults.GROUPS,
           "distinct groups to wait for before betting, 1 to 8", "{} group(s)".format),
    Option("--progression", "progression", arguments.progression, defaults.PROGRESSION, arguments.progression_words(),
           word),
    Option("--currency", "currency", arguments.currency, defaults.CURRENCY, "currency, which gives the chips",
           "{}".format),
    Option("--limit", "straight_up_limit", arguments.count, defaults.STRAIGHT_UP_LIMIT,
           "the table's straight-up limit, in units", "limit {}".format),
)
BY_FIELD = {option.field: option for option in OPTIONS}


def listed(kind):
    """The argument type of a comma-separated list of `kind` values, each given once."""

    def parse(text):
        if not text.strip():
            raise argparse.ArgumentTypeError("an empty list: give one value or more, separated by commas")
        values, seen = [], set()  # a set, so that a long list is checked in one pass
        for position, item in enumerate(text.split(","), 1):
            if not item.strip():
                raise argparse.ArgumentTypeError(f"value {position} of {shown(text)} is empty")
            value = kind(item.strip())
            if value in seen:
                raise argparse.ArgumentTypeError(f"{item.strip()!r} is in {shown(text)} twice")
            values.append(value)
            seen.add(value)
        return values

    parse.each = kind  # what a settings file's array checks each of its values with
    return parse


def shown(text, most=60):
    """A list as given, for a refusal: a long one by its start and how many values it has."""
    if len(text) <= most:
        return repr(text)
    return f"{text[:most]!r}... ({text.count(',') + 1} values)"


def add_options(sub):
    group = sub.add_argument_group("settings (each a comma-separated list; every combination is played)")
    for option in OPTIONS:
        default = option.derived_help if option.derived else word(option.default)
        group.add_argument(option.flag, type=listed(option.kind), default=None if option.derived else [option.default],
                           metavar="LIST", help=f"{option.help} (default {default})")


def described(field, value):
    """A setting's value in words, as its label gives it: 2 for 2.0 (a value read back from a
    file), an option's by the option's label, another field's after its name."""
    value = int(value) if isinstance(value, float) and value.is_integer() else value
    option = BY_FIELD.get(field)
    return option.label(value) if option is not None else f"{field.replace('_', ' ')} {word(value)}"


def setting_label(value_of, fields, player=None, alone=ALONE):
    """A setting by its values of `fields`, those that tell it from the others, `value_of(field)`
    each; a baseline's by `player`, its player's words, and those values that are no strategy's
    (the money and table that tell it from the other baselines)."""
    if player is not None:
        return ", ".join([player] + [described(f, value_of(f)) for f in fields if f not in baselines.NEUTRAL])
    return ", ".join(described(f, value_of(f)) for f in fields) or alone


@dataclasses.dataclass(frozen=True)
class Grid:
    values: dict  # Settings field -> its values, in the order of OPTIONS ([None] for a derived one)
    base: sessions.Settings  # casino and table, and the first value of every list
    derived: tuple = ()  # the fields each setting takes from its own balance, when the balances are several
    beside: bool = False  # whether baselines play beside its settings, which then name the strategy when alone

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
            yield self.replaced(self.base, **dict(zip(fields, combination)))

    def replaced(self, settings, **changed):
        """`settings` with the `changed` values, and the derived ones its balance then gives."""
        changed = dataclasses.replace(settings, **changed)
        return dataclasses.replace(changed, **{f: BY_FIELD[f].derived(changed.balance) for f in self.derived})

    def label(self, settings, fields=None):
        """A setting by the values that tell it from the others."""
        fields = [f for f in self.values if len(self.values[f]) > 1] if fields is None else fields
        player = baselines.label(settings) if baselines.is_baseline(settings) else None
        return setting_label(lambda field: getattr(settings, field), fields, player,
                             ALONE_BESIDE_BASELINES if self.beside else ALONE)

    def fixed(self):
        """What every setting shares, as words."""
        return ", ".join(BY_FIELD[f].derived_label if f in self.derived else BY_FIELD[f].label(values[0])
                         for f, values in self.values.items() if len(values) == 1)


def of(args):
    """The grid args ask for; a casino or table the strategy refuses is refused here. A goal or
    loss limit not given is each balance's own (a tenth, a half): the one value of a single
    balance, else derived from the balance of each setting."""
    values = {option.field: getattr(args, option.dest) for option in OPTIONS}
    derived = []
    for option in OPTIONS:
        if values[option.field] is None:
            if len(values["balance"]) == 1:
                values[option.field] = [option.derived(values["balance"][0])]
            else:
                values[option.field] = [None]
                derived.append(option.field)
    first = argparse.Namespace(**{option.dest: values[option.field][0] for option in OPTIONS},
                               casino=args.casino, table=args.table)
    for field in derived:
        setattr(first, BY_FIELD[field].dest, BY_FIELD[field].derived(values["balance"][0]))
    return Grid(values, resolve.settings_of(first), tuple(derived))

