"""sorvane compare: every combination of lists of settings played on the same seeded tables
(or the same spin history), their figures side by side, and the best played again on fresh
seeds (or on the spins of the history no setting played)."""

import argparse
import dataclasses
import pathlib
import shlex
import time
import typing
from collections.abc import Callable

from . import (arguments, compare_pictures, edge, estimate, figures, grid, history, layout, paired, pictures,
               selection, sessions, signals, sweep)
from .arguments import UsageError
from .shared import MAX_JOBS_PER_CORE, cores
from .progress import Progress

GRID_LIMIT = 10_000  # settings a grid may have without --yes
FRESH = 10**6  # the best plays again from seed + sessions + FRESH on, far from the sweep's seeds
PICTURED = 8  # settings up to which each gets its balance paths and bars
SHOWN = 20  # rows of the settings' table at the most, the first by the sort; the summary holds them all
SESSIONS_PER_SECOND = 400  # of one process among as many as there are cores, default settings, about
# The command's own work, measured (bench/grid.py: 10,000 settings x 1 session, fresh): for each
# setting its file looked for and saved, its figures, its rows in the summary and in the file of
# every session, its part of the pictures; and once, loading and the pictures' and files' start.
SETTING_SECONDS = 0.0006
RUN_SECONDS = 5.5
READ_BACK = 50_000  # sessions at most kept here for the file of every session; those beyond are read back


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
    table.add_argument("--seed", type=arguments.seed, default=1, help="session i of every setting plays on the table "
                       "seeded seed + i, 0 or more (default %(default)s)")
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
    compare.add_argument("--wide", action="store_true",
                         help="every figure in the table of settings, in as many tables one under another as the "
                         "width needs (without it the figures a player needs first, those needed least left out "
                         "where the width is short). The width is the terminal's, or COLUMNS when set; into a file "
                         f"or a pipe the lines are as long as the table. The first {SHOWN} settings by --sort are "
                         "shown, the summary holds them all")
    arguments.add_jobs(compare)
    arguments.add_output(compare, name)
    compare.epilog = PAIRED_WORDS


class Written(typing.NamedTuple):
    """What a comparison wrote in its folder."""

    summary_csv: pathlib.Path
    summary: pathlib.Path  # Parquet
    sessions: pathlib.Path  # Parquet, a row a session of every setting
    manifest: pathlib.Path
    pictures: list


def run(args):
    compared(args)
    return 0


def compared(args):
    """Plays and prints the comparison args ask for; the files it wrote (Written)."""
    started = time.time()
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
    history.tell(spins)
    stale = sweep.remove_stale(args.out, started)
    if stale:
        layout.say(f"Removed {stale} unfinished file(s) a stopped run left in {args.out}")
    most = "up to " if args.select else ""
    layout.say(f"{len(everything)} setting(s) x {most}{args.sessions} live session(s) at {args.casino} / "
               f"{args.table}: {wheel}; Sorvane {version}")
    layout.say(f"Every setting: {chosen.fixed() or 'no option is the same in all'}")
    results = {}  # settings -> (Figures, balance bands or None)
    used = {}  # settings -> the spins of the history its sessions played
    compared = {}  # settings -> paired.Sessions, what the comparison with the best needs
    in_memory = Kept()  # settings -> outcomes, for the file of every session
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
                in_memory.keep(settings, kept[0])
                results[settings] = (figures.of(kept[0], settings.balance), kept[1])
                used[settings] = history.spins_used(kept[0])
                compared[settings] = paired.sessions_of(kept[0], settings.balance, args.sort)

        def kept_words():
            return f"{len(results)} of {len(everything)} setting(s) are played and kept in {swept.folder / 'settings'}"

        todo = [settings for settings in everything if settings not in results]
        layout.say(f"Sweep: {len(results)} of {len(everything)} setting(s) already played in {swept.folder / 'settings'}, "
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
                    in_memory.keep(settings, outcomes)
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
    fairness = None
    if spins is not None:  # the spins the sweep played, those the best played again not among them
        swept_spins = max(used.values())
        fairness = edge.fairness(spins.spins[:swept_spins])
    held = None if selected is None else selected.sweeps
    table, parquet = sweep.write_summary(sweep.summary_rows(keyed, swept, fairness, versus, held, args.sort), args.out,
                                         versus_unit(args.sort))  # the table names them
    shown = len(keyed) if selected is None else selected.survivors
    show_table(chosen, keyed[:shown], args, sort_words, versus[:shown], (table, parquet),
               1 if selected is None else len(stages.sizes))
    layout.say(edge.agreement_line(keyed[:shown]))
    if args.estimate:
        layout.say(f"estimate: Sorvane_Percentage, which {arguments.SIMULATOR_IGNORES}")
    if fairness is not None:
        layout.say(edge.fairness_line(spins.name, swept_spins, *fairness))
    if selected is not None:
        show_selection(selected, len(everything), args.sessions)
    replayed = None if again is None else figures.of(again, best.balance)
    if spins is None:
        words = fresh_seeds(swept, fresh)
    else:
        words = fresh_spins(spins, rest, used[best], again, args.sessions)
    show_best(chosen, best, results[best][0], replayed, sort_words, len(everything), words)
    every_session = sweep.write_sessions(swept, everything, args.out / "sessions.parquet", held, in_memory)
    drawn = [] if args.no_pictures else draw(chosen, keyed, results, best, args.out, pictured, versus)
    record = {"setting": dataclasses.asdict(best), "by": args.sort, "seeds": fresh.seeds(),
              "file": None if again is None else sweep.relative(fresh.path(best), args.out),
              "figures": None if replayed is None else figures.row(replayed)}
    manifest = sweep.manifest(args.out, command, swept, everything, record,
                              [table.name, parquet.name, every_session.name], held)
    layout.say(f"Summary: {table} (CSV), {parquet} (Parquet)")
    layout.say(f"Every session: {every_session} (Parquet, a row a session of every setting)")
    layout.say(f"Pictures: {', '.join(map(str, drawn)) or pictures.NOT_DRAWN}")
    layout.say(f"Sessions: a file per setting in {swept.folder / 'settings'}, listed in {manifest}")
    return Written(table, parquet, every_session, manifest, drawn)


class Kept(dict):
    """Settings' outcomes as they were loaded or played, READ_BACK sessions in all at the most: a
    grid of many settings with few sessions each is not read from its files a second time."""

    sessions = 0

    def keep(self, settings, outcomes):
        if self.sessions + len(outcomes) <= READ_BACK:
            self[settings] = outcomes
            self.sessions += len(outcomes)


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
    playing = total / (SESSIONS_PER_SECOND * min(jobs, cores()))  # a second process on a core adds no pace
    settings = size * SETTING_SECONDS + RUN_SECONDS
    return (f"the grid has {size:,} settings, {total:,} live sessions in all: about {duration(playing + settings)} "
            f"on {jobs} process(es) ({duration(playing)} of sessions, {duration(settings)} for the settings' files, "
            "figures and pictures); add --yes to play it (a stopped sweep resumes)")


def duration(seconds):
    if seconds < 59.5:
        return f"{max(1, round(seconds))} s"
    minutes = round(seconds / 60)
    return f"{minutes // 60:,} h {minutes % 60:02} min" if minutes >= 60 else f"{max(1, minutes)} min"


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
        if values is not None:  # else each balance gives it, as it will again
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
    """A mean or a ratio of means, whose t interval is symmetric: ± its half width, the narrower."""
    if figure.value is None:
        return "-"
    return f"{figure.value:+.2f}" + ("" if figure.low is None else f"\n±{(figure.high - figure.low) / 2:.2f}")


def _per_staked(figure):
    if figure.value is None:
        return "-"
    return f"{100 * figure.value:+.2f} %" + _interval(figure, lambda v: f"{100 * v:+.2f}")


def _minutes(figure):
    return f"{figure.value / 60:.1f}" + _interval(figure, lambda v: f"{v / 60:.1f}")


def _amount(figure):
    return f"{figure.value:.2f}" + _interval(figure, "{:.2f}".format)


@dataclasses.dataclass(frozen=True)
class FigureColumn:
    """A figure's column in the table of settings: its heading, its cell of a setting's Figures,
    the Figures field it shows (the column of the --sort figure is always shown) and `keep`, its
    place in the table without --wide: where the width is short the column of the highest is left
    out first; None shows it only with --wide."""

    heading: str
    cell: Callable
    figure: str
    keep: int | None = None


COLUMNS = (  # in the order shown; the gaps between the keeps leave room for a column between two
    FigureColumn("result\nper hour", lambda f: _money(f.per_hour), "per_hour", keep=10),
    FigureColumn("mean\nresult", lambda f: _money(f.mean_result), "mean_result", keep=40),
    FigureColumn("SE of\nthe mean", lambda f: "-" if f.mean_result_se is None else f"{f.mean_result_se:.2f}",
                 "mean_result_se"),
    FigureColumn("win rate", lambda f: _percent(f.win_rate), "win_rate", keep=20),
    FigureColumn("ruin rate", lambda f: _percent(f.ruin_rate), "ruin_rate", keep=50),
    FigureColumn("minutes\nmedian", lambda f: _minutes(f.median_duration), "median_duration"),
    FigureColumn("minutes\n90%", lambda f: _minutes(f.p90_duration), "p90_duration"),
    FigureColumn("drawdown\nmedian", lambda f: _amount(f.median_drawdown), "median_drawdown"),
    FigureColumn("drawdown\n95%", lambda f: _amount(f.p95_drawdown), "p95_drawdown"),
    FigureColumn("largest\nstake", lambda f: f"{f.largest_stake:.2f}", "largest_stake"),
    FigureColumn("per unit\nstaked", lambda f: _per_staked(f.per_staked), "per_staked"),
    FigureColumn("Table\nLimit", lambda f: str(f.table_limit), "table_limit"),
    FigureColumn("Tied", lambda f: str(f.tied), "tied"),
)
ESTIMATE = FigureColumn("estimate", lambda f: f"{f.estimate:.2f} %", "estimate", keep=30)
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
        if figure.low is None:
            return shown(figure.value) + unit + mark
        half = (figure.high - figure.low) / 2
        if abs(figure.low + half - figure.value) <= 1e-9 * max(1.0, abs(figure.value)):  # symmetric
            return shown(figure.value) + unit + mark + f"\n±{abs(half * scale):.{digits}f}"
        return shown(figure.value) + unit + mark + _interval(figure, shown)

    return cell


def versus_unit(sort):
    """The unit of the summary's vs_best columns: the --sort figure's, as its own column has it."""
    from . import columns

    return {"vs_best": columns.unit_of_figure(figures.SORTS[sort][0])}


def folded(label, lines):
    """A setting's label on one line, on two (the break that makes the longer line shortest) or,
    with `lines` None, a value a line; broken after its commas only."""
    parts = label.split(", ")
    if lines is None:
        return ",\n".join(parts)
    if lines == 1 or len(parts) == 1:
        return label
    broken = (", ".join(parts[:i]) + ",\n" + ", ".join(parts[i:]) for i in range(1, len(parts)))
    return min(broken, key=lambda text: max(map(len, text.split("\n"))))


def settings_tables(chosen, rows, columns, sort_figure, wide, width, first=()):
    """The tables that show `rows`, pairs of (settings, Figures), to `width`, and the columns
    left out of them. A label goes on two lines before a figure is left out: a row of figures
    with intervals has two lines anyway. `first`: layout.Columns shown after the setting's, always."""
    ranks = layout.Column("#", tuple(str(rank) for rank in range(1, len(rows) + 1)))
    labels = [chosen.label(settings) for settings, _ in rows]
    setting = [layout.Column("setting", tuple(folded(label, lines) for label in labels), left=True)
               for lines in (1, 2, None)]
    setting = [(label, *first) for label in setting]
    cells = {column: layout.Column(column.heading, tuple(column.cell(shown) for _, shown in rows))
             for column in columns}
    if wide:
        every = list(cells.values())
        for label in setting:
            if layout.fits([ranks, *label, *every], width):
                return [[ranks, *label, *every]], []
        label = next((label for label in setting[1:]
                      if all(layout.fits([ranks, *label, column], width) for column in every)), setting[-1])
        return layout.tables([ranks, *label], every, width), []
    shown = [column for column in columns if column.keep is not None or column.figure == sort_figure]
    kept_first = sorted(shown, key=lambda column: -1 if column.figure == sort_figure else column.keep)
    for count in range(len(kept_first), 0, -1):
        kept = kept_first[:count]
        values = [cells[column] for column in shown if column in kept]
        for label in setting[:2]:
            if layout.fits([ranks, *label, *values], width):
                return [[ranks, *label, *values]], [column for column in shown if column not in kept]
    # too narrow even for the one figure: it is shown whole all the same, the lines longer than the width
    return [[ranks, *setting[-1], cells[kept_first[0]]]], [column for column in shown if column != kept_first[0]]


def show_table(chosen, keyed, args, sort_words, versus, summary, stages=1):
    columns = COLUMNS + ((ESTIMATE,) if args.estimate else ())
    name, _, highest = figures.SORTS[args.sort]
    width = layout.width()
    layout.say(f"Sorted by {sort_words}, {'highest' if highest else 'lowest'} first; 95% intervals below the "
               "figures, as ± their half width or in brackets")
    layout.say(paired.words(args.sort, chosen.size, stages))
    against = versus_cell(args.sort)
    vs_best = layout.Column("vs\nbest", tuple(against(compared) for compared in versus[:SHOWN]))
    found, left_out = settings_tables(chosen, keyed[:SHOWN], columns, name, args.wide, width, (vs_best,))
    layout.show(found)
    if left_out:
        names = ", ".join(column.heading.replace("\n", " ") for column in left_out)
        layout.say(f"Left out at {width} columns: {names} (--wide shows every figure)")
    if len(keyed) > SHOWN:
        layout.say(f"The first {SHOWN} of {len(keyed):,} settings are shown; every setting's figures are in "
                   f"{summary[0]} and {summary[1]}")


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
    layout.say(f"The best by {sort_words}, {chosen.label(best)}, {words.heading}")
    names = layout.Column("figure", tuple(column.heading.replace("\n", " ") for column in COLUMNS), left=True)
    shown = [(words.swept, swept_figures)] + ([] if replayed is None else [(words.fresh, replayed)])
    values = [layout.Column(heading, tuple(column.cell(found) for column in COLUMNS)) for heading, found in shown]
    width = layout.width()
    if not layout.fits([names, *values], width):
        values = [value.narrowed() for value in values]
    layout.show(layout.tables([names], values, width))
    if count > 1:
        layout.say(f"The best of {count} settings is chosen on the sweep's own sessions, whose luck flatters it (the "
                   f"winner's curse); {words.curse}")


def draw(chosen, keyed, results, best, folder, pictured, versus):
    labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
    contenders = {label for (label, _), compared in zip(labelled, versus) if compared.contender}
    drawn = []
    currency = chosen.base.currency if len(chosen.values["currency"]) == 1 else "money"
    if pictured:
        marks = all(len(chosen.values[f]) == 1 for f in ("balance", "goal", "max_loss"))
        bands = [(chosen.label(settings), results[settings][1]) for settings, _ in keyed]
        if all(found is not None for _, found in bands):  # a selection keeps none
            drawn.append(compare_pictures.balance_paths(bands, chosen.base, marks, folder / "balance-paths.png",
                                                        currency))
        drawn.append(compare_pictures.rates(labelled, folder / "rates.png"))
    else:
        by_settings = {settings: shown for settings, shown in keyed}
        drawn.append(compare_pictures.heatmaps(chosen, by_settings, best, folder / "heatmaps.png", currency))
    drawn.append(compare_pictures.per_hour_against_ruin(labelled, chosen.label(best), folder / "per-hour-ruin.png",
                                                        currency, contenders))
    return drawn
