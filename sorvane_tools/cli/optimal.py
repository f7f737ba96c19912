"""sorvane optimal: Sorvane_Optimal_Base_Unit, with every candidate's percentage beside it."""

import contextlib
import io

from .. import simtable
from . import arguments, layout, pictures, sessions
from .progress import Progress
from .shared import MARTINGALE


def eligible(unit, settings):
    return unit <= settings.goal and unit <= settings.balance and unit <= settings.max_loss


def run(args):
    sorvane = sessions.strategy()
    settings = arguments.settings_of(args, groups=1, prog=MARTINGALE, live=False)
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
    layout.say(f"Base units of {settings.casino} / {settings.table} ({settings.currency}), balance {settings.balance}, "
               f"goal +{settings.goal}, loss limit {settings.max_loss}, seed {args.seed}:")
    print(f"  {'base unit':>9}  {'runs reaching the goal':>22}")
    chosen = units.index(best)  # the first of the best, as the search breaks ties
    for i, (unit, percent) in enumerate(candidates):
        shown = f"{percent:.2f} %" if percent is not None else "not eligible (above goal, balance or loss limit)"
        print(f"  {unit:>9}  {shown:>22}{'  <- chosen' if i == chosen else ''}")
    layout.say(f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({best_percent:.2f} %)")
    if (candidates[chosen][1] or 0.0) != best_percent:
        layout.say(f"  note: the table above gives {best} {candidates[chosen][1] or 0.0:.2f} %")
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.optimal(
        candidates, chosen, f"Win percentage by base unit at {settings.table}: balance {settings.balance}, "
        f"goal +{settings.goal}, loss limit {settings.max_loss}\nchosen: {best} ({best_percent:.2f} %)",
        settings.currency, args.out / "optimal.png")
    layout.say(f"Picture: {picture}")
    return 0
