"""The two progressions and the stakes of a bet, in base units, read plainly.
`winning_numbers` is whatever the namespace they run in holds: the groups
reading here, the module's own where a test gathers them beside it."""

from reference.groups import winning_numbers

__all__ = ["amount_per_number", "amount_on_zero", "bet_amount_per_step", "profit_on_step"]


def amount_per_number(step, groups, prog):
    if groups == []:
        return 0
    if prog == "Sorvane Martingale":
        return 2 ** (step - 1) * len(groups)
    return step * len(groups)


def amount_on_zero(step, groups, prog):
    if len(groups) <= 1:
        return 0
    if prog == "Sorvane Martingale":
        return 2 ** (step - 1) * (len(groups) - 1)
    return step * (len(groups) - 1)


def bet_amount_per_step(step, groups, prog):
    if groups == []:
        return 0
    numbers = winning_numbers(groups)
    n = len(numbers) - 1 if 0 in numbers else len(numbers)
    return n * amount_per_number(step, groups, prog) + amount_on_zero(step, groups, prog)


def profit_on_step(result, groups, step, prog):
    if result not in winning_numbers(groups):
        return 0
    if result == 0:  # a winning zero pays on the chips on zero
        return 36 * amount_on_zero(step, groups, prog)
    return 36 * amount_per_number(step, groups, prog)
