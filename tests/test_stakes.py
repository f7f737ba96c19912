"""Progressions and stakes, in base units."""

import builtins
import itertools

import pytest

import Sorvane
import reference.groups
import reference.stakes
from reference.namespace import gather
from sorvane_tools.progressions import PROGRESSIONS

M = "Sorvane Martingale"
D = "Sorvane DAlembert"
NAMES = [p.name for p in PROGRESSIONS]

# Units per number / on zero / total stake / return of a winning non-zero
# number, for the first steps of both progressions.
FIRST_STEPS = [
    # groups, step, doubling, linear
    (["HER"], 1, (1, 0, 4, 36), (1, 0, 4, 36)),
    (["HER"], 2, (2, 0, 8, 72), (2, 0, 8, 72)),
    (["HER"], 3, (4, 0, 16, 144), (3, 0, 12, 108)),
    (["HER"], 4, (8, 0, 32, 288), (4, 0, 16, 144)),
    (["LOR", "HOB"], 1, (2, 1, 19, 72), (2, 1, 19, 72)),
    (["LOR", "HOB"], 2, (4, 2, 38, 144), (4, 2, 38, 144)),
    (["LOR", "HOB"], 3, (8, 4, 76, 288), (6, 3, 57, 216)),
    (["LOR", "HOB"], 4, (16, 8, 152, 576), (8, 4, 76, 288)),
    (["LOR", "LEB", "HOR"], 1, (3, 2, 47, 108), (3, 2, 47, 108)),
    (["LOR", "LEB", "HOR"], 2, (6, 4, 94, 216), (6, 4, 94, 216)),
    (["LOR", "LEB", "HOR"], 3, (12, 8, 188, 432), (9, 6, 141, 324)),
    (["LOR", "LEB", "HOR", "HEB"], 1, (4, 3, 83, 144), (4, 3, 83, 144)),
    (["LOR", "LEB", "HOR", "HEB"], 2, (8, 6, 166, 288), (8, 6, 166, 288)),
    (["LOR", "LEB", "HOR", "HEB"], 3, (16, 12, 332, 576), (12, 9, 249, 432)),
]


def stakes(step, groups, prog):
    return (
        Sorvane.amount_per_number(step, groups, prog),
        Sorvane.amount_on_zero(step, groups, prog),
        Sorvane.bet_amount_per_step(step, groups, prog),
    )


@pytest.mark.parametrize(
    "groups, step, prog, expected",
    [(g, s, M, doubling) for g, s, doubling, _ in FIRST_STEPS] + [(g, s, D, linear) for g, s, _, linear in FIRST_STEPS],
)
def test_first_steps(groups, step, prog, expected):
    per_number, on_zero, total, win = expected
    assert stakes(step, groups, prog) == (per_number, on_zero, total)
    covered = [n for n in Sorvane.winning_numbers(groups) if n]
    returns = {Sorvane.profit_on_step(n, groups, step, prog) for n in covered}
    assert returns == {win}
    # A winning zero pays 36 times the chips on zero (nothing when zero is not covered).
    assert Sorvane.profit_on_step(0, groups, step, prog) == 36 * on_zero
    losing = next(n for n in range(1, 37) if n not in covered)
    assert Sorvane.profit_on_step(losing, groups, step, prog) == 0
    for value in stakes(step, groups, prog) + (Sorvane.profit_on_step(covered[0], groups, step, prog),):
        assert type(value) is int


@pytest.mark.parametrize(
    "result, groups, step, prog, expected",
    [
        (0, ["LOR", "HOB"], 2, M, 72),
        (31, ["LOR", "HOB"], 2, M, 144),
        (0, ["HER"], 2, M, 0),
        (2, ["LOR", "HOB"], 2, M, 0),
        (0.0, ["LOR", "HOB"], 2, M, 72),
        (False, ["LOR", "HOB"], 2, M, 72),
        (31.0, ["LOR", "HOB"], 2, M, 144),
        (37, ["LOR", "HOB"], 2, M, 0),
        (None, ["LOR", "HOB"], 2, M, 0),
        (0, ["LOR", "LOR"], 1, M, 36),
        (1, ["LOR", "LOR"], 1, M, 72),
        (0, ["LOR", "LEB", "HOR", "HEB"], 3, D, 324),
        (0, [], 1, M, 0),
    ],
)
def test_profit_on_step(result, groups, step, prog, expected):
    assert Sorvane.profit_on_step(result, groups, step, prog) == expected


def test_the_same_label_twice_counts_as_two_groups():
    assert stakes(1, ["LOR", "LOR"], M) == (2, 1, 10 * 2 + 1)


def test_doubling_is_exact_at_any_size():
    total = Sorvane.bet_amount_per_step(70, ["LOR"], M)
    assert total == 5 * 2**69 and type(total) is int
    assert Sorvane.amount_per_number(70, ["LOR", "HOB"], M) == 2**70
    assert Sorvane.amount_on_zero(70, ["LOR", "HOB"], M) == 2**69
    assert Sorvane.profit_on_step(0, ["LOR", "HOB"], 70, M) == 36 * 2**69
    assert Sorvane.profit_on_step(1, ["LOR"], 200, M) == 36 * 2**199
    assert Sorvane.bet_amount_per_step(10**30, ["HER"], D) == 4 * 10**30


@pytest.mark.parametrize(
    "step, prog, expected",
    [
        # per number, on zero, total, return of a winning zero, of a winning number
        (0, M, (1.0, 0.5, 9.5, 18.0, 36.0)),
        (-1, M, (0.5, 0.25, 4.75, 9.0, 18.0)),
        (0, D, (0, 0, 0, 0, 0)),
        (-1, D, (-2, -1, -19, -36, -72)),
        (2.0, M, (4.0, 2.0, 38.0, 72.0, 144.0)),
        (2.0, D, (4.0, 2.0, 38.0, 72.0, 144.0)),
        (2.5, D, (5.0, 2.5, 47.5, 90.0, 180.0)),
        (1.5, M, (2 * 2**0.5, 2**0.5, 19 * 2**0.5, 36 * 2**0.5, 72 * 2**0.5)),
    ],
)
def test_steps_callers_never_pass_follow_python_arithmetic(step, prog, expected):
    groups = ["LOR", "HOB"]
    values = stakes(step, groups, prog) + (
        Sorvane.profit_on_step(0, groups, step, prog),
        Sorvane.profit_on_step(1, groups, step, prog),
    )
    assert values == pytest.approx(expected, rel=1e-15)
    assert [type(v) for v in values] == [type(e) for e in expected]


class Progression(str):
    pass


@pytest.mark.parametrize(
    "prog, doubling",
    [
        (M, True),
        (Progression(M), True),
        (D, False),
        (None, False),
        ("", False),
        ("sorvane martingale", False),
        ("Sorvane Martingale ", False),
        ("Martingale", False),
        (0, False),
    ],
)
def test_only_the_exact_name_selects_doubling(prog, doubling):
    expected = (8, 4, 76) if doubling else (6, 3, 57)
    assert stakes(3, ["LOR", "HOB"], prog) == expected


@pytest.mark.parametrize("groups", [[], ()])
def test_no_groups_stake_nothing(groups):
    assert stakes(3, groups, M) == (0, 0, 0)
    assert Sorvane.profit_on_step(0, groups, 3, M) == 0


def test_stake_functions_count_labels_without_checking_them():
    assert Sorvane.amount_per_number(3, ["x", "y"], M) == 8
    assert Sorvane.amount_on_zero(3, ["x", "y", "z"], D) == 6
    assert Sorvane.amount_on_zero(5, ["x"], M) == 0
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        Sorvane.bet_amount_per_step(3, ["x", "y"], M)
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        Sorvane.profit_on_step(0, ["LOR", "x"], 3, M)


@pytest.mark.parametrize(
    "call",
    [
        lambda: Sorvane.amount_per_number(1, None, M),
        lambda: Sorvane.amount_on_zero(1, None, M),
        lambda: Sorvane.bet_amount_per_step(1, None, M),
        lambda: Sorvane.profit_on_step(0, None, 1, M),
        lambda: Sorvane.amount_per_number(1, 5, D),
        lambda: Sorvane.amount_per_number("2", ["LOR"], M),
        lambda: Sorvane.bet_amount_per_step(None, ["LOR"], D),
        lambda: Sorvane.profit_on_step(1, ["LOR"], "2", M),
    ],
)
def test_wrongly_typed_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


# ---------------------------------------------------------------------------
# Bad arguments fail where the Python reading fails them


STAKE_FUNCTIONS = ["amount_per_number", "amount_on_zero", "bet_amount_per_step", "profit_on_step"]
# The Python reading of the four functions, as the oracle, on the module's own winning_numbers.
READING = gather({"winning_numbers": Sorvane.winning_numbers}, reference.stakes)


def call(functions, name, step, groups, prog, result):
    function = functions[name] if isinstance(functions, dict) else getattr(functions, name)
    if name == "winning_numbers":
        return function(groups)
    return function(result, groups, step, prog) if name == "profit_on_step" else function(step, groups, prog)


def outcome(thunk):
    """The type and value of what `thunk()` returns, or the type and text of what it raises."""
    try:
        value = thunk()
    except Exception as error:
        return type(error), str(error)
    return type(value), value


class Uncomparable:
    def __eq__(self, other):
        raise ValueError("not comparable")


class UncomparableGroups(list):
    def __eq__(self, other):
        raise ValueError("groups not comparable")


BAD_STEPS = ["5", None, 1e6, 1.5, 0, -1, [1], 10**3]
BAD_GROUPS = [None, 5, "LOR", [], (), ["x"], ["LOR", None], ["LOR", "HOB"], {"LOR": 1}, UncomparableGroups(["LOR"])]
BAD_PROGS = [*NAMES, None, Uncomparable()]
RESULTS = [0, 31]


@pytest.mark.parametrize("prog", NAMES)
def test_every_progression_stakes_and_pays_as_its_rule(prog):
    """Every function, every step up to past a machine word's factor and every result, as the
    reading of the progression's rule (sorvane_tools/rules.py) gives it."""
    mismatches = []
    groups_tried = [["HER"], ["LOR", "HOB"], ["LOR", "LEB", "HOR"], ["LOR", "LEB", "HOR", "HEB"]]
    for step, groups in itertools.product([*range(1, 70), 200], groups_tried):
        for name, result in [(name, 0) for name in STAKE_FUNCTIONS[:3]] + [("profit_on_step", n) for n in range(37)]:
            got = outcome(lambda: call(Sorvane, name, step, groups, prog, result))
            expected = outcome(lambda: call(READING, name, step, groups, prog, result))
            if got != expected:
                mismatches.append((name, step, groups, result, got, expected))
    assert mismatches == []


@pytest.mark.parametrize("name", STAKE_FUNCTIONS)
def test_bad_arguments_fail_as_in_python(name):
    mismatches = []
    for step, groups, prog, result in itertools.product(BAD_STEPS, BAD_GROUPS, BAD_PROGS, RESULTS):
        got = outcome(lambda: call(Sorvane, name, step, groups, prog, result))
        expected = outcome(lambda: call(READING, name, step, groups, prog, result))
        if got != expected:
            mismatches.append((step, groups, prog, result, got, expected))
    assert mismatches == []


def logging_arguments(log, doubling):
    """A step, groups and progression that log what is done with them."""

    class Step:
        def __sub__(self, other):
            log.append(f"step - {other}")
            return 2

        def __mul__(self, other):
            log.append(f"step * {other}")
            return 3

    class Groups(list):
        def __eq__(self, other):
            log.append("groups ==")
            return list.__eq__(self, other)

        def __len__(self):
            log.append("len(groups)")
            return list.__len__(self)

    class Prog:
        def __eq__(self, other):
            log.append("prog ==")
            return doubling

    return Step(), Groups(["LOR", "HOB"]), Prog()


@pytest.mark.parametrize("doubling", [True, False], ids=["doubling", "linear"])
@pytest.mark.parametrize("name", STAKE_FUNCTIONS)
def test_arguments_are_used_in_pythons_order(name, doubling):
    logs = []
    for functions in (Sorvane, READING):
        log = []
        step, groups, prog = logging_arguments(log, doubling)
        logs.append((outcome(lambda: call(functions, name, step, groups, prog, 0)), log))
    assert logs[0] == logs[1]


# ---------------------------------------------------------------------------
# `len` is the module's, looked up when the stake functions run

REPLACED_LENS = {
    "99": lambda x: 99,
    "one more": lambda x: builtins.len(x) + 1,
    "float": lambda x: 2.5,
    "str": lambda x: "2",
    "raises": lambda x: 1 / 0,
}


def test_a_replaced_len_counts_the_groups(monkeypatch):
    monkeypatch.setattr(Sorvane, "len", REPLACED_LENS["99"], raising=False)
    assert Sorvane.amount_per_number(1, ["HER"], M) == 99


@pytest.mark.parametrize("answer", REPLACED_LENS.values(), ids=REPLACED_LENS)
def test_a_replaced_len_is_called_as_python_calls_it(monkeypatch, answer):
    # The same answers, and len asked the same things in the same order, as the
    # groups and stakes readings whose namespace holds the same len.
    def counting(log):
        def len(x):
            log.append(repr(x))
            return answer(x)

        return len

    module_log, reading_log = [], []
    monkeypatch.setattr(Sorvane, "len", counting(module_log), raising=False)
    reading = gather({"len": counting(reading_log)}, reference.groups, reference.stakes)
    names = STAKE_FUNCTIONS + ["winning_numbers"]
    groups_tried = [[], ["HER"], ["LOR", "HOB"], ["LOR", "LEB", "HOR", "HEB"]]
    mismatches = []
    for name, step, groups, prog, result in itertools.product(names, [1, 3], groups_tried, NAMES, [0, 30]):
        del module_log[:], reading_log[:]
        got = outcome(lambda: call(Sorvane, name, step, groups, prog, result)), list(module_log)
        expected = outcome(lambda: call(reading, name, step, groups, prog, result)), list(reading_log)
        if got != expected:
            mismatches.append((name, step, groups, prog, result, got, expected))
    assert mismatches == []
