"""sorvane optimal: Sorvane_Optimal_Base_Unit, with every candidate's percentage beside it, and
with --live N every candidate's own win rate over N live sessions.

Its options need none of what it plays and shows with: that is imported as it runs, so that
its --help stays quick."""

import contextlib
import dataclasses
import io

from . import arguments, resolve
from .estimate import RUNS

DESCRIPTION = ("Sorvane_Optimal_Base_Unit for a casino and table: every candidate's percentage and the one "
               "chosen; with --live N, also every candidate's win rate over N live sessions and the unit that "
               "wins most of them. The host plays the module's choice; the live rate is what a player sees.")


def add_options(optimal):
    arguments.add_money(optimal, base_unit=False)
    arguments.add_table(optimal)
    live = optimal.add_argument_group("played live (only with --live)")
    live.add_argument("--live", type=arguments.count, metavar="N",
                      help="also play N live sessions with every candidate, on the same seeds, and give the "
                      "base unit that wins most of them")
    arguments.add_groups(live, later=True)
    arguments.add_progression(live, later=True)
    arguments.add_jobs(live)
    arguments.add_output(optimal, optimal.command)


def eligible(unit, settings):
    return unit <= settings.goal and unit <= settings.balance and unit <= settings.max_loss


def run(args):
    from .. import simtable
    from . import layout, pictures, sessions
    from .progress import Progress

    sorvane = sessions.strategy()
    settings = resolve.settings_of(args, live=bool(args.live))
    table = simtable.Table(seed=args.seed, casino=settings.casino, name=settings.table, currency=settings.currency)
    units = list(table.chips.values)
    candidates = []
    with Progress(not args.no_progress) as progress, simtable.use(table):
        step = progress.task("candidates", len(units))
        for unit in units:
            if eligible(unit, settings):
                # one spin source for every candidate, in the table's order, as the search itself runs them
                with contextlib.redirect_stdout(io.StringIO()):
                    percent = sorvane.Sorvane_Percentage(unit, settings.balance, settings.goal, settings.max_loss)
                candidates.append((unit, percent))
            else:
                candidates.append((unit, None))
            step(advance=1)
    search = simtable.Table(seed=args.seed, casino=settings.casino, name=settings.table, currency=settings.currency)
    with simtable.use(search), contextlib.redirect_stdout(io.StringIO()):  # its "Please wait ..." line
        best, best_percent = sorvane.Sorvane_Optimal_Base_Unit(settings.casino, settings.table, settings.currency,
                                                               settings.balance, settings.goal, settings.max_loss)
    chosen = units.index(best)  # the first of the best, as the search breaks ties
    live = played_live(args, settings, [u for u, percent in candidates if percent is not None]) if args.live else None
    layout.say(f"Base units of {settings.casino} / {settings.table} ({settings.currency}), balance {settings.balance}, "
               f"goal +{settings.goal}, loss limit {settings.max_loss}, seed {args.seed}:")
    if live is None:
        print(f"  {'base unit':>9}  {'runs reaching the goal':>22}")
        for i, (unit, percent) in enumerate(candidates):
            shown = f"{percent:.2f} %" if percent is not None else "not eligible (above goal, balance or loss limit)"
            print(f"  {unit:>9}  {shown:>22}{'  <- chosen' if i == chosen else ''}")
        layout.say(f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({best_percent:.2f} %)")
    else:
        show_live(args, settings, candidates, chosen, live, best, best_percent)
    if (candidates[chosen][1] or 0.0) != best_percent:
        layout.say(f"  note: the table above gives {best} {candidates[chosen][1] or 0.0:.2f} %")
    title = (f"Win percentage by base unit at {settings.table}: balance {settings.balance}, goal +{settings.goal}, "
             f"loss limit {settings.max_loss}\nchosen: {best} ({best_percent:.2f} %)")
    if live:
        title += f"; live, {live_choice(candidates, live)} wins most ({args.live} sessions each)"
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.optimal(
        candidates, chosen, title, settings.currency, args.out / "optimal.png",
        live=None if live is None else [live.get(unit) for unit, _ in candidates])
    layout.say(f"Picture: {picture}")
    return True


def played_live(args, settings, units):
    """unit -> (rate, low, high): the live win rate of each of `units` over args.live sessions,
    session i of every unit on the table seeded seed + i, as compare plays its settings."""
    from . import batch
    from .progress import Progress
    from .stats import win_rate

    todo = [dataclasses.replace(settings, base_unit=unit) for unit in units]
    rates = {}
    with arguments.input_checked(), batch.Player(args.jobs, args.scheduler) as engine, \
            Progress(not args.no_progress) as progress:
        step = progress.task(f"{len(todo) * args.live} live sessions", len(todo) * args.live) if todo else None
        for played, outcomes, _ in engine.play(todo, args.seed, args.live, on_block=lambda n: step(advance=n)):
            rates[played.base_unit] = win_rate(outcomes)
    return rates


def live_choice(candidates, live):
    """The unit that won most sessions live, the first of them in the table's order."""
    played = [unit for unit, _ in candidates if unit in live]
    return max(played, key=lambda unit: live[unit][0]) if played else None


def _rate(percent, low, high):
    return f"{percent:.2f} % [{low:.2f}, {high:.2f}]"


def show_live(args, settings, candidates, chosen, live, best, best_percent):
    from . import layout
    from .stats import wilson

    favourite = live_choice(candidates, live)
    print(f"  {'base unit':>9}  {f'simulator, {RUNS} runs':<22}  live, {args.live} sessions")
    for i, (unit, percent) in enumerate(candidates):
        if percent is None:
            print(f"  {unit:>9}  not eligible (above goal, balance or loss limit)")
            continue
        low, high = wilson(round(percent * RUNS / 100), RUNS)
        rate, live_low, live_high = live[unit]
        marks = [word for word, mine in (("module", i == chosen), ("live", unit == favourite)) if mine]
        row = (f"  {unit:>9}  {_rate(percent, 100 * low, 100 * high):<22}  "
               f"{_rate(100 * rate, 100 * live_low, 100 * live_high):<22}" + (f"  <- {', '.join(marks)}" if marks else ""))
        print(row.rstrip())
    print(f"95% Wilson intervals in brackets. Live: session i of every unit on seed {args.seed} + i,")
    print(f"  waiting for {settings.groups} group(s), {settings.progression}")
    print(f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({best_percent:.2f} %)")
    if favourite is None:
        print("Chosen by the live win rate: none, no candidate is eligible")
        return
    rate, low, high = live[favourite]
    print(f"Chosen by the live win rate: {favourite} ({100 * rate:.2f} %, 95% Wilson interval {100 * low:.2f} % to "
          f"{100 * high:.2f} %)")
    if favourite == best:
        layout.say(f"The host plays {best}, the module's choice, and played live it also wins the most sessions here.")
    else:
        mine = live[best]  # played: with any candidate eligible the smallest chip is, and the search's choice too
        apart = mine[2] < low or high < mine[1]
        layout.say(f"The host plays {best}, the module's choice; the live rates are what a player sees: "
                   f"{best} won {100 * mine[0]:.2f} % of its sessions, {favourite} won {100 * rate:.2f} % "
                   f"(their 95% intervals {'do not overlap' if apart else 'overlap'}).")
