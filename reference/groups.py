"""The eight groups of the wheel, read plainly."""

from sorvane_tools import rules

__all__ = [
    "GROUPS", "LABELS", "get_group", "increment_groups", "winning_numbers_per_group", "winning_numbers", "rules",
]

GROUPS = {
    "LOR": [1, 3, 5, 7, 9],
    "LEB": [2, 4, 6, 8, 10],
    "LOB": [11, 13, 15, 17],
    "LER": [12, 14, 16, 18],
    "HOR": [19, 21, 23, 25, 27],
    "HEB": [20, 22, 24, 26, 28],
    "HOB": [29, 31, 33, 35],
    "HER": [30, 32, 34, 36],
}
LABELS = list(GROUPS)


def get_group(result):
    for label in LABELS:
        if result in GROUPS[label]:
            return label
    return None


def increment_groups(result, LOR, LEB, LOB, LER, HOR, HEB, HOB, HER):
    counters = [LOR, LEB, LOB, LER, HOR, HEB, HOB, HER]
    group = get_group(result)
    if group is not None:
        counters[LABELS.index(group)] += 1
    return tuple(counters)


def winning_numbers_per_group(group):
    numbers = GROUPS.get(group) if isinstance(group, str) else None
    return list(numbers) if numbers is not None else None


def winning_numbers(groups):
    numbers = []
    for group in groups:
        numbers.extend(winning_numbers_per_group(group))
    if len(groups) > rules.LABELS_WITHOUT_ZERO and rules.ZERO not in numbers:
        numbers.append(rules.ZERO)
    return numbers
