"""The picture of evenings: the share of evenings broke by each session, a line a setting."""

import textwrap

from .pictures import _figure, _save

PICTURED = 8  # settings drawn at the most, the first in the table's order
MARKERS = "os^Dv<>P"  # one a setting drawn


def broke_by_session(entries, bankroll, path):
    """entries: (label, Evenings) per setting in the table's order; `bankroll`: in words. Each
    share with its 95% Wilson interval over the setting's evenings."""
    from matplotlib.ticker import MaxNLocator, PercentFormatter

    from .stats import wilson

    shown = entries[:PICTURED]
    sessions = shown[0][1].sessions
    figure, axes = _figure(width=9, height=5.4)
    numbered = len(entries) > 1
    spread = min(0.3, 0.06 * (len(shown) - 1))  # the settings' intervals side by side at each session
    highest = 0.0
    for rank, (label, found) in enumerate(shown, 1):
        shares = [100 * share for share in found.by_session]
        ends = [wilson(round(share * found.evenings), found.evenings) for share in found.by_session]
        highest = max(highest, *(100 * high for _, high in ends))
        offset = 0.0 if len(shown) == 1 else spread * ((rank - 1) / (len(shown) - 1) - 0.5)
        # each later line thinner, with smaller markers of its own shape: one that lies on an earlier shows both
        axes.errorbar([k + offset for k in range(1, sessions + 1)], shares,
                      yerr=[[share - 100 * low for share, (low, _) in zip(shares, ends)],
                            [100 * high - share for share, (_, high) in zip(shares, ends)]],
                      marker=MARKERS[rank - 1], markersize=11 - rank, linewidth=3.2 - 0.3 * rank, elinewidth=1,
                      capsize=3, clip_on=False,  # a marker at 0 whole
                      label=f"{rank}. {label}" if numbered else label)
    axes.set_ylim(0, min(100.0, max(1.0, highest * 1.05)))  # from 0, and room above the highest interval
    axes.set_xlim(0.6, sessions + 0.4)
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.yaxis.set_major_formatter(PercentFormatter(decimals=0 if highest >= 5 else 1))
    axes.set_xlabel("session of the evening")
    axes.set_ylabel("evenings broke after it (%)")
    counts = sorted({found.evenings for _, found in shown})
    title = (f"Evenings of {sessions} sessions from a bankroll of {bankroll}: the share broke by each session, "
             f"with its 95% Wilson interval over {' to '.join(map(str, counts[::len(counts) - 1 or 1]))} evenings"
             f"{' a setting' if numbered else ''}. "
             "Broke: the bankroll below the loss limit, so that no further session could start")
    if len(entries) > len(shown):
        title += f"; the first {len(shown)} of {len(entries)} settings in the order of the table"
    axes.set_title("\n".join(textwrap.wrap(title, int(11 * figure.get_figwidth()))), fontsize=10)
    axes.grid(alpha=0.3)
    axes.legend(loc="upper left", fontsize="small")
    return _save(figure, path)
