"""The offline analysis read plainly: `Reference(spin)` plays the simulator,
the win percentage and the base unit search, drawing spins from `spin()`.

Its module namespace holds the groups and stakes readings too, each function
looking the others up there by name at call time: a fresh copy of this module
is a namespace of its own in which any of them, or `round`, can be replaced.
"""

import reference.groups
import reference.stakes
from reference.namespace import gather
from sorvane_tools import rules

gather(globals(), reference.groups, reference.stakes)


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
                    step = rules.step_at_peak()
                else:
                    step = rules.step_raised(step)
            else:
                LOR, LEB, LOB, LER, HOR, HEB, HOB, HER = increment_groups(result, LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)
                for label, value in zip(LABELS, (LOR, LEB, LOB, LER, HOR, HEB, HOB, HER)):
                    if value == rules.HITS_TO_BET and label not in groups:
                        groups.append(label)
                if len(groups) > rules.MOST_LABELS_BET:
                    groups = []
                    step = rules.step_raised(step)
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
