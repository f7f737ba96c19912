"""Benchmark of the comparison's pictures of large grids, drawn from made-up figures.

Run by hand:  python bench/pictures.py [--out DIR]

No session is played: every setting gets figures drawn at random, as a sweep of 1000 sessions
a setting might give, so that only the drawing is timed. Two grids of 10,000 settings: one of
two options with 100 values each (a heatmap of 100 x 100 cells) and one of five options (a heatmap
of 10 x 8), then small grids for scale. The pictures are left in --out to be looked at.
"""

import argparse
import dataclasses
import pathlib
import random
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT.parent))

from sorvane_tools.cli import compare_pictures, figures, grid, sessions  # noqa: E402

SESSIONS = 1000
GRIDS = {
    "100 x 100": {"base_unit": list(range(1, 101)), "goal": list(range(10, 1010, 10))},
    "10 x 8 x 5 x 5 x 5": {"base_unit": list(range(1, 11)), "groups": list(range(1, 9)),
                           "goal": [10, 20, 30, 40, 50], "max_loss": [50, 60, 70, 80, 90],
                           "straight_up_limit": [10, 20, 30, 40, 50]},
    "6 x 4": {"base_unit": [1, 2, 3, 4, 5, 6], "groups": [1, 2, 3, 4]},
}


def made_up(rng):
    """Figures like those of SESSIONS sessions: most win, a per-hour result whose interval is
    wide and often includes 0."""
    won = round(SESSIONS * rng.uniform(0.6, 0.85))
    lost = SESSIONS - won - rng.randrange(0, 20)
    hour, half = rng.gauss(-20, 30), rng.uniform(100, 300)
    result = hour / 20
    nothing = figures.Figure(0.0, 0.0, 0.0)
    return figures.Figures(SESSIONS, figures.proportion(won, SESSIONS), figures.proportion(lost, SESSIONS),
                           mean_result=figures.Figure(result, result - 5, result + 5), mean_result_se=2.5,
                           expected_result=figures.Figure(result, result - 0.1, result + 0.1),
                           per_hour=figures.Figure(hour, hour - half, hour + half),
                           expected_per_hour=figures.Figure(hour, hour - half / 40, hour + half / 40),
                           median_duration=nothing, p90_duration=nothing, median_drawdown=nothing,
                           p95_drawdown=nothing, largest_stake=10.0, table_limit=0, tied=0, staked=400.0,
                           per_staked=figures.Figure(-0.027, -0.03, -0.024))


def grid_of(values):
    every = {option.field: [option.default] for option in grid.OPTIONS} | values
    base = dataclasses.replace(sessions.Settings(), **{field: found[0] for field, found in every.items()})
    return grid.Grid(every, base)


def timed(draw):
    start = time.perf_counter()
    draw()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, help="where the pictures are left (default a new temporary folder)")
    args = parser.parse_args()
    out = args.out or pathlib.Path(tempfile.mkdtemp(prefix="pictures-"))
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(2026)
    compare_pictures.rates([("warm-up", made_up(rng))], out / "warm-up.png")  # matplotlib's import and fonts
    print(f"{'grid':<20} {'settings':>8} {'heatmaps':>9} {'per-hour-ruin':>14}")
    for name, values in GRIDS.items():
        chosen = grid_of(values)
        by_settings = {settings: made_up(rng) for settings in chosen.settings()}
        keyed = figures.order(list(by_settings.items()), "per-hour")
        best = keyed[0][0]
        labelled = [(chosen.label(settings), shown) for settings, shown in keyed]
        stem = name.replace(" ", "")
        heat = timed(lambda: compare_pictures.heatmaps(chosen, by_settings, best, out / f"heatmaps-{stem}.png", "EUR"))
        ruin = timed(lambda: compare_pictures.per_hour_against_ruin(labelled, chosen.label(best),
                                                                    out / f"per-hour-ruin-{stem}.png", "EUR"))
        print(f"{name:<20} {chosen.size:>8,} {heat:>7.2f} s {ruin:>12.2f} s")
    print(f"Pictures in {out}")


if __name__ == "__main__":
    main()
