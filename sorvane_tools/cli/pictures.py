"""The command's pictures, drawn off screen (matplotlib's Agg canvas, no display needed).
matplotlib is imported by the first picture drawn, never before."""

from .. import files
from .baselines import playing

NOT_DRAWN = "none drawn (--no-pictures)"  # what the summary says in place of a picture's path

COLOURS = {"Won": "#2e8b57", "Lost": "#c0392b", "Tied": "#7f8c8d", "Table Limit": "#e67e22"}
GOAL, LOSS, START = "#2e8b57", "#c0392b", "#7f8c8d"
# A session of more rounds is drawn from SPANS spans of them, each its low, high and largest stake:
# a mark per round of a million rounds takes gigabytes and minutes, and shows nothing more.
DRAWN_ROUNDS, SPANS = 2000, 1000


def _figure(width=10, height=5.6, rows=1, **options):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(width, height), dpi=110, layout="constrained")
    FigureCanvasAgg(figure)
    axes = figure.subplots(rows, 1, **options)
    return figure, axes


def _save(figure, path):
    """Saves the picture whole under `path`, or the first free `stem-N` name beside it."""
    with files.new_file(path) as claimed, files.replacing(claimed) as temporary:
        figure.savefig(temporary)
    return claimed


class Rounds:
    """What session() draws of a session, gathered round by round as the rounds are shown: every
    Spin while there are DRAWN_ROUNDS at the most, and the rounds in SPANS spans at the most all
    along (Spans, their size doubling as they fill), so that a session of any length keeps as
    much for its picture."""

    def __init__(self, start):
        self.count = 0
        self.spins = []  # None once there are more than DRAWN_ROUNDS
        self.spans = Spans(start, most=SPANS)

    def add(self, spin):
        self.count += 1
        self.spans.add(spin)
        if self.spins is not None:
            self.spins.append(spin)
            if len(self.spins) > DRAWN_ROUNDS:
                self.spins = None


def session(rounds, table, settings, result, path):
    """Round by round: the table's balance with start, goal and loss limit, and the stakes, from
    the session's Rounds."""
    figure, (top, bottom) = _figure(height=6.4, rows=2, sharex=True, gridspec_kw={"height_ratios": [3, 1.3]})
    start = float(settings.balance)
    history = rounds.spins
    if history is None:
        return _long_session(figure, top, bottom, rounds, table, settings, result, path)
    numbers = [0] + [spin.round for spin in history]
    balances = [start] + [float(spin.balance) for spin in history]
    top.step(numbers, balances, where="post", color="#1f4e79", linewidth=1.8, label="table balance")
    _lines(top, settings)
    for spin in history:
        if spin.stake:
            won = spin.payout > 0
            top.plot(spin.round, float(spin.balance), "o", color=GOAL if won else LOSS, markersize=5)
    _titled(top, table, rounds.count, settings, result)
    stakes = [float(spin.stake) for spin in history]
    colours = [GOAL if spin.payout > 0 else (LOSS if spin.stake else START) for spin in history]
    bottom.bar(numbers[1:], stakes, color=colours, width=0.8)
    bottom.set_ylabel(f"stake ({settings.currency})")
    bottom.set_xlabel("round of the table (dots and bars: green won, red lost; no bar: only watched)")
    bottom.grid(alpha=0.3, axis="y")
    return _save(figure, path)


def _lines(top, settings):
    """The start, goal and loss limit across the balance."""
    start = float(settings.balance)
    top.axhline(start + float(settings.goal), color=GOAL, linestyle="--", label=f"goal {start + float(settings.goal):g}")
    top.axhline(start, color=START, linestyle=":", label=f"start {start:g}")
    top.axhline(start - float(settings.max_loss), color=LOSS, linestyle="--",
                label=f"loss limit {start - float(settings.max_loss):g}")


def _titled(top, table, count, settings, result):
    top.set_ylabel(f"balance ({settings.currency})")
    top.set_title(f"One live session at {settings.table}: {result}, "
                  f"{float(table.balance):g} {settings.currency} after {count} rounds\n"
                  f"base unit {settings.base_unit}, "
                  f"{playing(settings, f'{settings.groups} group(s) to wait for, {settings.progression}')}",
                  fontsize=11)
    top.grid(alpha=0.3)
    top.legend(loc="best", fontsize="small")


def spans(history, start, count=SPANS):
    """A long session's rounds in `count` spans of equal length at most: for each, (first round,
    last round, lowest balance, highest balance, largest stake, whether a bet of it won), the
    start balance counted in the first. A picture drawn from them holds as many points whatever
    the session's length, and looks as one drawn from every round: at a few rounds to the pixel,
    a span's line from its low to its high is what the rounds' own line shows."""
    gathered = Spans(start, size=max(1, -(-len(history) // count)))
    for spin in history:
        gathered.add(spin)
    return gathered.found()


class Spans:
    """Rounds gathered into spans of `size` rounds as they come, as spans() gives them. With
    `most`, the spans never number more: one more would merge them two by two and double the
    size, so that rounds of any number keep between most / 2 and most spans."""

    def __init__(self, start, size=1, most=None):
        self.size, self.most = size, most
        self._start = start
        self._spans = []  # [first, last, low, high, largest stake, won]
        self._in_last = 0  # rounds in the last span

    def add(self, spin):
        balance, stake, won = float(spin.balance), float(spin.stake), spin.payout > 0
        if self._spans and self._in_last < self.size:
            span = self._spans[-1]
            span[1:] = spin.round, min(span[2], balance), max(span[3], balance), max(span[4], stake), span[5] or won
            self._in_last += 1
            return
        if self.most is not None and len(self._spans) == self.most:
            self._merge()
            self.add(spin)
            return
        low, high = (min(balance, self._start), max(balance, self._start)) if not self._spans else (balance, balance)
        self._spans.append([spin.round, spin.round, low, high, stake, won])
        self._in_last = 1

    def _merge(self):
        spans = self._spans
        merged = [[a[0], b[1], min(a[2], b[2]), max(a[3], b[3]), max(a[4], b[4]), a[5] or b[5]]
                  for a, b in zip(spans[::2], spans[1::2])]
        self._in_last = self.size if len(spans) % 2 else 2 * self.size
        self._spans = merged + spans[len(merged) * 2:]
        self.size *= 2

    def found(self):
        return [tuple(span) for span in self._spans]


def _long_session(figure, top, bottom, rounds, table, settings, result, path):
    """session()'s picture of a session too long for a mark per round: its balance as each span's
    low and high, its stakes as each span's largest."""
    found = rounds.spans.found()
    xs, ys = [0], [float(settings.balance)]
    for first, last, low, high, _, _ in found:
        xs += [first, last]
        ys += [low, high] if ys[-1] - low <= high - ys[-1] else [high, low]  # from the nearer end
    top.plot(xs, ys, color="#1f4e79", linewidth=1.2,
             label=f"table balance (each of {len(found)} spans of rounds as its low and high)")
    _lines(top, settings)
    _titled(top, table, rounds.count, settings, result)
    bottom.bar([(first + last) / 2 for first, last, *_ in found], [stake for *_, stake, _ in found],
               width=[last - first + 1 for first, last, *_ in found],
               color=[GOAL if won else (LOSS if stake else START) for *_, stake, won in found])
    bottom.set_ylabel(f"largest stake ({settings.currency})")
    bottom.set_xlabel("round of the table (bars: a span's largest stake, green when a bet of it won)")
    bottom.grid(alpha=0.3, axis="y")
    return _save(figure, path)


def final_balances(totals, settings, win_rate, path):
    """A histogram of the sessions' final balances, by how each session ended, drawn from the
    sessions counted by final balance (a tally.Tally): the same picture as from every balance."""
    figure, axes = _figure()
    low, high = totals.worst[0], totals.best
    bins = 40 if high > low else 1
    groups, weights, labels, colours = [], [], [], []
    for result, colour in COLOURS.items():
        counted = totals.balances.of(result)
        if counted:
            groups.append(list(counted))
            weights.append(list(counted.values()))
            labels.append(f"{result} ({sum(counted.values())})")
            colours.append(colour)
    axes.hist(groups, bins=bins, range=(low - 0.5, high + 0.5), weights=weights, stacked=True, color=colours,
              label=labels)
    start = float(settings.balance)
    axes.axvline(start, color=START, linestyle=":", label=f"start {start:g}")
    axes.axvline(start + float(settings.goal), color=GOAL, linestyle="--", label=f"goal {start + float(settings.goal):g}")
    axes.axvline(start - float(settings.max_loss), color=LOSS, linestyle="--",
                 label=f"loss limit {start - float(settings.max_loss):g}")
    mean = totals.mean_balance()
    axes.axvline(mean, color="black", linewidth=1.2, label=f"mean {mean:.2f}")
    rate, low_rate, high_rate = win_rate
    axes.set_title(f"Final balances of {totals.sessions} live sessions: won {rate:.1%} "
                   f"(95% interval {low_rate:.1%} to {high_rate:.1%})\n"
                   f"balance {settings.balance}, goal +{settings.goal}, loss limit {settings.max_loss}, "
                   f"base unit {settings.base_unit}, "
                   f"{playing(settings, f'{settings.groups} group(s), {settings.progression}')}",
                   fontsize=11)
    axes.set_xlabel(f"final balance on the table ({settings.currency})")
    axes.set_ylabel("sessions")
    axes.grid(alpha=0.3, axis="y")
    axes.legend(loc="upper center", fontsize="small")
    return _save(figure, path)


def estimate(rows, title, path):
    """Bars of win rates with their 95% intervals: rows of (label, rate, low, high, colour)."""
    figure, axes = _figure(width=8, height=5.2)
    names = [row[0] for row in rows]
    rates = [100 * row[1] for row in rows]
    errors = [[100 * (row[1] - row[2]) for row in rows], [100 * (row[3] - row[1]) for row in rows]]
    bars = axes.bar(names, rates, yerr=errors, capsize=12, color=[row[4] for row in rows], width=0.55)
    axes.set_xlim(-0.5 - 0.5 * (3 - len(rows)) / 2, len(rows) - 0.5 + 0.5 * (3 - len(rows)) / 2)
    for bar, row in zip(bars, rows):
        axes.annotate(f"{100 * row[1]:.2f} %\n({100 * row[2]:.1f} to {100 * row[3]:.1f})",
                      (bar.get_x() + bar.get_width() / 2, 100 * row[3]), xytext=(0, 6),
                      textcoords="offset points", ha="center", va="bottom", fontsize=10)
    axes.set_ylim(0, 110)
    axes.set_ylabel("runs or sessions reaching the goal (%), 95% Wilson interval")
    if len(rows) == 1:
        axes.text(0.5, 0.96, "--check-live N puts the live strategy's own rate beside it", transform=axes.transAxes,
                  ha="center", va="top", fontsize=9, color="#555555")
    axes.set_title(title, fontsize=11)
    axes.grid(alpha=0.3, axis="y")
    return _save(figure, path)


def optimal(candidates, chosen, title, currency, path, runs, live=None, hourly=None):
    """The estimate of every candidate base unit over `runs` runs, with its Wilson interval: rows of
    (unit, percentage or None when not eligible); with `live`, beside each its live win rate
    (rate, low, high), None where not played, and under each unit `hourly`, its expected result an
    hour (None where not played)."""
    from .stats import wilson

    figure, axes = _figure(width=9 if live is None else 10, height=5.2 if live is None else 5.6)
    names = [f"{unit:g}" if hourly is None or hourly[i] is None else f"{unit:g}\n{-hourly[i]:.2f} an hour"
             for i, (unit, _) in enumerate(candidates)]
    values = [percent if percent is not None else 0.0 for _, percent in candidates]
    # an eligible candidate's interval from its share of the runs; none where nothing was run
    ends = [wilson(round(percent * runs / 100), runs) if percent is not None else (0.0, 0.0)
            for _, percent in candidates]
    errors = [[value - 100 * low if percent is not None else 0.0 for value, (low, _), (_, percent)
               in zip(values, ends, candidates)],
              [100 * high - value if percent is not None else 0.0 for value, (_, high), (_, percent)
               in zip(values, ends, candidates)]]
    colours = ["#1f4e79" if i == chosen else ("#9dc3e6" if candidates[i][1] is not None else "#d9d9d9")
               for i in range(len(candidates))]
    width = 0.6 if live is None else 0.38
    places = [i - (0 if live is None else width / 2) for i in range(len(candidates))]
    bars = axes.bar(places, values, color=colours, width=width, yerr=errors, capsize=4, label=None if live is None
                    else f"simulator (Sorvane_Percentage, {runs} runs, 95% Wilson interval; dark: the module's choice)")
    for i, (bar, (_, percent), (_, high)) in enumerate(zip(bars, candidates, ends)):  # above the interval's top
        text = "not eligible" if percent is None else f"{percent:.2f} %" + (" (chosen)" if i == chosen else "")
        top = bar.get_height() if percent is None else 100 * high
        axes.annotate(text, (bar.get_x() + bar.get_width() / 2, top), xytext=(0, 4),
                      textcoords="offset points", ha="center", va="bottom", fontsize=9 if live is None else 7,
                      rotation=0 if percent is not None and live is None else 90)
    if live is not None:
        played = [(i, rates) for i, rates in enumerate(live) if rates is not None]
        if played:
            best = max(played, key=lambda pair: pair[1][0])[0]  # the first of the best, as the search breaks ties
            rates = [100 * r for _, (r, _, _) in played]
            errors = [[100 * (r - low) for _, (r, low, _) in played], [100 * (high - r) for _, (r, _, high) in played]]
            bars = axes.bar([i + width / 2 for i, _ in played], rates, width, yerr=errors, capsize=4,
                            color=["#1e6b40" if i == best else "#8fd1a8" for i, _ in played],
                            label="live sessions, 95% Wilson interval (dark: the most won)")
            for bar, rate, (_, (_, _, high)) in zip(bars, rates, played):  # above the interval's top
                axes.annotate(f"{rate:.1f} %", (bar.get_x() + bar.get_width() / 2, 100 * high),
                              xytext=(0, 4), textcoords="offset points", ha="center", va="bottom", fontsize=7,
                              rotation=90)
        axes.legend(loc="upper right", fontsize="small")
    axes.set_xticks(range(len(candidates)), names)
    axes.set_ylim(0, 110 if live is None else 125)
    axes.set_xlabel(f"base unit (the table's chips, {currency})" + (
        "" if hourly is None else f"; under it, its expected cost live ({currency}), -1/37 of its stakes"))
    axes.set_ylabel("runs reaching the goal (%), 95% Wilson interval" if live is None
                    else "runs or sessions reaching the goal (%)")
    axes.set_title(title, fontsize=11)
    axes.grid(alpha=0.3, axis="y")
    return _save(figure, path)
