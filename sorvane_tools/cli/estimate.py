"""sorvane estimate: Sorvane_Percentage with its interval, and beside it, if asked, the live
strategy's own win rate.

Its options need none of what it plays and shows with: that is imported as it runs, so that
its --help stays quick."""

import contextlib
import io
import itertools
import time

from .. import defaults
from . import arguments, resolve

RUNS = 10000  # the runs of one Sorvane_Percentage
STEP_RULES = (
    "The simulator (Sorvane_Percentage) follows its own step rules, not the live session's: it bets on "
    "HER from the first spin, without an entry decision, and raises its step after a win below the peak, "
    "while the live session waits for its entry decision, lowers its step after such a win and also stops "
    "at the table limit. The two rates differ for that reason."
)
SIMULATOR_IGNORES = "ignores the group count and the progression"  # the simulator
DESCRIPTION = ("Sorvane_Percentage for the settings, with its 95% interval; with --check-live N, also the live "
               "strategy's own win rate over N sessions. " + STEP_RULES)


def add_options(estimate):
    arguments.add_money(estimate)
    arguments.add_table(estimate)
    arguments.add_spins(estimate)
    estimate.add_argument("--check-live", type=arguments.count, metavar="N",
                          help="also play N live sessions (doubling progression) on the same settings")
    arguments.add_groups(estimate, defaults.CHECK_LIVE_GROUPS, "distinct groups the live sessions of --check-live "
                         "wait for", later=True)
    arguments.add_jobs(estimate)
    arguments.add_output(estimate, estimate.command)


def pilot_draws(sorvane, settings, seed, runs=100, numbers=1 << 13, spins=None):
    """The mean spins of a run, from a few runs on spins of their own (or on the history's
    `spins`): the display's total. The spins are drawn beforehand and handed out by a C-level
    iterator, so counting them costs nothing; a run that would need more than are left ends the
    pilot, so that long runs are sized from fewer of them."""
    from .. import simtable

    drawn = spins if spins is not None else \
        bytes(itertools.islice(iter(simtable.spin_source(f"pilot {seed}"), None), numbers))
    played, _, taken = simulated(sorvane, settings, drawn, runs)
    return taken / played if played else float(max(taken, 1))


def simulated(sorvane, settings, spins, runs):
    """Runs of the simulator one after another on `spins` (bytes) until `runs` are played or the
    spins run out: (runs played, spins those runs took, spins taken in all)."""
    from .. import simtable

    source = iter(spins)
    table = simtable.Table()
    table.spin_wheel = source.__next__
    played = used = 0
    with simtable.use(table):
        for _ in range(runs):
            try:
                sorvane.Sorvane_Simulator(settings.base_unit, settings.balance, settings.goal, settings.max_loss)
            except StopIteration:
                break
            played += 1
            used = len(spins) - source.__length_hint__()
    return played, used, len(spins) - source.__length_hint__()


def block_for(draws):
    """Bytes per block of spins: about 50 updates of the display in all, but never blocks so
    small that the update's own cost (a few microseconds) shows beside their draws."""
    wanted = int(draws * 256 / 222 / 50)
    return max(1 << 14, min(1 << 16, wanted)) & ~3


def percentage(sorvane, settings, seed, step=None, mean=None, spins=None):
    """Sorvane_Percentage on the spins of Table(seed=seed), or on the History `spins`, updating
    `step` once per block of spins."""
    from .. import simtable

    table = simtable.Table(seed=seed, casino=settings.casino, name=settings.table, currency=settings.currency)
    if spins is not None:
        table.spin_wheel = spins.source()
    if step is not None and mean:
        block = block_for(mean * RUNS)
        per_block = block * 222 / 256 / mean  # runs that one block of spins feeds, about
        blocks = -1  # the first call comes before the first block is drawn

        def on_block():
            nonlocal blocks
            blocks += 1
            step(completed=min(RUNS * 0.99, blocks * per_block))

        if spins is None:
            table.spin_wheel = simtable.spin_source(seed, on_block, block)
        else:  # as many numbers a block as the seeded source keeps of its bytes
            table.spin_wheel = spins.source(on_block, block * 222 // 256)
    with simtable.use(table), contextlib.redirect_stdout(io.StringIO()):  # its "Please wait ..." line
        result = sorvane.Sorvane_Percentage(settings.base_unit, settings.balance, settings.goal, settings.max_loss)
    if step is not None:
        step(completed=RUNS)
    return result


def settle(args):
    """estimate's options, settled before any work: the group count is for the live sessions of
    --check-live only."""
    resolve.money(args)
    if args.groups is not None and not args.check_live:
        raise arguments.UsageError("argument --groups: the group count is for the live sessions of --check-live N; "
                                   "the simulator has none")
    args.groups = defaults.CHECK_LIVE_GROUPS if args.groups is None else args.groups
    resolve.common(args, *resolve.sessions_span(args, args.check_live))


def run(args):
    from . import sessions

    sorvane = sessions.strategy()
    # the live sessions of --check-live play the doubling progression
    settings = resolve.settings_of(args, groups=args.groups, prog=sessions.MARTINGALE, live=bool(args.check_live))
    with arguments.input_checked():
        if args.spins:
            check_history(sorvane, settings, args.spins)
        # reached first: a scheduler that does not answer is one line
        live = contextlib.nullcontext()
        if args.check_live and not args.spins:
            from . import back_ends, batch  # and with them the workers, for the live sessions only

            live = batch.opened(back_ends.BackEndChoice.from_args(args), args.check_live)
        with live as running:
            return report(args, sorvane, settings, running)


def check_history(sorvane, settings, spins):
    """ShortHistory, before any work, when the history cannot feed the estimate's runs."""
    played, used, _ = simulated(sorvane, settings, spins.spins, RUNS)
    if played < RUNS:
        raise spins.short(played, used, RUNS, what="run")


def report(args, sorvane, settings, running):
    from . import history, layout, pictures
    from .progress import Progress
    from .stats import wilson, win_rate

    history.tell(args.spins)
    with Progress(not args.no_progress) as progress:
        step = progress.task("Sorvane_Percentage", RUNS)
        started = time.perf_counter()
        mean = pilot_draws(sorvane, settings, args.seed, spins=getattr(args.spins, "spins", None)) \
            if not args.no_progress else None
        percent = percentage(sorvane, settings, args.seed, step, mean, args.spins)
        elapsed = time.perf_counter() - started
    won = round(percent * RUNS / 100)
    low, high = wilson(won, RUNS)
    wheel = f"spins of {args.spins.name}" if args.spins else f"seed {args.seed}"
    layout.say(f"Settings: balance {settings.balance}, goal +{settings.goal}, loss limit {settings.max_loss}, "
               f"base unit {settings.base_unit}, {wheel}")
    layout.say(f"Simulator (Sorvane_Percentage, {RUNS} runs): {percent:.2f} % reach the goal "
               f"(95% Wilson interval {100 * low:.2f} % to {100 * high:.2f} %; {elapsed:.3f} s)")
    layout.say(f"The simulator {SIMULATOR_IGNORES}: the same figure for every --groups and progression.")
    rows = [("simulator\n(Sorvane_Percentage)", percent / 100, low, high, "#1f4e79")]
    title = (f"Chance to reach the goal: balance {settings.balance}, goal +{settings.goal}, "
             f"loss limit {settings.max_loss}, base unit {settings.base_unit}")
    if args.check_live:
        with Progress(not args.no_progress) as progress:
            step = progress.task(f"{args.check_live} live sessions", args.check_live)
            done = lambda n: step(advance=n)  # noqa: E731
            if args.spins:
                outcomes = history.play_batch(settings, args.seed, args.check_live, args.spins, done)
            else:
                from . import batch

                outcomes = batch.play_in_order(settings, args.check_live, args.seed, running.workers, done, engine=running)
        rate, live_low, live_high = win_rate(outcomes)
        layout.say(f"Live session (Sorvane_Strategy, {args.check_live} sessions, {settings.progression}, waiting for "
                   f"{settings.groups} group(s)): {100 * rate:.2f} % won "
                   f"(95% Wilson interval {100 * live_low:.2f} % to {100 * live_high:.2f} %)")
        overlap = live_low <= high and low <= live_high
        layout.say(f"Difference, live minus simulator: {100 * rate - percent:+.2f} percentage points"
                   f" (the intervals {'overlap' if overlap else 'do not overlap'})")
        layout.say(STEP_RULES)
        rows.append((f"live sessions\n(Sorvane_Strategy, {settings.groups} group(s))", rate, live_low, live_high,
                     "#2e8b57"))
        title += f"\nsimulator and the live strategy itself differ by {100 * rate - percent:+.2f} points"
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.estimate(rows, title, args.out / "estimate.png")
    layout.say(f"Picture: {picture}")
    return True
