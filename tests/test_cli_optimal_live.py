"""sorvane optimal --live: every candidate base unit played live beside the module's estimate."""

import contextlib
import csv
import io
import re

import pytest

import Sorvane
from test_cli import SMALL, field, ok, sorvane
from sorvane_tools import simtable
from sorvane_tools.cli.stats import wilson

RATE = r"(\d+\.\d\d) % \[(\S+), (\S+)\]"


def test_every_eligible_unit_is_played_live_on_the_same_seeds(tmp_path):
    live = ["--seed", 6, "--groups", 1, "--progression", "dalembert"]
    out = ok(sorvane("optimal", *SMALL, *live, "--live", 20, "--jobs", 2, "--no-progress", "--out", "O", cwd=tmp_path))
    rows = re.findall(rf"^\s+(\S+)  {RATE}\s+{RATE}(?:  <- (.+))?$", out, re.M)
    assert [row[0] for row in rows] == ["0.1", "0.5", "1", "2", "5"]
    assert re.findall(r"^\s+(\S+)  not eligible", out, re.M) == ["25", "100"]
    for _, percent, low, high, *_ in rows:
        expected = wilson(round(float(percent) * 100), 10000)
        assert (float(low), float(high)) == (round(100 * expected[0], 2), round(100 * expected[1], 2))

    with simtable.use(simtable.Table(seed=6)), contextlib.redirect_stdout(io.StringIO()):
        best, _ = Sorvane.Sorvane_Optimal_Base_Unit("Sim Casino", "Sim Roulette", "EUR", 100, 10, 50)
    rates = {row[0]: float(row[4]) for row in rows}
    favourite = max(rates, key=rates.get)  # the first of the best, in the table's order
    marks = {row[0]: row[7] for row in rows if row[7]}
    assert marks == ({str(best): "module, live"} if favourite == str(best) else
                     {str(best): "module", favourite: "live"})
    assert f"Chosen by the live win rate: {favourite} ({rates[favourite]:.2f} %" in out
    assert f"The host plays {best}, the module's choice" in out
    assert "waiting for 1 group(s), Sorvane DAlembert" in out

    # a candidate's live rate is that of play --sessions on the same seeds and settings
    for unit in {str(best), favourite}:
        alone = ok(sorvane("play", *SMALL, *live, "--base-unit", unit, "--sessions", 20, "--jobs", 2,
                           "--no-pictures", "--no-progress", cwd=tmp_path))
        assert float(field(r"^Win rate: (\S+)%", alone)) == rates[unit]
    assert (tmp_path / "O" / "optimal.png").stat().st_size > 0


def test_with_no_eligible_unit_nothing_is_played_live(tmp_path):
    out = ok(sorvane("optimal", "--balance", 100, "--goal", 0.05, "--live", 5, "--no-pictures", "--no-progress",
                     cwd=tmp_path))
    assert len(re.findall(r"not eligible", out)) == 7
    assert "Chosen by the live win rate: none, no candidate is eligible" in out


MONEY = r"([+-]\d+\.\d\d) \[([+-]\d+\.\d\d), ([+-]\d+\.\d\d)\]"


def test_what_each_unit_costs_live_is_the_wheels_edge_on_what_it_staked(tmp_path):
    import numpy
    import scipy.stats

    live = ["--seed", 3]
    out = ok(sorvane("optimal", *SMALL, *live, "--live", 30, "--jobs", 2, "--no-pictures", "--no-progress",
                     cwd=tmp_path))
    costs = {unit: [float(v) for v in values] for unit, *values in
             re.findall(rf"^\s+(\S+)  \s*{MONEY}\s+{MONEY}\s+{MONEY}$", out, re.M)}
    assert list(costs) == ["0.1", "0.5", "1", "2", "5"]
    t = scipy.stats.t.ppf(0.975, 29)
    module = field(r"^The module chooses unit (\S+): win rate (\S+) % live \((\S+) % in the simulator\), expected "
                   r"cost (\S+) EUR \(95% interval (\S+) to (\S+)\) an hour$", out)
    for unit in {"0.1", module[0]}:
        ok(sorvane("play", *SMALL, *live, "--base-unit", unit, "--sessions", 30, "--jobs", 2, "--no-pictures",
                   "--no-progress", "--out", unit, cwd=tmp_path))
        rows = list(csv.DictReader((tmp_path / unit / "final-balances.csv").open()))
        staked, seconds, results = (numpy.array([float(row[name]) for row in rows]) for name in
                                    ("staked", "seconds", "final_balance"))
        results -= 100
        # a session: -1/37 of the mean stake, its t interval; an hour: the delta method on the ratio
        session = -staked.mean() / 37, t * staked.std(ddof=1) / numpy.sqrt(30) / 37
        rate = staked.sum() / seconds.sum()
        hour = (-rate * 3600 / 37,
                t * (staked - rate * seconds).std(ddof=1) / numpy.sqrt(30) / seconds.mean() * 3600 / 37)
        measured = results.mean(), t * results.std(ddof=1) / numpy.sqrt(30)
        for (centre, half), shown in zip((session, hour, measured), numpy.reshape(costs[unit], (3, 3))):
            assert shown == pytest.approx([centre, centre - half, centre + half], abs=0.0051)
        # Wald: whatever stopped it, the measured result sits about where the stakes say
        assert abs(measured[0] - session[0]) < 3 * measured[1]
        if unit == module[0]:
            assert [float(v) for v in module[3:]] == pytest.approx([-hour[0], -hour[0] - hour[1], -hour[0] + hour[1]],
                                                                   abs=0.0051)
            assert float(module[1]) == pytest.approx(100 * sum(row["result"] == "Won" for row in rows) / 30, abs=0.005)


def test_the_choice_without_live_sessions_says_what_gives_its_cost(tmp_path):
    out = ok(sorvane("optimal", *SMALL, "--no-pictures", "--no-progress", cwd=tmp_path))
    assert re.search(r"^The module chooses unit \S+: win rate \d+\.\d\d % in the simulator; what it costs .* --live N",
                     out, re.M)


def test_both_bars_of_the_picture_carry_their_95_intervals(tmp_path, monkeypatch):
    from sorvane_tools.cli import pictures

    kept = []
    monkeypatch.setattr(pictures, "_save", lambda figure, path: kept.append(figure))
    candidates = [(0.5, 52.67), (1, 60.06), (25, None)]
    live = [(0.7, 0.6, 0.8), (0.65, 0.55, 0.74), None]
    for played in (None, live):
        pictures.optimal(candidates, 1, "title", "EUR", tmp_path / "o.png", 10000, live=played,
                         hourly=played and [-5.0, -10.0, None])
    for figure, bars in zip(kept, ([candidates], [candidates, live[:2]])):
        drawn = [container for container in figure.axes[0].containers if hasattr(container, "errorbar")]
        assert len(drawn) == len(bars)
        simulator = drawn[0].errorbar.lines[2][0].get_segments()
        for (unit, percent), segment in zip(candidates, simulator):
            low, high = wilson(round(percent * 100), 10000) if percent is not None else (0.0, 0.0)
            assert [y for _, y in segment] == (pytest.approx([100 * low, 100 * high]) if percent is not None
                                               else [0.0, 0.0])
    ticks = [label.get_text() for label in kept[1].axes[0].get_xticklabels()]
    assert ticks == ["0.5\n5.00 an hour", "1\n10.00 an hour", "25"]
