"""--config FILE.toml: a command's lists and options written down once. The file is read before
the command line and its values become the parser's defaults, so that an option the command line
gives wins, one it leaves out is the file's, and one in neither keeps its default.

The keys are the command's own options, whatever they are: every option its parser has, but
--help and --config, under its name with hyphens or underscores (base-unit, base_unit). Each
value goes through the option's own type, as its text on the command line would."""

import argparse
import datetime
import difflib
import json

from . import arguments, reading
from .arguments import UsageError

HELP = ("a TOML file of the options under their names, read before the command line: lists as arrays "
        "(base-unit = [1, 2, 5]), one value as a scalar (sort = \"win-rate\"), flags as booleans (estimate = true). "
        "An option on the command line wins over the file's; a flag true in the file cannot be turned off")
NOT_IN_FILE = {"help", "config"}
LARGEST = reading.MIB  # bytes; a grid's file holds a few hundred
BOM = "\ufeff"  # a byte-order mark, as some editors on Windows begin a UTF-8 file
SHOWN = 60  # characters of a value a refusal shows, and how many values the rest were
UNSET = object()  # an option the command line did not give


class Refused(ValueError):
    """A value of the file that its option does not take: the reason, in a few words."""


class Once(argparse.Action):
    """--config: one file a run, as a second one would silently replace the first's values."""

    def __call__(self, parser, namespace, values, option_string=None):
        earlier = getattr(namespace, self.dest, None)
        if earlier is not None:
            raise argparse.ArgumentError(self, f"given twice ({earlier} and {values}): one settings file a run")
        setattr(namespace, self.dest, values)


def add_option(parser):
    parser.add_argument("--config", type=arguments.path, metavar="FILE.toml", action=Once, help=HELP)
    # the file's path as given and its text, once read; and dest -> the file's key, of each option
    # that the file sets and the command line leaves to it (to say which a refusal is about)
    parser.set_defaults(config_file=None, config_keys={})
    parser.read_first = read_first


def read_first(parser, argv):
    """Sets the values of the --config file that argv names, if any, as the parser's defaults.
    The command line is parsed whole to find it, as it will be parsed again: an abbreviation, a
    misspelt option or a --help are what they would be without the file."""
    unset = argparse.Namespace(**{action.dest: UNSET for action in options_of(parser).values()})
    line = vars(argparse.ArgumentParser.parse_known_args(parser, argv, unset)[0])
    name = line.get("config")
    if name is None:
        return
    text = read_text(name)
    import tomllib

    try:
        table = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        raise UsageError(f"{name}: not TOML: {error}") from None
    except RecursionError:
        raise UsageError(f"{name}: not TOML: nested too deep") from None
    found, keys = defaults_of(parser, name, table)
    parser.set_defaults(**found, config_file={"path": str(name), "text": text},
                        config_keys={dest: key for dest, key in keys.items() if line.get(dest) is UNSET})


def read_text(name):
    try:
        data = reading.read(name, LARGEST, "a settings file")
    except reading.Refused as error:
        raise UsageError(f"{name}: {error}") from None
    except OSError as error:
        raise UsageError(f"{name}: cannot be read: {error.strerror or error}") from None
    try:
        return data.decode("utf-8").removeprefix(BOM)
    except UnicodeDecodeError as error:
        raise UsageError(f"{name}: not UTF-8 text (byte {error.start + 1})") from None


def said(args, dest):
    """Who gave the option `dest`, for a refusal: the file's key ("grid.toml: jobs"), or the
    command line's option ("argument --jobs")."""
    key = getattr(args, "config_keys", {}).get(dest)
    return f"argument --{dest.replace('_', '-')}" if key is None else f"{args.config_file['path']}: {key}"


def options_of(parser):
    """The options a file may set, by name without the hyphens in front: the parser's actions."""
    return {flag.removeprefix("--"): action for action in parser._actions for flag in action.option_strings
            if flag.startswith("--") and flag.removeprefix("--") not in NOT_IN_FILE}


def defaults_of(parser, name, table):
    """(dest -> value, dest -> key) for each key of the file's `table`; UsageError naming the first
    bad key."""
    options, found, keys = options_of(parser), {}, {}
    for key, value in table.items():
        action = options.get(key.replace("_", "-"))
        if action is None:
            near = difflib.get_close_matches(key.replace("_", "-"), options, n=1)
            raise UsageError(f"{name}: no option {key!r}" + (f" (did you mean {near[0]!r}?)" if near else ""))
        if action.dest in keys:
            raise UsageError(f"{name}: {keys[action.dest]!r} and {key!r} are the same option")
        keys[action.dest] = key
        try:
            found[action.dest] = value_of(action, value)
        except Refused as error:
            raise UsageError(f"{name}: {key}: {error}") from None
    return found, keys


def value_of(action, value):
    """What the command line would give the option `action` for the file's `value`."""
    if action.nargs == 0:  # a flag: true is as if it were given
        if type(value) is not bool:
            raise Refused(f"a flag is true or false, not {shown(value)}")
        return action.const if value else action.default
    if action.nargs == "?" and value is True:  # given without its value
        return action.const
    if action.nargs not in (None, "?"):
        raise Refused("takes its values on the command line only")
    if type(value) is not list:
        return typed(action.type, text_of(value))
    each = getattr(action.type, "each", None)  # the type of one value of a list, for a list option
    if each is None:
        raise Refused(f"takes one value, not a list ({shown(value)})")
    texts = []
    for position, item in enumerate(value, 1):
        try:
            texts.append(text_of(item))
            typed(each, texts[-1])
        except Refused as error:  # the list written out once, for the refusal alone
            raise Refused(f"value {position} of {shown(value)}: {error}") from None
    return typed(action.type, ",".join(texts))  # the list as a whole: not empty, no value twice


def text_of(value):
    """A number or a string as the command line spells it."""
    if type(value) is str:
        return value
    if type(value) in (int, float):
        return str(value)
    if type(value) is bool:
        raise Refused(f"{shown(value)}: only a flag is true or false")
    raise Refused(f"{described(value)}, not a number or text")


def described(value):
    for kind, words in ((dict, "a table"), (list, "a list"), (datetime.datetime, "a date and time"),
                        (datetime.date, "a date"), (datetime.time, "a time of day")):
        if isinstance(value, kind):
            return words
    return type(value).__name__


def shown(value):
    """A value of the file, as TOML writes it (a date or a table as JSON or its text); a long list
    by its first values and how many there are."""
    text = json.dumps(value, ensure_ascii=False, default=str)
    if len(text) <= SHOWN:
        return text
    if type(value) is list:
        return f"{text[:SHOWN].rpartition(', ')[0] or text[:SHOWN]}, ... ({len(value)} values)"
    return text[:SHOWN] + "..."


def typed(kind, text):
    """The option's type applied to `text`, and its refusal in its own words, as argparse gives them."""
    if kind is None:
        return text
    try:
        return kind(text)
    except argparse.ArgumentTypeError as error:
        raise Refused(str(error)) from None
    except (TypeError, ValueError):
        raise Refused(f"invalid {getattr(kind, '__name__', repr(kind))} value: {text!r}") from None
