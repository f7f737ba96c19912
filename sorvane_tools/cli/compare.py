"""sorvane compare: every combination of lists of settings played on the same seeded tables
(or the same spin history), their figures side by side, and the best played again on fresh
seeds (or on the spins of the history no setting played)."""

import argparse
import dataclasses
import shlex
import sys
import textwrap

from . import (arguments, compare_pictures, estimate, figures, grid, history, paired, selection, sessions, signals,
               sweep)
from .arguments import UsageError
from .shared import MAX_JOBS_PER_CORE, cores
from .progress import Progress

GRID_LIMIT = 10_000  # settings a grid may have without --yes
FRESH = 10**6  # the best plays again from seed + sessions + FRESH on, far from the sweep's seeds
PICTURED = 8  # settings up to which each gets its balance paths and bars
SESSIONS_PER_SECOND = 400  # of one process among as many as there are cores, default settings, about


PAIRED_WORDS = (
    "Each setting is compared with the best on the sessions both played, session i with session i (on the "
    "seeded wheel the same table, so that the luck they share cancels): the table's vs best column and the summary's "
    "vs_best, vs_best_low and vs_best_high for the --sort figure, per_hour_vs_best and mean_result_vs_best for "
    "those two always. A share (win rate, ruin rate) or a count of endings compares session by session as 0 or 1, "
    "result per hour by the delta method for the difference of the two ratios. The intervals are Bonferroni's: "
    "with k settings each is at 1 - 5%/(k - 1). A quantile (duration, "
    "drawdown) has no session-by-session difference: its interval spans the two settings' own intervals of the "
    "quantile, each at 1 - 5%/k. A contender (*; contender 1) is a setting whose interval holds 0, one not shown "
    "worse than the best: the contenders hold the truly best setting with 95% confidence at the least. The "
    "largest stake and the estimate have no interval: only a setting equal to the best is a contender there."
)


def sort_name(text):
    name = text.strip().lower().replace("_", "-")
    if name not in figures.SORTS:
        raise argparse.ArgumentTypeError(f"no figure {text!r} (choose {', '.join(figures.SORTS)})")
    return name


def add_options(compare, name):
    grid.add_options(compare)
    table = compare.add_argument_group("table")
    table.add_argument("--casino", type=arguments.name, default="Sim Casino", help="casino name (default %(default)s)")
    table.add_argument("--table", type=arguments.name, default="Sim Roulette", help="table name (default %(default)s)")
    table.add_argument("--seed", type=int, default=1, help="session i of every setting plays on the table seeded "
                       "seed + i (default %(default)s)")
    arguments.add_spins(compare)
    compare.add_argument("--sessions", type=arguments.count, default=1000,
                         help="live sessions per setting (default %(default)s)")
    compare.add_argument("--estimate", action="store_true",
                         help="also the simulator's figure (Sorvane_Percentage) for each setting's money settings")
    highest = [name for name, (_, _, first) in figures.SORTS.items() if first]
    compare.add_argument("--sort", type=sort_name, default="per-hour", metavar="FIGURE",
                         help=f"the figure that orders the settings and picks the best: {', '.join(figures.SORTS)} "
                         f"(highest first for {', '.join(highest)}, lowest first for the others; default %(default)s)")
    compare.add_argument("--select", action="store_true",
                         help=f"play in stages of sessions doubling up to --sessions ({selection.STAGES} at the "
                         f"most, the first of {selection.FIRST_STAGE} sessions at the least) on the same seeds, and "
                         "drop a setting once its paired interval against the best of the stage shows it worse: "
                         "every interval of every stage at 1 - 5%% / (stages x (settings - 1)) (Bonferroni), so "
                         "that the truly best setting stays in with 95%% confidence at the least")
    compare.add_argument("--yes", action="store_true", help=f"play a grid of more than {GRID_LIMIT} settings")
    arguments.add_jobs(compare)
    arguments.add_output(compare, name)
    compare.epilog = PAIRED_WORDS


def run(args):
    chosen = grid.of(args)
    if args.sort == "estimate" and not args.estimate:
        raise UsageError("argument --sort: the estimate is a figure only with --estimate")
    if args.select and args.sort in selection.NO_SPREAD:
        raise UsageError(f"argument --select: the {figures.SORTS[args.sort][1]} has no interval to drop a setting on "
                         f"(sort by {', '.join(s for s in figures.SORTS if s not in selection.NO_SPREAD)})")
    if chosen.size > GRID_LIMIT and not args.yes:
        raise UsageError(too_large(chosen.size, args))
    spins = args.spins
    everything = list(chosen.settings())
    if args.estimate and spins is not None:
        with arguments.input_checked():  # before any session: the estimate's runs are cheap to count
            check_estimates(everything, spins)
    version = sweep.version(spins is not None)
    swept = sweep.Sweep(args.out, args.seed, args.sessions, version, None if spins is None else spins.identity)
    pictured = len(everything) <= PICTURED
    if spins is None:
        wheel = (f"session i of every setting on the table seeded {args.seed} + i (seeds {args.seed} to "
                 f"{args.seed + args.sessions - 1})")
    else:
        wheel = (f"the sessions of every setting play the history {spins.name} ({len(spins)} spins) one after "
                 "another from its first spin")
    most = "up to " if args.select else ""
    print(f"{len(everything)} setting(s) x {most}{args.sessions} live session(s) at {args.casino} / {args.table}: "
          f"{wheel}; Sorvane {version}")
    print(f"Every setting: {chosen.fixed() or 'no option is the same in all'}")
    results = {}  # settings -> (Figures, balance bands or None)
    used = {}  # settings -> the spins of the history its sessions played
    compared = {}  # settings -> paired.Sessions, what the comparison with the best needs
    if args.select:
        stages = selection.Stages(args.out, args.seed, version, spins, selection.stage_sizes(args.sessions))
        kept = stages.load(everything)
        print(f"Selection in {len(stages.sizes)} stage(s) of {', '.join(map(str, stages.sizes))} session(s) a "
              f"setting; {kept} of {len(everything)} setting(s) have sessions kept in {swept.folder / 'settings'}",
              flush=True)

        def kept_words():
            return (f"{len(stages.held)} of {len(everything)} setting(s) have the sessions of their last stage kept "
                    f"in {swept.folder / 'settings'}")

        todo = []
    else:
        for settings in everything:
            kept = swept.load(settings, bands=pictured)
            if kept is not None:
                results[settings] = (figures.of(kept[0], settings.balance), kept[1])
                used[settings] = history.spins_used(kept[0])
                compared[settings] = paired.sessions_of(kept[0], settings.balance, args.sort)

        def kept_words():
            return f"{len(results)} of {len(everything)} setting(s) are played and kept in {swept.folder / 'settings'}"

        todo = [settings for settings in everything if settings not in results]
        print(f"Sweep: {len(results)} of {len(everything)} setting(s) already played in {swept.folder / 'settings'}, "
              f"{len(todo)} to play", flush=True)
    command = command_line(args)
    if not args.select:  # a selection's record is written at its end, with the file each setting's sessions are in
        sweep.manifest(args.out, command, swept, everything, None, None)
    try:
        with arguments.input_checked(), sweep.Engine(args.jobs, args.scheduler) as engine, \
                Progress(not args.no_progress) as progress:
            step = progress.task(f"{len(todo) * args.sessions} live sessions", len(todo) * args.sessions) if todo \
                else None
            played = engine.play(todo, swept.seed, swept.sessions, pictured, on_block=lambda n: step(advance=n),
                                 spins=spins)
            try:
                for settings, outcomes, series in played:
                    shown, bands = figures.of(outcomes, settings.balance), figures.bands(series) if series else None
                    swept.save(settings, outcomes, bands)
                    results[settings] = (shown, bands)  # at once: a stop counts what is saved
                    used[settings] = history.spins_used(outcomes)
                    compared[settings] = paired.sessions_of(outcomes, settings.balance, args.sort)
                selected = selection.select(engine, progress, stages, everything, args.sort) if args.select else None
            except history.ShortHistory as short:
                raise history.ShortHistory(f"{short} (playing {chosen.label(short.settings)}); {kept_words()}") \
                    from None
            if selected is not None:
                results = {settings: (shown, None) for settings, shown in selected.keyed}
                used = selected.used
            if args.estimate:
                add_estimates(results, args.seed, spins)
            if selected is None:
                keyed = figures.order([(s, results[s][0]) for s in everything], args.sort)
                versus = paired.versus_best(keyed, compared, args.sort)
            else:
                keyed = [(settings, results[settings][0]) for settings, _ in selected.keyed]
                versus = selected.versus
            best = keyed[0][0]
            fresh, rest = fresh_sweep(args, version, max(used.values()))
            again = play_again(engine, progress, fresh, best, rest)
    except (KeyboardInterrupt, signals.Stopped) as stop:
        stop.kept = f"{kept_words()}; the same command plays the rest"
        raise
    sort_words = figures.SORTS[args.sort][1]
    shown = len(keyed) if selected is None else selected.survivors
    show_table(chosen, keyed[:shown], args, sort_words, versus[:shown], 1 if selected is None else len(stages.sizes))
    if selected is not None:
        show_selection(selected, len(everything), args.sessions)
    replayed = None if again is None else figures.of(again, best.balance)
    if spins is None:
        words = fresh_seeds(swept, fresh)
    else:
        words = fresh_spins(spins, rest, used[best], again, args.sessions)
    show_best(chosen, best, results[best][0], replayed, sort_words, len(everything), words)
    held = None if selected is None else selected.sweeps
    table, parquet = sweep.write_summary(sweep.summary_rows(keyed, swept, versus, held), args.out)
    drawn = draw(chosen, keyed, results, best, args.out, pictured)
    record = {"setting": dataclasses.asdict(best), "by": args.sort, "seeds": fresh.seeds(),
              "file": None if again is None else sweep.relative(fresh.path(best), args.out),
              "figures": None if replayed is None else figures.row(replayed)}
    manifest = sweep.manifest(args.out, command, swept, everything, record, [table.name, parquet.name], held)
    print(f"Summary: {table} (CSV), {parquet} (Parquet)")
    print(f"Pictures: {', '.join(map(str, drawn))}")
    print(f"Sessions: a file per setting in {swept.folder / 'settings'}, listed in {manifest}")
    return 0


def fresh_sweep(args, version, used):
    """Where the best plays again: seeds far from the sweep's, or on a history the spins after
    the `used` its settings played (with the sweep's seeds for whatever else the table draws);
    and the History of those spins, if any."""
    if args.spins is None:
        return sweep.Sweep(args.out, args.seed + args.sessions + FRESH, args.sessions, version), None
    rest = args.spins.after(used)
    return sweep.Sweep(args.out, args.seed, args.sessions, version, rest.identity), rest


def play_again(engine, progress, fresh, best, spins=None):
    """The best setting's sessions on the fresh seeds (or the History `spins`), played unless a
    run before left them; None when the history runs out first."""
    kept = fresh.load(best)
    if kept is not None:
        return kept[0]
    step = progress.task(f"the best again: {fresh.sessions} live sessions", fresh.sessions)
    try:
        _, outcomes, _ = next(engine.play([best], fresh.seed, fresh.sessions, on_block=lambda n: step(advance=n),
                                          spins=spins))
    except history.ShortHistory:
        return None
    fresh.save(best, outcomes)
    return outcomes


def too_large(size, args):
    jobs = min(args.jobs, cores() * MAX_JOBS_PER_CORE)
    total = size * args.sessions
    minutes = round(total / (SESSIONS_PER_SECOND * min(jobs, cores())) / 60)  # a second process on a core adds no pace
    time = f"{minutes // 60:,} h {minutes % 60:02} min" if minutes >= 60 else f"{max(1, minutes)} min"
    return (f"the grid has {size:,} settings, {total:,} live sessions in all: about {time} on {jobs} process(es); "
            f"add --yes to play it (a stopped sweep resumes)")


def money_of(settings):
    return settings.base_unit, settings.balance, settings.goal, settings.max_loss


def check_estimates(everything, spins):
    """ShortHistory when the history cannot feed the estimate's runs of some money setting."""
    sorvane, checked = sessions.strategy(), set()
    for settings in everything:
        if money_of(settings) not in checked:
            checked.add(money_of(settings))
            estimate.check_history(sorvane, settings, spins)


def add_estimates(results, seed, spins=None):
    """Sorvane_Percentage once for each money setting, as sorvane estimate gives it."""
    sorvane, found = sessions.strategy(), {}
    for settings, (shown, bands) in results.items():
        money = money_of(settings)
        if money not in found:
            found[money] = estimate.percentage(sorvane, settings, seed, spins=spins)
        results[settings] = (dataclasses.replace(shown, estimate=found[money]), bands)


def command_line(args):
    words = ["sorvane", args.command]
    for option in grid.OPTIONS:
        values = getattr(args, option.dest)
        words += [option.flag, ",".join(map(grid.word, values))]
    words += ["--casino", args.casino, "--table", args.table, "--seed", str(args.seed)]
    words += ["--spins", args.spins.name] if args.spins is not None else []
    words += ["--sessions", str(args.sessions), "--sort", args.sort] + (["--estimate"] if args.estimate else [])
    words += ["--select"] if args.select else []
    return " ".join(shlex.quote(word) for word in words)


# --- the printed tables ------------------------------------------------------------------------


def _interval(figure, shown):
    return "" if figure.low is None else f"\n[{shown(figure.low)}, {shown(figure.high)}]"


def _percent(figure):
    return f"{100 * figure.value:.1f} %" + _interval(figure, lambda v: f"{100 * v:.1f}")


def _money(figure):
    return ("-" if figure.value is None else f"{figure.value:+.2f}") + _interval(figure, "{:+.2f}".format)


def _minutes(figure):
    return f"{figure.value / 60:.1f}" + _interval(figure, lambda v: f"{v / 60:.1f}")


def _amount(figure):
    return f"{figure.value:.2f}" + _interval(figure, "{:.2f}".format)


COLUMNS = (  # heading, what the cell shows of a setting's Figures
    ("result\nper hour", lambda f: _money(f.per_hour)),
    ("mean result\n(SE)", lambda f: _money(f.mean_result).replace("\n", f" ({f.mean_result_se:.2f})\n", 1)
     if f.mean_result_se is not None else _money(f.mean_result)),
    ("win rate", lambda f: _percent(f.win_rate)),
    ("ruin rate", lambda f: _percent(f.ruin_rate)),
    ("minutes\nmedian", lambda f: _minutes(f.median_duration)),
    ("minutes\n90%", lambda f: _minutes(f.p90_duration)),
    ("drawdown\nmedian", lambda f: _amount(f.median_drawdown)),
    ("drawdown\n95%", lambda f: _amount(f.p95_drawdown)),
    ("largest\nstake", lambda f: f"{f.largest_stake:.2f}"),
    ("Table\nLimit", lambda f: str(f.table_limit)),
    ("Tied", lambda f: str(f.tied)),
)
ESTIMATE = ("estimate", lambda f: f"{f.estimate:.2f} %")
# how a figure's difference to the best shows: its scale, decimals and unit
DIFFERENCES = {"per_hour": (1, 2, ""), "mean_result": (1, 2, ""), "win_rate": (100, 1, " %"),
               "ruin_rate": (100, 1, " %"), "median_duration": (1 / 60, 1, ""), "p90_duration": (1 / 60, 1, ""),
               "median_drawdown": (1, 2, ""), "p95_drawdown": (1, 2, ""), "largest_stake": (1, 2, ""),
               "table_limit": (1, 0, ""), "tied": (1, 0, ""), "estimate": (1, 2, " %")}


def versus_cell(sort):
    """What the vs best column shows of a paired.Versus: the difference and its interval, * for a contender."""
    scale, digits, unit = DIFFERENCES[figures.SORTS[sort][0]]

    def shown(value):
        return f"{value * scale:+.{digits}f}"

    def cell(compared):
        figure, mark = compared.sorted_by, " *" if compared.contender else ""
        if compared.rank == 1:
            return "best" + mark
        if figure.value is None:
            return "-"
        return shown(figure.value) + unit + mark + _interval(figure, shown)

    return cell


def _print(table):
    import rich.console

    # into a file or a pipe the table keeps its width instead of the 80 columns rich assumes there
    console = rich.console.Console(highlight=False, width=None if sys.stdout.isatty() else 240)
    with console.capture() as captured:
        console.print(table)
    print("\n".join(line.rstrip() for line in captured.get().splitlines()))


def _table():
    import rich.box
    import rich.table

    return rich.table.Table(box=rich.box.SIMPLE_HEAD, padding=(0, 1))


def show_table(chosen, keyed, args, sort_words, versus, stages=1):
    columns = COLUMNS + ((ESTIMATE,) if args.estimate else ())
    highest = figures.SORTS[args.sort][2]
    print(f"Sorted by {sort_words}, {'highest' if highest else 'lowest'} first; 95% intervals in brackets")
    print(textwrap.fill(paired.words(args.sort, chosen.size, stages), width=79))
    against = versus_cell(args.sort)
    table = _table()
    table.add_column("#", justify="right")
    table.add_column("setting")
    table.add_column("vs best", justify="right")
    for heading, _ in columns:
        table.add_column(heading, justify="right")
    for rank, ((settings, shown), compared) in enumerate(zip(keyed, versus), 1):
        table.add_row(str(rank), chosen.label(settings), against(compared), *(cell(shown) for _, cell in columns))
    _print(table)


def show_selection(selected, count, sessions):
    dropped = count - selected.survivors
    print(f"Selection: {selected.survivors} of {count} setting(s) left, {dropped} dropped (in the summary, with "
          "the comparison that dropped them);")
    print(f"played {selected.played:,} of {count * sessions:,} sessions the full grid plays "
          f"({selected.played / (count * sessions):.0%})")


@dataclasses.dataclass(frozen=True)
class Again:
    """How the best's second run is told: after the heading's first words, the two columns and
    the last words on the winner's curse."""

    heading: str
    swept: str
    fresh: str | None  # None: not played again
    curse: str


def fresh_seeds(swept, fresh):
    seeds = lambda s: f"seeds {s.seed} to {s.seed + s.sessions - 1}"  # noqa: E731
    return Again("played again on fresh seeds:", f"the sweep's {seeds(swept)}", f"fresh {seeds(fresh)}",
                 "the fresh seeds played no part in choosing it, so their figures are the honest ones.")


def fresh_spins(spins, rest, best_used, again, sessions):
    last = rest.start
    swept = f"the sweep's spins 1 to {best_used}"
    if again is None:
        return Again(f"not played again: {len(rest)} spin(s) of {spins.name} are left after the {last} the sweep "
                     f"used, and the best used {best_used} for its {sessions} session(s) there "
                     f"({best_used / sessions:.1f} a session)", swept, None,
                     "a longer history would leave spins that played no part in choosing it to play it again on.")
    return Again(f"played again on the spins of {spins.name} after the {last} the sweep used:", swept,
                 f"fresh spins {last + 1} to {last + history.spins_used(again)}",
                 "the fresh spins played no part in choosing it, so their figures are the honest ones.")


def show_best(chosen, best, swept_figures, replayed, sort_words, count, words):
    print(f"The best by {sort_words}, {chosen.label(best)}, {words.heading}")
    table = _table()
    table.add_column("figure")
    table.add_column(words.swept, justify="right")
    if words.fresh is not None:
        table.add_column(words.fresh, justify="right")
    for heading, cell in COLUMNS:
        cells = (swept_figures,) if replayed is None else (swept_figures, replayed)
        table.add_row(heading.replace("\n", " "), *map(cell, cells))
    _print(table)
    if count > 1:
        print(f"The best of {count} settings is chosen on the sweep's own sessions, whose luck flatters it (the "
              f"winner's curse); {words.curse}")


def draw(chosen, keyed, results, best, folder, pictured):
    labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
    drawn = []
    if pictured:
        marks = all(len(chosen.values[f]) == 1 for f in ("balance", "goal", "max_loss"))
        bands = [(chosen.label(settings), results[settings][1]) for settings, _ in keyed]
        if all(found is not None for _, found in bands):  # a selection keeps none
            drawn.append(compare_pictures.balance_paths(bands, chosen.base, marks, folder / "balance-paths.png"))
        drawn.append(compare_pictures.rates(labelled, folder / "rates.png"))
    else:
        by_settings = {settings: shown for settings, shown in keyed}
        drawn.append(compare_pictures.heatmaps(chosen, by_settings, best, folder / "heatmaps.png"))
    currency = chosen.base.currency if len(chosen.values["currency"]) == 1 else "money"
    drawn.append(compare_pictures.per_hour_against_ruin(labelled, chosen.label(best), folder / "per-hour-ruin.png",
                                                        currency))
    return drawn
