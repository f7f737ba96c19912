"""The names a run looks up while running: the spin source, the helpers, round and len,
however and whenever they are replaced."""

import builtins
import functools
import importlib.util
import pathlib
import sys
import types

import pytest

import Sorvane
from analysis_support import (CHANGED, Exhausted, Replacing, Script, drawn, plain_reading, simulate,  # noqa: F401
                              spins)
from worlds import world


# --- names looked up while running ------------------------------------------


def spin_source_ways():
    """Ways to put `source` where `Sorvane.Percentages.spin_wheel` finds it."""

    def attribute(monkeypatch, source):
        monkeypatch.setattr(Sorvane.Percentages, "spin_wheel", source)

    def module(monkeypatch, source):
        replacement = types.ModuleType("Percentages")
        replacement.spin_wheel = source
        monkeypatch.setattr(Sorvane, "Percentages", replacement)

    def no_module(monkeypatch, source):
        monkeypatch.setattr(Sorvane, "Percentages", types.SimpleNamespace(spin_wheel=source))

    def module_class(monkeypatch, source):
        # changes no dictionary at all
        class Rigged(types.ModuleType):
            spin_wheel = property(lambda self: source)

        monkeypatch.setattr(Sorvane.Percentages, "__class__", Rigged)

    def module_getattr(monkeypatch, source):
        monkeypatch.delattr(Sorvane.Percentages, "spin_wheel")
        monkeypatch.setattr(Sorvane.Percentages, "__getattr__", lambda name: source, raising=False)

    def builtin(monkeypatch, source):
        monkeypatch.setattr(builtins, "Percentages", types.SimpleNamespace(spin_wheel=source), raising=False)
        monkeypatch.delattr(Sorvane, "Percentages")

    return [attribute, module, no_module, module_class, module_getattr, builtin]


@pytest.mark.parametrize("mid_run", [False, True], ids=["before the run", "mid-run"])
@pytest.mark.parametrize("way", spin_source_ways(), ids=lambda way: way.__name__)
def test_a_replaced_spin_source_is_seen_however_it_is_replaced(spins, monkeypatch, way, mid_run):
    calls = []

    def second():
        calls.append("second")
        return 30  # a win

    def first():
        calls.append("first")
        way(monkeypatch, second)
        return 1  # a loss

    if mid_run:
        spins(first)
        # 100 - 4 - 4 + 36 = 128
        assert simulate(1, 100, 28, 50) == "yes"
        assert calls == ["first", "second"]
    else:
        spins(None)
        way(monkeypatch, second)
        assert simulate(1, 100, 28, 50) == "yes"
        assert calls == ["second"]


def test_missing_spin_source_raises_name_and_attribute_errors(monkeypatch):
    monkeypatch.setattr(Sorvane, "Percentages", types.ModuleType("Percentages"))
    with pytest.raises(AttributeError, match="spin_wheel"):
        simulate(1, 100, 10, 50)
    monkeypatch.delattr(Sorvane, "Percentages")
    with pytest.raises(NameError, match="Percentages"):
        simulate(1, 100, 10, 50)


def test_replaced_helpers_are_called_by_name(spins, monkeypatch):
    seen = []

    def covers_everything(groups):
        seen.append(list(groups))
        return list(range(37))

    monkeypatch.setattr(Sorvane, "winning_numbers", covers_everything)
    spins(Script([5]))
    # 5 is no HER number, yet the replacement covers it: 100 - 4 + 36 = 132
    assert simulate(1, 100, 32, 50) == "yes"
    # the run's own test, then profit_on_step and bet_amount_per_step, which call it too
    assert seen == [["HER"]] * 3


def test_helper_replaced_by_the_spin_source_mid_run(spins, monkeypatch):
    def source():
        monkeypatch.setattr(Sorvane, "profit_on_step", lambda result, groups, step, prog: 1000)
        return 30

    spins(source)
    assert simulate(1, 100, 500, 50) == "yes"  # 100 - 4 + 1000


RUN = (0.5, 100, 50, 100), drawn(7, 3000)
ESTIMATE = (1, 100, 50, 20), drawn(8, 60000)


def outcome(call, namespace, name, when):
    """What `call(source, *args)` answers with `name` replaced `when`, and the spins it drew."""
    args, results = ESTIMATE if when == "mid-estimate" else RUN
    at = {"before the run": 0, "mid-run": 3, "mid-estimate": 40}[when]
    source = Replacing(results, namespace, name, at)
    try:
        answer = call(source, *args)
    except Exhausted:
        answer = "exhausted"
    except Exception as error:  # the same error either way
        answer = type(error).__name__
    finally:
        if source.undo:
            source.undo()
    return answer, source.drawn


def module_call(spins, when):
    def call(source, *args):
        spins(source)
        play = Sorvane.Sorvane_Percentage if when == "mid-estimate" else Sorvane.Sorvane_Simulator
        return play(*args)

    return call


def reading_call(reading, when):
    def call(source, *args):
        return getattr(reading.Reference(source), "estimate" if when == "mid-estimate" else "simulator")(*args)

    return call


@functools.cache
def unchanged_outcome(when):
    reading = plain_reading()
    return outcome(reading_call(reading, when), reading, None, when)


@pytest.mark.parametrize("when", ["before the run", "mid-run", "mid-estimate"])
@pytest.mark.parametrize("name", CHANGED)
def test_every_name_a_run_depends_on_is_followed(spins, capsys, name, when):
    # The module with `name` replaced answers as the plain reading does with
    # the same replacement, and the replacement makes a difference.
    reading = plain_reading()
    expected = outcome(reading_call(reading, when), reading, name, when)
    assert outcome(module_call(spins, when), Sorvane, name, when) == expected
    assert expected != unchanged_outcome(when)


def fresh_module():
    """A new instance of the module, loaded with the builtins as they are now."""
    found = importlib.util.find_spec("Sorvane")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize(
    "fake_round",
    [
        lambda number, ndigits=None: "rounded",
        lambda number, ndigits=None: int(number),
        max,  # built in, but not round
        functools.partial(round),  # the real one, called through another
    ],
    ids=["str", "int", "max", "partial"],
)
@pytest.mark.parametrize("args", [(1.5, 3e13, 10.0, 20.0), (0.5, 100.25, 50, 100)])
def test_round_replaced_before_the_module_loads_is_called_as_python_would(monkeypatch, fake_round, args):
    monkeypatch.setattr(builtins, "round", fake_round)
    module = fresh_module()
    answers = []
    for play in (module.Sorvane_Simulator, None):
        source = Script(drawn(3, 500))
        if play is None:
            play = plain_reading().Reference(source).simulator
        else:
            module.Percentages = types.ModuleType("Percentages")
            module.Percentages.spin_wheel = source
        try:
            answers.append((play(*args), source.drawn))
        except Exception as error:
            answers.append((type(error), str(error)))
    assert answers[0] == answers[1]


def test_many_fresh_loads_of_the_module_keep_their_lookups_exact(tmp_path):
    # Every load watches namespaces for changes; the interpreter has only a few
    # watcher slots, so loads must share one.
    import subprocess
    import textwrap

    root = pathlib.Path(__file__).resolve().parent.parent
    host = root / "sorvane_tools" / "table" / "host"
    script = f"""
        import sys, types
        sys.path[:0] = [{str(host)!r}, {str(root)!r}, {str(pathlib.Path(Sorvane.__file__).parent)!r}]
        loaded = []
        for _ in range(12):
            sys.modules.pop("Sorvane", None)
            import Sorvane
            loaded.append(Sorvane)
        answers = []
        for module in loaded:
            module.Percentages = types.ModuleType("Percentages")
            module.Percentages.spin_wheel = lambda: 30
            answers.append(module.Sorvane_Simulator(1, 100, 32, 50))
            module.Percentages.spin_wheel = lambda: 1
            answers.append(module.Sorvane_Simulator(1, 100, 32, 4))
        print(" ".join(answers))
    """
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=world(), capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["yes", "no"] * 12
