"""The report's tables, built from whatever columns the summary has: the lead table of the few
figures a player chooses by, each row's other figures behind its setting, and the table of every
figure, a column a figure, its interval beside it where the summary has NAME_low and NAME_high,
its unit from columns.py, and a sort key on every cell for the page's script."""

import dataclasses
import html
import json
import math
import urllib.parse

from . import columns, grid, sweep
from .figure_table import FIGURES
from .grid import described  # noqa: F401  (a setting's value in words, as the report's facts give them)
from .players import PLAYERS, STRATEGY

# columns said once for the whole run, above the table, not in every row
RUN_WIDE = ("first_seed", "spins", "spins_chi2", "spins_p")
BEFORE_SETTING = ("rank",)
FIRST = ("vs_best", "contender")  # shown first after the setting; the others in the summary's order
HIDDEN = {"best", *RUN_WIDE}  # the best is the first row, marked
BOUNDS = ("_low", "_high")
MISSING = "–"
# a gain or a loss: signed, + or -
RESULTS = (*(row.file_column for row in FIGURES if row.signed), "vs_best")

# readable headers of the columns known now; any other column is headed by its name
HEADERS = {
    "rank": "#", **{row.file_column: row.report_heading for row in FIGURES},
    "contender": "contender", "vs_best": "vs best", "per_hour_vs_best": "result per hour vs best",
    "mean_result_vs_best": "mean result vs best", "file": "sessions' file",
}
# decimals of a fraction's per cent, where not 1
PERCENT_DECIMALS = {row.file_column: row.percent_decimals for row in FIGURES if row.percent_decimals != 1}
PERCENT = "%"  # how a fraction's unit reads: its cells are in per cent
CHARTS = ("broke_by_session",)  # JSON lists of fractions, drawn as a small line

# The lead table: after the rank and the setting, the first of each group that the summary has
# (an older summary has no expected figures, frontier or shown better)
LEAD = (("expected_per_hour", "per_hour"), ("vs_best",), ("win_rate",), ("broke", "ruin_rate"),
        ("frontier", "contender"), ("shown_better",))
LEAD_HEADERS = {row.file_column: row.lead_heading for row in FIGURES if row.lead_heading is not None}
UNITLESS = {"name", "flag", "rank", "path", "seed", "session, from 0"}  # units that say nothing in a header


def header(name):
    return HEADERS.get(name, name.replace("_", " "))


def setting_fields(rows):
    """The setting's columns the summary has, in its order; the player is said by the label."""
    return [name for name in rows[0] if name in sweep.SETTING_FIELDS and name != "player"]


def varying(rows, fields):
    return [name for name in fields if len({row[name] for row in rows}) > 1]


def is_baseline(row):
    return row.get("player", STRATEGY) != STRATEGY


def label(row, fields):
    """A summary row's setting by the values that tell it from the others, as the terminal labels it."""
    player = None
    if is_baseline(row):
        found = PLAYERS.get(row["player"])
        player = found.label if found is not None else f"player {row['player']}"
    return grid.setting_label(row.__getitem__, fields, player)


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
    top: float | None = None  # a chart's: the share at its head, the same for every row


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
    if name in CHARTS:
        top = chart_top(rows, name)
        return Column(name, header(name), f"its height 0 to {100 * top:.0f} %", kind, 1, True, False, False, False, top)
    bounded = all(name + bound in rows[0] for bound in BOUNDS)
    values = [row[n] for row in rows for n in (name, *(name + b for b in BOUNDS if bounded)) if row[n] is not None]
    signed = kind == columns.REAL and (name in RESULTS or name.endswith("_vs_best") or any(v < 0 for v in values))
    if percent:
        digits = PERCENT_DECIMALS.get(name, 1)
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
    """What the page sorts the cell on: the number itself (a chart's last); nothing for a missing value."""
    if column.top is not None:
        shares = chart_values(value)
        return repr(shares[-1]) if shares else ""
    if value is None or column.kind == columns.TEXT:
        return ""
    return repr(float(value)) if column.kind != columns.FLAG else ("1" if value else "0")


def link(path):
    """A file of the folder as a relative link, whatever its name holds."""
    return "/".join(urllib.parse.quote(part, safe="") for part in str(path).split("/") if part)


def chart_values(value):
    """A chart column's shares, session 1 first; None for a missing value or one that is not a
    list of shares (a folder's file edited by hand is shown as its text)."""
    try:
        found = json.loads(value) if isinstance(value, str) else None
    except ValueError:
        return None
    if not isinstance(found, list) or not found or len(found) > 10_000:
        return None
    if not all(isinstance(share, (int, float)) and not isinstance(share, bool) and math.isfinite(share)
               and 0 <= share <= 1 for share in found):
        return None
    return [float(share) for share in found]


def chart_top(rows, name):
    """The share at the head of every row's chart: the largest, up to the next 5 %, so that the
    rows' lines compare; 100 % when none is above 0."""
    shares = [share for row in rows for share in chart_values(row.get(name)) or ()]
    largest = max(shares, default=0.0)
    return min(1.0, math.ceil(largest * 20) / 20) if largest > 0 else 1.0


def chart_html(column, value):
    """Shares after session 1, 2, ... as a small line from 0 (foot) to the column's top, its
    figures in words beside it and in its title; the text itself when it is not such a list."""
    shares = chart_values(value)
    if shares is None:
        return html.escape(MISSING if value is None else str(value))
    width, height = 120.0, 32.0
    step = width / max(1, len(shares) - 1)
    points = [(i * step, height - height * share / column.top) for i, share in enumerate(shares)]
    line = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
    dots = "" if len(points) > 12 else "".join(f"<circle cx=\"{x:.1f}\" cy=\"{y:.1f}\" r=\"1.8\"/>" for x, y in points)
    told = "; ".join(f"after session {k}: {100 * share:.1f} %" for k, share in enumerate(shares, 1))
    said = f"after 1: {100 * shares[0]:.1f} %"
    if len(shares) > 1:
        said += f", {len(shares)}: {100 * shares[-1]:.1f} %"
    told = html.escape(told)
    return (f"<svg class=\"chart\" viewBox=\"-3 -3 {width + 6:.0f} {height + 6:.0f}\" width=\"{width + 6:.0f}\" "
            f"height=\"{height + 6:.0f}\" role=\"img\" aria-label=\"{told}\"><title>{told}</title>"
            f"<line class=\"axis\" x1=\"0\" y1=\"{height:.0f}\" x2=\"{width:.0f}\" y2=\"{height:.0f}\"/>"
            f"<line class=\"top\" x1=\"0\" y1=\"0\" x2=\"{width:.0f}\" y2=\"0\"/>"
            f"<polyline points=\"{line}\"/>{dots}</svg>"
            f"<span class=\"interval\">{html.escape(said)}</span>")


def table_html(rows, units):
    """The table of every summary row, in rank order: rank, setting, then a column a figure."""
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


def value_html(column, row, unit=False):
    """A cell's content: the value (with its unit, `unit`), its interval under it; a chart's line."""
    if column.top is not None:
        return chart_html(column, row[column.name])
    if column.linked and row[column.name] is not None:
        return f"<a href=\"{html.escape(link(row[column.name]))}\">{html.escape(row[column.name])}</a>"
    shown, interval = cell_text(column, row)
    said = html.escape(shown)
    if unit and column.unit and row[column.name] is not None and shown != "best":
        said += f" <span class=\"cell-unit\">{html.escape(column.unit)}</span>"
    return said + (f" <span class=\"interval\">{html.escape(interval)}</span>" if interval else "")


def numeric(column):
    return column.kind != columns.TEXT or column.top is not None


def _heading(column):
    kind = "number" if numeric(column) else "text"
    file = " class=\"file\"" if column.linked else ""
    return f"<th scope=\"col\" data-type=\"{kind}\"{file}>{html.escape(column.heading)}{unit_html(column)}</th>"


def _cell(column, row):
    key = sort_key(column, row[column.name])
    sort = f" data-sort=\"{key}\"" if numeric(column) else ""
    kind = "number chart" if column.top is not None else "number" if numeric(column) else \
        "text file" if column.linked else "text"
    return f"<td class=\"{kind}\"{sort}>{value_html(column, row)}</td>"


# --- the lead table ---------------------------------------------------------------------------

def lead_columns(rows, units):
    """The lead table's figures: the rank, then the first of each of LEAD's groups the summary has."""
    shown = {column.name: column for column in shown_columns(rows, units)}
    chosen = [shown[name] for name in BEFORE_SETTING if name in shown]
    for names in LEAD:
        found = next((shown[name] for name in names if name in shown), None)
        if found is not None:
            chosen.append(dataclasses.replace(found, heading=LEAD_HEADERS.get(found.name, found.heading)))
    return chosen


def _lead_heading(column):
    """The heading of a narrow column: its unit less what the heading already says."""
    unit = column.unit
    if unit and column.heading.endswith(" per hour") and unit.endswith(" per hour"):
        unit = unit.removesuffix(" per hour")
    return _heading(dataclasses.replace(column, unit=unit))


def lead_html(rows, units):
    """The table a player reads first, in rank order: rank, setting, LEAD's figures. Each setting
    opens on its other figures; on a narrow screen each row is a card, its figures named."""
    lead = lead_columns(rows, units)
    names = {column.name for column in lead}
    rest = [column for column in shown_columns(rows, units) if column.name not in names]
    before = [column for column in lead if column.name in BEFORE_SETTING]
    after = [column for column in lead if column.name not in BEFORE_SETTING]
    head = ([_heading(column) for column in before] + ["<th scope=\"col\" data-type=\"text\">setting</th>"]
            + [_lead_heading(column) for column in after])
    body = []
    for row, named in zip(rows, labels(rows)):
        cells = [f"<td class=\"rank\">{html.escape(text(column, row[column.name]))}</td>" for column in before]
        cells.append(f"<td class=\"text setting\">{_more(row, named, rest)}</td>")
        cells += [_lead_cell(column, row) for column in after]
        marks = [mark for mark, found in (("best", row.get("best")), ("frontier", row.get("frontier"))) if found]
        marks = f" class=\"{' '.join(marks)}\"" if marks else ""
        body.append(f"<tr{marks}>{''.join(cells)}</tr>")
    return ("<div class=\"scroll\"><table class=\"answer\">\n<thead><tr>" + "".join(head)
            + "</tr></thead>\n<tbody>\n" + "\n".join(body) + "\n</tbody></table></div>")


def _lead_cell(column, row):
    value = row[column.name]
    label = f" data-label=\"{html.escape(column.heading)}\""
    if column.kind == columns.FLAG:
        said = text(column, value)
        return f"<td class=\"flag {said if value is not None else 'missing'}\"{label}>{html.escape(said)}</td>"
    return f"<td class=\"number\"{label}><span class=\"value\">{value_html(column, row, unit=True)}</span></td>"


FILE = " class=\"file\""  # a path, on a line of its own


def _more(row, named, rest):
    """The setting's label, which opens on the row's other figures."""
    items = "".join(f"<dt>{html.escape(column.heading)}{unit_html(column)}</dt>"
                    f"<dd{FILE if column.linked else ''}>{value_html(column, row)}</dd>"
                    for column in rest if row[column.name] is not None)
    return (f"<details class=\"more\"><summary>{html.escape(named)}</summary>"
            f"<dl>{items}</dl></details>")
