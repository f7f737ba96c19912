"""sorvane optimal --live: every candidate base unit played live beside the module's estimate."""

import contextlib
import io
import re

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
