"""The live balance graph: a matplotlib window where a display exists, and always a PNG
file when the session ends, with the start, the goal and the loss limit marked."""

import itertools

import dataclasses
import os
import sys

from .. import files
from .money import money

# A series of more points is drawn as the low and high of DRAWN_SPANS spans of them: at some
# thousand points to the pixel a line through every one shows no more, and takes gigabytes.
DRAWN_POINTS, DRAWN_SPANS = 20_000, 5_000


def display_available():
    if sys.platform in ("win32", "darwin"):
        return True
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


@dataclasses.dataclass
class Update:
    """One update_graph call: the series' last point, and the table's balance at that moment."""

    label: str
    points: int
    x: object
    y: object
    stake: object
    table_balance: object


class LiveGraph:
    """The graph object of one session (Live_Graph.LiveGraph binds it to the current table)."""

    def __init__(self, table, title, label, icon_path, balance):
        self.table = table
        self.title, self.label, self.icon_path, self.balance = title, label, icon_path, balance
        self.updates = []
        self.keep_alives = 0
        self.png = None
        self._x, self._y = [], []
        self.window = display_available() if table.graph_window is None else bool(table.graph_window)
        self.figure = None
        self.number = len(table.graphs) + 1
        table.graphs.append(self)
        if self.window:
            self._open_window()

    def update_graph(self, label, x, y, stake):
        # The session hands the same two lists each time, grown in place.
        self._x, self._y = x, y
        update = Update(label, len(x), x[-1] if x else None, y[-1] if y else None, stake, self.table.balance)
        if self.table.keeps_history:
            self.updates.append(update)
        else:  # a table that keeps no record of its rounds keeps none of their updates: the last names the picture
            self.updates[:] = [update]
        if self.figure is not None:
            self._draw(label)
            self.figure.canvas.draw_idle()

    def keep_alive(self):
        self.keep_alives += 1
        if self.figure is not None:
            self.figure.canvas.flush_events()

    def run(self):
        """The session has ended: writes the PNG, then shows the window until it is closed."""
        label = self.updates[-1].label if self.updates else self.label
        if self.figure is None:
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure

            figure = Figure(figsize=(8, 4.5), dpi=100)
            FigureCanvasAgg(figure)
            self._axes = figure.subplots()
            (self._line,) = self._axes.plot([], [])
            self._draw(label)
            self.png = self._save(figure)
            return
        import matplotlib.pyplot as plt

        self._draw(label)
        self.png = self._save(self.figure)
        plt.show(block=True)
        plt.close(self.figure)
        self.figure = None

    def _save(self, figure):
        """live-stats-NNN.png, NNN the first number from this graph's on that is free."""
        with files.new_numbered(self.table.data_dir, "live-stats-{:03}.png", self.number) as path:
            with files.replacing(path) as temporary:
                figure.savefig(temporary)
        return path

    def marks(self):
        """(label, balance) of the lines drawn across the graph."""
        start = money(self.balance)
        goal, max_loss = self.table.goal, self.table.max_loss
        if goal is None and self.table.emails:
            goal = self.table.reported_goal
        marks = [("start", start)]
        if goal is not None:
            marks.append(("goal", start + money(goal)))
        if max_loss is not None:
            marks.append(("loss limit", start - money(max_loss)))
        return marks

    def _open_window(self):
        import matplotlib.pyplot as plt

        plt.ion()
        self.figure, self._axes = plt.subplots(figsize=(8, 4.5), dpi=100)
        manager = self.figure.canvas.manager
        if manager is not None:
            manager.set_window_title(self.title)
        (self._line,) = self._axes.plot([], [])
        self._draw(self.label)
        plt.show(block=False)

    def _draw(self, label):
        axes = self._axes
        self._line.set_data(*points(self._x, self._y))
        self._line.set_label(label)
        for line in axes.lines[1:]:
            line.remove()
        colours = {"start": "grey", "goal": "green", "loss limit": "red"}
        for name, value in self.marks():
            axes.axhline(float(value), color=colours[name], linestyle="--", linewidth=1, label=f"{name} {value}")
        axes.relim()
        axes.autoscale_view()
        axes.set_title(f"{self.title}: {label}")
        axes.set_xlabel("bets settled (spins only watched are not counted)")
        axes.set_ylabel(f"balance ({self.table.currency})")
        axes.legend(loc="upper left", fontsize="small")


def points(x, y, most=DRAWN_POINTS, spans=DRAWN_SPANS):
    """The series' points as drawn, (xs, ys as floats): every one, or past `most` of them the
    lowest and the highest point of each of `spans` spans, in the order they came, read in one
    pass: a series kept on disk (storage.Series) is never held whole."""
    if len(x) <= most:
        return list(x), [float(v) for v in y]
    size = -(-len(x) // spans)
    xs, ys = [], []
    pairs = zip(x, y)
    while part := list(itertools.islice(pairs, size)):
        values = [float(v) for _, v in part]
        low = min(range(len(values)), key=values.__getitem__)
        high = max(range(len(values)), key=values.__getitem__)
        for at in sorted({low, high}):
            xs.append(part[at][0])
            ys.append(values[at])
    return xs, ys
