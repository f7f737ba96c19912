"""Every figure of compare in one row: the field of figures.Figures, the file's column and unit,
the printed table's column, the report's heading and the --sort word. figures.SORTS and IN_FILES,
the figures' columns.KINDS, the printed table's COLUMNS and DIFFERENCES, the report's HEADERS and
the sorts compared session by session (paired.PER_SESSION) are read off FIGURES. It imports only
the units: `sorvane compare --help` reads it."""

from collections.abc import Callable
from typing import NamedTuple

from .units import FRACTION, MINUTES, MONEY, REAL, SESSIONS, WHOLE

# How a value reads in the printed table, a cell of one or two lines (the 95% interval under it).


def interval(figure, shown):
    return "" if figure.low is None else f"\n[{shown(figure.low)}, {shown(figure.high)}]"


def percent(figure):
    return f"{100 * figure.value:.1f} %" + interval(figure, lambda v: f"{100 * v:.1f}")


def money(figure):
    """A mean or a ratio of means, whose t interval is symmetric: ± its half width, the narrower."""
    if figure.value is None:
        return "-"
    return f"{figure.value:+.2f}" + ("" if figure.low is None else f"\n±{(figure.high - figure.low) / 2:.2f}")


def per_staked(figure):
    if figure.value is None:
        return "-"
    return f"{100 * figure.value:+.2f} %" + interval(figure, lambda v: f"{100 * v:+.2f}")


def minutes(figure):
    return f"{figure.value / 60:.1f}" + interval(figure, lambda v: f"{v / 60:.1f}")


def amount(figure):
    return f"{figure.value:.2f}" + interval(figure, "{:.2f}".format)


def cents(value):
    """A plain amount, no interval."""
    return "-" if value is None else f"{value:.2f}"


def in_percent(value):
    """The simulator's estimate, already in per cent."""
    return "-" if value is None else f"{value:.2f} %"


# NamedTuples, made many times faster than dataclasses: compare's --help reads the rows
class Sort(NamedTuple):
    """A figure that orders the settings and picks the best (--sort WORD)."""

    word: str
    words: str  # the figure, in words
    highest_first: bool
    versus: tuple  # how its difference to the best shows: (scale, decimals, unit)
    listed: int  # its place in --sort's list, as --help gives it
    paired: bool = True  # compared with the best's session by session (paired.difference), with an interval


class FigureRow(NamedTuple):
    """One figure. `column`, `divisor`: the files' name and unit where they are not the field's
    (seconds as minutes, per cent as a fraction). `heading` None: no column in the printed table;
    `keep`: its rank there without --wide, where the width is short the highest left out first,
    None only with --wide; `when_some`: shown only when some row's value is not 0; `option`: shown
    only when args has it (the option that computes it). `report_heading`: of the report's column,
    `lead_heading` in its lead table where not that; `signed`: a gain or a loss, with its + there;
    `percent_decimals`: of the report's per cent, a fraction's. `measured`: the measured figure an
    expected one estimates, which a history's table, whose wheel may not be fair, shows first."""

    field: str  # of figures.Figures
    kind: str  # its type in the files, units.REAL ...
    unit: str
    report_heading: str
    heading: str | None = None
    cell: Callable | None = None  # the printed cell of its value
    keep: int | None = None
    when_some: bool = False
    option: str | None = None
    column: str | None = None  # None: the field's name
    divisor: float = 1
    lead_heading: str | None = None
    signed: bool = False
    percent_decimals: int = 1
    measured: str | None = None
    sort: Sort | None = None

    @property
    def file_column(self):
        return self.column or self.field


HOURLY = MONEY + " per hour"
SAME = (1, 2, "")  # a difference of money, as the figure itself shows

FIGURES = (  # in the printed table's order; the gaps between the keeps leave room for a column between two
    FigureRow("expected_per_hour", REAL, HOURLY, "expected result per hour", "expected\nper hour", money, keep=5,
              lead_heading="expected per hour", signed=True, measured="per_hour",
              sort=Sort("expected-per-hour", "expected result per hour", True, SAME, 1)),
    FigureRow("per_hour", REAL, HOURLY, "result per hour", "result\nper hour", money, keep=20, signed=True,
              sort=Sort("per-hour", "result per hour", True, SAME, 3)),
    FigureRow("expected_result", REAL, MONEY, "expected result", "expected\nresult", money, signed=True,
              measured="mean_result", sort=Sort("expected-result", "expected result", True, SAME, 2)),
    FigureRow("mean_result", REAL, MONEY, "mean result", "mean\nresult", money, keep=40, signed=True,
              sort=Sort("mean-result", "mean result", True, SAME, 4)),
    FigureRow("mean_result_se", REAL, MONEY, "SE of the mean", "SE of\nthe mean", cents),
    FigureRow("win_rate", REAL, FRACTION, "win rate", "win rate", percent, keep=10,
              sort=Sort("win-rate", "win rate", True, (100, 1, " %"), 5)),
    FigureRow("ruin_rate", REAL, FRACTION, "ruin rate", "ruin rate", percent, keep=50,
              sort=Sort("ruin-rate", "ruin rate", False, (100, 1, " %"), 6)),
    FigureRow("median_duration", REAL, MINUTES, "duration, median", "minutes\nmedian", minutes,
              column="median_minutes", divisor=60,
              sort=Sort("duration", "median duration", False, (1 / 60, 1, ""), 7)),
    FigureRow("p90_duration", REAL, MINUTES, "duration, 90%", "minutes\n90%", minutes, column="p90_minutes",
              divisor=60, sort=Sort("p90-duration", "90th-percentile duration", False, (1 / 60, 1, ""), 8)),
    FigureRow("median_drawdown", REAL, MONEY, "worst drawdown, median", "drawdown\nmedian", amount,
              sort=Sort("drawdown", "median worst drawdown", False, SAME, 9)),
    FigureRow("p95_drawdown", REAL, MONEY, "worst drawdown, 95%", "drawdown\n95%", amount,
              sort=Sort("p95-drawdown", "95th-percentile worst drawdown", False, SAME, 10)),
    FigureRow("largest_stake", REAL, MONEY, "largest stake", "largest\nstake", cents,
              sort=Sort("largest-stake", "largest stake", False, SAME, 11, paired=False)),
    FigureRow("per_staked", REAL, FRACTION, "per unit staked", "per unit\nstaked", per_staked, signed=True,
              percent_decimals=2),
    # counts, shown whenever a row has one: a player who stops at the table's limit is no winner,
    # whatever the ruin rate beside it says
    FigureRow("table_limit", WHOLE, SESSIONS, "Table Limit", "Table\nLimit", str, keep=25, when_some=True,
              sort=Sort("table-limit", "Table Limit ends", False, (1, 0, ""), 12)),
    FigureRow("tied", WHOLE, SESSIONS, "Tied", "Tied", str, keep=55, when_some=True,
              sort=Sort("tied", "Tied ends", False, (1, 0, ""), 13)),
    # Sorvane_Percentage on the same money settings, in per cent; none for a baseline
    FigureRow("estimate", REAL, FRACTION, "estimate", "estimate", in_percent, keep=30, option="estimate",
              divisor=100, sort=Sort("estimate", "the simulator's estimate", True, (1, 2, " %"), 14, paired=False)),
    # in the files and the report only
    FigureRow("sessions", WHOLE, SESSIONS, "sessions"),
    FigureRow("staked", REAL, MONEY, "staked a session"),  # its mean
)
BY_FIELD = {row.field: row for row in FIGURES}


def sorted_figures():
    """The rows that can order the settings, in --sort's order."""
    return sorted((row for row in FIGURES if row.sort is not None), key=lambda row: row.sort.listed)
