"""The baselines of play and compare (--baseline): their option, the setting each plays with and
how a table, a picture or a line names it. A baseline plays a setting's money and table only:
its groups and progression are None, so that settings differing only in those share one."""

import argparse
import dataclasses

from .arguments import listed
from .players import PLAYERS, STRATEGY

NEUTRAL = {"groups": None, "progression": None}  # what a baseline's setting holds of the strategy's
MONEY_AND_TABLE = ("base_unit", "balance", "goal", "max_loss", "casino", "table", "currency", "straight_up_limit")


def name(text):
    found = text.strip().lower()
    if found not in PLAYERS:
        raise argparse.ArgumentTypeError(f"no baseline {text.strip()!r} (choose {', '.join(PLAYERS)})")
    return found


names = listed(name)  # the argument type of a comma-separated list of baselines, each once


ENDS = ("Each stops as the strategy does: at the goal, or before a stake that would take the balance past the loss "
        "limit or that is above the table's limit (--limit, in units)")


def add_option(parser, many):
    how = " ".join(f"{player.plays[0].upper()}{player.plays[1:]}." for player in PLAYERS.values())
    if many:
        parser.add_argument("--baseline", type=names, default=[], metavar="LIST",
                            help=f"also play these baselines ({', '.join(PLAYERS)}, comma-separated) on the same "
                            "seeds or spins, one row each for every money and table setting of the grid, beside "
                            f"the settings and never chosen as the best. {how} {ENDS}")
    else:
        parser.add_argument("--baseline", type=name, metavar="NAME",
                            help=f"play a baseline ({', '.join(PLAYERS)}) in the strategy's place, on the same "
                            f"seeds or spins. {how} {ENDS}")


def setting(settings, player):
    """`settings` played by the baseline `player` (None: by the strategy, unchanged)."""
    return settings if player is None else dataclasses.replace(settings, player=player, **NEUTRAL)


def for_grid(everything, players):
    """A baseline setting for each of `players` and each money and table setting of `everything`,
    in the order they first come."""
    found = {}
    for settings in everything:
        money = tuple(getattr(settings, field) for field in MONEY_AND_TABLE)
        found.setdefault(money, settings)
    return [setting(settings, player) for player in players for settings in found.values()]


def is_baseline(settings):
    return settings.player != STRATEGY


def label(settings):
    return PLAYERS[settings.player].label


def playing(settings, strategy_words):
    """What plays: `strategy_words` for the strategy, the baseline's label for a baseline."""
    return label(settings) if is_baseline(settings) else strategy_words
