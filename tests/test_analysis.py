import builtins
import decimal
import fractions
import functools
import importlib.util
import itertools
import math
import os
import pathlib
import random
import sys
import traceback
import types

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Sorvane
from reference.simulator import Reference


class Exhausted(Exception):
    """Raised by a scripted spin source asked for more spins than it holds."""


class Script:
    """A spin source that plays the given results, then raises Exhausted."""

    def __init__(self, results):
        self.results = list(results)
        self.drawn = 0
        self.asked = 0

    def __call__(self):
        self.asked += 1
        if self.drawn == len(self.results):
            raise Exhausted(f"only {len(self.results)} spins scripted")
        self.drawn += 1
        return self.results[self.drawn - 1]


@pytest.fixture
def spins(monkeypatch):
    """Installs a spin source as Sorvane.Percentages.spin_wheel."""

    def use(source):
        module = types.ModuleType("Percentages")
        module.spin_wheel = source
        monkeypatch.setattr(Sorvane, "Percentages", module)
        return source

    return use


def simulate(*args):
    return Sorvane.Sorvane_Simulator(*args)


# --- one run ---------------------------------------------------------------


@pytest.mark.parametrize(
    "args, script, answer, drawn",
    [
        # goal 0 or less: the target holds before any spin
        ((1, 100, 0, 50), [], "yes", 0),
        ((1, 100, -5, 50), [], "yes", 0),
        # a loss limit below the first stake of 4 units
        ((1, 100, 10, 3.99), [], "no", 0),
        # a balance exactly at floor + stake still plays; 100 - 4 = 96 then stops
        ((1, 100, 10, 4), [1], "no", 1),
        # reaching the target exactly stops with yes: 100 - 4 + 36 = 132
        ((1, 100, 32, 50), [30], "yes", 1),
        # the balance and target start from round(100.004, 2) = 100.0
        ((1, 100.004, 32, 50), [30], "yes", 1),
        # after 1 and 3 lose against HER, LOR joins (19 units at step 1) and a zero
        # pays 36 times the one unit on zero: 100 - 4 - 4 - 19 + 36 = 109
        ((1, 100, 9, 100), [1, 3, 0], "yes", 3),
        # zeros lose against one group and count nothing; a win below the peak
        # (100 - 36 - 4 + 36 = 96) raises the step, so the next win pays 72: 160
        ((1, 100, 60, 100), [0] * 9 + [30, 32], "yes", 11),
        # LOR, LEB and LOB reach 2 while HER is bet: four groups empty the list and
        # raise the step; the next spin costs 0 (866 stays at the floor of 866), then
        # the three labels come back at step 2 (88 units), which the floor forbids
        ((1, 1000, 10, 134), [1, 3, 2, 4, 11, 13, 36, 1], "no", 7),
    ],
)
def test_run_outcomes(spins, args, script, answer, drawn):
    source = spins(Script(script))
    assert simulate(*args) == answer
    assert source.drawn == drawn


def test_winning_zero_pays_on_the_chips_on_zero(spins):
    # 109 is one short of a goal of 10: the run needs a fourth spin
    source = spins(Script([1, 3, 0]))
    with pytest.raises(Exhausted) as caught:
        simulate(1, 100, 10, 100)
    assert source.drawn == 3
    assert "Sorvane.Sorvane_Simulator" in "".join(traceback.format_exception(caught.value))


# --- the same answers and spins as the plain Python reading ------------------


def differential(spins, args, script):
    """Runs the module and the reference on the same spins; both must agree."""
    outcomes = []
    for play in (Sorvane.Sorvane_Simulator, None):
        source = Script(script)
        if play is None:
            play = Reference(source).simulator
        else:
            spins(source)
        try:
            outcome = play(*args)
        except Exhausted:
            outcome = "exhausted"
        except Exception as error:  # the same error either way
            outcome = (type(error), str(error))
        outcomes.append((outcome, source.drawn))
    assert outcomes[0] == outcomes[1], args
    return outcomes[0]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    base_unit=st.sampled_from([0.1, 0.25, 0.5, 1, 2, 5, 0.3, 1.15, 3]),
    initial_balance=st.sampled_from([100, 100.0, 50.55, 1000, 20]),
    goal=st.sampled_from([10, 50, 5.5, 0.01, 300]),
    max_loss=st.sampled_from([50, 100, 99.99, 20, 500]),
    script=st.lists(st.integers(0, 36), min_size=0, max_size=120),
)
def test_matches_the_plain_reading(spins, base_unit, initial_balance, goal, max_loss, script):
    differential(spins, (base_unit, initial_balance, goal, max_loss), script)


@pytest.mark.parametrize(
    "args",
    [
        (fractions.Fraction(1, 3), 100, 10, 50),
        (decimal.Decimal("0.35"), decimal.Decimal("100.005"), 10, 50),
        (True, 100, 10, 50),
        (0.5, 2**80, 10, 50),
        (2**45, 2**50, 2**47, 2**49),
        (1, 100, 10, 10**30),
        (1e-9, 100, 10, 1e12),
        (0.5, 3e13 + 0.125, 20, 100),
        (float("inf"), 100, 10, 50),
    ],
)
def test_unusual_numbers_follow_python_arithmetic(spins, args):
    rng = random.Random(repr(args))
    differential(spins, args, [rng.randint(0, 36) for _ in range(400)])


@pytest.mark.parametrize(
    "script",
    [
        [1, 3, 0.0, 5.0, 30.0, 36],  # floats equal to wheel numbers
        [1, True, 3, 2, 4, 30],  # True equals 1
        [37, -1, 2**70, "7", None, 1, 3, 0],  # no wheel number: losses that count nothing
        [fractions.Fraction(30), 12, decimal.Decimal(14), 30],
    ],
)
def test_unusual_spin_results(spins, script):
    differential(spins, (1, 100, 500, 500), script)


# LOR, LEB, LOB and LER reach 2 and empty the bet; from then on every zero (a
# loss that counts nothing) takes them back and empties the bet again, one step
# higher each time; a 5 then moves LOR past 2 and the other three are bet.
CLIMB = [1, 3, 2, 4, 11, 13, 12, 14]


@pytest.mark.parametrize(
    "args, zeros",
    [
        ((1, 100, 500, 500), 100),  # past every step worked out ahead
        ((0.01, 100, 500, 500), 40),
        ((1, 100, 500, 500), 1100),  # an int stake of 3 * 2 ** 1100 units
        ((1.0, 100, 500, 500), 1100),  # too large to become a float: OverflowError
        ((1e-20, 100.5, 500, 500), 70),  # stakes of no cent until the step is high
    ],
)
def test_steps_far_up(spins, args, zeros):
    differential(spins, args, CLIMB + [0] * zeros + [5, 30, 20, 36, 1])


def recording(record, name, function):
    def record_and_call(*args, **kwargs):
        record.append((name, repr(args), repr(kwargs)))
        return function(*args, **kwargs)

    return record_and_call


def recorded_run(play, namespace, source, args, at):
    """The calls a run makes of round, len, bet_amount_per_step and increment_groups
    once they are replaced by recording pass-throughs before spin `at`."""
    record, undo = [], []

    def replace_all():
        for name in ("round", "len", "bet_amount_per_step", "increment_groups"):
            had = name in vars(namespace)
            original = getattr(namespace, name) if had else getattr(builtins, name)
            setattr(namespace, name, recording(record, name, original))
            undo.append(functools.partial(setattr, namespace, name, original) if had else
                        functools.partial(delattr, namespace, name))

    source.replace, source.at = replace_all, at
    try:
        outcome = play(*args)
    except Exhausted:
        outcome = "exhausted"
    except Exception as error:
        outcome = (type(error), str(error))
    finally:
        for put_back in undo:
            put_back()
    return outcome, source.drawn, record


def handed_over(spins, args, script, at):
    """Replacing names before spin `at` hands a fast run's state to the literal
    run: every value passed on afterwards (balances to round, steps and groups,
    counters) must be the plain reading's, down to types and the sign of a zero."""
    module_source = Replacing(script, None, None, None)
    spins(module_source)
    module = recorded_run(Sorvane.Sorvane_Simulator, Sorvane, module_source, args, at)
    reading = plain_reading()
    reading_source = Replacing(script, None, None, None)
    expected = recorded_run(reading.Reference(reading_source).simulator, reading, reading_source, args, at)
    assert module == expected
    return expected


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    base_unit=st.sampled_from([0.1, 0.35, 1, 2, 0.125, 0.0125, 0.005, 0.015, -0.5, -0.0, 0, 0.001, 1e-9]),
    initial_balance=st.sampled_from([100, 100.0, 50.55, 0, 0.0, 0.004, -0.0, 1e11, 2e11]),
    goal=st.sampled_from([50, 5.5, 0.01, 300, 1e4]),
    max_loss=st.sampled_from([100, 99.99, 20, 0.01, 1e11]),
    script=st.lists(st.integers(0, 36), min_size=20, max_size=200),
    at=st.integers(0, 40),
)
def test_a_run_handed_over_mid_run_carries_on_exactly(spins, base_unit, initial_balance, goal, max_loss, script, at):
    handed_over(spins, (base_unit, initial_balance, goal, max_loss), script, at)


# Counters past 2, a high step, groups emptied and taken back: the climb
# above, then spins that move the counters on.
DEEP = CLIMB + [0] * 30 + [5, 2, 30, 0, 11, 19, 0, 20, 1, 33, 36] * 4


@pytest.mark.parametrize(
    "args, script, at",
    [((base_unit, 1000, 5000, 5000), DEEP, at) for base_unit in (1, 0.05) for at in (3, 9, 12, 25, 38)]
    + [
        # round(0.0 - 4 * 0.001, 2) is -0.0, and stays so while the stake rounds to 0.0
        ((0.001, 0.0, 10, 100), [1, 2, 11, 30, 4, 3], 2),
        ((0.001, 0, 10, 100), [1, 2, 11, 30, 4, 3], 2),
        ((-0.001, 0.0, 10, 100), [1, 2, 11, 30, 4, 3], 2),
    ],
)
def test_a_run_handed_over_in_a_given_state_carries_on_exactly(spins, args, script, at):
    _, drawn, record = handed_over(spins, args, script, at)
    assert drawn > at and record


# --- names looked up while running ------------------------------------------


def spin_source_ways():
    """Ways to put `source` where `Sorvane.Percentages.spin_wheel` finds it."""

    def attribute(monkeypatch, source):
        monkeypatch.setattr(Sorvane.Percentages, "spin_wheel", source)

    def module(monkeypatch, source):
        replacement = types.ModuleType("Percentages")
        replacement.spin_wheel = source
        monkeypatch.setattr(Sorvane, "Percentages", replacement)

    def no_module(monkeypatch, source):
        monkeypatch.setattr(Sorvane, "Percentages", types.SimpleNamespace(spin_wheel=source))

    def module_class(monkeypatch, source):
        # changes no dictionary at all
        class Rigged(types.ModuleType):
            spin_wheel = property(lambda self: source)

        monkeypatch.setattr(Sorvane.Percentages, "__class__", Rigged)

    def module_getattr(monkeypatch, source):
        monkeypatch.delattr(Sorvane.Percentages, "spin_wheel")
        monkeypatch.setattr(Sorvane.Percentages, "__getattr__", lambda name: source, raising=False)

    def builtin(monkeypatch, source):
        monkeypatch.setattr(builtins, "Percentages", types.SimpleNamespace(spin_wheel=source), raising=False)
        monkeypatch.delattr(Sorvane, "Percentages")

    return [attribute, module, no_module, module_class, module_getattr, builtin]


@pytest.mark.parametrize("mid_run", [False, True], ids=["before the run", "mid-run"])
@pytest.mark.parametrize("way", spin_source_ways(), ids=lambda way: way.__name__)
def test_a_replaced_spin_source_is_seen_however_it_is_replaced(spins, monkeypatch, way, mid_run):
    calls = []

    def second():
        calls.append("second")
        return 30  # a win

    def first():
        calls.append("first")
        way(monkeypatch, second)
        return 1  # a loss

    if mid_run:
        spins(first)
        # 100 - 4 - 4 + 36 = 128
        assert simulate(1, 100, 28, 50) == "yes"
        assert calls == ["first", "second"]
    else:
        spins(None)
        way(monkeypatch, second)
        assert simulate(1, 100, 28, 50) == "yes"
        assert calls == ["second"]


def test_missing_spin_source_raises_name_and_attribute_errors(monkeypatch):
    monkeypatch.setattr(Sorvane, "Percentages", types.ModuleType("Percentages"))
    with pytest.raises(AttributeError, match="spin_wheel"):
        simulate(1, 100, 10, 50)
    monkeypatch.delattr(Sorvane, "Percentages")
    with pytest.raises(NameError, match="Percentages"):
        simulate(1, 100, 10, 50)


def test_replaced_helpers_are_called_by_name(spins, monkeypatch):
    seen = []

    def covers_everything(groups):
        seen.append(list(groups))
        return list(range(37))

    monkeypatch.setattr(Sorvane, "winning_numbers", covers_everything)
    spins(Script([5]))
    # 5 is no HER number, yet the replacement covers it: 100 - 4 + 36 = 132
    assert simulate(1, 100, 32, 50) == "yes"
    # the run's own test, then profit_on_step and bet_amount_per_step, which call it too
    assert seen == [["HER"]] * 3


def test_helper_replaced_by_the_spin_source_mid_run(spins, monkeypatch):
    def source():
        monkeypatch.setattr(Sorvane, "profit_on_step", lambda result, groups, step, prog: 1000)
        return 30

    spins(source)
    assert simulate(1, 100, 500, 50) == "yes"  # 100 - 4 + 1000


# For every name a run depends on, directly or through the functions it calls:
# a replacement that changes the answer. "round" is the module's global, which
# shadows the builtin; "builtins.round" the builtin itself (and so for len).
CHANGED = {
    "get_group": lambda f: lambda result: "LOR" if f(result) else None,
    "increment_groups": lambda f: lambda result, *counters: f(result, *f(result, *counters)),
    "winning_numbers_per_group": lambda f: lambda group: f(group)[1:],
    "winning_numbers": lambda f: lambda groups: f(groups) + [0],
    "amount_per_number": lambda f: lambda step, groups, prog: 3 * f(step, groups, prog),
    "amount_on_zero": lambda f: lambda step, groups, prog: f(step, groups, prog) + 5,
    "bet_amount_per_step": lambda f: lambda step, groups, prog: f(step, groups, prog) + 1,
    "profit_on_step": lambda f: lambda result, groups, step, prog: 2 * f(result, groups, step, prog),
    "round": lambda f: lambda number, ndigits=None: f(number, ndigits) + 1,
    "builtins.round": lambda f: lambda number, ndigits=None: f(number, ndigits) + 1,
    "len": lambda f: lambda obj: f(obj) + 1,
    "builtins.len": lambda f: lambda obj: f(obj) + 1,
}


def plain_reading():
    """A fresh copy of the plain Python reading, with a namespace of its own."""
    found = importlib.util.find_spec("reference.simulator")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def replace(namespace, name):
    """Replaces `name` as the code of `namespace` finds it; returns the undo."""
    builtin = name.startswith("builtins.")
    target, attribute = (builtins, name.removeprefix("builtins.")) if builtin else (namespace, name)
    had = attribute in vars(target)
    original = getattr(target, attribute) if had else getattr(builtins, attribute)
    setattr(target, attribute, CHANGED[name](original))
    return lambda: setattr(target, attribute, original) if had else delattr(target, attribute)


class Replacing(Script):
    """A scripted spin source that replaces a name just before spin `at`."""

    def __init__(self, results, namespace, name, at):
        super().__init__(results)
        self.replace = functools.partial(replace, namespace, name) if name else None
        self.at, self.undo = at, None

    def __call__(self):
        if self.asked == self.at and self.replace:
            self.undo = self.replace()
        return super().__call__()


def drawn(seed, count):
    rng = random.Random(seed)
    return [rng.randint(0, 36) for _ in range(count)]


RUN = (0.5, 100, 50, 100), drawn(7, 3000)
ESTIMATE = (1, 100, 50, 20), drawn(8, 60000)


def outcome(call, namespace, name, when):
    """What `call(source, *args)` answers with `name` replaced `when`, and the spins it drew."""
    args, results = ESTIMATE if when == "mid-estimate" else RUN
    at = {"before the run": 0, "mid-run": 3, "mid-estimate": 40}[when]
    source = Replacing(results, namespace, name, at)
    try:
        answer = call(source, *args)
    except Exhausted:
        answer = "exhausted"
    except Exception as error:  # the same error either way
        answer = type(error).__name__
    finally:
        if source.undo:
            source.undo()
    return answer, source.drawn


def module_call(spins, when):
    def call(source, *args):
        spins(source)
        play = Sorvane.Sorvane_Percentage if when == "mid-estimate" else Sorvane.Sorvane_Simulator
        return play(*args)

    return call


def reading_call(reading, when):
    def call(source, *args):
        return getattr(reading.Reference(source), "estimate" if when == "mid-estimate" else "simulator")(*args)

    return call


@functools.cache
def unchanged_outcome(when):
    reading = plain_reading()
    return outcome(reading_call(reading, when), reading, None, when)


@pytest.mark.parametrize("when", ["before the run", "mid-run", "mid-estimate"])
@pytest.mark.parametrize("name", CHANGED)
def test_every_name_a_run_depends_on_is_followed(spins, capsys, name, when):
    # The module with `name` replaced answers as the plain reading does with
    # the same replacement, and the replacement makes a difference.
    reading = plain_reading()
    expected = outcome(reading_call(reading, when), reading, name, when)
    assert outcome(module_call(spins, when), Sorvane, name, when) == expected
    assert expected != unchanged_outcome(when)


def fresh_module():
    """A new instance of the module, loaded with the builtins as they are now."""
    found = importlib.util.find_spec("Sorvane")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize(
    "fake_round",
    [
        lambda number, ndigits=None: "rounded",
        lambda number, ndigits=None: int(number),
        max,  # built in, but not round
        functools.partial(round),  # the real one, called through another
    ],
    ids=["str", "int", "max", "partial"],
)
@pytest.mark.parametrize("args", [(1.5, 3e13, 10.0, 20.0), (0.5, 100.25, 50, 100)])
def test_round_replaced_before_the_module_loads_is_called_as_python_would(monkeypatch, fake_round, args):
    monkeypatch.setattr(builtins, "round", fake_round)
    module = fresh_module()
    answers = []
    for play in (module.Sorvane_Simulator, None):
        source = Script(drawn(3, 500))
        if play is None:
            play = plain_reading().Reference(source).simulator
        else:
            module.Percentages = types.ModuleType("Percentages")
            module.Percentages.spin_wheel = source
        try:
            answers.append((play(*args), source.drawn))
        except Exception as error:
            answers.append((type(error), str(error)))
    assert answers[0] == answers[1]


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
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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


def test_many_fresh_loads_of_the_module_keep_their_lookups_exact(tmp_path):
    # Every load watches namespaces for changes; the interpreter has only a few
    # watcher slots, so loads must share one.
    import subprocess
    import textwrap

    root = pathlib.Path(__file__).resolve().parent.parent
    host = root / "sorvane_tools" / "table" / "host"
    script = f"""
        import sys, types
        sys.path[:0] = [{str(host)!r}, {str(root)!r}, {str(pathlib.Path(Sorvane.__file__).parent)!r}]
        loaded = []
        for _ in range(12):
            sys.modules.pop("Sorvane", None)
            import Sorvane
            loaded.append(Sorvane)
        answers = []
        for module in loaded:
            module.Percentages = types.ModuleType("Percentages")
            module.Percentages.spin_wheel = lambda: 30
            answers.append(module.Sorvane_Simulator(1, 100, 32, 50))
            module.Percentages.spin_wheel = lambda: 1
            answers.append(module.Sorvane_Simulator(1, 100, 32, 4))
        print(" ".join(answers))
    """
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["yes", "no"] * 12
