"""The eight-group model of the wheel."""

import decimal
import enum
import fractions

import pytest

import Sorvane
from reference.groups import GROUPS, LABELS


class Equal:
    """Equal to the numbers in `numbers` and to nothing else."""

    def __init__(self, *numbers):
        self.numbers = numbers

    def __eq__(self, other):
        return other in self.numbers

    __hash__ = None


class Anything:
    def __eq__(self, other):
        return True

    __hash__ = None


class Number(enum.IntEnum):
    TWENTY = 20


def test_groups_partition_the_wheel():
    # The module's own answers: every number from 1 to 36 in exactly one group,
    # the one get_group names, and zero in none.
    rows = {label: Sorvane.winning_numbers_per_group(label) for label in LABELS}
    assert sorted(n for row in rows.values() for n in row) == list(range(1, 37))
    assert [len(row) for row in rows.values()] == [5, 5, 4, 4, 5, 5, 4, 4]
    assert {n: Sorvane.get_group(n) for n in range(37)} == {0: None} | {n: g for g, row in rows.items() for n in row}


@pytest.mark.parametrize("label", LABELS)
def test_group_table(label):
    slot = LABELS.index(label)
    assert Sorvane.winning_numbers_per_group(label) == GROUPS[label]
    for n in GROUPS[label]:
        assert Sorvane.get_group(n) == label
        assert Sorvane.get_group(float(n)) == label
        counters = tuple(range(10, 18))
        expected = counters[:slot] + (counters[slot] + 1,) + counters[slot + 1 :]
        assert Sorvane.increment_groups(n, *counters) == expected


@pytest.mark.parametrize(
    "value, label",
    [
        (5.0, "LOR"),
        (True, "LOR"),
        (fractions.Fraction(5), "LOR"),
        (decimal.Decimal(36), "HER"),
        (complex(19, 0), "HOR"),
        (Number.TWENTY, "HEB"),
        (Equal(7), "LOR"),
        (Equal(30), "HER"),
        # Groups are tried in label order, numbers in ascending order.
        (Equal(36, 2), "LEB"),
        (Anything(), "LOR"),
        (0, None),
        (0.0, None),
        (False, None),
        (37, None),
        (-1, None),
        (-30, None),
        (2**64 + 5, None),
        (5.5, None),
        (float("nan"), None),
        (float("inf"), None),
        ("5", None),
        ("LOR", None),
        (None, None),
        ([5], None),
        (Equal(), None),
    ],
)
def test_get_group_by_equality(value, label):
    assert Sorvane.get_group(value) == label
    slot = LABELS.index(label) if label else None
    counters = Sorvane.increment_groups(value, *[0] * 8)
    assert counters == tuple(1 if i == slot else 0 for i in range(8))


@pytest.mark.parametrize(
    "result, counters, expected",
    [
        (0, (1, 2, 3, 4, 5, 6, 7, 8), (1, 2, 3, 4, 5, 6, 7, 8)),
        (17, (0,) * 8, (0, 0, 1, 0, 0, 0, 0, 0)),
        (36, (0,) * 7 + (2**70,), (0,) * 7 + (2**70 + 1,)),
        # Only the counter that is increased takes part in arithmetic.
        (1, (1.5, "a", None, [], 0, 0, 0, 0), (2.5, "a", None, [], 0, 0, 0, 0)),
        (37, ("a",) * 8, ("a",) * 8),
    ],
)
def test_increment_groups(result, counters, expected):
    assert Sorvane.increment_groups(result, *counters) == expected
    assert type(Sorvane.increment_groups(result, *counters)) is tuple


def test_increment_groups_propagates_the_counters_error():
    with pytest.raises(TypeError):
        Sorvane.increment_groups(2, 0, "a", 0, 0, 0, 0, 0, 0)


class Label(str):
    pass


@pytest.mark.parametrize(
    "group, numbers",
    [
        ("LER", [12, 14, 16, 18]),
        (Label("HOB"), [29, 31, 33, 35]),
        ("lor", None),
        ("LOR ", None),
        ("", None),
        ("\ud800", None),
        ("LO\ud800", None),
        (None, None),
        (5, None),
        (["LOR"], None),
    ],
)
def test_winning_numbers_per_group(group, numbers):
    assert Sorvane.winning_numbers_per_group(group) == numbers


@pytest.mark.parametrize(
    "groups, numbers",
    [
        (["HER"], [30, 32, 34, 36]),
        (["LOR", "HOB"], [1, 3, 5, 7, 9, 29, 31, 33, 35, 0]),
        (["HOB", "LOR"], [29, 31, 33, 35, 1, 3, 5, 7, 9, 0]),
        (["LOR", "LOR"], [1, 3, 5, 7, 9, 1, 3, 5, 7, 9, 0]),
        ([], []),
        (("LOR", "HOB"), [1, 3, 5, 7, 9, 29, 31, 33, 35, 0]),
        (("LER",), [12, 14, 16, 18]),
        ([Label("LOB"), "LER"], [11, 13, 15, 17, 12, 14, 16, 18, 0]),
        (LABELS, [n for row in GROUPS.values() for n in row] + [0]),
    ],
)
def test_winning_numbers(groups, numbers):
    result = Sorvane.winning_numbers(groups)
    assert result == numbers
    assert type(result) is list


@pytest.mark.parametrize(
    "count, groups, numbers",
    [
        (2, ["HER"], [30, 32, 34, 36, 0]),
        (1, ["LOR", "HOB"], [1, 3, 5, 7, 9, 29, 31, 33, 35]),
        (1.5, ["HER"], [30, 32, 34, 36, 0]),
    ],
)
def test_winning_numbers_counts_the_groups_with_the_modules_len(monkeypatch, count, groups, numbers):
    # Zero joins when the module's `len`, whatever it now is, says two or more.
    monkeypatch.setattr(Sorvane, "len", lambda groups: count, raising=False)
    assert Sorvane.winning_numbers(groups) == numbers


@pytest.mark.parametrize(
    "groups",
    [["XYZ"], ["LOR", "lor"], ["LOR", "\ud800"], ["LOR", None], [5, "LOR"], "LOR"],
)
def test_winning_numbers_rejects_a_value_that_is_no_label(groups):
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        Sorvane.winning_numbers(groups)


@pytest.mark.parametrize(
    "function, argument",
    [(Sorvane.winning_numbers_per_group, "LOR"), (Sorvane.winning_numbers, ["LOR", "HOB"])],
)
def test_every_call_returns_a_new_list(function, argument):
    first = function(argument)
    expected = list(first)
    first.append(99)
    first[0] = -1
    second = function(argument)
    assert second == expected
    assert second is not first
