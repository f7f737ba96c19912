"""The frontier's picture: each row's win rate against its cost per hour, both with their
intervals, the frontier joined from the cheapest on."""

import textwrap

from .compare_pictures import BEST, ERROR_BARS, LABELLED, OTHER, _panels
from .figures import value
from .frontier import COSTS
from .pictures import _save

ON = "#d35400"  # the frontier


def _points(shown, cost):
    """x (the cost per hour: minus the figure), y (the win rate, %) and their error bars (NaN where a
    figure has no interval) of Figures as arrays."""
    import numpy

    money = numpy.array([[getattr(f, cost).value, getattr(f, cost).low, getattr(f, cost).high] for f in shown],
                        dtype=float)
    win = 100 * numpy.array([[f.win_rate.value, f.win_rate.low, f.win_rate.high] for f in shown], dtype=float)
    x_error = numpy.stack([money[:, 2] - money[:, 0], money[:, 0] - money[:, 1]])  # a cost's low is the figure's high
    y_error = numpy.stack([win[:, 0] - win[:, 1], win[:, 2] - win[:, 0]])
    return -money[:, 0], win[:, 0], x_error, y_error


def _list(side, named, best, on):
    side.axis("off")
    width = max(len(str(rank)) for rank, _, _ in named)
    lines = [(f"{'#':>{width}}  setting (numbered as in the printed table)", "#333333")]
    lines += [(f"{rank:>{width}}  {label}" + ("  (best)" if label == best else ""),
               BEST if label == best else ON if label in on else "#333333") for rank, label, _ in named]
    step = min(0.03, 0.97 / len(lines))
    for line, (text, colour) in enumerate(lines):
        side.text(0, 1 - step * line, text, transform=side.transAxes, va="top", fontsize=7.5, color=colour,
                  family="monospace", fontweight="bold" if line == 0 or text.endswith("(best)") else "normal")


def frontier(entries, best, found, path, currency, with_baselines=False):
    """entries: (label, Figures) per row in the table's order, `found` their frontier.Frontier: a
    point each, win rate against cost per hour with both intervals, the frontier's points joined
    cheapest first; numbered by their place in the table and listed beside the picture (past
    LABELLED points only the frontier and the best)."""
    cost, _, words = COSTS[found.history]
    shown = [(rank, label, figures) for rank, (label, figures) in enumerate(entries, 1)
             if value(figures, cost) is not None]
    on = {label for (label, _), inside in zip(entries, found.on) if inside}
    named = shown if len(shown) <= LABELLED else [point for point in shown if point[1] in on or point[1] == best]
    widest = max((len(label) for _, label, _ in named), default=0) + 12
    side_width = min(4.5, max(2.6, 0.075 * widest))
    figure, panels = _panels(1, 2, width=9 + side_width, height=6.4, width_ratios=[9, side_width])
    axes, side = panels[0]
    rows = "settings and baselines" if with_baselines else "settings"
    kinds = (  # who, drawn how: colour, marker size, alpha, legend words
        ([p for p in shown if p[1] not in on and p[1] != best], OTHER, 4, 0.6, f"other {rows}: another is shown "
         "better on " + ("every figure" if found.evening else "both")),
        ([p for p in shown if p[1] in on and p[1] != best], ON, 5, 0.9, "the frontier"),
        ([p for p in shown if p[1] == best], BEST, 7, 1, "the best" + (" (on the frontier)" if best in on else "")),
    )
    for zorder, (group, colour, size, alpha, legend) in enumerate(kinds, 3):
        if not group:
            continue
        x, y, x_error, y_error = _points([figures for _, _, figures in group], cost)
        bars = len(group) <= ERROR_BARS
        axes.errorbar(x, y, xerr=x_error if bars else None, yerr=y_error if bars else None, fmt="o", color=colour,
                      markersize=size, elinewidth=0.8, alpha=alpha, zorder=zorder,
                      label=legend + ("" if len(group) == 1 else f" ({len(group)})")
                      + ("" if bars else ", intervals not drawn"))
    joined = sorted((point for point in shown if point[1] in on), key=lambda point: -value(point[2], cost))
    if len(joined) > 1:
        x, y, _, _ = _points([figures for _, _, figures in joined], cost)
        axes.plot(x, y, color=ON, linewidth=1.4, alpha=0.8, zorder=2)
    for rank, label, figures in named:
        axes.annotate(str(rank), (-value(figures, cost), 100 * figures.win_rate.value), xytext=(4, 3),
                      textcoords="offset points", fontsize=7, zorder=7, in_layout=False,
                      color=BEST if label == best else ON if label in on else "#333333",
                      fontweight="bold" if label == best else "normal")
    _list(side, named, best, on)
    if found.history:
        axes.set_xlabel(f"cost per hour of play ({currency}): minus the result per hour, 95% interval")
    else:
        axes.set_xlabel(f"expected cost per hour of play ({currency}): the wheel's edge times the stakes, "
                        "95% interval")
    axes.set_ylabel("win rate (%), 95% Wilson interval")
    title = (f"Win rate against {words}, {len(entries)} {rows}: {len(on)} on the frontier, joined cheapest first. "
             f"On the frontier: no other is shown better on {' and '.join(found.compared)} (paired intervals, each "
             f"at 1\u00a0-\u00a05%/{found.comparisons})" + ("; the broke share is not drawn" if found.evening else ""))
    axes.set_title("\n".join(textwrap.wrap(title, 100)), fontsize=10)  # the level kept on one line
    axes.grid(alpha=0.3)
    axes.legend(loc="best" if len(shown) <= ERROR_BARS else "lower right", fontsize="small")
    return _save(figure, path)
