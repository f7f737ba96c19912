"""The simulated host's table module: every call goes to the current simulated table
(sorvane_tools.simtable.use)."""

from old_table.in_use import current as _table


def max_bets(casino, table):
    return _table().max_bets(casino, table)


def is_light(casino, table):
    return _table().is_light(casino, table)


def mute(casino, table):
    return _table().mute(casino, table)


def speak_message():
    return _table().speak_message()


def can_I_bet(casino, table):
    return _table().can_I_bet(casino, table)


def bet_time_closed(casino, table):
    return _table().bet_time_closed(casino, table)


def result_check(casino, table, count):
    return _table().result_check(casino, table, count)


def get_base_units(casino, table, currency):
    return _table().get_base_units(casino, table, currency)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    return _table().click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version)


def click_on_black(casino, table):
    return _table().click_on_black(casino, table)


def click_at_undo(casino, table, balance, initial_balance):
    return _table().click_at_undo(casino, table, balance, initial_balance)


def click_at(x, y):
    return _table().click_at(x, y)


def click_on_number(casino, table, number):
    return _table().click_on_number(casino, table, number)


def click_at_double(casino, table, initial_balance, version):
    return _table().click_at_double(casino, table, initial_balance, version)


def optimize_bet_placement(casino, table, currency, count, amount, version):
    return _table().optimize_bet_placement(casino, table, currency, count, amount, version)


def find_best_combination(casino, table, currency, amount, version):
    return _table().find_best_combination(casino, table, currency, amount, version)


def format_time(seconds):
    return _table().format_time(seconds)


def save_balance(series):
    return _table().save_balance(series)


def save_data(row):
    return _table().save_data(row)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
               strategy, *, from_addr):
    return _table().send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                               total_time, strategy, from_addr=from_addr)
