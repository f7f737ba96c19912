"""The offline analysis written plainly in Python, as the benchmark's yardstick.

`Reference(spin)` plays the simulator, the win percentage and the base unit
search exactly as the strategy defines them, drawing spins from `spin()` and
pricing bets with plain Python versions of the group and stake functions. The
benchmark times it against the module, and checks that both give the same
answers on the same spins.
"""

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
    if len(groups) > 1 and 0 not in numbers:
        numbers.append(0)
    return numbers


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


class Reference:
    def __init__(self, spin):
        self.spin = spin

    def simulator(self, base_unit, initial_balance, goal, max_loss):
        initial_balance = round(initial_balance, 2)
        initial_balance_1 = initial_balance
        balance = round(initial_balance, 2)
        max_loss = round(max_loss, 2)
        goal = round(goal, 2)
        groups = ["HER"]
        bet_amount = 4 * base_unit
        step = 1
        LOR = LEB = LOB = LER = HOR = HEB = HOB = HER = 0
        while balance >= (initial_balance - max_loss) + bet_amount and balance < initial_balance + goal:
            balance = round(balance - bet_amount, 2)
            result = self.spin()
            if result in winning_numbers(groups):
                balance = balance + round(base_unit * profit_on_step(result, groups, step, prog="Sorvane Martingale"), 2)
                balance = round(balance, 2)
                if balance >= initial_balance_1:
                    initial_balance_1 = balance
                    step = 1
                else:
                    step = step + 1
            else:
                LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(result, LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)
                for label, value in zip(LABELS, (LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)):
                    if value == 2 and label not in groups:
                        groups.append(label)
                if len(groups) > 3:
                    groups = []
                    step = step + 1
            bet_amount = round(bet_amount_per_step(step, groups, prog="Sorvane Martingale") * base_unit, 2)
        return "yes" if balance >= initial_balance + goal else "no"

    def estimate(self, base_unit, initial_balance, goal, max_loss):
        result = 0
        repetition = 10000
        for _ in range(repetition):
            if self.simulator(base_unit, initial_balance, goal, max_loss) == "yes":
                result += 1
        return round(result * 100 / repetition, 2)

    def percentage(self, base_unit, initial_balance, goal, max_loss):
        print("Please wait while calculating the probability ...")
        return self.estimate(base_unit, initial_balance, goal, max_loss)

    def optimal_base_unit(self, base_units, initial_balance, goal, max_loss):
        print("Please wait while calculating the optimal base unit ...")
        percentages = []
        for base_unit in base_units:
            if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
                percentages.append(self.estimate(base_unit, initial_balance, goal, max_loss))
            else:
                percentages.append(0.0)
        max_percentage = max(percentages)
        index = percentages.index(max_percentage)
        return base_units[index], max_percentage
