"""The picture of evenings: the share of evenings broke by each session, a line a setting."""

import textwrap

from .pictures import _figure, _save

PICTURED = 8  # settings drawn at the most, the first in the table's order
MARKERS = "os^Dv<>P"  # one a setting drawn


def broke_by_session(entries, bankroll, path):
    """entries: (label, Evenings) per setting in the table's order; `bankroll`: in words."""
    from matplotlib.ticker import MaxNLocator, PercentFormatter

    shown = entries[:PICTURED]
    sessions = shown[0][1].sessions
    figure, axes = _figure(width=9, height=5.4)
    numbered = len(entries) > 1
    for rank, (label, found) in enumerate(shown, 1):
        # each later line thinner, with smaller markers of its own shape: one that lies on an earlier shows both
        axes.plot(range(1, sessions + 1), [100 * share for share in found.by_session], marker=MARKERS[rank - 1],
                  markersize=11 - rank, linewidth=3.2 - 0.3 * rank, clip_on=False,  # a marker at 0 whole
                  label=f"{rank}. {label}" if numbered else label)
    highest = max(100 * max(found.by_session) for _, found in shown)
    axes.set_ylim(0, max(1.0, highest * 1.08))  # from 0, and room above the highest marker
    axes.set_xlim(0.7, sessions + 0.3)
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.yaxis.set_major_formatter(PercentFormatter(decimals=0 if highest >= 5 else 1))
    axes.set_xlabel("session of the evening")
    axes.set_ylabel("evenings broke after it (%)")
    title = (f"Evenings of {sessions} sessions from a bankroll of {bankroll}: the share broke by each session. "
             "Broke: the bankroll below the loss limit, so that no further session could start")
    if len(entries) > len(shown):
        title += f"; the first {len(shown)} of {len(entries)} settings in the order of the table"
    axes.set_title("\n".join(textwrap.wrap(title, int(11 * figure.get_figwidth()))), fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(loc="upper left", fontsize="small")
    return _save(figure, path)
