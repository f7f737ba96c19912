"""The win percentage (Sorvane_Percentage), the base unit search (Sorvane_Optimal_Base_Unit)
and the rounding of money in a run."""

import math
import os
import pathlib
import random
import sys
import traceback
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Sorvane
from analysis_support import Exhausted, Script, spins  # noqa: F401 (fixture)
from reference.simulator import Reference
from worlds import world


# --- win percentage ---------------------------------------------------------


@pytest.mark.parametrize("yes_runs, expected", [(1878, 18.78), (1, 0.01), (10000, 100.0), (0, 0.0), (3333, 33.33)])
def test_percentage_counts_every_run(monkeypatch, capsys, yes_runs, expected):
    calls = []

    def simulator(base_unit, initial_balance, goal, max_loss):
        calls.append((base_unit, initial_balance, goal, max_loss))
        return "yes" if len(calls) <= yes_runs else "no"

    monkeypatch.setattr(Sorvane, "Sorvane_Simulator", simulator)
    result = Sorvane.Sorvane_Percentage(0.5, 100, 10, 50)
    assert result == expected and type(result) is float
    assert calls == [(0.5, 100, 10, 50)] * 10000
    assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"


@pytest.mark.parametrize("args, expected", [((1, 100, 0, 50), 100.0), ((1, 100, 10, 3), 0.0)])
def test_percentage_is_a_float_when_every_run_agrees(spins, capsys, args, expected):
    spins(Script([]))
    result = Sorvane.Sorvane_Percentage(*args)
    assert result == expected and type(result) is float


def test_percentage_matches_the_plain_reading(spins, capsys):
    rng = random.Random(5)
    pool = [rng.randint(0, 36) for _ in range(300_000)]
    module_spins, reference_spins = iter(pool), iter(pool)
    spins(module_spins.__next__)
    args = (0.5, 100, 10, 50)
    assert Sorvane.Sorvane_Percentage(*args) == Reference(reference_spins.__next__).estimate(*args)
    assert list(module_spins) == list(reference_spins)


def test_an_error_in_a_run_ends_the_estimate(spins, capsys):
    source = spins(Script([1] * 25))
    with pytest.raises(Exhausted) as caught:
        Sorvane.Sorvane_Percentage(1, 100, 10, 50)
    assert source.drawn == 25
    assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"
    entries = "".join(traceback.format_exception(caught.value))
    assert entries.index("Sorvane.Sorvane_Percentage") < entries.index("Sorvane.Sorvane_Simulator")


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
@pytest.mark.parametrize("spin", ["30", "30.0"], ids=["fast run", "literal run"])
def test_ctrl_c_stops_an_estimate_that_never_ends(spin):
    # A base unit of 0 never moves the balance: the first run goes on for ever.
    # Every spin is drawn in C, so only the module itself can notice the
    # signal; the first spin writes a byte to tell the test it is running.
    import signal
    import subprocess
    import textwrap

    root = pathlib.Path(__file__).resolve().parent.parent
    host = root / "sorvane_tools" / "table" / "host"
    script = f"""
        import itertools, os, sys, types
        sys.path[:0] = [{str(host)!r}, {str(root)!r}, {str(pathlib.Path(Sorvane.__file__).parent)!r}]
        import Sorvane
        running = int(sys.argv[1])
        Sorvane.Percentages = types.ModuleType("Percentages")
        Sorvane.Percentages.spin_wheel = itertools.chain(
            map(os.write, [running], [b"."]), itertools.repeat({spin})).__next__
        Sorvane.Sorvane_Percentage(0, 100, 10, 50)
    """
    read_end, write_end = os.pipe()
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(script), str(write_end)], pass_fds=(write_end,),
                             env=world(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    os.close(write_end)
    try:
        assert os.read(read_end, 1) == b"."
        child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=120)
    finally:
        os.close(read_end)
        child.kill()
    assert child.returncode != 0
    assert errors.rstrip().endswith("KeyboardInterrupt"), errors
    assert "Sorvane.Sorvane_Percentage" in errors


# --- base unit search -------------------------------------------------------


@pytest.fixture
def table(monkeypatch):
    """Scripts the table's base units and an estimate per base unit (in yes runs of 10000)."""

    def use(base_units, yes_runs_by_unit):
        runs = []
        tarvix = types.SimpleNamespace(get_base_units=lambda casino, table, currency: base_units)
        monkeypatch.setattr(Sorvane, "Tarvix", tarvix)

        def simulator(base_unit, initial_balance, goal, max_loss):
            runs.append(base_unit)
            return "yes" if runs.count(base_unit) <= yes_runs_by_unit.get(base_unit, 0) else "no"

        monkeypatch.setattr(Sorvane, "Sorvane_Simulator", simulator)
        return runs

    return use


def search(initial_balance=100, goal=3, max_loss=50):
    return Sorvane.Sorvane_Optimal_Base_Unit("casino", "table", "EUR", initial_balance, goal, max_loss)


def test_search_picks_the_best_eligible_candidate(table, capsys):
    runs = table([0.5, 1, 2, 5], {0.5: 4000, 1: 6100, 2: 6100, 5: 9999})
    assert search() == (1, 61.0)  # 5 is above the goal: 0.0 without any run; 1 and 2 tie
    assert runs == [0.5] * 10000 + [1] * 10000 + [2] * 10000
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


@pytest.mark.parametrize(
    "base_units, money, expected",
    [
        ((3, 100, 50), (100, 3, 50), 3),  # equal to the goal
        ((100,), (100, 200, 150), 100),  # equal to the balance
        ((50,), (100, 200, 50), 50),  # equal to the loss limit
    ],
)
def test_eligibility_includes_equality(table, capsys, base_units, money, expected):
    table(list(base_units), {u: 10000 for u in base_units})
    assert search(*money) == (expected, 100.0)


def test_no_eligible_candidate_returns_the_first_with_zero(table, capsys):
    runs = table([60, 70], {60: 10000})
    result = search(100, 100, 50)
    assert result == (60, 0.0) and type(result[1]) is float
    assert runs == []


def test_ineligible_candidate_first_wins_a_tie_at_zero(table, capsys):
    table([9, 1], {})
    assert search() == (9, 0.0)


def test_empty_candidate_list_raises_after_the_start_line(table, capsys):
    table([], {})
    with pytest.raises(ValueError):
        search()
    assert capsys.readouterr().out == "Please wait while calculating the optimal base unit ...\n"


def test_search_with_the_real_simulator_matches_the_plain_reading(spins, monkeypatch, capsys):
    base_units = (0.5, 1, 2, 5)
    monkeypatch.setattr(Sorvane, "Tarvix", types.SimpleNamespace(get_base_units=lambda *a: base_units))
    rng = random.Random(9)
    pool = [rng.randint(0, 36) for _ in range(500_000)]
    module_spins, reference_spins = iter(pool), iter(pool)
    spins(module_spins.__next__)
    expected = Reference(reference_spins.__next__).optimal_base_unit(base_units, 100, 5, 50)
    assert search(100, 5, 50) == expected
    assert list(module_spins) == list(reference_spins)


# --- money rounding ---------------------------------------------------------


def plays_first_spin(base_unit, max_loss):
    """Whether a run with balance 0 and this loss limit stakes its first spin: that
    happens exactly when round(max_loss, 2) >= 4 * base_unit."""
    source = Script([])
    Sorvane.Percentages = types.ModuleType("Percentages")
    Sorvane.Percentages.spin_wheel = source
    try:
        Sorvane.Sorvane_Simulator(base_unit, 0, 1, max_loss)
    except Exhausted:
        pass
    return source.asked == 1


def boundary_values():
    values = [2.675, 0.125, 0.375, -0.125, 1.005, -2.675, 1e15 + 0.3, 2.5e13 + 0.005, 2.2e13 + 0.125, 5e-324,
              0.004999999999999999, 0.005, -0.005, 1e300, 123456.785]
    for cents in range(0, 20001, 7):
        half = (cents + 0.5) / 100
        values += [half, math.nextafter(half, 0), math.nextafter(half, math.inf), -half]
    return values


@settings(max_examples=3000, deadline=None)
@given(st.one_of(st.floats(allow_nan=False, allow_infinity=False), st.floats(-1e6, 1e6),
                 st.sampled_from(boundary_values())))
def test_money_rounds_as_python_round(value):
    saved = Sorvane.Percentages
    try:
        rounded = round(value, 2)
        assert plays_first_spin(rounded / 4, value)
        above = math.nextafter(rounded, math.inf)
        if math.isfinite(above) and (above / 4) * 4 == above:
            assert not plays_first_spin(above / 4, value)
    finally:
        Sorvane.Percentages = saved
