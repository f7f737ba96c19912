"""The live session with nothing spied: while the module's helpers, `round`, `len` and `min`
are its own and the interpreter's, and the host's modules are plain modules, the session
does their work inline and keeps what it looked up. It must still make exactly the calls of
the plain reading, with the same arguments, and end the same way; and a name replaced
mid-session, in the module, in the builtins or in a host module, must be honoured from its
next use on."""

import builtins
import copy
import fractions
import itertools
import random
import types

import pytest

import Sorvane
from reference import session as session_reading
from session_host import M, REPORT_SENDER, Script, norm, run, session_args
from session_play import scripted
from sorvane_tools.progressions import PROGRESSIONS
from test_session_reading import RANDOM_SCRIPTS, random_script

reading = session_reading.session(REPORT_SENDER)

TARVIX = [
    "max_bets", "is_light", "mute", "speak_message", "can_I_bet", "bet_time_closed", "result_check",
    "get_base_units", "click_at_base_unit", "click_on_black", "click_at_undo", "click_at", "click_on_number",
    "click_at_double", "optimize_bet_placement", "find_best_combination", "format_time", "save_balance",
    "save_data", "send_email",
]
HOST_MODULES = {"Tarvix": TARVIX, "time": ["time", "sleep"], "pyautogui": ["size"]}


def as_module(name, fake, attributes):
    module = types.ModuleType(name)
    for attribute in attributes:
        setattr(module, attribute, getattr(fake, attribute))
    return module


def spy(log, name, function):
    def spied(*args, **kwargs):
        log.append((name, [norm(a) for a in args]))
        return function(*args, **kwargs)

    return spied


def prepared(function, patch, log, modules, change, at):
    """`function`, run with the host's fakes as plain modules (when `modules`), and with
    change(patch, log) made inside the `at`-th click on a number."""

    def call(*args):
        if modules:
            for name, attributes in HOST_MODULES.items():
                setattr(Sorvane, name, as_module(name, getattr(Sorvane, name), attributes))
        if change is not None:
            tarvix = Sorvane.Tarvix
            click, clicks = tarvix.click_on_number, itertools.count(1)

            def click_on_number(*click_args):
                answer = click(*click_args)
                if next(clicks) == at:
                    change(patch, log)
                return answer

            tarvix.click_on_number = click_on_number
        return function(*args)

    return call


def compare(tmp_path, script, entries=None, modules=True, change=None, at=3, **settings):
    """The module and the reading, nothing spied: the same host calls, the same calls of any
    name the change replaces, the same end."""
    runs = []
    for function in (Sorvane.Sorvane_Strategy, reading):
        log = []
        with pytest.MonkeyPatch.context() as patch:
            if entries is not None:
                patch.setattr(Sorvane, "lets_bet", scripted("lets_bet", entries))
            call = prepared(function, patch, log, modules, change, at)
            host, outcome = run(call, session_args(**copy.deepcopy(settings)), script, tmp_path, spy_own=False)
        runs.append((host.calls, log, outcome))
    assert runs[0] == runs[1]
    return runs[0]


@pytest.mark.parametrize("seed, count", RANDOM_SCRIPTS.items())
@pytest.mark.parametrize("prog", [p.name for p in PROGRESSIONS])
def test_module_and_reading_agree_on_random_scripts(tmp_path, prog, seed, count):
    rng = random.Random(seed)
    for i in range(count):
        script, settings = random_script(rng, prog)
        compare(tmp_path, script, modules=i % 2 == 0, **settings)


ALWAYS = Script.always([1, 30, 31, 0, 5, 12, 30, 32, 19, 2, 36], plans=[([1, 0.5, 0], [1, 0, 2])] * 4)


@pytest.mark.parametrize(
    "entries, settings",
    [
        # Amounts beyond a machine word, or beyond the float rounding done in C.
        (None, dict(base_unit=10**20, initial_balance=10**25, goal=10**23, max_loss=10**24)),
        (None, dict(base_unit=1e13, initial_balance=1e16, goal=1e14, max_loss=1e15)),
        (None, dict(base_unit=0.1, initial_balance=2**62, goal=10, max_loss=50)),
        # Values the module's helpers take through the interpreter.
        (None, dict(base_unit=fractions.Fraction(1, 3))),
        (None, dict(base_unit=True)),
        (None, dict(number=[2, 5])),
        (None, dict(number=[2, M], initial_balance=-0.0, goal=0.5, max_loss=-20)),
        # Groups the entry decision's replacement gives: a label twice, a tuple, no label.
        ([(["HER", "HER"], [0] * 7 + [2])] * 4, {}),
        ([(["HER", "LOR", "HER"], [2] + [0] * 6 + [2])] * 4, {}),
        ([(("HER", "LOR"), [2] + [0] * 6 + [2])], {}),
        ([(["HER", "XYZ"], [0] * 8)], {}),
        ([(["HER"] * 9, [0] * 8)] * 2, {}),
    ],
)
def test_module_and_reading_agree_on_unusual_values(tmp_path, entries, settings):
    compare(tmp_path, ALWAYS, entries, **settings)


@pytest.mark.parametrize(
    "base_units",
    [(5, 1.0, 1, 0.1), (float("nan"), 1, 0.5), (10**30, 2), (fractions.Fraction(1, 2), 1), ()],
)
def test_module_and_reading_agree_on_odd_chip_sets(tmp_path, base_units):
    compare(tmp_path, Script.always([1, 3, 30, 32, 34], base_units=base_units))


MIXED = Script.always([1, 30, 3, 12, 12, 31, 5, 7, 2, 0, 36, 19, 19], base_units=(0.5, 0.1, 1))


class LookupsRecorded(types.ModuleType):
    log = None

    def __getattribute__(self, name):
        type(self).log.append(("lookup", name))
        return super().__getattribute__(name)


def module_class_changed(patch, log):
    LookupsRecorded.log = log
    Sorvane.Tarvix.__class__ = LookupsRecorded


def replaced(owner, name):
    """change: `name` of owner() replaced by a spy of what it held (the builtin, where owner()
    has no such name)."""

    def change(patch, log):
        target = owner()
        previous = getattr(target, name) if hasattr(target, name) else getattr(builtins, name)
        patch.setattr(target, name, spy(log, name, previous), raising=False)

    return change


def tarvix_as_object(patch, log):
    # Not through `patch`: run() puts back the module that was there before the fakes.
    Sorvane.Tarvix = types.SimpleNamespace(**vars(Sorvane.Tarvix))


@pytest.mark.parametrize(
    "change",
    [
        pytest.param(replaced(lambda: Sorvane, "round"), id="module-round"),
        pytest.param(replaced(lambda: Sorvane, "len"), id="module-len"),
        pytest.param(replaced(lambda: Sorvane, "min"), id="module-min"),
        pytest.param(replaced(lambda: builtins, "round"), id="builtin-round"),
        pytest.param(replaced(lambda: builtins, "len"), id="builtin-len"),
        pytest.param(replaced(lambda: Sorvane, "winning_numbers"), id="winning_numbers"),
        pytest.param(replaced(lambda: Sorvane, "amount_per_number"), id="amount_per_number"),
        pytest.param(replaced(lambda: Sorvane, "winning_numbers_per_group"), id="winning_numbers_per_group"),
        pytest.param(replaced(lambda: Sorvane, "increment_groups"), id="increment_groups"),
        pytest.param(replaced(lambda: Sorvane.Tarvix, "can_I_bet"), id="host-function"),
        pytest.param(replaced(lambda: Sorvane.time, "sleep"), id="host-sleep"),
    ],
)
@pytest.mark.parametrize("modules", [True, False], ids=["plain-modules", "objects"])
def test_a_name_replaced_mid_session_is_honoured_from_its_next_use(tmp_path, change, modules):
    _, log, _ = compare(tmp_path, MIXED, modules=modules, change=change, base_unit=0.1, initial_balance=55.55)
    assert log, "the replacement was never used"


@pytest.mark.parametrize(
    "change, lookups_seen", [(module_class_changed, True), (tarvix_as_object, False)], ids=["class", "object"]
)
def test_a_host_module_changed_mid_session_is_looked_up_as_it_is_now(tmp_path, change, lookups_seen):
    _, log, outcome = compare(tmp_path, MIXED, change=change)
    assert outcome == ("returned", None)
    assert bool(log) == lookups_seen
