"""What the tests of the module's analysis (Sorvane_Simulator, Sorvane_Percentage,
Sorvane_Optimal_Base_Unit) share: scripted spin sources, the plain Python reading, and the
replacements of the names a run looks up."""

import builtins
import functools
import importlib.util
import random
import types

import pytest

import Sorvane


class Exhausted(Exception):
    """Raised by a scripted spin source asked for more spins than it holds."""


class Script:
    """A spin source that plays the given results, then raises Exhausted."""

    def __init__(self, results):
        self.results = list(results)
        self.drawn = 0
        self.asked = 0

    def __call__(self):
        self.asked += 1
        if self.drawn == len(self.results):
            raise Exhausted(f"only {len(self.results)} spins scripted")
        self.drawn += 1
        return self.results[self.drawn - 1]


@pytest.fixture
def spins(monkeypatch):
    """Installs a spin source as Sorvane.Percentages.spin_wheel."""

    def use(source):
        module = types.ModuleType("Percentages")
        module.spin_wheel = source
        monkeypatch.setattr(Sorvane, "Percentages", module)
        return source

    return use


def simulate(*args):
    return Sorvane.Sorvane_Simulator(*args)


# For every name a run depends on, directly or through the functions it calls:
# a replacement that changes the answer. "round" is the module's global, which
# shadows the builtin; "builtins.round" the builtin itself (and so for len).
CHANGED = {
    "get_group": lambda f: lambda result: "LOR" if f(result) else None,
    "increment_groups": lambda f: lambda result, *counters: f(result, *f(result, *counters)),
    "winning_numbers_per_group": lambda f: lambda group: f(group)[1:],
    "winning_numbers": lambda f: lambda groups: f(groups) + [0],
    "amount_per_number": lambda f: lambda step, groups, prog: 3 * f(step, groups, prog),
    "amount_on_zero": lambda f: lambda step, groups, prog: f(step, groups, prog) + 5,
    "bet_amount_per_step": lambda f: lambda step, groups, prog: f(step, groups, prog) + 1,
    "profit_on_step": lambda f: lambda result, groups, step, prog: 2 * f(result, groups, step, prog),
    "round": lambda f: lambda number, ndigits=None: f(number, ndigits) + 1,
    "builtins.round": lambda f: lambda number, ndigits=None: f(number, ndigits) + 1,
    "len": lambda f: lambda obj: f(obj) + 1,
    "builtins.len": lambda f: lambda obj: f(obj) + 1,
}


def plain_reading():
    """A fresh copy of the plain Python reading, with a namespace of its own."""
    found = importlib.util.find_spec("reference.simulator")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def replace(namespace, name):
    """Replaces `name` as the code of `namespace` finds it; returns the undo."""
    builtin = name.startswith("builtins.")
    target, attribute = (builtins, name.removeprefix("builtins.")) if builtin else (namespace, name)
    had = attribute in vars(target)
    original = getattr(target, attribute) if had else getattr(builtins, attribute)
    setattr(target, attribute, CHANGED[name](original))
    return lambda: setattr(target, attribute, original) if had else delattr(target, attribute)


class Replacing(Script):
    """A scripted spin source that replaces a name just before spin `at`."""

    def __init__(self, results, namespace, name, at):
        super().__init__(results)
        self.replace = functools.partial(replace, namespace, name) if name else None
        self.at, self.undo = at, None

    def __call__(self):
        if self.asked == self.at and self.replace:
            self.undo = self.replace()
        return super().__call__()


def drawn(seed, count):
    rng = random.Random(seed)
    return [rng.randint(0, 36) for _ in range(count)]
