"""The report's table of figures, built from whatever columns the summary has: a column a figure,
its interval beside it where the summary has NAME_low and NAME_high, its unit from columns.py,
and a sort key on every cell for the page's script."""

import dataclasses
import html
import urllib.parse

from . import columns, grid, sweep
from .baselines import NEUTRAL
from .players import PLAYERS, STRATEGY

# columns said once for the whole run, above the table, not in every row
RUN_WIDE = ("first_seed", "spins", "spins_chi2", "spins_p")
BEFORE_SETTING = ("rank",)
FIRST = ("vs_best", "contender")  # shown first after the setting; the others in the summary's order
HIDDEN = {"best", *RUN_WIDE}  # the best is the first row, marked
BOUNDS = ("_low", "_high")
MISSING = "–"
# a gain or a loss: signed, + or -
RESULTS = ("mean_result", "expected_result", "per_hour", "expected_per_hour", "per_staked", "vs_best")

# readable headers of the columns known now; any other column is headed by its name
HEADERS = {
    "rank": "#", "sessions": "sessions", "win_rate": "win rate", "ruin_rate": "ruin rate",
    "mean_result": "mean result", "mean_result_se": "SE of the mean", "per_hour": "result per hour",
    "expected_result": "expected result", "expected_per_hour": "expected result per hour",
    "median_minutes": "duration, median", "p90_minutes": "duration, 90%", "median_drawdown": "worst drawdown, median",
    "p95_drawdown": "worst drawdown, 95%", "largest_stake": "largest stake", "table_limit": "Table Limit",
    "tied": "Tied", "staked": "staked a session", "per_staked": "per unit staked", "estimate": "estimate",
    "contender": "contender", "vs_best": "vs best", "per_hour_vs_best": "result per hour vs best",
    "mean_result_vs_best": "mean result vs best", "file": "sessions' file",
}
PERCENT = "%"  # how a fraction's unit reads: its cells are in per cent
UNITLESS = {"name", "flag", "rank", "path", "seed", "session, from 0"}  # units that say nothing in a header


def header(name):
    return HEADERS.get(name, name.replace("_", " "))


def number(value):
    """A setting's value as the command line gives it: 2 for 2.0."""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return grid.word(value) if isinstance(value, str) else str(value)


def setting_fields(rows):
    """The setting's columns the summary has, in its order; the player is said by the label."""
    return [name for name in rows[0] if name in sweep.SETTING_FIELDS and name != "player"]


def varying(rows, fields):
    return [name for name in fields if len({row[name] for row in rows}) > 1]


def described(name, value):
    """A setting's value in words, as the terminal labels it."""
    option = grid.BY_FIELD.get(name)
    text = number(value)
    return option.label(text) if option is not None else f"{header(name)} {text}"


def is_baseline(row):
    return row.get("player", STRATEGY) != STRATEGY


def label(row, fields):
    """A summary row's setting by the values that tell it from the others; a baseline's by its
    player and the money and table that tell it from the other baselines."""
    if is_baseline(row):
        player = PLAYERS.get(row["player"])
        named = player.label if player is not None else f"player {row['player']}"
        return ", ".join([named] + [described(name, row[name]) for name in fields if name not in NEUTRAL])
    return ", ".join(described(name, row[name]) for name in fields) or grid.ALONE


def labels(rows):
    """Every row's label, as the terminal's table gives them: the strategy's settings by what
    varies among them, the baselines by their player and what varies among all rows."""
    fields = setting_fields(rows)
    strategy = [row for row in rows if not is_baseline(row)] or rows
    among_settings, among_all = varying(strategy, fields), varying(rows, fields)
    if len(strategy) < len(rows) and not among_settings:
        return [label(row, among_all) if is_baseline(row) else grid.ALONE_BESIDE_BASELINES for row in rows]
    return [label(row, among_all if is_baseline(row) else among_settings) for row in rows]


@dataclasses.dataclass(frozen=True)
class Column:
    name: str
    heading: str
    unit: str | None
    kind: str
    digits: int | None  # decimals; None: significant digits
    percent: bool
    signed: bool
    interval: bool
    linked: bool  # a file of the folder


def shown_columns(rows, units):
    """The summary's figure columns worth a column: not the setting's, not a bound, not empty."""
    settings = set(setting_fields(rows))
    names = [name for name in rows[0] if name not in settings and name not in HIDDEN and not name.endswith(BOUNDS)
             and any(row[name] is not None for row in rows)]
    first = BEFORE_SETTING + FIRST
    names = [name for name in first if name in names] + [name for name in names if name not in first]
    currency = columns.currency_of(rows) if "currency" in rows[0] else "money"
    return [_column(name, rows, units, currency) for name in names]


def _column(name, rows, units, currency):
    kind, unit = columns.kind(name)
    unit = units.get(name, unit)
    percent = unit == columns.FRACTION
    bounded = all(name + bound in rows[0] for bound in BOUNDS)
    values = [row[n] for row in rows for n in (name, *(name + b for b in BOUNDS if bounded)) if row[n] is not None]
    signed = kind == columns.REAL and (name in RESULTS or name.endswith("_vs_best") or any(v < 0 for v in values))
    if percent:
        digits = 2 if name.startswith("per_staked") else 1
        shown = PERCENT
    else:
        digits = 1 if unit == columns.MINUTES else 2 if unit is not None and columns.MONEY in unit else None
        shown = None if unit is None or unit in UNITLESS else unit.format(currency=currency)
    return Column(name, header(name), shown, kind, digits, percent, signed, bounded, unit == "path")


def text(column, value):
    """A value of the column as the page shows it."""
    if value is None:
        return MISSING
    if column.kind == columns.FLAG:
        return "yes" if value else "no"
    if column.kind in (columns.TEXT, columns.WHOLE):
        return str(value)
    shown = 100 * value if column.percent else value
    if column.digits is None:  # no unit known: its significant digits
        return f"{shown:.6g}"
    return f"{shown:{'+' if column.signed else ''}.{column.digits}f}"


def cell_text(column, row):
    """The value, and its interval as "value (low to high)" where the summary has one; the best's
    difference to itself is the word, as in the terminal's table."""
    if row.get("best") and (column.name == "vs_best" or column.name.endswith("_vs_best")):
        return "best", None
    shown = text(column, row[column.name])
    low, high = (row.get(column.name + bound) for bound in BOUNDS)
    if not column.interval or low is None or high is None:
        return shown, None
    return shown, f"({text(column, low)} to {text(column, high)})"


def sort_key(column, value):
    """What the page sorts the cell on: the number itself; nothing for a missing value."""
    if value is None or column.kind == columns.TEXT:
        return ""
    return repr(float(value)) if column.kind != columns.FLAG else ("1" if value else "0")


def link(path):
    """A file of the folder as a relative link, whatever its name holds."""
    return "/".join(urllib.parse.quote(part, safe="") for part in str(path).split("/") if part)


def table_html(rows, units):
    """The table of every summary row, best first: rank, setting, then a column a figure."""
    shown = shown_columns(rows, units)
    before = [column for column in shown if column.name in BEFORE_SETTING]
    after = [column for column in shown if column.name not in BEFORE_SETTING]
    setting = "<th scope=\"col\" data-type=\"text\">setting</th>"
    head = [_heading(column) for column in before] + [setting] + [_heading(column) for column in after]
    body = []
    for row, named in zip(rows, labels(rows)):
        named = f"<td class=\"text setting\">{html.escape(named)}</td>"
        cells = [_cell(column, row) for column in before] + [named] + [_cell(column, row) for column in after]
        marks = " class=\"best\"" if row.get("best") else ""
        body.append(f"<tr{marks}>{''.join(cells)}</tr>")
    return ("<div class=\"scroll\"><table class=\"figures sortable\">\n<thead><tr>" + "".join(head)
            + "</tr></thead>\n<tbody>\n" + "\n".join(body) + "\n</tbody></table></div>")


def unit_html(column):
    return f"<span class=\"unit\">{html.escape(column.unit)}</span>" if column.unit else ""


def value_html(column, row):
    """A cell's content: the value, its interval under it."""
    shown, interval = cell_text(column, row)
    return html.escape(shown) + (f" <span class=\"interval\">{html.escape(interval)}</span>" if interval else "")


def _heading(column):
    kind = "text" if column.kind == columns.TEXT else "number"
    file = " class=\"file\"" if column.linked else ""
    return f"<th scope=\"col\" data-type=\"{kind}\"{file}>{html.escape(column.heading)}{unit_html(column)}</th>"


def _cell(column, row):
    value = row[column.name]
    key = sort_key(column, value)
    if column.linked and value is not None:
        inner = f"<a href=\"{html.escape(link(value))}\">{html.escape(value)}</a>"
    else:
        inner = value_html(column, row)
    sort = f" data-sort=\"{key}\"" if column.kind != columns.TEXT else ""
    kind = ("text file" if column.linked else "text") if column.kind == columns.TEXT else "number"
    return f"<td class=\"{kind}\"{sort}>{inner}</td>"
