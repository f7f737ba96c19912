"""sorvane play: one live session watched round by round, or many with their win rate.

Its options need none of what it plays and shows with: that is imported as it runs, so that
its --help stays quick."""

import sys
import time

from . import arguments, baselines, evenings, resolve

DESCRIPTION = ("Plays one live session (Sorvane_Strategy) on the simulated table and prints a line per round, or "
               "with --sessions N plays N seeded sessions over all cores and prints the win rate; --baseline plays a "
               "plain way of betting on black in the strategy's place.")
LABELS = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
LONGEST = 3600  # seconds the sessions may be expected to take without --yes
ROUND_SECONDS = 27  # a round on the table's clock: 15 s of betting and 12 s of spin
HERE_ROUND_SECONDS = 2e-5  # a baseline's round played here with its line printed, about
SAID = 10  # seconds of work here from which a session's estimate is said before it plays
PROGRESS_EVERY = 5  # seconds of wall time between two progress lines of one session


def add_options(play):
    arguments.add_money(play)
    arguments.add_groups(play)
    arguments.add_progression(play)
    arguments.add_table(play)
    arguments.add_spins(play)
    baselines.add_option(play, many=False)
    play.add_argument("--real-time", action="store_true",
                      help="wait the table's real pauses (15 s of betting and 12 s of spin a round)")
    play.add_argument("--sessions", type=arguments.count, help="play N sessions and report their win rate")
    play.add_argument("--yes", action="store_true",
                      help="play sessions expected to take more than an hour (without, they are refused, with the "
                      "estimate)")
    evenings.add_options(play)
    arguments.add_jobs(play)
    arguments.add_output(play, play.command)


def colour(number, black):
    return "green" if number == 0 else ("black" if number in black else "red")


def groups_of(sorvane, spin):
    numbers = [spot for spot in spin.layout if spot not in ("black", 0)]
    labels = {sorvane.get_group(n) for n in numbers}
    return "+".join(label for label in LABELS if label in labels) or "-"


def settle(args):
    """play's options, settled before any work."""
    resolve.money(args)
    resolve.common(args, *resolve.sessions_span(args, args.sessions))


def run(args):
    from . import history

    settings = resolve.settings_of(args)
    resolve.check_bets([settings])
    evenings.check(args, [settings])
    if args.sessions and not args.yes:
        refused = too_long(args, settings)
        if refused is not None:
            raise arguments.UsageError(refused)
    expected = None if args.sessions else session_estimate(args, settings)
    if expected is not None and expected[2] > LONGEST and not args.yes:
        raise arguments.UsageError(f"{estimate_words(settings, *expected)}; add --yes to play it")
    history.tell(args.spins)
    if args.sessions:
        return play_sessions(args, settings)
    return play_one(args, settings, expected)


def play_one(args, settings, expected):
    """One live session watched round by round, then what it came to."""
    from .. import simtable
    from . import history, layout, pictures, sessions

    sorvane = sessions.strategy()
    money = f"balance {settings.balance}, goal +{settings.goal}, loss limit {settings.max_loss}"
    # on a history no seed decides the session: it is not named
    wheel = f"on {args.spins.name} from its first spin" if args.spins else f"seed {args.seed}"
    layout.say(f"One live session at {settings.casino} / {settings.table} ({settings.currency}), {wheel}: "
               f"{money}, base unit {settings.base_unit}, "
               f"{baselines.playing(settings, f'waiting for {settings.groups} group(s), {settings.progression}')}, "
               f"{'real time' if args.real_time else 'virtual clock'}")
    if expected is not None and expected[2] >= SAID:
        words = estimate_words(settings, *expected)
        layout.say(words[0].upper() + words[1:])
    print(f"{'round':>5}  {'result':<9}  {'groups':<15}  {'stake':>9}  {'balance':>10}")

    stdout = sys.stdout  # the session's own lines are kept from it, these are not
    told = progress_line(not args.no_progress, expected and expected[0])
    drawn = pictures.Rounds(float(settings.balance))  # what the picture needs of the rounds, as they come

    def line(spin):
        print(f"{spin.round:>5}  {spin.result:>2} {colour(spin.result, simtable.BLACK):<6}  "
              f"{groups_of(sorvane, spin):<15}  {spin.stake:>9}  {spin.balance:>10}", file=stdout, flush=True)
        told(spin)
        drawn.add(spin)

    started = time.perf_counter()
    # Each round is shown once, as it settles: the table keeps no history of a session that may
    # play for days, and the picture keeps what it draws.
    if args.spins:
        with arguments.input_checked():
            table = history.play_one(args.spins, settings, args.seed, args.out, real_time=args.real_time,
                                     live_stats=not args.no_pictures, on_round=line, history=False)
    else:
        # without pictures the strategy is told so (its live_stats), and the table draws no live graph
        table = sessions.play(settings, args.seed, args.out, real_time=args.real_time,
                              live_stats=not args.no_pictures, on_round=line, history=False)
    show_session(args, settings, table, drawn, time.perf_counter() - started)
    return True


def show_session(args, settings, table, drawn, elapsed):
    """What a watched session came to, its picture drawn from the rounds `drawn` gathered, and
    where its files are."""
    from decimal import Decimal

    from . import layout, pictures

    row = table.saved_rows[-1]
    profit = table.balance - Decimal(str(settings.balance))
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.session(drawn, table, settings, row.result,
                                                                           args.out / "session.png")
    layout.say(f"Result: {row.result}, balance {table.balance} ({profit:+}) after {table.rounds_settled} rounds "
               f"({ending_words(row.result, settings)})")
    if Decimal(str(row.balance)) != table.balance:
        layout.say(f"  note: the strategy's own tracked balance is {row.balance}, the table's {table.balance}")
    layout.say(f"Duration: {row.time} on the table's clock ({elapsed:.2f} s here)")
    layout.say(f"Graph: {pictures.NOT_DRAWN if args.no_pictures else table.graphs[-1].png}")
    layout.say(f"Rounds: {picture}")
    layout.say(f"CSV rows: {table.data_dir / 'sessions.csv'} (summary), {table.data_dir / 'balances.csv'} (series)")
    layout.say(f"Report: {table.emails[-1]}")


def session_estimate(args, settings):
    """(rounds, seconds on the table's clock, seconds here) one session of a baseline is expected
    to take, from its ruin formula's expected duration; None for the strategy and on a history,
    which the spins it holds bound."""
    from . import players

    rounds = None if args.spins else players.expected_rounds(settings)
    if rounds is None:
        return None
    table = rounds * ROUND_SECONDS
    return rounds, table, table if args.real_time else rounds * HERE_ROUND_SECONDS


def estimate_words(settings, rounds, table, here):
    from . import batch

    return (f"one session of {baselines.label(settings)} is expected to play about {rounds:,.0f} rounds (the ruin "
            f"formula's expected duration): {batch.duration(table)} on the table's clock, about "
            f"{batch.duration(here)} here")


def progress_line(enabled, expected):
    """What each round hands on, which says on standard error how far the session is, every
    PROGRESS_EVERY seconds of wall time: the rounds already print their lines, but where they go
    to a file nothing else says that a session of hours still plays."""
    if not enabled:
        return lambda spin: None
    last = time.monotonic()
    of = f" of about {expected:,.0f}" if expected else ""

    def told(spin):
        nonlocal last
        now = time.monotonic()
        if now - last >= PROGRESS_EVERY:
            last = now
            print(f"  ... round {spin.round:,}{of}, balance {spin.balance}", file=sys.stderr, flush=True)

    return told


def ending_words(result, settings):
    """What a session's ending says happened, the loss limit's with the balance it guards."""
    from decimal import Decimal

    from . import figures

    words = figures.ENDING_WORDS.get(result, result)
    if result != "Lost":
        return words
    floor = Decimal(str(settings.balance)) - Decimal(str(settings.max_loss))
    return f"{words}, {figures.LOSS_RULE(f'{arguments.money(floor)}, {figures.FLOOR}')}"


def too_long(args, settings):
    """What refuses sessions expected to take more than LONGEST, with the estimate, or None: at the
    pace of the setting's first sessions, played here. A history plays in this process; a
    cluster's pace is unknown before it answers, so its sessions are never refused."""
    from . import batch
    from .back_end import cores

    if args.scheduler is not None:
        return None
    jobs = 1 if args.spins else batch.jobs_for(args.sessions, args.jobs)
    expected = session_estimate(args, settings)
    if expected is not None:  # said without the pilot, whose first session may never end
        seconds = batch.playing_seconds(args.sessions, jobs, cores(), 1 / max(expected[2], 1e-9))
        if seconds > LONGEST:
            return (f"argument --sessions: {args.sessions:,} live sessions take about {batch.duration(seconds)} on "
                    f"{jobs} process(es): {estimate_words(settings, *expected)}; add --yes to play them")
    pace = batch.pace(settings, args.seed, args.sessions)
    seconds = batch.playing_seconds(args.sessions, jobs, cores(), pace)
    if seconds <= LONGEST:
        return None
    return (f"argument --sessions: {args.sessions:,} live sessions take about {batch.duration(seconds)} on {jobs} "
            f"process(es), at the pace of the first ones here ({pace:,.0f} a second in one process); add --yes to "
            "play them")


def play_sessions(args, settings):
    from . import edge, layout, pictures

    started = time.perf_counter()
    with arguments.input_checked():
        totals, rows, where = sessions_of(args, settings)
    elapsed = time.perf_counter() - started
    rate, low, high = rates = totals.win_rate()
    count, (worst, worst_index, worst_seed) = totals.sessions, totals.worst
    if args.spins:  # the seeds decide nothing here
        wheel, which = f"spins 1 to {totals.rounds} of {args.spins.name}", f"session {worst_index + 1}"
    else:
        wheel, which = f"seeds {args.seed} to {args.seed + count - 1}", f"seed {worst_seed}"
    layout.say(f"{count} live sessions ({wheel}, {where}, {elapsed:.2f} s): balance {settings.balance}, "
               f"goal +{settings.goal}, loss limit {settings.max_loss}, base unit {settings.base_unit}, "
               f"{baselines.playing(settings, f'{settings.groups} group(s), {settings.progression}')}")
    layout.say(f"Win rate: {rate:.2%} (95% Wilson interval {low:.2%} to {high:.2%})")
    layout.say("Ends: " + ", ".join(f"{result} {n} ({ending_words(result, settings)})"
                                    for result, n in totals.ends.items()))
    layout.say(f"Final balance: mean {totals.mean_balance():.2f}, worst {worst:.2f} "
               f"({which}), best {totals.best:.2f}")
    layout.say(f"Rounds per session: mean {totals.rounds / count:.1f}, "
               f"bets per session: mean {totals.bets / count:.1f}")
    for line in edge.per_staked_lines(totals.per_staked(), totals.staked.value, count):
        layout.say(line)
    totals.close()
    if args.spins:
        used = totals.rounds
        layout.say(edge.fairness_line(args.spins.name, used, *edge.fairness(args.spins.spins[:used])))
    if totals.parted:
        layout.say(f"  note: in {totals.parted} session(s) the strategy's tracked balance differs from the table's")
    picture = pictures.NOT_DRAWN if args.no_pictures else pictures.final_balances(
        totals, settings, rates, args.out / "final-balances.png")
    layout.say(f"Histogram: {picture}")
    if totals.evening is not None:
        show_evenings(args, settings, totals.evening.figures())
    layout.say(f"CSV rows: {rows}")
    return True


def show_evenings(args, settings, found):
    from . import evenings_picture, layout, pictures

    for line in evenings.play_lines(found):
        layout.say(line)
    label = f"unit {settings.base_unit}, {settings.groups} group(s), loss limit {settings.max_loss}"
    picture = pictures.NOT_DRAWN if args.no_pictures else evenings_picture.broke_by_session(
        [(label, found)], found.bankroll, args.out / "broke-by-session.png")
    layout.say(f"Evenings' picture: {picture}")


def sessions_of(args, settings):
    """The Tally of the sessions args ask for, the CSV file their rows are in, and where they were
    played. Their rows reach the file as the sessions finish, in session order; a stop keeps those
    of the finished ones. The engine is reached before the progress bar shows: a scheduler that does
    not answer is one line."""
    from . import back_ends, batch  # and with them the workers, which one session has no use for
    from . import history, tally
    from .progress import Progress

    if args.spins:  # a history is played in order, here
        running = back_ends.Here()
    else:
        running = batch.opened(back_ends.BackEndChoice.from_args(args), args.sessions)
    with running, Progress(not args.no_progress) as progress:
        step = progress.task(f"{args.sessions} live sessions", args.sessions)
        done = lambda n: step(advance=n)  # noqa: E731
        if args.spins:
            blocks = ([outcome] for outcome, _ in history.played_tables(settings, args.seed, args.sessions, args.spins,
                                                                        done))
        else:
            blocks = batch.played_blocks(settings, args.sessions, args.seed, running, done)
        totals, rows = tally.stream(args.out / "final-balances.csv", blocks, settings.balance,
                                    evenings.accumulator(args, settings))
    return totals, rows, running.description
