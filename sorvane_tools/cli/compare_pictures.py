"""The pictures of a comparison, drawn off screen as the command's other pictures are. Many
settings are drawn from whole arrays, one artist for all their points or cells, so that a grid
of ten thousand draws as fast as one of ten."""

import math
import textwrap

from .grid import BY_FIELD
from .pictures import GOAL, LOSS, START, _figure, _save
from .setting_run import BANDED

WIN, RUIN, BEST = "#2e8b57", "#c0392b", "#1f4e79"
MEAN, BAND, CONTENDER, OTHER = "#d35400", "#9dc3e6", "#8e44ad", "#7f8c8d"
BETTER = WIN  # shown better than the best
NAMED = 30  # marked settings numbered on per-hour-ruin, the first in the table's order; the others are counted
LABELLED = 24  # settings up to which per-hour-ruin names every one; past them only the best and the marked
ERROR_BARS = 200  # points of one kind up to which per-hour-ruin draws their intervals
WRITTEN = 60  # heatmap cells up to which each is written with its value and interval (a text costs)
TICKS = 16  # tick labels an axis of a heatmap of cells not written shows at most


def _panels(rows, columns, width, height, **options):
    figure, _ = _figure(width=width, height=height)
    figure.clear()  # the panels in place of the one axes
    return figure, figure.subplots(rows, columns, squeeze=False, **options)


def _panel_shape(count):
    """(rows, columns) of one panel a setting: one row up to three, then two rows."""
    columns = count if count <= 3 else (2 if count == 4 else math.ceil(count / 2))
    return math.ceil(count / columns), columns


SHARED_ROUNDS = 4  # panels share their rounds' axis while no session path is longer than this many times another


def balance_paths(entries, base, marks, path, currency):
    """entries: (label, bands) per setting, best first, a panel each on shared axes: the median
    and the mean balance by round, and the band of 10% to 90% of the sessions; `marks`: every
    setting shares the base's balance, goal and loss limit, which are drawn."""
    from matplotlib import ticker

    rows, columns = _panel_shape(len(entries))
    lengths = [len(bands["median"]) * bands.get("step", 1) for _, bands in entries]
    # a baseline's sessions can last a hundred times the strategy's: on one axis the others would be a line
    shared = max(lengths) <= SHARED_ROUNDS * min(lengths)
    figure, panels = _panels(rows, columns, width=min(13, 4.8 + 2.9 * columns), height=1.7 + 3.1 * rows,
                             sharex=shared, sharey=True)
    for rank, (axes, (label, bands)) in enumerate(zip(panels.flat, entries), 1):
        step = bands.get("step", 1)  # a long session's path is on a grid of rounds
        rounds = range(0, len(bands["median"]) * step, step)
        axes.fill_between(rounds, bands["low"], bands["high"], color=BAND, alpha=0.55, linewidth=0,
                          label="10-90% of the sessions")
        axes.plot(rounds, bands["median"], color=BEST, linewidth=1.6, label="median")
        if "mean" in bands:  # bands kept by an older build have no mean
            axes.plot(rounds, bands["mean"], color=MEAN, linewidth=1.4, linestyle="--", label="mean")
        if marks:
            start = float(base.balance)
            axes.axhline(start, color=START, linestyle=":", linewidth=1, label="start")
            axes.axhline(start + float(base.goal), color=GOAL, linestyle="--", linewidth=1, label="goal")
            axes.axhline(start - float(base.max_loss), color=LOSS, linestyle="--", linewidth=1, label="loss limit")
        if len(entries) > 1:
            axes.set_title(f"{rank}. {label}", fontsize=9)
        # a baseline's tens of thousands of rounds: few ticks, grouped digits, that do not run together
        axes.xaxis.set_major_locator(ticker.MaxNLocator(nbins=5, integer=True))
        axes.xaxis.set_major_formatter(ticker.StrMethodFormatter("{x:,.0f}"))
        axes.grid(alpha=0.3)
    for row, column in ((row, column) for row in range(rows) for column in range(columns)
                        if row * columns + column >= len(entries)):
        panels[row, column].remove()
        panels[row - 1, column].tick_params(labelbottom=True)  # the panel above ends its column
    figure.supxlabel("round of the table (a finished session keeps its final balance)", fontsize=10)
    figure.supylabel(f"table balance ({currency})", fontsize=10)
    title = "Balance by round: median and mean, 10-90% of the sessions shaded"
    drawn_from = max((bands.get("sessions", 0) for _, bands in entries), default=0)
    if drawn_from >= BANDED:  # a setting of more sessions is drawn from its first ones
        title = f"Balance by round: median and mean, 10-90% shaded, of the first {drawn_from:,} sessions"
    if len(entries) > 1:
        title += "\nsettings in the order of the table" + ("" if shared else ", each panel on its own rounds")
    figure.suptitle(title, fontsize=11)
    if len(entries) > 1:
        handles, labels = panels[0, 0].get_legend_handles_labels()
        figure.legend(handles, labels, loc="outside right upper", fontsize="small")
    else:
        panels[0, 0].legend(loc="best", fontsize="small")
    return _save(figure, path)


def rates(entries, path):
    """entries: (label, Figures) per setting; win and ruin rates with their 95% Wilson intervals."""
    figure, axes = _figure(width=max(7, 1.6 * len(entries) + 3), height=5.4)
    width = 0.38
    bars = ((-width / 2, "win_rate", WIN, "won"), (width / 2, "ruin_rate", RUIN, "stopped by the loss limit"))
    for offset, name, colour, words in bars:
        shown = [getattr(figures, name) for _, figures in entries]
        centres = [100 * f.value for f in shown]
        errors = [[100 * (f.value - f.low) for f in shown], [100 * (f.high - f.value) for f in shown]]
        axes.bar([i + offset for i in range(len(entries))], centres, width, yerr=errors, capsize=5, color=colour,
                 label=f"sessions {words} (95% Wilson interval)")
    axes.set_xticks(range(len(entries)), [f"{rank}. " * (len(entries) > 1) + label.replace(", ", "\n")
                                          for rank, (label, _) in enumerate(entries, 1)], fontsize=9)
    axes.set_ylim(0, 105)
    axes.set_ylabel("sessions (%)")
    axes.set_title("Win rate and ruin rate of each setting", fontsize=11)
    axes.grid(alpha=0.3, axis="y")
    axes.legend(loc="upper right", fontsize="small")
    return _save(figure, path)


# --- heatmaps ----------------------------------------------------------------------------------


def money_norm(values):
    """A colour scale centred on 0 and as long each way, so that neither side looks stronger
    than it is: the largest distance from 0 among `values` (NaN for a missing cell) at both ends."""
    import numpy
    from matplotlib.colors import CenteredNorm

    extent = float(numpy.nanmax(numpy.abs(values), initial=0.0))
    return CenteredNorm(vcenter=0.0, halfrange=extent or 1.0)


def rate_norm(values):
    """A colour scale over the range `values` span (NaN for a missing cell), so that rates a few
    points apart get colours apart; half a point each way when they are all the same."""
    import numpy
    from matplotlib.colors import Normalize

    low, high = float(numpy.nanmin(values, initial=math.inf)), float(numpy.nanmax(values, initial=-math.inf))
    if not low < high:
        low, high = (low - 0.5, high + 0.5) if math.isfinite(low) else (0.0, 100.0)
    return Normalize(vmin=low, vmax=high)


# the figures of money a picture can draw, in words
MONEY = {"expected_per_hour": "expected result per hour", "expected_result": "expected result",
         "per_hour": "result per hour", "mean_result": "mean result"}
HOURLY = ("expected_per_hour", "per_hour")

# figure name, its panel's title, the colour map, how a cell's figures are written, scale to what is shown;
# the first panel's figure is the money figure asked for
PANELS = (
    ("per_hour", "{words} ({currency}); hatched: its 95% interval includes 0", "RdBu",
     "{:+.1f}\n[{:+.0f}, {:+.0f}]", 1),
    ("win_rate", "win rate (%), 95% Wilson interval", "YlGn", "{:.1f}\n[{:.1f}, {:.1f}]", 100),
    ("ruin_rate", "ruin rate (%), 95% Wilson interval", "OrRd", "{:.1f}\n[{:.1f}, {:.1f}]", 100),
)


def slice_of(grid, by_settings, best, x_field, y_field):
    """The Figures of the settings over x_field (columns) and y_field (rows), the others as the
    best's: rows of columns."""
    xs, ys = grid.values[x_field], grid.values[y_field] if y_field else [None]
    return [[by_settings[grid.replaced(best, **({x_field: x} if y_field is None else {x_field: x, y_field: y}))]
             for x in xs] for y in ys]


def cells_of(table, name, scale):
    """value, low and high of figure `name` of a slice's Figures, times `scale`: an array of
    rows x columns x 3, NaN where not computed."""
    import numpy

    return numpy.array([[[getattr(f, name).value, getattr(f, name).low, getattr(f, name).high] for f in line]
                        for line in table], dtype=float) * scale


def _ticks(axis, labels, every, **options):
    """Every label, or when not `every` one in k, few enough to read."""
    step = 1 if every else math.ceil(len(labels) / TICKS)
    axis.set_ticks(range(0, len(labels), step), labels[::step], **options)


def _hatch_around_zero(axes, cells):
    """One hatched path over the cells whose interval includes 0: its squares as the pieces of
    a single path, hatched in one go rather than one square at a time."""
    import numpy
    from matplotlib.patches import PathPatch
    from matplotlib.path import Path

    rows, columns = numpy.nonzero((cells[..., 1] <= 0) & (cells[..., 2] >= 0))
    if not len(rows):
        return
    corners = numpy.array([[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5], [-0.5, -0.5]])
    squares = (numpy.stack([columns, rows], axis=1)[:, None, :] + corners).reshape(-1, 2)
    codes = numpy.tile([Path.MOVETO, Path.LINETO, Path.LINETO, Path.LINETO, Path.CLOSEPOLY], len(rows))
    # as an artist, not a patch: the axes need not walk its pieces for limits the image has set
    axes.add_artist(PathPatch(Path(squares, codes), facecolor="none", edgecolor=(0, 0, 0, 0.45), linewidth=0,
                              hatch="///", in_layout=False))


def _write(axes, cells, image, form, hatched):
    """Each cell's value with its interval under it, dark on light colours and light on dark;
    on a light ground where the cell is hatched."""
    import numpy

    colours = image.cmap(image.norm(cells[..., 0]))
    ground = {"boxstyle": "round,pad=0.2", "facecolor": (1, 1, 1, 0.7), "edgecolor": "none"} if hatched else None
    for (row, column), shade in numpy.ndenumerate(colours[..., :3] @ [0.299, 0.587, 0.114]):
        shown, low, high = cells[row, column]
        if shown != shown:
            continue
        text = form.format(shown, low, high) if low == low else form.split("\n")[0].format(shown)
        axes.text(column, row, text, ha="center", va="center", fontsize=7, linespacing=1.1, bbox=ground,
                  color="white" if shade < 0.45 and not hatched else "black", in_layout=False)  # inside its cell


def heatmaps(grid, by_settings, best, path, currency, money="per_hour"):
    """The figure `money` (of MONEY), win rate and ruin rate over the two options with the most
    values, the others fixed at the best setting's values: a panel each, the best's cell outlined."""
    from matplotlib import colormaps
    from matplotlib.patches import Rectangle

    across = grid.varying[:2]
    fixed = [f for f in grid.values if len(grid.values[f]) > 1 and f not in across]
    x_field, y_field = across[0], (across[1] if len(across) > 1 else None)
    xs = grid.values[x_field]
    ys = grid.values[y_field] if y_field else [None]
    written = len(xs) * len(ys) <= WRITTEN
    across_the_row = len(xs) <= 4  # narrow panels side by side, wide ones one above another
    cell_width = 0.85 if written else min(0.5, 9 / len(xs))
    cell_height = 0.42 if written else min(0.35, 6 / len(ys))
    panel_width, panel_height = max(3.4, cell_width * len(xs) + 2.2), max(2.6, cell_height * len(ys) + 1.6)
    rows, columns = (1, 3) if across_the_row else (3, 1)
    figure, panels = _panels(rows, columns, width=columns * panel_width, height=rows * panel_height + 0.9)
    best_at = (grid.values[x_field].index(getattr(best, x_field)),
               grid.values[y_field].index(getattr(best, y_field)) if y_field else 0)
    table = slice_of(grid, by_settings, best, x_field, y_field)
    for first, (axes, (name, title, colours, form, scale)) in enumerate(zip(panels.flat, PANELS)):
        of_money = first == 0
        name = money if of_money else name
        cells = cells_of(table, name, scale)
        norm = money_norm(cells[..., 0]) if of_money else rate_norm(cells[..., 0])
        image = axes.imshow(cells[..., 0], cmap=colormaps[colours].with_extremes(bad="#d9d9d9"), norm=norm,
                            aspect="auto", interpolation="nearest")
        if of_money:
            _hatch_around_zero(axes, cells)
        if written:
            _write(axes, cells, image, form, hatched=of_money)
        for edge, width in (("white", 3.5), ("black", 1.5)):  # seen on a dark cell as on a light one
            axes.add_patch(Rectangle((best_at[0] - 0.5, best_at[1] - 0.5), 1, 1, fill=False, edgecolor=edge,
                                     linewidth=width))
        _ticks(axes.xaxis, [BY_FIELD[x_field].label(x) for x in xs], written, rotation=45, ha="right", fontsize=8)
        _ticks(axes.yaxis, [BY_FIELD[y_field].label(y) if y_field else "" for y in ys], written, fontsize=8)
        axes.set_title(title.format(currency=currency, words=MONEY.get(name)) if written or of_money
                       else title.split(",")[0], fontsize=9)
        bar = figure.colorbar(image, ax=axes, shrink=0.9)
        bar.set_label((f"{currency} per hour" if name in HOURLY else currency) if of_money else "%", fontsize=8)
        bar.ax.tick_params(labelsize=7)
    heading = (f"Over {BY_FIELD[x_field].flag}" + (f" and {BY_FIELD[y_field].flag}" if y_field else "")
               + ", the best setting outlined" + (f"; the others at its values: {grid.label(best, fixed)}" if fixed
                                                  else ""))
    figure.suptitle("\n".join(textwrap.wrap(heading, int(14 * figure.get_figwidth()))), fontsize=10)
    return _save(figure, path)


# --- result per hour against ruin rate ---------------------------------------------------------


def _interval(figure):
    return (figure.value, figure.value) if figure.low is None else (figure.low, figure.high)


def contenders_of(entries, best, money="per_hour"):
    """The labels of the settings whose interval of `money` (a per-hour figure) overlaps the best's (a
    point where a single session gives none): settings the sessions cannot tell from the best;
    none when the best has no such figure (chosen by another)."""
    by_label = dict(entries)
    if getattr(by_label[best], money).value is None:
        return set()
    low, high = _interval(getattr(by_label[best], money))
    return {label for label, figures in entries
            if label != best and getattr(figures, money).value is not None
            and _interval(getattr(figures, money))[0] <= high and _interval(getattr(figures, money))[1] >= low}


def _points(shown, money):
    """x, y and their error bars (NaN where a figure has no interval) of Figures as arrays."""
    import numpy

    ruin = numpy.array([[f.ruin_rate.value, f.ruin_rate.low, f.ruin_rate.high] for f in shown], dtype=float)
    hour = numpy.array([[getattr(f, money).value, getattr(f, money).low, getattr(f, money).high] for f in shown],
                       dtype=float)
    ruin *= 100
    x_error = numpy.stack([ruin[:, 0] - ruin[:, 1], ruin[:, 2] - ruin[:, 0]])
    y_error = numpy.stack([hour[:, 0] - hour[:, 1], hour[:, 2] - hour[:, 0]])
    return ruin[:, 0], hour[:, 0], x_error, y_error


def _named(shown, best, marked, better=frozenset()):
    """The points numbered and listed: every setting when there are few (LABELLED), else the best,
    those shown better than it and the first NAMED that `marked` (label, Figures) holds in the
    table's order. `shown`: (rank, label, Figures)."""
    if len(shown) <= LABELLED:
        return shown
    first = [point for point in shown if point[1] != best and marked(point[1], point[2])][:NAMED]
    numbered = {rank for rank, _, _ in first}
    return [point for point in shown if point[1] == best or point[1] in better or point[0] in numbered]


def _colour(label, best, contenders, better):
    return BEST if label == best else BETTER if label in better else CONTENDER if label in contenders else "#333333"


def _list(side, named, best, contenders, unnamed, better=frozenset(), marked_as="contender"):
    """The numbered settings written down the side panel, one a line."""
    side.axis("off")
    width = max(len(str(rank)) for rank, _, _ in named)
    lines = [(f"{'#':>{width}}  setting (numbered as in the printed table)", "#333333")]
    lines += [(f"{rank:>{width}}  {label}" + ("  (best)" if label == best else "  (shown better)" if label in better
                                             else ""), _colour(label, best, contenders, better))
              for rank, label, _ in named]
    if unnamed:
        lines.append((f"and {unnamed} more {marked_as}(s), not numbered", CONTENDER))
    step = min(0.03, 0.97 / len(lines))
    for line, (text, colour) in enumerate(lines):
        side.text(0, 1 - step * line, text, transform=side.transAxes, va="top", fontsize=7.5, color=colour,
                  family="monospace", fontweight="bold" if line == 0 or text.endswith("(best)") else "normal")


def per_hour_against_ruin(entries, best, path, currency, contenders=None, money="per_hour", better=(), marked=None,
                          marked_as="contender"):
    """entries: (label, Figures) per setting in the table's order, one point each with its
    intervals, its `money` figure (of HOURLY) against its ruin rate; the best, those shown better than
    it (`better`, labels) and its contenders (labels; by default contenders_of(entries, best, money))
    marked, numbered by their place in the table and listed beside the picture. Past LABELLED
    settings only the best, those shown better and the settings `marked` (label, Figures) holds are
    numbered, by default the contenders; `marked_as` names those left unnumbered past NAMED."""
    shown = [(rank, label, figures) for rank, (label, figures) in enumerate(entries, 1)
             if getattr(figures, money).value is not None]
    overlapping = contenders is None
    better = set(better) - {best}
    contenders = (contenders_of(entries, best, money) if overlapping else set(contenders)) - {best} - better
    if marked is None:
        marked = lambda label, _: label in contenders  # noqa: E731
    named = _named(shown, best, marked, better)
    widest = max((len(label) for _, label, _ in named), default=0) + 12
    side_width = min(4.5, max(2.6, 0.075 * widest))
    if len(shown) > 1:
        figure, panels = _panels(1, 2, width=9 + side_width, height=6.4, width_ratios=[9, side_width])
        axes, side = panels[0]
    else:
        (figure, axes), side = _figure(width=9, height=6.4), None
    many = len(shown) > ERROR_BARS
    kinds = (  # who, drawn how: colour, marker size, alpha, legend words
        ([p for p in shown if p[1] not in contenders | better and p[1] != best], OTHER, 3 if many else 4,
         0.35 if many else 0.7, "other settings"),
        ([p for p in shown if p[1] in contenders], CONTENDER, 4.5, 0.8,
         "contenders: interval overlaps the best's" if overlapping else "contenders"),
        ([p for p in shown if p[1] in better], BETTER, 5.5, 0.9, "shown better than the best"),
        ([p for p in shown if p[1] == best], BEST, 7, 1, "the best" if len(entries) > 1 else "the setting"),
    )
    for zorder, (group, colour, size, alpha, words) in enumerate(kinds, 2):
        if not group:
            continue
        x, y, x_error, y_error = _points([figures for _, _, figures in group], money)
        with_bars = len(group) <= ERROR_BARS
        axes.errorbar(x, y, xerr=x_error if with_bars else None, yerr=y_error if with_bars else None, fmt="o",
                      color=colour, markersize=size, elinewidth=0.8, alpha=alpha, zorder=zorder,
                      label=words + ("" if len(group) == 1 else f" ({len(group)})")
                      + ("" if with_bars else ", intervals not drawn"))
    for rank, label, figures in named:  # numbered when listed beside, else the one setting by its label
        colour = _colour(label, best, contenders, better)
        axes.annotate(str(rank) if side else label, (100 * figures.ruin_rate.value, getattr(figures, money).value),
                      xytext=(4, 3), textcoords="offset points", fontsize=7 if side else 8, color=colour, zorder=6,
                      fontweight="bold" if label == best else "normal", in_layout=False)
    unnamed = (sum(label != best and marked(label, figures) for _, label, figures in shown)
               - sum(label != best and marked(label, figures) for _, label, figures in named))
    if side:
        _list(side, named, best, contenders, unnamed, better, marked_as)
    _per_hour_axes(axes, money, currency, len(entries), many)
    return _save(figure, path)


def _per_hour_axes(axes, money, currency, count, many):
    """per_hour_against_ruin's axes: break-even, the labels, the title of `count` settings and the
    legend (`many`: points too many to weigh for its place)."""
    axes.axhline(0, color=START, linestyle=":", linewidth=1)
    low, high = axes.get_ylim()  # 0, break-even, inside the picture rather than on its edge
    margin = 0.04 * (max(high, 0) - min(low, 0))
    axes.set_ylim(min(low, -margin), max(high, margin))
    axes.set_xlabel("ruin rate: sessions stopped by the loss limit (%), 95% Wilson interval")
    if money == "expected_per_hour":
        axes.set_ylabel(f"expected result per hour of play ({currency}): the wheel's edge\ntimes the stakes, "
                        "95% interval")
    else:
        axes.set_ylabel(f"result per hour of play ({currency}), 95% interval")
    title = f"{MONEY[money].capitalize()} against ruin rate, {count} setting(s)"
    if count > 1:
        title += "\nThe best is chosen on its own sessions, whose luck flatters it (the winner's curse)"
    axes.set_title(title, fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(loc="upper right" if many else "best", fontsize="small")  # "best" would weigh every point
