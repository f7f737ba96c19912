"""The sorvane command: play, estimate and choose a base unit on the simulated table, and
install the strategy into a folder of host pages."""

import argparse
import contextlib
import difflib
import io
import itertools
import pathlib
import subprocess
import sys
import time
from decimal import Decimal, InvalidOperation

from . import pictures, sessions, simtable
from .stats import wilson

PROG = "sorvane"
PROGRESSIONS = {"martingale": sessions.MARTINGALE, "dalembert": sessions.DALEMBERT}
# Tables the strategy refuses with a message box and the end of the process: said here instead.
REFUSED_CASINOS = {"Stake_us": "This strategy doesn't work on Live88 tables yet."}
REFUSED_TABLES = {"Roulette Pragmatic Classic": "This strategy doesn't work on Pragmatic tables yet."}
LABELS = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
RUNS = 10000  # the runs of one Sorvane_Percentage
FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "tests" / "pages"
STEP_RULES = (
    "The simulator (Sorvane_Percentage) follows its own step rules, not the live session's: it bets on "
    "HER from the first spin, without an entry decision, and raises its step after a win below the peak, "
    "while the live session waits for its entry decision, lowers its step after such a win and also stops "
    "at the table limit. The two rates differ for that reason."
)


class UsageError(Exception):
    """Bad input: one line on standard error, exit status 2."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


# --- argument types ----------------------------------------------------------------------------


def amount(text):
    """A positive amount of money in whole cents: an int when it has no fraction, else a float."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be more than 0, not {text}")
    if value != value.quantize(Decimal("0.01")):
        raise argparse.ArgumentTypeError(f"must be a whole number of cents, not {text}")
    return int(value) if value == value.to_integral_value() else float(value)


def group_count(text):
    try:
        value = int(text)
    except ValueError:
        value = None
    if value is None or not 1 <= value <= 8:
        raise argparse.ArgumentTypeError(f"must be a whole number from 1 to 8 (the wheel has 8 groups), not {text!r}")
    return value


def progression(text):
    key = text.strip().lower().removeprefix("sorvane").strip().replace("'", "").replace("-", "").replace(" ", "")
    if key not in PROGRESSIONS:
        raise argparse.ArgumentTypeError(f"unknown progression {text!r} (choose martingale or dalembert)")
    return PROGRESSIONS[key]


def count(text):
    try:
        value = int(text)
    except ValueError:
        value = None
    if value is None or value < 1:
        raise argparse.ArgumentTypeError(f"must be a whole number of at least 1, not {text!r}")
    return value


def currency(text):
    if text not in simtable.CHIP_SETS:
        raise argparse.ArgumentTypeError(f"no chip set for {text!r} (choose {', '.join(simtable.CHIP_SETS)})")
    return text


# --- the parser --------------------------------------------------------------------------------


def parser():
    top = Parser(prog=PROG, description="The Sorvane strategy on a simulated live roulette table: play sessions, "
                 "estimate the chance to reach the goal, choose a base unit, install the strategy's pages.")
    commands = top.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)

    def money(sub, base_unit=True):
        group = sub.add_argument_group("money")
        if base_unit:
            group.add_argument("--base-unit", type=amount, default=1, help="money per unit of a stake (default 1)")
        group.add_argument("--balance", type=amount, default=1000, help="starting balance (default 1000)")
        group.add_argument("--goal", type=amount, default=100, help="profit that ends a session (default 100)")
        group.add_argument("--max-loss", type=amount, default=500, help="loss a session may not pass (default 500)")

    def table(sub):
        group = sub.add_argument_group("table")
        group.add_argument("--casino", default="Sim Casino", help="casino name (default %(default)s)")
        group.add_argument("--table", default="Sim Roulette", help="table name (default %(default)s)")
        group.add_argument("--currency", type=currency, default="EUR", help="currency, which gives the chips "
                           f"({', '.join(simtable.CHIP_SETS)}; default %(default)s)")
        group.add_argument("--limit", type=count, default=100,
                           help="the table's straight-up limit, in units (default %(default)s)")
        group.add_argument("--seed", type=int, default=1, help="seed of the wheel; session i of a batch plays "
                           "on seed + i (default %(default)s)")

    def output(sub, default):
        sub.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out") / default,
                         help="folder for pictures, CSV rows and reports (default %(default)s)")
        sub.add_argument("--no-progress", action="store_true", help="no progress display")

    def pool(sub):
        sub.add_argument("--jobs", type=count, default=sessions.default_jobs(),
                         help="processes for many sessions (default: every core, %(default)s)")

    play = commands.add_parser("play", help="play live sessions (Sorvane_Strategy)",
                               description="Plays one live session (Sorvane_Strategy) on the simulated table and "
                               "prints a line per round, or with --sessions N plays N seeded sessions over all "
                               "cores and prints the win rate.")
    money(play)
    play.add_argument("--groups", type=group_count, default=2,
                      help="distinct groups to wait for before betting, 1 to 8 (default %(default)s)")
    play.add_argument("--progression", type=progression, default=sessions.MARTINGALE,
                      help="martingale (doubling) or dalembert (linear) (default martingale)")
    table(play)
    play.add_argument("--real-time", action="store_true",
                      help="wait the table's real pauses (15 s of betting and 12 s of spin a round)")
    play.add_argument("--sessions", type=count, help="play N sessions and report their win rate")
    pool(play)
    output(play, "play")
    play.set_defaults(run=run_play)

    estimate = commands.add_parser("estimate", help="the chance to reach the goal (Sorvane_Percentage)",
                                   description="Sorvane_Percentage for the settings, with its 95%% interval; with "
                                   "--check-live N, also the live strategy's own win rate over N sessions. "
                                   + STEP_RULES.replace("%", "%%"))
    money(estimate)
    table(estimate)
    estimate.add_argument("--check-live", type=count, metavar="N",
                          help="also play N live sessions (doubling progression) on the same settings")
    estimate.add_argument("--groups", type=group_count, default=1,
                          help="distinct groups the live sessions wait for, 1 to 8 (default %(default)s)")
    pool(estimate)
    output(estimate, "estimate")
    estimate.set_defaults(run=run_estimate)

    optimal = commands.add_parser("optimal", help="the best base unit of a table (Sorvane_Optimal_Base_Unit)",
                                  description="Sorvane_Optimal_Base_Unit for a casino and table: every candidate's "
                                  "percentage and the one chosen.")
    money(optimal, base_unit=False)
    table(optimal)
    output(optimal, "optimal")
    optimal.set_defaults(run=run_optimal)

    install = commands.add_parser("install-pages", help="install the strategy into a folder of host pages",
                                  description="Runs the page installer (Add_strategy_Sorvane) on DIR, a folder "
                                  "holding a copy of the host's index.html and scripts.js, and reports what it "
                                  "added. The pages are edited in place.")
    install.add_argument("dir", metavar="DIR", type=pathlib.Path, help="the folder of the pages")
    install.set_defaults(run=run_install_pages)
    return top


def settings_of(args, groups=None, prog=None, live=True):
    for name, refused in (("casino", REFUSED_CASINOS), ("table", REFUSED_TABLES)):
        if live and getattr(args, name) in refused:
            raise UsageError(f"argument --{name}: {refused[getattr(args, name)]}")
    return sessions.Settings(
        base_unit=getattr(args, "base_unit", 1), balance=args.balance, goal=args.goal, max_loss=args.max_loss,
        groups=args.groups if groups is None else groups, progression=prog or args.progression,
        casino=args.casino, table=args.table, currency=args.currency, straight_up_limit=args.limit,
    )


# --- progress ------------------------------------------------------------------------------------


class Progress:
    """A progress bar on standard error (rich), or nothing.

    It is redrawn from the caller's own updates, at most ten times a second, never from a
    thread of its own: a drawing thread would take the interpreter from the estimate at
    its own times, and cost it far more than the updates do."""

    REDRAW = 0.1  # seconds between two redraws

    def __init__(self, enabled, console=None):
        self._progress = None
        if enabled:
            import rich.console
            import rich.progress

            self._progress = rich.progress.Progress(
                rich.progress.TextColumn("{task.description}"), rich.progress.BarColumn(),
                rich.progress.TaskProgressColumn(), rich.progress.MofNCompleteColumn(),
                rich.progress.TimeElapsedColumn(), console=console or rich.console.Console(stderr=True),
                auto_refresh=False,
            )

    def __enter__(self):
        if self._progress is not None:
            self._progress.start()
        return self

    def __exit__(self, *exc):
        if self._progress is not None:
            self._progress.refresh()
            self._progress.stop()

    def task(self, description, total):
        if self._progress is None:
            return lambda completed=None, advance=None: None
        progress = self._progress
        task = progress.add_task(description, total=total)
        drawn = time.monotonic()

        def step(completed=None, advance=None):
            nonlocal drawn
            progress.update(task, completed=completed, advance=advance)
            now = time.monotonic()
            if now - drawn >= self.REDRAW:
                drawn = now
                progress.refresh()

        progress.refresh()
        return step


# --- play ------------------------------------------------------------------------------------------


def colour(number):
    return "green" if number == 0 else ("black" if number in simtable.BLACK else "red")


def groups_of(sorvane, spin):
    numbers = [spot for spot in spin.layout if spot not in ("black", 0)]
    labels = {sorvane.get_group(n) for n in numbers}
    return "+".join(label for label in LABELS if label in labels) or "-"


def run_play(args):
    settings = settings_of(args)
    if args.sessions:
        return play_sessions(args, settings)
    sorvane = sessions.strategy()
    money = f"balance {settings.balance}, goal +{settings.goal}, loss limit {settings.max_loss}"
    print(f"One live session at {settings.casino} / {settings.table} ({settings.currency}), seed {args.seed}: "
          f"{money}, base unit {settings.base_unit}, waiting for {settings.groups} group(s), "
          f"{settings.progression}, {'real time' if args.real_time else 'virtual clock'}")
    print(f"{'round':>5}  {'result':<9}  {'groups':<15}  {'stake':>9}  {'balance':>10}")

    stdout = sys.stdout  # the session's own lines are kept from it, these are not

    def line(spin):
        print(f"{spin.round:>5}  {spin.result:>2} {colour(spin.result):<6}  {groups_of(sorvane, spin):<15}  "
              f"{spin.stake:>9}  {spin.balance:>10}", file=stdout, flush=True)

    started = time.perf_counter()
    table = sessions.play(settings, args.seed, args.out, real_time=args.real_time, on_round=line)
    elapsed = time.perf_counter() - started
    row = table.saved_rows[-1]
    result, tracked, duration = row[7], row[6], row[8]
    profit = table.balance - Decimal(str(settings.balance))
    picture = pictures.session(table, settings, result, args.out / "session.png")
    print(f"Result: {result}, balance {table.balance} ({profit:+}) after {len(table.history)} rounds")
    if Decimal(str(tracked)) != table.balance:
        print(f"  note: the strategy's own tracked balance is {tracked}, the table's {table.balance}")
    print(f"Duration: {duration} on the table's clock ({elapsed:.2f} s here)")
    print(f"Graph: {table.graphs[-1].png}")
    print(f"Rounds: {picture}")
    print(f"CSV rows: {table.data_dir / 'sessions.csv'} (summary), {table.data_dir / 'balances.csv'} (series)")
    print(f"Report: {table.emails[-1]}")
    return 0


def rate_of(outcomes):
    won = sum(1 for o in outcomes if o.result == "Won")
    low, high = wilson(won, len(outcomes))
    return won / len(outcomes), low, high


def play_sessions(args, settings, note=None):
    with Progress(not args.no_progress) as progress:
        step = progress.task(f"{args.sessions} live sessions", args.sessions)
        started = time.perf_counter()
        outcomes = sessions.play_many(settings, args.sessions, args.seed, args.jobs,
                                      on_done=lambda n: step(advance=n))
        elapsed = time.perf_counter() - started
    win_rate = rate_of(outcomes)
    rate, low, high = win_rate
    balances = [o.balance for o in outcomes]
    worst = min(outcomes, key=lambda o: o.balance)
    by_result = {result: sum(1 for o in outcomes if o.result == result)
                 for result in ("Won", "Lost", "Tied", "Table Limit")}
    print(f"{len(outcomes)} live sessions (seeds {args.seed} to {args.seed + len(outcomes) - 1}, "
          f"{args.jobs} process(es), {elapsed:.2f} s): balance {settings.balance}, goal +{settings.goal}, "
          f"loss limit {settings.max_loss}, base unit {settings.base_unit}, {settings.groups} group(s), "
          f"{settings.progression}")
    print(f"Win rate: {rate:.2%} (95% Wilson interval {low:.2%} to {high:.2%})")
    print("Ends: " + ", ".join(f"{result} {n}" for result, n in by_result.items()))
    print(f"Final balance: mean {sum(balances) / len(balances):.2f}, worst {worst.balance:.2f} "
          f"(seed {worst.seed}), best {max(balances):.2f}")
    print(f"Rounds per session: mean {sum(o.rounds for o in outcomes) / len(outcomes):.1f}, "
          f"bets per session: mean {sum(o.bets for o in outcomes) / len(outcomes):.1f}")
    parted = [o for o in outcomes if o.tracked != o.balance]
    if parted:
        print(f"  note: in {len(parted)} session(s) the strategy's tracked balance differs from the table's")
    picture = pictures.final_balances(outcomes, settings, win_rate, args.out / "final-balances.png")
    rows = args.out / "final-balances.csv"
    write_outcomes(outcomes, rows)
    print(f"Histogram: {picture}")
    print(f"CSV rows: {rows}")
    return 0


def write_outcomes(outcomes, path):
    import csv
    import dataclasses

    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        fields = [field.name for field in dataclasses.fields(sessions.Outcome)]
        writer.writerow(fields)
        for o in outcomes:
            writer.writerow([getattr(o, name) for name in fields])


# --- estimate ----------------------------------------------------------------------------------------


def pilot_draws(sorvane, settings, seed, runs=100, numbers=1 << 13):
    """The mean spins of a run, from a few runs on spins of their own: the display's total.
    The spins are drawn beforehand and handed out by a C-level iterator, so counting them
    costs nothing; a run that would need more than are left ends the pilot, so that long
    runs are sized from fewer of them."""
    source = simtable.spin_source(f"pilot {seed}")
    drawn = bytes(itertools.islice(iter(source, None), numbers))
    spins = iter(drawn)
    table = simtable.Table(seed=seed)
    table.spin_wheel = spins.__next__
    played = 0
    with simtable.use(table):
        for _ in range(runs):
            try:
                sorvane.Sorvane_Simulator(settings.base_unit, settings.balance, settings.goal, settings.max_loss)
            except StopIteration:
                break
            played += 1
    used = len(drawn) - spins.__length_hint__()
    return used / played if played else float(max(used, 1))


def block_for(draws):
    """Bytes per block of spins: about 50 updates of the display in all, but never blocks so
    small that the update's own cost (a few microseconds) shows beside their draws."""
    wanted = int(draws * 256 / 222 / 50)
    return max(1 << 14, min(1 << 16, wanted)) & ~3


def percentage(sorvane, settings, seed, step=None, mean=None):
    """Sorvane_Percentage on the spins of Table(seed=seed), updating `step` once per block of spins."""
    table = simtable.Table(seed=seed, casino=settings.casino, name=settings.table, currency=settings.currency)
    if step is not None and mean:
        block = block_for(mean * RUNS)
        per_block = block * 222 / 256 / mean  # runs that one block of spins feeds, about
        blocks = -1  # the first call comes before the first block is drawn

        def on_block():
            nonlocal blocks
            blocks += 1
            step(completed=min(RUNS * 0.99, blocks * per_block))

        table.spin_wheel = simtable.spin_source(seed, on_block, block)
    with simtable.use(table), contextlib.redirect_stdout(io.StringIO()):  # its "Please wait ..." line
        result = sorvane.Sorvane_Percentage(settings.base_unit, settings.balance, settings.goal, settings.max_loss)
    if step is not None:
        step(completed=RUNS)
    return result


def run_estimate(args):
    sorvane = sessions.strategy()
    settings = settings_of(args, groups=args.groups, prog=sessions.MARTINGALE, live=bool(args.check_live))
    with Progress(not args.no_progress) as progress:
        step = progress.task("Sorvane_Percentage", RUNS)
        started = time.perf_counter()
        mean = pilot_draws(sorvane, settings, args.seed) if not args.no_progress else None
        percent = percentage(sorvane, settings, args.seed, step, mean)
        elapsed = time.perf_counter() - started
    won = round(percent * RUNS / 100)
    low, high = wilson(won, RUNS)
    print(f"Settings: balance {settings.balance}, goal +{settings.goal}, loss limit {settings.max_loss}, "
          f"base unit {settings.base_unit}, seed {args.seed}")
    print(f"Simulator (Sorvane_Percentage, {RUNS} runs): {percent:.2f} % reach the goal "
          f"(95% Wilson interval {100 * low:.2f} % to {100 * high:.2f} %; {elapsed:.3f} s)")
    rows = [("simulator\n(Sorvane_Percentage)", percent / 100, low, high, "#1f4e79")]
    title = (f"Chance to reach the goal: balance {settings.balance}, goal +{settings.goal}, "
             f"loss limit {settings.max_loss}, base unit {settings.base_unit}")
    if args.check_live:
        with Progress(not args.no_progress) as progress:
            step = progress.task(f"{args.check_live} live sessions", args.check_live)
            outcomes = sessions.play_many(settings, args.check_live, args.seed, args.jobs,
                                          on_done=lambda n: step(advance=n))
        rate, live_low, live_high = rate_of(outcomes)
        print(f"Live session (Sorvane_Strategy, {args.check_live} sessions, {settings.progression}, waiting for "
              f"{settings.groups} group(s)): {100 * rate:.2f} % won "
              f"(95% Wilson interval {100 * live_low:.2f} % to {100 * live_high:.2f} %)")
        overlap = live_low <= high and low <= live_high
        print(f"Difference, live minus simulator: {100 * rate - percent:+.2f} percentage points"
              f" (the intervals {'overlap' if overlap else 'do not overlap'})")
        print(STEP_RULES)
        rows.append((f"live sessions\n(Sorvane_Strategy, {settings.groups} group(s))", rate, live_low, live_high,
                     "#2e8b57"))
        title += f"\nsimulator and the live strategy itself differ by {100 * rate - percent:+.2f} points"
    picture = pictures.estimate(rows, title, args.out / "estimate.png")
    print(f"Picture: {picture}")
    return 0


# --- optimal -----------------------------------------------------------------------------------------


def eligible(unit, settings):
    return unit <= settings.goal and unit <= settings.balance and unit <= settings.max_loss


def run_optimal(args):
    sorvane = sessions.strategy()
    settings = settings_of(args, groups=1, prog=sessions.MARTINGALE, live=False)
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
    print(f"Base units of {settings.casino} / {settings.table} ({settings.currency}), balance {settings.balance}, "
          f"goal +{settings.goal}, loss limit {settings.max_loss}, seed {args.seed}:")
    print(f"  {'base unit':>9}  {'runs reaching the goal':>22}")
    chosen = units.index(best)  # the first of the best, as the search breaks ties
    for i, (unit, percent) in enumerate(candidates):
        shown = f"{percent:.2f} %" if percent is not None else "not eligible (above goal, balance or loss limit)"
        print(f"  {unit:>9}  {shown:>22}{'  <- chosen' if i == chosen else ''}")
    print(f"Chosen by Sorvane_Optimal_Base_Unit: {best} ({best_percent:.2f} %)")
    if (candidates[chosen][1] or 0.0) != best_percent:
        print(f"  note: the table above gives {best} {candidates[chosen][1] or 0.0:.2f} %")
    picture = pictures.optimal(
        candidates, chosen, f"Win percentage by base unit at {settings.table}: balance {settings.balance}, "
        f"goal +{settings.goal}, loss limit {settings.max_loss}\nchosen: {best} ({best_percent:.2f} %)",
        settings.currency, args.out / "optimal.png")
    print(f"Picture: {picture}")
    return 0


# --- install-pages -----------------------------------------------------------------------------------

_INSTALL = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Sorvane"
PAGES = ("index.html", "scripts.js")


def run_install_pages(args):
    folder = args.dir
    if not folder.is_dir():
        raise UsageError(f"no such folder: {folder}")
    resolved = folder.resolve()
    if resolved == FIXTURES or FIXTURES in resolved.parents:
        raise UsageError(f"{folder} holds the project's own test pages: install into a copy of them")
    before = {page: _read(folder / page) for page in PAGES}
    already = before["index.html"] is not None and 'value="Sorvane"' in before["index.html"]
    done = subprocess.run([sys.executable, "-c", _INSTALL, str(resolved)], capture_output=True, text=True)
    messages = [line for line in done.stdout.splitlines() if line.strip()]
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["the installer failed"])[-1]
        raise RuntimeError(f"the installer failed: {last}")
    added_any = False
    print(f"Page installer (Add_strategy_Sorvane) on {folder}:")
    for page in PAGES:
        after = _read(folder / page)
        if before[page] is None:
            print(f"  {page}: missing")
            continue
        old, new = before[page].splitlines(), after.splitlines()
        blocks = [(i1, j1, j2) for tag, i1, _, j1, j2 in difflib.SequenceMatcher(None, old, new, autojunk=False)
                  .get_opcodes() if tag == "insert"]
        if not blocks:
            print(f"  {page}: nothing added")
        for i1, j1, j2 in blocks:
            added_any = True
            known = set(old)  # a block copies lines of the page around it: name it by a line of its own
            first = next((line.strip() for line in new[j1:j2] if line.strip() and line not in known),
                         next((line.strip() for line in new[j1:j2] if line.strip()), ""))
            print(f"  {page}: {j2 - j1} line(s) added after line {i1}: {first}")
    for message in messages:
        print(f"  installer: {message}")
    if already:
        print("  note: the pages already held the strategy; the installer adds its blocks again on every run")
    return 0 if added_any and not messages else 1


def _read(path):
    try:
        return path.read_text()
    except FileNotFoundError:
        return None


# --- main --------------------------------------------------------------------------------------------


def main(argv=None):
    top = parser()
    name = PROG
    try:
        args = top.parse_args(argv)
        if args.command is None:
            raise UsageError("choose a command: play, estimate, optimal or install-pages (see sorvane --help)")
        name = f"{PROG} {args.command}"
        return args.run(args)
    except UsageError as error:
        argv = sys.argv[1:] if argv is None else argv
        command = next((a for a in argv if a in ("play", "estimate", "optimal", "install-pages")), None)
        print(f"{PROG}{' ' + command if command else ''}: error: {error}", file=sys.stderr)
        return 2
    except BrokenPipeError:  # the reader went away (| head): nothing more to say
        import os

        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        return 130
    except Exception as error:  # one line, never a traceback
        text = str(error) or type(error).__name__
        print(f"{name}: error: {type(error).__name__}: {text}", file=sys.stderr)
        return 1
