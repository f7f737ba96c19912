"""What the tests of the simulated table share: a table of test defaults, and the strategy's
way of betting and of playing a round on it."""

from sorvane_tools import simtable

C, T = "Sim Casino", "Sim Roulette"


def table(**options):
    options.setdefault("balance", 100)
    options.setdefault("graph_window", False)
    return simtable.Table(**options)


def bet(tab, chip, *numbers):
    tab.click_at_base_unit(C, T, tab.currency, chip, 100, 100, "v")
    for number in numbers:
        tab.click_on_number(C, T, number)


def next_round(tab):
    """Plays the round as the strategy's pass does: wait for it to close, read its result."""
    assert tab.bet_time_closed(C, T)
    return tab.result_check(C, T, 1)
