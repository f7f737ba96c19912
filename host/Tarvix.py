"""Stand-in for the host's table module: a simulated table that records every call."""

calls = []
chip_values = [0.1, 0.5, 1, 2, 5, 25]


def _record(name, *args, **kwargs):
    calls.append((name, args, kwargs) if kwargs else (name, args))


def get_base_units(casino, table, currency):
    _record("get_base_units", casino, table, currency)
    return list(chip_values)
