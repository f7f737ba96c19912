"""sorvane compare: every combination of lists of settings played on the same seeded tables
(or the same spin history), their figures side by side, and the best played again on fresh
seeds (or on the spins of the history no setting played)."""

import argparse
import contextlib
import dataclasses
import pathlib
import shlex
import time
import typing

from .. import defaults, files
from . import (arguments, back_ends, baselines, batch, edge, estimate, evenings, figures, frontier, grid, history,
               layout, pictures, play, players, report, resolve, selection, sessions, setting_run, settings_file,
               signals, spill, sweep, writers)
from .writers import registry
from .arguments import UsageError
from .batch import duration
from .compare_tables import (SHOWN, columns_of, fresh_seeds, fresh_spins, show_best, show_selection, show_table,
                             versus_unit)
from .back_end import MAX_JOBS_PER_CORE, cores
from .progress import Progress

DESCRIPTION = (
    "Plays every combination of the settings' lists (--base-unit 1,2,5 --groups 1,2,3 ...), each on the same seeded "
    "tables (session i of every setting on seed + i, as play --sessions plays it), prints each setting's figures with "
    "their 95% intervals, and plays the best setting again on fresh seeds. With --spins every setting plays a "
    "recorded history instead, and the best plays again on the spins after those the sweep used. Each setting's "
    "sessions are written under --out as soon as they are played: the same command again plays only what is missing."
)

GRID_LIMIT = 10_000  # settings a grid may have without --yes
FRESH = arguments.FRESH_SEEDS  # the best plays again from seed + sessions + FRESH on, far from the sweep's seeds
PICTURED = 8  # settings up to which each gets its balance paths and bars
# The command's own work, measured (bench/grid.py: 10,000 settings x 1 session, fresh): for each
# setting its file looked for and saved, its figures, its rows in the summary and in the file of
# every session, its part of the pictures; and once, loading and the pictures' and files' start.
SETTING_SECONDS = 0.0006
RUN_SECONDS = 5.5
BATCH_ROUND_SECONDS = 1.4e-6  # a baseline's round in a worker, no line printed (bench/baselines.py), about


PAIRED_WORDS = (
    "Each setting is compared with the best on the sessions both played, session i with session i (on the "
    "seeded wheel the same table, so that the luck they share cancels): the table's vs best column and the summary's "
    "vs_best, vs_best_low and vs_best_high for the --sort figure, per_hour_vs_best and mean_result_vs_best for "
    "those two always. A share (win rate; ruin rate, the sessions stopped by the loss limit) or a count of endings "
    "(Table Limit, Tied) compares session by session as 0 or 1, "
    "result per hour by the delta method for the difference of the two ratios, the expected figures on what the "
    "wheel's edge takes of each session's stake. The intervals are Bonferroni's over every pair of settings: with "
    "k settings (baselines included) each is at 1 - 5%/(k(k - 1)/2), so that, whichever setting the sessions make "
    "the best, all of them hold at once with 95% confidence at the least, as does any claim that one setting is "
    "shown better than another. A quantile (duration, drawdown) has no session-by-session difference: its interval "
    "spans the two settings' own intervals of the quantile, each at 1 - 5%/k. A contender (*; contender true) is a "
    "setting not shown worse than the best, its interval not wholly on the worse side of 0: the contenders hold the "
    "truly best setting with 95% confidence at the least. A baseline whose interval lies wholly on the better side "
    "is shown better than the best (▲; shown_better true), and a contender too. Every row, baselines included, "
    "comes in the order of the sort; the best is chosen among the strategy's settings. The largest stake and the "
    "estimate have no interval: only a setting equal to the best is a contender there. The answer opens with the "
    "frontier, cheapest first: the settings and baselines that no other is shown better than, pair by pair at the "
    "same level, on both win rate and expected cost per hour (the measured one with --spins; with --evening on the "
    "broke share too): the summary's frontier column and frontier.png."
)


def sort_name(text):
    name = text.strip().lower().replace("_", "-")
    if name not in figures.SORTS:
        raise argparse.ArgumentTypeError(f"no figure {text!r} (choose {', '.join(figures.SORTS)})")
    return name


def format_name(text):
    name = text.strip().lower()
    if name not in registry.formats():
        raise argparse.ArgumentTypeError(f"no format {text.strip()!r} (choose {', '.join(registry.formats())})")
    return name


format_names = arguments.listed(format_name)  # the formats of --format, each once


def add_options(compare):
    grid.add_options(compare)
    # the currency and limit are lists of the grid
    arguments.add_table(compare, chips=False, seed_words="session i of every setting plays on the table seeded "
                        "seed + i, 0 to 2^63 - 1")
    arguments.add_spins(compare)
    compare.add_argument("--sessions", type=arguments.count, default=defaults.SESSIONS,
                         help="live sessions per setting (default %(default)s)")
    compare.add_argument("--estimate", action="store_true",
                         help="also the simulator's figure (Sorvane_Percentage) for each setting's money settings")
    highest = [name for name, (_, _, first) in figures.SORTS.items() if first]
    compare.add_argument("--sort", type=sort_name, metavar="FIGURE",
                         help=f"the figure that orders the settings and picks the best: {', '.join(figures.SORTS)} "
                         f"(highest first for {', '.join(highest)}, lowest first for the others; default "
                         f"{figures.DEFAULT_SORT}, what the wheel's edge takes of the stakes an hour, and with --spins "
                         f"{figures.HISTORY_SORT}, as a history's wheel may not be fair)")
    compare.add_argument("--select", action="store_true",
                         help=f"play in stages of sessions doubling up to --sessions ({selection.STAGES} at the "
                         f"most, the first of {selection.FIRST_STAGE} sessions at the least) on the same seeds, and "
                         "drop a setting once its paired interval against the best of the stage shows it worse: "
                         "every interval of every stage at 1 - 5%% / (stages x settings x (settings - 1) / 2) "
                         "(Bonferroni over every pair of settings in every stage), so that the truly best setting "
                         "stays in with 95%% confidence at the least")
    baselines.add_option(compare, many=True)
    compare.add_argument("--yes", action="store_true", help=f"play a grid of more than {GRID_LIMIT} settings")
    compare.add_argument("--wide", action="store_true",
                         help="every figure in the table of settings, in as many tables one under another as the "
                         "width needs (without it the figures a player needs first, those needed least left out "
                         "where the width is short; the Table Limit and Tied counts whenever a row has one). The width is the terminal's, or COLUMNS when set; into a file "
                         f"or a pipe the lines are as long as the table. The first {SHOWN} settings by --sort are "
                         "shown, the summary holds them all")
    evenings.add_options(compare)
    arguments.add_jobs(compare)
    arguments.add_output(compare, compare.command)
    report.add_compare_option(compare)
    optional = "; ".join(f"{writer.format}, {writer.described}" for writer in registry.WRITERS if writer.format)
    compare.add_argument("--format", type=format_names, default=[], metavar="LIST",
                         help=f"also write the summary in these formats, comma-separated, each beside summary.csv "
                         f"under its name: {optional}. The CSV, the Parquet file and the file of every session are "
                         "always written")
    settings_file.add_option(compare)
    compare.epilog = PAIRED_WORDS


class Written(typing.NamedTuple):
    """What a comparison wrote in its folder."""

    summary_csv: pathlib.Path
    summary: pathlib.Path  # Parquet
    sessions: pathlib.Path  # Parquet, a row a session of every setting
    manifest: pathlib.Path
    pictures: list
    report: pathlib.Path | None = None  # with --report


def settle(args):
    """compare's options, settled before any work: every combination of the lists is played, and
    the best plays again on fresh seeds (on a history, on the sweep's seeds and its later spins)."""
    resolve.money_lists(args)
    if args.spins is not None:
        span = args.sessions, f"{args.sessions} session(s) a setting from seed {args.seed}"
    else:
        fresh = args.sessions + arguments.FRESH_SEEDS
        span = (args.sessions + fresh, f"{args.sessions} session(s) a setting from seed {args.seed}, with the best's "
                f"again from seed + {fresh},")
    resolve.common(args, *span)


@dataclasses.dataclass
class Plan:
    """What a comparison plays, settled before its first session: its rows, where their sessions
    go, and what a stop says is kept."""

    chosen: grid.Grid
    everything: list  # the grid's settings
    references: list  # the baselines' rows beside them, never the best
    version: str
    swept: sweep.Sweep
    pictured: bool  # few enough settings for each one's balance paths and bars
    spilling: spill.Spill
    stages: typing.Any = None  # selection.Stages, with --select
    todo: list = dataclasses.field(default_factory=list)  # the rows to play, without --select
    kept_words: typing.Callable[[], str] | None = None  # what says the settings kept so far

    @property
    def every_row(self):
        return self.everything + self.references


@dataclasses.dataclass
class Played:
    """What the rows' sessions gave, setting by setting, each taken once all its sessions are
    played or loaded from a run before."""

    figures: dict = dataclasses.field(default_factory=dict)  # settings -> Figures
    bands: dict = dataclasses.field(default_factory=dict)  # settings -> balance bands, or None
    spins_used: dict = dataclasses.field(default_factory=dict)  # settings -> the spins of the history it played
    paired: dict = dataclasses.field(default_factory=dict)  # settings -> paired.Sessions (or spill.Spilled)
    frontier_rows: dict = dataclasses.field(default_factory=dict)  # settings -> frontier.Played
    spilled: dict = dataclasses.field(default_factory=dict)  # settings -> spill.Spilled, every session
    saved: set = dataclasses.field(default_factory=set)  # the settings whose file is in place: what a stop keeps

    def take(self, args, settings, done):
        """A setting whose sessions are all played (setting_run.Finished), loaded or just played:
        taken at once, as what a stop keeps is counted from it."""
        self.figures[settings] = evenings.added(args, figures.of_sessions(done.sessions), settings, done.sessions)
        self.bands[settings] = done.bands
        self.spilled[settings] = done.spilled
        self.spins_used[settings] = done.rounds
        self.paired[settings] = done.sessions
        self.frontier_rows[settings] = frontier.played(None, settings, args, done.sessions)


@dataclasses.dataclass
class Results:
    """What a comparison found, as its answer shows it and its writers (writers/) write it."""

    chosen: grid.Grid
    swept: sweep.Sweep
    every_row: list  # the grid's settings, then the baselines'
    grid_size: int  # the grid's settings
    keyed: list  # (settings, Figures) of every row, in the sort's order
    versus: list  # each row's comparison with the best (paired.Versus, marked)
    frontier: frontier.Frontier
    answer: str | None  # the frontier in a sentence; None for a single row
    best: typing.Any  # the best's settings
    replayed: typing.Any  # the best's Figures played again, or None
    best_record: dict  # the record's best: its setting, the sort, its fresh seeds, its file and figures
    rows: list  # the summary's rows
    units: dict  # column -> unit, for the summary's columns whose unit is the run's
    named: frozenset  # the summaries the folder's records named as the run began
    held: dict | None  # settings -> the Sweep that holds its sessions, for a selection
    spilled: dict  # settings -> spill.Spilled of its sessions
    bands: dict  # settings -> balance bands, or None
    pictured: bool
    money: tuple  # money_figures: the heatmaps' figure, and the one per-hour-ruin draws
    bankroll_words: str | None  # the evenings' bankroll in words, with --evening
    fairness: tuple | None  # (chi-square, p) of the spins the sweep played, on a history
    spins_swept: int  # the spins the sweep played, on a history
    selected: typing.Any  # selection.Selected, with --select
    stages: int  # the selection's stages, or 1
    again: typing.Any  # compare_tables.Again, how the best's second run is told
    references: int  # baselines' rows


def run(args):
    compared(args)
    return True


def compared(args):
    """Plays and prints the comparison args ask for; the files it wrote (Written). A write that
    finds no room (a full disk) fails saying what is kept, as a stop does."""
    told = []  # what says the settings kept so far, once there is one
    try:
        return _compared(args, told)
    except OSError as error:
        if told and error.errno in files.NO_ROOM:
            error.kept = f"{told[0]()}; run the same command again, with room to write, to go on"
        raise


def _compared(args, told):
    started = time.time()
    chosen, everything, references = checked_rows(args)
    plan = planned(args, chosen, everything, references, started)
    played = Played()
    load_kept(args, plan, played)
    told.append(plan.kept_words)
    command = command_line(args)
    named = sweep.named_summaries(args.out)  # before this run's record replaces an earlier run's
    if not args.select:  # a selection's record is written at its end, with the file each setting's sessions are in
        sweep.manifest(args.out, command, plan.swept, plan.every_row, None, None, config=args.config_file)
    try:
        with arguments.input_checked(), batch.SessionRunner(back_ends.BackEndChoice.from_args(args)) as engine, \
                Progress(not args.no_progress) as progress:
            selected = play_rows(args, plan, played, engine, progress)
            keyed, versus, best = ranked(args, plan, played, selected)
            fresh, rest = fresh_sweep(args, plan.version, max(played.spins_used.values()))
            again = play_again(engine, progress, fresh, best, plan.spilling, rest)
    except (KeyboardInterrupt, signals.Stopped) as stop:
        stop.kept = f"{plan.kept_words()}; the same command plays the rest"
        raise
    results = compared_results(args, plan, played, selected, (keyed, versus, best), (fresh, rest, again), named)
    return write_and_show(args, plan, results, command)


def checked_rows(args):
    """(the grid, its settings, the baselines' rows beside them) args ask for, once every check
    that needs no session has passed (UsageError, or ShortHistory for the estimate's spins)."""
    if args.sort is None:
        args.sort = figures.default_sort(args.spins is not None)
    chosen = dataclasses.replace(grid.of(args), beside=bool(args.baseline))
    if args.sort == "estimate" and not args.estimate:
        raise UsageError("argument --sort: the estimate is a figure only with --estimate")
    if args.select and args.sort in selection.NO_SPREAD:
        raise UsageError(f"argument --select: the {figures.SORTS[args.sort][1]} has no interval to drop a setting on "
                         f"(sort by {', '.join(s for s in figures.SORTS if s not in selection.NO_SPREAD)})")
    if chosen.size > GRID_LIMIT and not args.yes:
        raise UsageError(too_large(chosen.size, args))
    if args.select and args.baseline:
        raise UsageError("argument --baseline: not with --select (its stages choose among the strategy's settings)")
    everything = list(chosen.settings())
    references = baselines.for_grid(everything, args.baseline)  # rows beside the grid's, never the best
    every_row = everything + references
    resolve.check_bets(every_row, chosen.label)
    refused = None if args.yes else too_long(every_row, args)
    if refused is not None:
        raise UsageError(refused)
    evenings.check(args, every_row)
    if args.estimate and args.spins is not None:
        with arguments.input_checked():  # before any session: the estimate's runs are cheap to count
            check_estimates(everything, args.spins)
    return chosen, everything, references


def planned(args, chosen, everything, references, started):
    """The Plan of the comparison, its first lines printed: what it plays, on what, and what a run
    stopped before left that is removed."""
    spins = args.spins
    version = sweep.version(spins is not None)
    swept = sweep.Sweep(args.out, args.seed, args.sessions, version, None if spins is None else spins.identity)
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
    beside = f" and {len(references)} baseline(s)" if references else ""
    layout.say(f"{len(everything)} setting(s){beside} x {most}{args.sessions} live session(s) at {args.casino} / "
               f"{args.table}: {wheel}; Sorvane {version}")
    layout.say(f"Every setting: {chosen.fixed() or 'no option is the same in all'}")
    return Plan(chosen, everything, references, version, swept, len(everything) <= PICTURED, spill.Spill())


def load_kept(args, plan, played):
    """Takes what a run before left: a selection's stages, or each row's finished sessions; says
    how much, and sets what the rows still to play are and what a stop says is kept."""
    folder = plan.swept.folder / "settings"
    if args.select:
        plan.stages = stages = selection.Stages(args.out, args.seed, plan.version, args.spins,
                                                selection.stage_sizes(args.sessions))
        loaded = stages.load(plan.everything)
        print(f"Selection in {len(stages.sizes)} stage(s) of {', '.join(map(str, stages.sizes))} session(s) a "
              f"setting; {loaded} of {len(plan.everything)} setting(s) have sessions kept in {folder}", flush=True)
        plan.kept_words = lambda: (f"{len(stages.held)} of {len(plan.everything)} setting(s) have the sessions of "
                                   f"their last stage kept in {folder}")
        return
    every_row = plan.every_row
    for settings in every_row:
        finished = plan.swept.load_finished(settings, plan.spilling, bands=plan.pictured)
        if finished is not None:
            played.saved.add(settings)
            played.take(args, settings, finished)
    plan.kept_words = lambda: f"{len(played.saved)} of {len(every_row)} setting(s) are played and kept in {folder}"
    plan.todo = [settings for settings in every_row if settings not in played.figures]
    layout.say(f"Sweep: {len(played.figures)} of {len(every_row)} setting(s) already played in {folder}, "
               f"{len(plan.todo)} to play", flush=True)


def play_rows(args, plan, played, engine, progress):
    """Plays the rows still to play (or the selection's stages) on `engine`, taking each as it
    finishes, and the estimates with --estimate; the selection.Selected, or None."""
    todo, sessions = plan.todo, args.sessions
    step = progress.task(f"{len(todo) * sessions} live sessions", len(todo) * sessions) if todo else None
    try:
        with contextlib.closing(played_settings(engine, todo, plan.swept, plan.spilling, plan.pictured, args.spins,
                                                lambda n: step(advance=n), played.saved.add)) as finished:
            for settings, done in finished:
                played.take(args, settings, done)
        selected = selection.select(engine, progress, plan.stages, plan.everything, args.sort) if args.select \
            else None
    except history.ShortHistory as short:
        raise history.ShortHistory(f"{short} (playing {plan.chosen.label(short.settings)}); {plan.kept_words()}") \
            from None
    if selected is not None:
        played.figures = dict(selected.keyed)
        played.bands = dict.fromkeys(played.figures)  # a selection keeps none
        played.spins_used = selected.used
    if args.estimate:
        add_estimates(played.figures, args.seed, args.spins)
    return selected


def ranked(args, plan, played, selected):
    """(keyed, versus, best): every row with its Figures in the sort's order, each row's comparison
    with the best, and the best, chosen among the strategy's settings."""
    if selected is None:
        keyed = figures.order([(s, played.figures[s]) for s in plan.every_row], args.sort)
        at = frontier.best_of(keyed)
        versus = frontier.versus_best(keyed, at, played.paired, args.sort)
    else:
        keyed, at = [(settings, played.figures[settings]) for settings, _ in selected.keyed], 0
        versus = frontier.marked(selected.versus, args.sort)
    return keyed, versus, keyed[at][0]


def compared_results(args, plan, played, selected, ranking, second_run, named):
    """The Results of the rows played and ranked: the frontier, the summary's rows, the best's
    second run (fresh: its Sweep, rest: the history it played, again: its setting_run.Finished)."""
    (keyed, versus, best), (fresh, rest, again) = ranking, second_run
    spins, swept = args.spins, plan.swept
    fairness, spins_swept = None, 0
    if spins is not None:  # the spins the sweep played, those the best played again not among them
        spins_swept = max(played.spins_used.values())
        fairness = edge.fairness(spins.spins[:spins_swept])
    held = None if selected is None else selected.sweeps
    stages = 1 if selected is None else len(plan.stages.sizes)
    frontier_rows = played.frontier_rows
    if selected is not None:  # every setting of the selection, on the sessions it played
        frontier_rows = {settings: frontier.played(held[settings].load(settings)[0], settings, args)
                         for settings, _ in keyed}
    found = frontier.frontier([frontier_rows[settings] for settings, _ in keyed], spins is not None, stages)
    answer = frontier.sentence([plan.chosen.label(s) for s, _ in keyed], keyed, found, bool(plan.references))
    rows = evenings.with_columns(sweep.summary_rows(keyed, swept, fairness, versus, held, args.sort, best), keyed)
    rows = frontier.frontier_columns(frontier.with_columns(rows, versus), found)
    replayed = None if again is None else figures.of_sessions(again.sessions)
    again_words = fresh_seeds(swept, fresh) if spins is None else \
        fresh_spins(spins, rest, played.spins_used[best], again, args.sessions)
    record = {"setting": sweep.setting_columns(best), "by": args.sort, "seeds": fresh.seeds(),
              "file": None if again is None else sweep.relative(fresh.path(best), args.out),
              "figures": None if replayed is None else figures.row(replayed)}
    bankroll = evenings.bankroll_words(args, (s.balance for s in plan.everything)) if args.evening else None
    return Results(
        chosen=plan.chosen, swept=swept, every_row=plan.every_row, grid_size=len(plan.everything), keyed=keyed,
        versus=versus, frontier=found, answer=answer, best=best, replayed=replayed, best_record=record, rows=rows,
        units=versus_unit(args.sort), named=named, held=held, spilled=played.spilled, bands=played.bands,
        pictured=plan.pictured, money=money_figures(args.sort, spins is not None), bankroll_words=bankroll,
        fairness=fairness, spins_swept=spins_swept, selected=selected, stages=stages, again=again_words,
        references=len(plan.references))


def write_and_show(args, plan, results, command):
    """Writes the comparison's files and prints its answer between them: the summary's files first,
    as the table names them, the rest once it is shown, then the record and the report."""
    chosen_writers, outputs = registry.chosen(args), writers.Outputs()
    writers.write_stage(writers.BEFORE_TABLE, chosen_writers, results, args.out, outputs)
    show_answer(args, results, outputs)
    writers.write_stage(writers.AFTER_TABLE, chosen_writers, results, args.out, outputs)
    plan.spilling.close()
    drawn = list(outputs.listed("pictures").values())
    manifest = sweep.manifest(args.out, command, results.swept, results.every_row, results.best_record,
                              {kind: path.name for kind, path in outputs.listed("summary").items()}, results.held,
                              config=args.config_file, pictures=[sweep.relative(path, args.out) for path in drawn],
                              frontier=results.answer)
    summary = [f"{found[writer.kind]} ({writer.called})" for writer, found in outputs.by_writer.items()
               if writer.stage == writers.BEFORE_TABLE]
    layout.say(f"Summary: {', '.join(summary)}")
    layout.say(f"Every session: {outputs.path('sessions')} (Parquet, a row a session of every setting)")
    layout.say(f"Pictures: {', '.join(map(str, drawn)) or pictures.NOT_DRAWN}")
    layout.say(f"Sessions: a file per setting in {results.swept.folder / 'settings'}, listed in {manifest}")
    writers.write_stage(writers.AFTER_RECORD, chosen_writers, results, args.out, outputs)
    page = outputs.path("report")
    if page is not None:
        layout.say(f"Report: {page}")
    return Written(outputs.path("csv"), outputs.path("parquet"), outputs.path("sessions"), manifest, drawn, page)


def show_answer(args, results, outputs):
    """Prints the answer: the frontier, the table of settings and the lines under it, then the best
    and its second run."""
    chosen, keyed, versus, selected = results.chosen, results.keyed, results.versus, results.selected
    sort_words = figures.SORTS[args.sort][1]
    rows_shown = len(keyed) if selected is None else selected.survivors
    if results.answer is not None:  # the answer first, then the table it comes from
        layout.say(results.answer)
        layout.say(frontier.how(results.frontier))
    show_table(chosen, keyed[:rows_shown], args, sort_words, versus[:rows_shown],
               (outputs.path("csv"), outputs.path("parquet")), results.stages, results.references)
    layout.say(edge.agreement_line(keyed[:rows_shown]))
    if args.evening:
        layout.say(evenings.table_words(args, keyed))
    if args.estimate:
        layout.say(f"estimate: Sorvane_Percentage, which {estimate.SIMULATOR_IGNORES}")
    if results.fairness is not None:
        layout.say(edge.fairness_line(args.spins.name, results.spins_swept, *results.fairness))
        layout.say(edge.FAIR_WHEEL)
    if selected is not None:
        show_selection(selected, results.grid_size, args.sessions)
    best_figures = next(found for settings, found in keyed if settings == results.best)
    show_best(chosen, results.best, best_figures, results.replayed, sort_words, results.grid_size, results.again,
              columns_of(args.spins is not None))


def fresh_sweep(args, version, used):
    """Where the best plays again: seeds far from the sweep's, or on a history the spins after
    the `used` its settings played (with the sweep's seeds for whatever else the table draws);
    and the History of those spins, if any."""
    if args.spins is None:
        return sweep.Sweep(args.out, args.seed + args.sessions + FRESH, args.sessions, version), None
    rest = args.spins.after(used)
    return sweep.Sweep(args.out, args.seed, args.sessions, version, rest.identity), rest


def play_again(engine, progress, fresh, best, spilling, spins=None):
    """The best setting's sessions on the fresh seeds (or the History `spins`), played unless a
    run before left them, as a setting_run.Finished; None when the history runs out first."""
    finished = fresh.load_finished(best, spilling)
    if finished is not None:
        return finished
    step = progress.task(f"the best again: {fresh.sessions} live sessions", fresh.sessions)
    try:
        with contextlib.closing(played_settings(engine, [best], fresh, spilling, False, spins,
                                                lambda n: step(advance=n))) as finished:
            return next(finished)[1]
    except history.ShortHistory:
        return None


def played_settings(engine, todo, swept, spilling, banded, spins, on_block, on_saved=None):
    """(settings, setting_run.Finished) of every setting of `todo`, each as its last session is
    played, its file written under `swept` as its sessions come (on_saved(settings) once it is in
    place); on a history a setting's sessions come in one block (they follow each other). A stop
    leaves no file of a setting in play."""
    runs = {}

    def run_of(settings):
        found = runs.get(settings)
        if found is None:
            file = swept.writer(settings).__enter__()
            found = runs[settings] = setting_run.SettingRun(swept.sessions, spilling.writer(settings.balance, swept.sessions), file,
                                                            banded)
        return found

    if spins is None:
        blocks = engine.blocks(todo, swept.seed, swept.sessions, banded, on_block)
    else:
        blocks = engine.play(todo, swept.seed, swept.sessions, banded, on_block, spins=spins)
    try:
        for settings, outcomes, paths in blocks:
            run = run_of(settings)
            run.add(outcomes, paths)
            if run.complete:
                del runs[settings]
                yield settings, run.finish(None if on_saved is None else lambda: on_saved(settings))
    finally:
        if hasattr(blocks, "close"):
            blocks.close()
        for run in runs.values():
            run.abandon()


def too_large(size, args):
    jobs = min(args.jobs, cores() * MAX_JOBS_PER_CORE)
    total = size * args.sessions
    playing = batch.playing_seconds(total, jobs, cores())
    settings = size * SETTING_SECONDS + RUN_SECONDS
    return (f"the grid has {size:,} settings, {total:,} live sessions in all: about {duration(playing + settings)} "
            f"on {jobs} process(es) ({duration(playing)} of sessions, {duration(settings)} for the settings' files, "
            "figures and pictures); add --yes to play it (a stopped sweep resumes)")


def too_long(rows, args):
    """What refuses a comparison whose sessions are expected to take more than play.LONGEST here,
    or None: a baseline's session from its ruin formula's expected duration, the strategy's at the
    default pace. A cluster's pace is unknown before it answers, and a history's spins bound its
    sessions: neither is refused."""
    if args.scheduler is not None or args.spins is not None:
        return None
    jobs = batch.jobs_for(len(rows) * args.sessions, args.jobs)
    expected = {settings: players.expected_rounds(settings) for settings in rows if baselines.is_baseline(settings)}
    baseline_seconds = sum(rounds * BATCH_ROUND_SECONDS for rounds in expected.values()) * args.sessions
    strategy_seconds = (len(rows) - len(expected)) * args.sessions / batch.SESSIONS_PER_SECOND
    # a session plays in one process: the longest is the least the whole can take
    longest_session = max(expected.values(), default=0) * BATCH_ROUND_SECONDS
    seconds = max((baseline_seconds + strategy_seconds) / min(jobs, cores()), longest_session)
    if seconds <= play.LONGEST:
        return None
    total = f"{len(rows) * args.sessions:,} live sessions take about {duration(seconds)} on {jobs} process(es)"
    if baseline_seconds < strategy_seconds:
        return (f"argument --sessions: {total}, at about {batch.SESSIONS_PER_SECOND} a second a process; add --yes "
                "to play them")
    longest = max(expected, key=expected.get)
    return (f"argument --baseline: {total}: one session of {baselines.label(longest)} is expected to play about "
            f"{expected[longest]:,.0f} rounds (the ruin formula's expected duration); add --yes to play them")


def money_of(settings):
    return settings.base_unit, settings.balance, settings.goal, settings.max_loss


def check_estimates(everything, spins):
    """ShortHistory when the history cannot feed the estimate's runs of some money setting."""
    sorvane, checked = sessions.strategy(), set()
    for settings in everything:
        if money_of(settings) not in checked:
            checked.add(money_of(settings))
            estimate.check_history(sorvane, settings, spins)


def add_estimates(found_figures, seed, spins=None):
    """Sorvane_Percentage once for each money setting, as sorvane estimate gives it, into each of
    the strategy's settings' Figures (settings -> Figures)."""
    sorvane, by_money = sessions.strategy(), {}
    for settings, setting_figures in found_figures.items():
        if baselines.is_baseline(settings):  # the simulator plays the strategy only
            continue
        money = money_of(settings)
        if money not in by_money:
            by_money[money] = estimate.percentage(sorvane, settings, seed, spins=spins)
        found_figures[settings] = dataclasses.replace(setting_figures, estimate=by_money[money])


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
    words += ["--baseline", ",".join(args.baseline)] if args.baseline else []
    words += evenings.words(args)
    return " ".join(shlex.quote(word) for word in words)


def money_figures(sort, history):
    """(the heatmaps' money figure, the figure per-hour-ruin draws against the ruin rate): the --sort
    figure where it is one of money, measured or expected as it is, else what the default sort is."""
    name = figures.SORTS[sort][0]
    if name in ("expected_per_hour", "expected_result", "per_hour", "mean_result"):
        return name, "per_hour" if name in ("per_hour", "mean_result") else "expected_per_hour"
    hourly = figures.SORTS[figures.default_sort(history)][0]
    return hourly, hourly
