"""The entry decision: lets_bet watches the table through scripted host answers."""

import random
import traceback

import pytest

import Sorvane
from reference import session as session_reading
from session_host import Script, entry_calls, norm, run


def args(nb_groups, balance=100, initial_balance=100):
    return ["demo casino", "demo table", "EUR", nb_groups, balance, initial_balance, "v1"]


def lets_bet(tmp_path, nb_groups, script, function=None, **kwargs):
    return run(function or Sorvane.lets_bet, args(nb_groups, **kwargs), script, tmp_path)


@pytest.mark.parametrize(
    "nb_groups, results, groups, values",
    [
        (3, [5, 7, 12, 20], ["LOR"], [2, 0, 0, 1, 0, 1, 0, 0]),
        (1, [0, 0, 14, 16], ["LER"], [0, 0, 0, 2, 0, 0, 0, 0]),
        (2, [1, 2, 3], ["LOR"], [2, 1, 0, 0, 0, 0, 0, 0]),
        # Two candidates at 2 wait for h to reach 4.
        (4, [1, 3, 12, 12, 20, 29], ["LOR", "LER"], [2, 0, 0, 2, 0, 1, 1, 0]),
        # A third hit before three groups have hit starts the count over.
        (3, [1, 3, 5, 2, 4, 12, 20], ["LEB"], [0, 2, 0, 1, 0, 1, 0, 0]),
        # Zero or less behaves like 1.
        (0, [36, 30], ["HER"], [0, 0, 0, 0, 0, 0, 0, 2]),
        (-3, [36, 30], ["HER"], [0, 0, 0, 0, 0, 0, 0, 2]),
        # Eight can be met: every group hit, one of them twice.
        (8, [1, 1, 2, 11, 12, 19, 20, 29, 30], ["LOR"], [2, 1, 1, 1, 1, 1, 1, 1]),
        # Values that are no wheel number count nothing.
        (1, [37, "14", None, -1, 14.0, 16], ["LER"], [0, 0, 0, 2, 0, 0, 0, 0]),
        (2.5, [1, 3, 12, 13], ["LOR"], [2, 0, 1, 1, 0, 0, 0, 0]),
        # h is never less than NaN: the first group at 2 ends the wait.
        (float("nan"), [1, 3], ["LOR"], [2, 0, 0, 0, 0, 0, 0, 0]),
    ],
)
def test_returns_the_groups_at_two_once_enough_groups_have_hit(tmp_path, nb_groups, results, groups, values):
    host, outcome = lets_bet(tmp_path, nb_groups, Script.always(results))
    assert outcome == ("returned", norm((groups, values)))
    # Every result was read, one chip-and-undo after each.
    assert not host.queues["results"]
    assert host.host_calls() == entry_calls() * len(results)


def test_call_sequence_of_a_wait(tmp_path):
    host, outcome = lets_bet(tmp_path, 1, Script.always([0, 0, 14, 16]), balance=96.5)
    assert outcome == ("returned", norm((["LER"], [0, 0, 0, 2, 0, 0, 0, 0])))
    counters = [[0] * 8, [0] * 8, [0] * 8, [0, 0, 0, 1, 0, 0, 0, 0]]
    expected = []
    for result, before in zip([0, 0, 14, 16], counters):
        spin = entry_calls(balance=norm(96.5))
        # The module's own increment_groups and the builtin min, both by name.
        spin.insert(3, ("increment_groups", [result, *before]))
        spin.insert(5, ("min", [[norm(0.1), norm(0.5), 1, 5]]))
        expected += spin
    assert host.calls == expected


def test_a_false_predicate_ends_the_pass(tmp_path):
    script = Script(
        bet_time_closed=[False, True, True, True, False, True],
        can_I_bet=[False, True, False, True],
        results=[14, 16],
    )
    host, outcome = lets_bet(tmp_path, 1, script)
    assert outcome == ("returned", norm((["LER"], [0, 0, 0, 2, 0, 0, 0, 0])))
    closed = ("Tarvix.bet_time_closed", ["demo casino", "demo table"])
    can = ("Tarvix.can_I_bet", ["demo casino", "demo table"])
    assert host.host_calls() == [closed, closed, can] + entry_calls() + [closed, can, closed] + entry_calls()


@pytest.mark.parametrize("nb_groups", [9, 8.5, float("inf"), 10**30])
def test_a_count_above_eight_is_refused_before_any_host_call(tmp_path, nb_groups):
    host, outcome = lets_bet(tmp_path, nb_groups, Script.always([1, 3]))
    assert outcome == (
        "raised",
        "ValueError",
        f"lets_bet() can never see {nb_groups!r} distinct groups hit: the wheel has only 8 groups",
    )
    assert host.calls == []


def test_a_count_that_is_no_number_fails_at_the_first_comparison(tmp_path):
    host, outcome = lets_bet(tmp_path, "9", Script.always([1, 20, 3]))
    assert outcome == ("raised", "TypeError", "'<' not supported between instances of 'int' and 'str'")
    # Only once a counter has reached 2.
    assert host.host_calls() == entry_calls() * 3


def test_an_empty_chip_set_fails_at_the_first_counted_spin(tmp_path):
    host, outcome = lets_bet(tmp_path, 1, Script.always([0], base_units=[]))
    with pytest.raises(ValueError) as expected:
        min([])
    assert outcome == ("raised", "ValueError", str(expected.value))
    assert host.host_calls() == entry_calls()[:4]


def test_wrong_arity_makes_no_host_call(tmp_path):
    host, outcome = run(Sorvane.lets_bet, args(1)[:6], Script.always([1, 1]), tmp_path)
    assert outcome == ("raised", "TypeError", "lets_bet() takes exactly 7 positional arguments (6 given)")
    assert host.calls == []


def test_errors_carry_the_functions_they_pass(monkeypatch):
    def failing(*args):
        raise OSError("table gone")

    monkeypatch.setattr(Sorvane.Tarvix, "bet_time_closed", failing, raising=False)
    with pytest.raises(OSError) as caught:
        Sorvane.lets_bet(*args(1))
    frames = traceback.extract_tb(caught.value.__traceback__)
    assert [f.name for f in frames if f.name.startswith("Sorvane.")] == ["Sorvane.lets_bet"]


# ---------------------------------------------------------------------------
# The module against the plain reading: the same calls, in the same order, with the same types


def compare(tmp_path, nb_groups, script, **kwargs):
    module = lets_bet(tmp_path, nb_groups, script, **kwargs)
    reading = lets_bet(tmp_path, nb_groups, script, function=session_reading.lets_bet, **kwargs)
    assert module[0].calls == reading[0].calls
    assert module[1] == reading[1]
    return module


@pytest.mark.parametrize(
    "nb_groups, script",
    [
        (3, Script.always([5, 7, 9, 12, 20, 22, 5, 7, 20, 29])),
        (4, Script(bet_time_closed=[True, False] * 40, can_I_bet=[False, True, True] * 30, results=list(range(37)))),
        (2, Script.always([0, 0, 0], base_units=[5, 1.0, 1])),
        ("3", Script.always([1, 1])),
        (None, Script.always([1, 1])),
        (3.5, Script.always([1, 2, 11, 12, 19, 1])),
        (True, Script.always([3, 3])),
        (float("nan"), Script.always([1, 2, 3, 5])),
    ],
)
def test_module_and_reading_agree(tmp_path, nb_groups, script):
    compare(tmp_path, nb_groups, script, balance=50.25, initial_balance=70)


@pytest.mark.parametrize(
    "counters",
    [lambda: (0,) * 7, lambda: (0,) * 9, lambda: 5, lambda: [0] * 7 + [2.0], lambda: iter([0, 1, 2, 3, 4, 5, 6, 2])],
)
def test_module_and_reading_agree_on_odd_counter_answers(tmp_path, monkeypatch, counters):
    monkeypatch.setattr(Sorvane, "increment_groups", lambda *a: counters())
    compare(tmp_path, 1, Script.always([1, 1]))


def random_script(rng):
    n = rng.randint(1, 40)
    results = [rng.choice([*range(37), 37, "7"]) if rng.random() < 0.05 else rng.randint(0, 36) for _ in range(n)]
    return Script(
        bet_time_closed=[rng.random() < 0.8 for _ in range(2 * n)],
        can_I_bet=[rng.random() < 0.8 for _ in range(2 * n)],
        results=results,
        base_units=rng.choice([(0.1, 0.5, 1), (2, 1), (0.25,)]),
    )


def test_module_and_reading_agree_on_random_scripts(tmp_path):
    rng = random.Random(20240305)
    for _ in range(300):
        compare(tmp_path, rng.choice([-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 3.5]), random_script(rng))
