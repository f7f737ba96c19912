"""What the options mean together, settled once the whole command line is read and before any
work: the goal and loss limit a balance gives when they are not named, the combinations that
cannot be played honestly, the spin history, read with the column it was given, and the
settings of a session made from them."""

from .. import defaults
from . import arguments
from .arguments import UsageError
from .shared import cores

# optimal's options for its live sessions, and their defaults (play's)
LIVE_ONLY = {"groups": defaults.GROUPS, "progression": defaults.PROGRESSION, "jobs": None, "scheduler": None}


def settle(args):
    """Completes args in place; UsageError for what cannot be played."""
    if args.command in ("play", "estimate", "optimal"):
        money(args)
    elif args.command == "compare":
        money_lists(args)
    if args.command == "estimate":
        if args.groups is not None and not args.check_live:
            raise UsageError("argument --groups: the group count is for the live sessions of --check-live N; "
                             "the simulator has none")
        args.groups = defaults.CHECK_LIVE_GROUPS if args.groups is None else args.groups
    if args.command == "optimal":
        live_options(args)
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
