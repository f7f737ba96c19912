"""The printed tables of sorvane compare: the settings' figures side by side, each against the
best, the selection's account and the best's figures on the sweep's sessions and on fresh ones."""

import dataclasses
from collections.abc import Callable

from . import baselines, figure_table, figures, frontier, layout, paired
from .figure_table import interval as _interval, percent as _percent

SHOWN = 20  # rows of the settings' table at the most, the first by the sort; the summary holds them all


@dataclasses.dataclass(frozen=True)
class FigureColumn:
    """A figure's column in the table of settings: its heading, its cell of a setting's Figures,
    the Figures field it shows (the column of the --sort figure is always shown) and `keep`, its
    place in the table without --wide: where the width is short the column of the highest is left
    out first; None shows it only with --wide. With `some`, a test of a row's Figures, the column
    takes its place only when some row passes it: an ending no session had is left out unsaid."""

    heading: str
    cell: Callable
    figure: str
    keep: int | None = None
    some: Callable | None = None

    def wanted(self, shown):
        """Whether the column has its place in a table of the Figures `shown`, width allowing."""
        return self.keep is not None and (self.some is None or any(self.some(found) for found in shown))


def figure_column(row):
    """The printed table's column of a row of figure_table.FIGURES."""
    field, shown = row.field, row.cell
    some = (lambda found: getattr(found, field)) if row.when_some else None
    return FigureColumn(row.heading, lambda found: shown(getattr(found, field)), field, row.keep, some)


COLUMNS = tuple(figure_column(row) for row in figure_table.FIGURES  # in the order shown
                if row.heading is not None and row.option is None)
# the columns an option asks for, by its name in args, shown after the others
ASKED = {row.option: figure_column(row) for row in figure_table.FIGURES if row.option is not None}
# each expected figure beside the measured one it estimates: on a recorded history, whose wheel may
# not be fair, the measured one comes first and is kept longer where the width is short
MEASURED = {row.field: row.measured for row in figure_table.FIGURES if row.measured is not None}


def columns_of(measured_first=False):
    """COLUMNS, or with `measured_first` each measured figure before its expected one, in its place and keep."""
    if not measured_first:
        return COLUMNS
    by_figure = {column.figure: column for column in COLUMNS}
    swapped = {}
    for expected, measured in MEASURED.items():
        # the keep left out last goes to the measured figure (None: only with --wide)
        kept_longer, kept_less = sorted((by_figure[expected].keep, by_figure[measured].keep),
                                        key=lambda keep: (keep is None, keep or 0))
        swapped[expected] = dataclasses.replace(by_figure[measured], keep=kept_longer)
        swapped[measured] = dataclasses.replace(by_figure[expected], keep=kept_less)
    return tuple(swapped.get(column.figure, column) for column in COLUMNS)


# said above every table of settings, whichever columns it shows: the best's own table shows them all
ENDINGS_LEGEND = (f"ruin rate: sessions {figures.ENDING_WORDS['Lost']} (\"Lost\", {figures.LOSS_RULE(figures.FLOOR)}); "
                  f"Table Limit, Tied: how many were {figures.ENDING_WORDS['Table Limit']}, and how many "
                  f"{figures.ENDING_WORDS['Tied']}")
ESTIMATE = ASKED["estimate"]  # none for a baseline
BROKE = FigureColumn("broke", lambda f: _percent(f.evenings.broke), "broke", keep=15)  # with --evening
# how a figure's difference to the best shows: its scale, decimals and unit
DIFFERENCES = {row.field: row.sort.versus for row in figure_table.FIGURES if row.sort is not None}


def versus_cell(sort):
    """What the vs best column shows of a frontier.Marked: the difference and its interval, * for a
    contender, frontier.SHOWN_BETTER in its place for one shown better."""
    scale, digits, unit = DIFFERENCES[figures.SORTS[sort][0]]

    def shown(value):
        return f"{value * scale:+.{digits}f}"

    def cell(compared):
        figure = compared.sorted_by
        mark = f" {frontier.SHOWN_BETTER}" if compared.shown_better else " *" if compared.contender else ""
        if compared.best:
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


def settings_tables(chosen, rows, columns, sort_figure, wide, width, first=(), ranks=None):
    """The tables that show `rows`, pairs of (settings, Figures), to `width`, and the columns
    left out of them. A label goes on two lines before a figure is left out: a row of figures
    with intervals has two lines anyway. `first`: layout.Columns shown after the setting's, always;
    `ranks`: each row's number, its rank in the summary (by default 1, 2, ...)."""
    numbers = range(1, len(rows) + 1) if ranks is None else ranks
    ranks = layout.Column("#", tuple(str(rank) for rank in numbers))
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
    shown_figures = [found for _, found in rows]
    shown = [column for column in columns if column.wanted(shown_figures) or column.figure == sort_figure]
    kept_first = sorted(shown, key=lambda column: -1 if column.figure == sort_figure else column.keep)
    for count in range(len(kept_first), 0, -1):
        kept = kept_first[:count]
        values = [cells[column] for column in shown if column in kept]
        for label in setting[:2]:
            if layout.fits([ranks, *label, *values], width):
                return [[ranks, *label, *values]], [column for column in shown if column not in kept]
    # too narrow even for the one figure: it is shown whole all the same, the lines longer than the width
    return [[ranks, *setting[-1], cells[kept_first[0]]]], [column for column in shown if column != kept_first[0]]


def show_table(chosen, keyed, args, sort_words, versus, summary, stages=1, references=0):
    """The table of settings, in the sort's order: the first SHOWN of the strategy's, and the
    `references` baselines always, each in its place and numbered with its rank, as the summary, the report and the
    pictures number it."""
    count = len(keyed)
    first = {i for i, (settings, _) in enumerate(keyed) if not baselines.is_baseline(settings)}
    first = set(sorted(first)[:SHOWN])
    shown = [i for i, (settings, _) in enumerate(keyed) if i in first or baselines.is_baseline(settings)]
    keyed, versus = [keyed[i] for i in shown], [versus[i] for i in shown]
    columns = columns_of(args.spins is not None) + tuple(column for option, column in ASKED.items()
                                                         if getattr(args, option)) + ((BROKE,) if args.evening else ())
    name, _, highest = figures.SORTS[args.sort]
    width = layout.width()
    layout.say(f"Sorted by {sort_words}, {'highest' if highest else 'lowest'} first; 95% intervals below the "
               "figures, as ± their half width or in brackets")
    layout.say(paired.words(args.sort, chosen.size + references, stages))  # the baselines are compared too
    if any(compared.shown_better for compared in versus):
        layout.say(frontier.SHOWN_BETTER_WORDS)
    layout.say(ENDINGS_LEGEND)
    against = versus_cell(args.sort)
    vs_best = layout.Column("vs\nbest", tuple(against(compared) for compared in versus))
    found, left_out = settings_tables(chosen, keyed, columns, name, args.wide, width, (vs_best,),
                                      [compared.rank for compared in versus])
    layout.show(found)
    if left_out:
        names = ", ".join(column.heading.replace("\n", " ") for column in left_out)
        layout.say(f"Left out at {width} columns: {names} (--wide shows every figure)")
    if count > len(keyed):
        layout.say(f"The first {SHOWN} of {count - references:,} settings are shown; every setting's figures are in "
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
                 f"fresh spins {last + 1} to {last + again.rounds}",
                 "the fresh spins played no part in choosing it, so their figures are the honest ones.")


def show_best(chosen, best, swept_figures, replayed, sort_words, count, words, columns=COLUMNS):
    layout.say(f"The best by {sort_words}, {chosen.label(best)}, {words.heading}")
    names = layout.Column("figure", tuple(column.heading.replace("\n", " ") for column in columns), left=True)
    shown = [(words.swept, swept_figures)] + ([] if replayed is None else [(words.fresh, replayed)])
    values = [layout.Column(heading, tuple(column.cell(found) for column in columns)) for heading, found in shown]
    width = layout.width()
    if not layout.fits([names, *values], width):
        values = [value.narrowed() for value in values]
    layout.show(layout.tables([names], values, width))
    if count > 1:
        layout.say(f"The best of {count} settings is chosen on the sweep's own sessions, whose luck flatters it (the "
                   f"winner's curse); {words.curse}")
