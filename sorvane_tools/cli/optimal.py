"""sorvane optimal: Sorvane_Optimal_Base_Unit, with every candidate's percentage beside it, and
with --live N every candidate's own win rate over N live sessions and what it costs: the result
a session and an hour that the wheel's edge takes of what it staked.

Its options need none of what it plays and shows with: that is imported as it runs, so that
its --help stays quick."""

import contextlib
import dataclasses
import io

from . import arguments, resolve
from .estimate import RUNS

DESCRIPTION = ("Sorvane_Optimal_Base_Unit for a casino and table: every candidate's percentage and the one "
               "chosen; with --live N, also every candidate's win rate over N live sessions and the unit that "
               "wins most of them, with what each costs a session and an hour. The host plays the module's choice; "
               "the live rate is what a player sees.")


def add_options(optimal):
    arguments.add_money(optimal, base_unit=False)
    arguments.add_table(optimal)
    live = optimal.add_argument_group("played live (only with --live)")
    live.add_argument("--live", type=arguments.count, metavar="N",
                      help="also play N live sessions with every candidate, on the same seeds, and give the "
                      "base unit that wins most of them and what each costs: its expected result a session "
                      "and an hour (-1/37 of what it staked) beside its measured mean result")
    arguments.add_groups(live, later=True)
    arguments.add_progression(live, later=True)
    arguments.add_jobs(live)
    arguments.add_output(optimal, optimal.command)


def eligible(unit, settings):
    return unit <= settings.goal and unit <= settings.balance and unit <= settings.max_loss


def settle(args):
    """optimal's options, settled before any work: those of its live sessions only with --live."""
    resolve.money(args)
    resolve.live_options(args)
    resolve.common(args, *resolve.sessions_span(args, args.live))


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
        layout.say(f"The module chooses unit {best}: win rate {best_percent:.2f} % in the simulator; what it costs "
                   "comes from sessions played: --live N plays them")
    else:
        show_live(args, settings, candidates, chosen, live, best, best_percent)
    if (candidates[chosen][1] or 0.0) != best_percent:
        layout.say(f"  note: the table above gives {best} {candidates[chosen][1] or 0.0:.2f} %")
    title = (f"Win percentage by base unit at {settings.table}: balance {settings.balance}, goal +{settings.goal}, "
             f"loss limit {settings.max_loss}\nchosen: {best} ({best_percent:.2f} %)")
    if live:
        favourite = live_choice(candidates, live)
        title += (f", expected cost {cost(live[best].expected_per_hour, settings.currency)} an hour\n"
                  f"live ({args.live} sessions each): {favourite} wins most, expected cost "
                  f"{cost(live[favourite].expected_per_hour, settings.currency)} an hour")
    played = [live.get(unit) for unit, _ in candidates] if live else [None] * len(candidates)
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.optimal(
        candidates, chosen, title, settings.currency, args.out / "optimal.png", RUNS,
        live=None if live is None else [mine and mine.win_rate for mine in played],
        hourly=None if not live else [mine and mine.expected_per_hour.value for mine in played])
    layout.say(f"Picture: {picture}")
    return True


@dataclasses.dataclass(frozen=True)
class Played:
    """What a candidate's live sessions say: figures.Figure each, the win rate as (rate, low, high)."""

    win_rate: tuple
    expected_result: object  # a session: the wheel's edge on its mean stake
    expected_per_hour: object  # the edge on Σ staked / Σ hours, its interval by the delta method
    mean_result: object  # measured: final minus starting balance, with its t interval


def _edge_of(found):
    """A figure of stakes as the result the wheel's edge leaves of them: the edge is negative, so
    the ends of the interval change places."""
    from .edge import HOUSE_EDGE
    from .figures import Figure

    scaled = [None if v is None else HOUSE_EDGE * v + 0.0 for v in (found.value, found.low, found.high)]  # no -0.00
    return Figure(scaled[0], scaled[2], scaled[1])


def costs(outcomes, start, win_rate):
    """The Played of one candidate's sessions, `start` the balance each began with. Every chip
    settled returns 36/37 of itself on average whatever the stopping rule (Wald's identity), so
    the expected result is -1/37 of the stake: far narrower than the measured one."""
    from . import figures

    staked = [o.staked for o in outcomes]
    return Played(win_rate, _edge_of(figures.mean(staked)[0]),
                  _edge_of(figures.ratio(staked, [o.seconds for o in outcomes], figures.HOUR)),
                  figures.mean([o.balance - float(start) for o in outcomes])[0])


def played_live(args, settings, units):
    """unit -> Played: the live sessions of each of `units`, args.live of them, session i of every
    unit on the table seeded seed + i, as compare plays its settings."""
    from . import batch
    from .back_ends import BackEndChoice
    from .progress import Progress
    from .stats import win_rate

    todo = [dataclasses.replace(settings, base_unit=unit) for unit in units]
    rates = {}
    with arguments.input_checked(), batch.SessionRunner(BackEndChoice.from_args(args)) as engine, \
            Progress(not args.no_progress) as progress:
        step = progress.task(f"{len(todo) * args.live} live sessions", len(todo) * args.live) if todo else None
        for played, outcomes, _ in engine.play(todo, args.seed, args.live, on_block=lambda n: step(advance=n)):
            rates[played.base_unit] = costs(outcomes, settings.balance, win_rate(outcomes))
    return rates


def live_choice(candidates, live):
    """The unit that won most sessions live, the first of them in the table's order."""
    played = [unit for unit, _ in candidates if unit in live]
    return max(played, key=lambda unit: live[unit].win_rate[0]) if played else None


def _rate(percent, low, high):
    return f"{percent:.2f} % [{low:.2f}, {high:.2f}]"


def _money(found):
    if found.value is None:
        return "none"
    if found.low is None:
        return f"{found.value:+.2f}"
    return f"{found.value:+.2f} [{found.low:+.2f}, {found.high:+.2f}]"


def cost(found, currency):
    """What a result an hour costs, in words: its value negated, with its interval."""
    if found.value is None:
        return "none (no time on the table)"
    said = f"{-found.value:.2f} {currency}"
    return said if found.low is None else f"{said} (95% interval {-found.high:.2f} to {-found.low:.2f})"


def show_costs(args, settings, candidates, live):
    """A table of what each candidate played live costs: expected and measured."""
    rows = [(f"{unit:g}", _money(live[unit].expected_result), _money(live[unit].expected_per_hour),
             _money(live[unit].mean_result)) for unit, percent in candidates if percent is not None]
    if not rows:
        return
    headings = ("base unit", "expected a session", "expected an hour", "measured a session")
    widths = [max(len(text) for text in column) for column in zip(headings, *rows)]
    print(f"What each costs live ({settings.currency}): expected, -1/37 of what its sessions staked; measured, "
          "their mean result")
    for row in (headings, *rows):
        print("  " + "  ".join(text.rjust(width) for text, width in zip(row, widths)))
    print("95% intervals in brackets, an hour's by the delta method")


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
        rate, live_low, live_high = live[unit].win_rate
        marks = [word for word, mine in (("module", i == chosen), ("live", unit == favourite)) if mine]
        row = (f"  {unit:>9}  {_rate(percent, 100 * low, 100 * high):<22}  "
               f"{_rate(100 * rate, 100 * live_low, 100 * live_high):<22}" + (f"  <- {', '.join(marks)}" if marks else ""))
        print(row.rstrip())
    print(f"95% Wilson intervals in brackets. Live: session i of every unit on seed {args.seed} + i,")
    print(f"  waiting for {settings.groups} group(s), {settings.progression}")
    show_costs(args, settings, candidates, live)
    print(f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({best_percent:.2f} %)")
    if favourite is None:
        print("Chosen by the live win rate: none, no candidate is eligible")
        return
    rate, low, high = live[favourite].win_rate
    print(f"Chosen by the live win rate: {favourite} ({100 * rate:.2f} %, 95% Wilson interval {100 * low:.2f} % to "
          f"{100 * high:.2f} %)")
    mine = live[best]  # played: with any candidate eligible the smallest chip is, and the search's choice too
    layout.say(f"The module chooses unit {best}: win rate {100 * mine.win_rate[0]:.2f} % live "
               f"({best_percent:.2f} % in the simulator), expected cost "
               f"{cost(mine.expected_per_hour, settings.currency)} an hour")
    if favourite == best:
        layout.say(f"The host plays {best}, the module's choice, and played live it also wins the most sessions here.")
    else:
        apart = mine.win_rate[2] < low or high < mine.win_rate[1]
        layout.say(f"The host plays {best}, the module's choice; the live rates are what a player sees: "
                   f"{best} won {100 * mine.win_rate[0]:.2f} % of its sessions, {favourite} won {100 * rate:.2f} % "
                   f"at an expected cost of {cost(live[favourite].expected_per_hour, settings.currency)} an hour "
                   f"(their win rates' 95% intervals {'do not overlap' if apart else 'overlap'}).")
