"""One run of Sorvane_Simulator: its outcomes, and the same answers and spins as the plain
Python reading, handed over mid-run included."""

import builtins
import decimal
import fractions
import functools
import random
import traceback

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Sorvane
from analysis_support import Exhausted, Replacing, Script, plain_reading, simulate, spins  # noqa: F401 (fixture)
from reference.simulator import Reference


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
