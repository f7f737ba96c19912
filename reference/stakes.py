"""The stakes of a bet, in base units, read plainly; a progression's factor at a step is
rules.factor (sorvane_tools/rules.py), which holds every progression's rule.
`winning_numbers` is whatever the namespace they run in holds: the groups
reading here, the module's own where a test gathers them beside it."""

from reference.groups import winning_numbers
from sorvane_tools import rules

__all__ = ["amount_per_number", "amount_on_zero", "bet_amount_per_step", "profit_on_step", "rules"]


def amount_per_number(step, groups, prog):
    if groups == []:
        return 0
    return rules.factor(step, prog) * len(groups)


def amount_on_zero(step, groups, prog):
    if len(groups) <= rules.LABELS_WITHOUT_ZERO:
        return 0
    return rules.factor(step, prog) * (len(groups) - rules.LABELS_WITHOUT_ZERO)


def bet_amount_per_step(step, groups, prog):
    if groups == []:
        return 0
    numbers = winning_numbers(groups)
    n = len(numbers) - 1 if rules.ZERO in numbers else len(numbers)
    return n * amount_per_number(step, groups, prog) + amount_on_zero(step, groups, prog)


def profit_on_step(result, groups, step, prog):
    if result not in winning_numbers(groups):
        return 0
    if result == rules.ZERO:  # a winning zero pays on the chips on zero
        return rules.PAYOUT * amount_on_zero(step, groups, prog)
    return rules.PAYOUT * amount_per_number(step, groups, prog)
