"""What the options mean together, settled once the whole command line is read and before any
work: the goal and loss limit a balance gives when they are not named, the combinations that
cannot be played honestly, the spin history, read with the column it was given, and the
settings of a session made from them."""

import functools

from .. import defaults
from . import arguments
from .arguments import UsageError
from .back_end import cores

# optimal's options for its live sessions, and their defaults (play's)
LIVE_ONLY = {"groups": defaults.GROUPS, "progression": defaults.PROGRESSION, "jobs": None, "scheduler": None}


def settle(args):
    """Completes args in place as their command settles them (its own `settle`, which the parser
    put on them); UsageError for what cannot be played."""
    args.settle(args)


def common(args, span, words):
    """What every command that plays settles alike, once its own options are: the seeds (`span`
    of them from --seed on, `words` saying which, for the refusal), the processes and the spin
    history, where it has them."""
    if hasattr(args, "seed"):
        seeds(args, span, words)
    if hasattr(args, "jobs"):
        jobs(args)
    if hasattr(args, "spins"):
        spins(args)


def money(args):
    if args.goal is None:
        args.goal = arguments.goal_for(args.balance)
    if args.max_loss is None:
        args.max_loss = arguments.max_loss_for(args.balance)
    check_loss(args.max_loss, args.balance)


def money_lists(args):
    """Every combination of compare's lists is played: no loss limit of its list may pass any
    balance of its list. A goal or loss limit not given follows each balance (grid.of)."""
    for balance in args.balance:
        for loss in args.max_loss or ():
            check_loss(loss, balance, " (every combination of the lists is played)")


def check_loss(loss, balance, why=""):
    if loss > balance:
        raise UsageError(f"argument --max-loss: a loss limit of {loss} is more than the balance of {balance}"
                         f"{why}: the table refuses chips once the balance is gone, long before such a limit")


def seeds(args, span, what):
    """The last seed a session would be played on, refused when it passes the range, with the
    largest --seed that would do: before any work, as the rows would not fit their files after.
    `span`: the seeds from --seed on that the command's sessions play on, `what` them in words."""
    last = args.seed + span - 1
    if last > arguments.SEED_MOST:
        raise UsageError(f"argument --seed: seeds go from {arguments.SEEDS}, and {what} would reach seed {last}: "
                         f"the seed can be at most {arguments.SEED_MOST - span + 1} here")


def sessions_span(args, count):
    """(the seeds from --seed on, their words) of `count` sessions, one at the least."""
    count = count or 1
    return count, f"{count} session(s) from seed {args.seed}"


def live_options(args):
    for name, default in LIVE_ONLY.items():
        given = getattr(args, name)
        if given is not None and not args.live:
            raise UsageError(f"argument --{name}: only with --live N (it sets the live sessions)")
        setattr(args, name, default if given is None else given)


def jobs(args):
    if args.jobs is not None and args.scheduler is not None:
        from .settings_file import said

        other = "--scheduler" if "scheduler" not in getattr(args, "config_keys", {}) else \
            f"the scheduler of {args.config_file['path']}"  # either may come from a --config file
        raise UsageError(f"{said(args, 'jobs')}: not with {other} (the cluster's workers play the sessions)")
    if args.jobs is None:
        args.jobs = cores()


def spins(args):
    from . import history, spin_file

    if args.spins is None:
        if args.spins_column is not None:
            raise UsageError("argument --spins-column: only with --spins FILE")
        return
    try:
        args.spins = history.read(args.spins, column=args.spins_column)
    except spin_file.ColumnError as error:
        raise UsageError(f"argument --spins-column: {error}") from None
    except ValueError as error:
        raise UsageError(f"argument --spins: {error}") from None


def settings_of(args, groups=None, prog=None, live=True):
    """The settings of the sessions args ask for (a baseline's, with --baseline); a table the
    strategy would refuse to play live is refused here, with the strategy's own words."""
    for name, refused in (("casino", defaults.REFUSED_CASINOS), ("table", defaults.REFUSED_TABLES)):
        if live and getattr(args, name) in refused:
            raise UsageError(f"argument --{name}: {refused[getattr(args, name)]}")
    from .baselines import setting
    from .sessions import Settings  # and with it the table, which parsing has no use for

    return setting(Settings(
        base_unit=getattr(args, "base_unit", defaults.BASE_UNIT), balance=args.balance, goal=args.goal,
        max_loss=args.max_loss, groups=args.groups if groups is None else groups, progression=prog or args.progression,
        casino=args.casino, table=args.table, currency=args.currency, straight_up_limit=args.limit,
    ), getattr(args, "baseline", None))


SHOWN_UNABLE = 5  # settings a refusal names, the rest counted


def check_bets(everything, label=None):
    """UsageError naming the settings of `everything` that can place no bet: every session of
    one would stop before its first stake, with nothing staked, and be counted a tie. `label`
    names a setting (compare's grid), else the one setting is named by its base unit."""
    from .baselines import is_baseline

    unable = [settings for settings in everything if not can_stake(settings, first_units(settings))]
    if not unable:
        return
    bounds = {}  # (who, units) -> {loss limit: the largest base unit that can bet}
    for settings in unable:
        who = ("a baseline" if is_baseline(settings) else "the strategy", first_units(settings))
        bounds.setdefault(who, {}).setdefault(settings.max_loss, largest_unit(settings.max_loss, who[1]))
    rules = []
    for (who, units), most in sorted(bounds.items(), key=lambda item: -item[0][1]):
        most = ", ".join(f"{unit} with a loss limit of {loss}" for loss, unit in sorted(most.items(),
                                                                                     key=lambda item: float(item[0])))
        rules.append(f"{who}'s first stake is {units} unit(s) at the least, so the base unit can be at most {most}")
    why = f"a session stops before a stake that would take the balance past the loss limit, and {'; '.join(rules)}"
    if label is None:
        raise UsageError(f"argument --base-unit: a base unit of {unable[0].base_unit} can place no bet: {why}")
    names = [label(settings) for settings in unable[:SHOWN_UNABLE]]
    more = f" and {len(unable) - SHOWN_UNABLE} more" if len(unable) > SHOWN_UNABLE else ""
    raise UsageError(f"argument --base-unit: {len(unable)} of {len(everything)} setting(s) can place no bet "
                     f"({'; '.join(names)}{more}): {why}")


def first_units(settings):
    """The smallest first stake of the setting's sessions, in units: a baseline's one unit on
    black, or the strategy's on a single group of the fewest numbers (at step 1, where every
    progression starts; a bet on more groups stakes more, as does any later step)."""
    from .baselines import is_baseline

    return 1 if is_baseline(settings) else strategy_units(settings.progression)


@functools.cache
def strategy_units(progression):
    from .sessions import strategy

    sorvane = strategy()
    groups = sorted({sorvane.get_group(number) for number in range(1, 37)})
    return min(sorvane.bet_amount_per_step(1, [group], progression) for group in groups)


def can_stake(settings, units):
    """The test every session makes before a stake, with its own rounding, on its first: within
    the loss limit. (The table's straight-up limit, at least a unit, takes the first stake's one
    unit a number.)"""
    initial, max_loss = round(settings.balance, 2), round(settings.max_loss, 2)
    return initial >= initial - max_loss + round(units * settings.base_unit, 2)


def largest_unit(max_loss, units):
    from decimal import ROUND_FLOOR, Decimal

    return arguments.money((Decimal(str(max_loss)) / units).quantize(Decimal("0.01"), ROUND_FLOOR))
