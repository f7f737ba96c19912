"""The pictures of a comparison, drawn off screen as the command's other pictures are."""

from .figures import value
from .grid import BY_FIELD
from .pictures import GOAL, LOSS, START, _figure, _save

WIN, RUIN, BEST = "#2e8b57", "#c0392b", "#1f4e79"


def _colours(count):
    from matplotlib import colormaps

    palette = colormaps["tab10"]
    return [palette(i % 10) for i in range(count)]


def balance_paths(entries, base, marks, path):
    """entries: (label, bands) per setting; the median balance by round with its 10-90% band;
    `marks`: every setting shares the base's balance, goal and loss limit, which are drawn."""
    figure, axes = _figure(width=10, height=5.8)
    for (label, bands), colour in zip(entries, _colours(len(entries))):
        rounds = range(len(bands["median"]))
        axes.fill_between(rounds, bands["low"], bands["high"], color=colour, alpha=0.12, linewidth=0)
        for edge in ("low", "high"):
            axes.plot(rounds, bands[edge], color=colour, linewidth=0.6, alpha=0.6)
        axes.plot(rounds, bands["median"], color=colour, linewidth=1.8, label=label)
    if marks:
        start = float(base.balance)
        axes.axhline(start, color=START, linestyle=":", linewidth=1, label="start")
        axes.axhline(start + float(base.goal), color=GOAL, linestyle="--", linewidth=1, label="goal")
        axes.axhline(start - float(base.max_loss), color=LOSS, linestyle="--", linewidth=1, label="loss limit")
    axes.set_xlabel("round of the table (a finished session keeps its final balance)")
    axes.set_ylabel(f"table balance ({base.currency})")
    axes.set_title("Balance by round: median line, 10-90% of the sessions shaded", fontsize=11)
    axes.grid(alpha=0.3)
    axes.legend(loc="best", fontsize="small")
    return _save(figure, path)


def rates(entries, path):
    """entries: (label, Figures) per setting; win and ruin rates with their 95% Wilson intervals."""
    figure, axes = _figure(width=max(7, 1.6 * len(entries) + 3), height=5.4)
    width = 0.38
    for offset, name, colour, words in ((-width / 2, "win_rate", WIN, "won"), (width / 2, "ruin_rate", RUIN, "lost")):
        shown = [getattr(figures, name) for _, figures in entries]
        centres = [100 * f.value for f in shown]
        errors = [[100 * (f.value - f.low) for f in shown], [100 * (f.high - f.value) for f in shown]]
        axes.bar([i + offset for i in range(len(entries))], centres, width, yerr=errors, capsize=5, color=colour,
                 label=f"sessions {words} (95% Wilson interval)")
    axes.set_xticks(range(len(entries)), [label.replace(", ", "\n") for label, _ in entries], fontsize=9)
    axes.set_ylim(0, 105)
    axes.set_ylabel("sessions (%)")
    axes.set_title("Win rate and ruin rate of each setting", fontsize=11)
    axes.grid(alpha=0.3, axis="y")
    axes.legend(loc="upper right", fontsize="small")
    return _save(figure, path)


def heatmaps(grid, by_settings, best, path):
    """Result per hour and win rate over the two options with the most values, the others
    fixed at the best setting's values."""
    across = grid.varying[:2]
    fixed = [f for f in grid.values if len(grid.values[f]) > 1 and f not in across]
    x_field, y_field = across[0], (across[1] if len(across) > 1 else None)
    xs = grid.values[x_field]
    ys = grid.values[y_field] if y_field else [None]
    figure, _ = _figure(width=max(9, 1.1 * len(xs) + 4), height=max(4, 0.55 * len(ys) + 2.2))
    figure.clear()  # one row of two panels
    panels = figure.subplots(1, 2)
    for axes, name, title, colours in ((panels[0], "per_hour", "result per hour", "RdYlGn"),
                                       (panels[1], "win_rate", "win rate (%)", "viridis")):
        cells = []
        for y in ys:
            line = []
            for x in xs:
                changed = {x_field: x} if y_field is None else {x_field: x, y_field: y}
                found = value(by_settings[grid.replaced(best, **changed)], name)
                line.append(float("nan") if found is None else found * (100 if name == "win_rate" else 1))
            cells.append(line)
        extent = max((abs(v) for line in cells for v in line if v == v), default=1.0) or 1.0
        limits = {"vmin": -extent, "vmax": extent} if name == "per_hour" else {"vmin": 0, "vmax": 100}
        image = axes.imshow(cells, cmap=colours, aspect="auto", **limits)
        for row, line in enumerate(cells):
            for column, shown in enumerate(line):
                axes.text(column, row, f"{shown:.1f}", ha="center", va="center", fontsize=8)
        axes.set_xticks(range(len(xs)), [BY_FIELD[x_field].label(x) for x in xs], rotation=45, ha="right",
                        fontsize=8)
        axes.set_yticks(range(len(ys)), [BY_FIELD[y_field].label(y) if y_field else "" for y in ys], fontsize=8)
        axes.set_title(title, fontsize=10)
        figure.colorbar(image, ax=axes, shrink=0.8)
    others = grid.label(best, fixed) if fixed else "no other option varies"
    figure.suptitle(f"Over {BY_FIELD[x_field].flag}" + (f" and {BY_FIELD[y_field].flag}" if y_field else "")
                    + f"; the others at the best setting's values: {others}", fontsize=10)
    return _save(figure, path)


def per_hour_against_ruin(entries, best, path, currency):
    """entries: (label, Figures) per setting, one point each with its intervals; the best marked."""
    figure, axes = _figure(width=9, height=6)
    labelled = len(entries) <= 16
    for label, figures in entries:
        ruin, hour = figures.ruin_rate, figures.per_hour
        if hour.value is None:
            continue
        x_error = [[100 * (ruin.value - ruin.low)], [100 * (ruin.high - ruin.value)]]
        y_error = None if hour.low is None else [[hour.value - hour.low], [hour.high - hour.value]]
        is_best = label == best
        axes.errorbar(100 * ruin.value, hour.value, xerr=x_error, yerr=y_error, fmt="o",
                      color=BEST if is_best else "#7f8c8d", markersize=7 if is_best else 4, elinewidth=0.8,
                      alpha=1 if is_best or labelled else 0.6, zorder=3 if is_best else 2)
        if labelled or is_best:
            axes.annotate(label + (" (best)" if is_best else ""), (100 * ruin.value, hour.value), xytext=(5, 5),
                          textcoords="offset points", fontsize=8, color=BEST if is_best else "#333333")
    axes.axhline(0, color=START, linestyle=":", linewidth=1)
    axes.set_xlabel("ruin rate: sessions ending \"Lost\" (%), 95% Wilson interval")
    axes.set_ylabel(f"result per hour of play ({currency}), 95% interval")
    axes.set_title(f"Result per hour against ruin rate, {len(entries)} setting(s)", fontsize=11)
    axes.grid(alpha=0.3)
    return _save(figure, path)
