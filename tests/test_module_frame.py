"""The module frame: what Sorvane binds when it loads, how its functions are
called, how errors leave them, and that they reach each other by name."""

import datetime
import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import tkinter
import tkinter.messagebox
import traceback
import types

import pytest

import Sorvane

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"
BUILD = pathlib.Path(Sorvane.__file__).resolve().parent
M = "Sorvane Martingale"

# The load table: bound name and the module imported for it, in load order.
LOAD_TABLE = [
    ("Tarvix", "Tarvix"),
    ("time", "time"),
    ("datetime", "datetime"),
    ("os", "os"),
    ("Percentages", "Percentages"),
    ("tk", "tkinter"),
    ("messagebox", "tkinter.messagebox"),
    ("pyautogui", "pyautogui"),
    ("json", "json"),
    ("Live_Graph", "Live_Graph"),
]

FUNCTIONS = [
    "read_data_from_file",
    "process_data",
    "get_group",
    "increment_groups",
    "winning_numbers_per_group",
    "winning_numbers",
    "amount_per_number",
    "amount_on_zero",
    "bet_amount_per_step",
    "profit_on_step",
]


def run_python(script, *flags, env=None):
    """Runs `script` in a fresh interpreter (Sorvane loads once per process)."""
    done = subprocess.run(
        [sys.executable, *flags, "-c", textwrap.dedent(script)],
        capture_output=True,
        text=True,
        timeout=120,
        env=env,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


# ---------------------------------------------------------------------------
# Loading


# Every function the module binds once complete, in binding order.
FULL_TABLE = FUNCTIONS[:5] + ["lets_bet"] + FUNCTIONS[5:] + [
    "Sorvane_Strategy",
    "Sorvane_Simulator",
    "Sorvane_Percentage",
    "Sorvane_Optimal_Base_Unit",
]


def test_load_table_then_functions_in_order():
    # A fresh interpreter: tests that delete and restore names here reorder the namespace.
    names = run_python(
        f"""
        import json, sys
        sys.path[:0] = [{str(HOST)!r}, {str(ROOT)!r}]
        import Sorvane
        print(json.dumps([n for n in vars(Sorvane) if not n.startswith("__")]))
        """,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
    )
    assert names[: len(LOAD_TABLE)] == [bound for bound, _ in LOAD_TABLE]
    functions = names[len(LOAD_TABLE) :]
    # Nothing but functions of the table follow, in the table's order.
    assert set(FUNCTIONS) <= set(functions) <= set(FULL_TABLE)
    assert functions == sorted(functions, key=FULL_TABLE.index)


def test_load_table_binds_the_imported_objects():
    for bound, module in LOAD_TABLE:
        expected = datetime.datetime if bound == "datetime" else sys.modules[module]
        assert getattr(Sorvane, bound) is expected, bound
    assert Sorvane.tk is tkinter and Sorvane.messagebox is tkinter.messagebox
    # The simulated host's modules are what the tests load, not an installed library.
    assert pathlib.Path(Sorvane.pyautogui.__file__).parent == HOST


def test_functions_are_plain_builtins_without_docstrings():
    for name in FUNCTIONS:
        function = getattr(Sorvane, name)
        assert isinstance(function, types.BuiltinFunctionType), name
        assert function.__name__ == name and function.__module__ == "Sorvane"
        assert function.__doc__ is None, name


def test_imports_happen_in_table_order_and_nothing_else():
    seen = run_python(
        f"""
        import builtins, json, sys
        sys.path[:0] = [{str(HOST)!r}, {str(ROOT)!r}, {str(BUILD)!r}]
        real = builtins.__import__
        seen = []
        def spy(name, globals=None, locals=None, fromlist=(), level=0):
            # The module imports as its own code would: with its own namespace as globals.
            if (globals or {{}}).get("__name__") == "Sorvane":
                seen.append(name)
            return real(name, globals, locals, fromlist, level)
        builtins.__import__ = spy
        import Sorvane
        builtins.__import__ = real
        print(json.dumps(seen))
        """,
        "-E",
    )
    assert seen == [module for _, module in LOAD_TABLE]


@pytest.mark.parametrize("missing", ["Tarvix", "Percentages", "pyautogui", "Live_Graph"])
def test_missing_module_fails_the_load_and_leaves_nothing(tmp_path, missing):
    host = tmp_path / "host"
    hidden = tmp_path / "hidden"
    host.mkdir()
    hidden.mkdir()
    for stand_in in HOST.glob("*.py"):
        shutil.copy(stand_in, (hidden if stand_in.stem == missing else host) / stand_in.name)
    # The module alone in a folder of its own, and -S to keep site-packages (and with
    # it an installed pyautogui) off sys.path.
    build = tmp_path / "build"
    build.mkdir()
    shutil.copy(Sorvane.__file__, build)
    result = run_python(
        f"""
        import importlib, json, sys
        sys.path[:0] = [{str(host)!r}, {str(ROOT)!r}, {str(build)!r}]
        table = {[module for _, module in LOAD_TABLE]!r}
        before = set(sys.modules)
        try:
            import Sorvane
        except BaseException as e:
            error = [type(e).__name__, e.name, str(e)]
        else:
            error = None
        imported = [m for m in table if m in sys.modules and m not in before]
        expected = [m for m in table[: table.index({missing!r})] if m not in before]
        left = "Sorvane" in sys.modules
        sys.path.append({str(hidden)!r})
        importlib.invalidate_caches()
        import Sorvane
        print(json.dumps({{"error": error, "imported": imported, "expected": expected, "left": left,
                          "retry": [Sorvane.get_group(5), hasattr(Sorvane, "profit_on_step")]}}))
        """,
        "-S",
        "-E",
    )
    assert result["error"] == ["ModuleNotFoundError", missing, f"No module named '{missing}'"]
    assert not result["left"]
    # The load stops at the failing import: the earlier ones ran, no later one did.
    assert result["imported"] == result["expected"]
    assert result["retry"] == ["LOR", True]


def xvfb_or_skip():
    if shutil.which("Xvfb") is None:
        pytest.skip("Xvfb is not installed")
    real = importlib.machinery.PathFinder.find_spec("pyautogui", [p for p in sys.path if pathlib.Path(p) != HOST])
    if real is None:
        pytest.skip("the real pyautogui is not installed")


def test_loads_with_the_real_pyautogui_under_xvfb(tmp_path, virtual_screen):
    xvfb_or_skip()
    host = tmp_path / "host"
    host.mkdir()
    for stand_in in HOST.glob("*.py"):
        if stand_in.stem != "pyautogui":
            shutil.copy(stand_in, host / stand_in.name)
    result = run_python(
        f"""
        import json, sys
        sys.path[:0] = [{str(host)!r}, {str(ROOT)!r}, {str(BUILD)!r}]
        import Sorvane
        print(json.dumps([Sorvane.pyautogui.__file__, list(Sorvane.pyautogui.size()), Sorvane.get_group(36)]))
        """,
        env=virtual_screen,
    )
    path, size, label = result
    assert pathlib.Path(path).parent.name == "pyautogui"
    assert not path.startswith(str(host))
    assert size == [1024, 768]
    assert label == "HER"


# ---------------------------------------------------------------------------
# Calling rules


@pytest.mark.parametrize(
    "name, parameter",
    [
        ("read_data_from_file", "file_path"),
        ("process_data", "data"),
        ("get_group", "result"),
        ("winning_numbers_per_group", "group"),
        ("winning_numbers", "groups"),
    ],
)
def test_one_parameter_functions_take_one_positional_argument(name, parameter):
    function = getattr(Sorvane, name)
    for args, kwargs in [((), {parameter: ["LOR"]}), ((), {}), ((["LOR"], ["LOR"]), {}), ((["LOR"],), {"x": 1})]:
        with pytest.raises(TypeError):
            function(*args, **kwargs)


@pytest.mark.parametrize(
    "name, args, kwargs",
    [
        ("amount_per_number", (2, ["LOR"]), {"prog": M}),
        ("amount_per_number", (), {"prog": M, "step": 2, "groups": ["LOR"]}),
        ("amount_on_zero", (3,), {"groups": ["LOR", "HOB"], "prog": M}),
        ("bet_amount_per_step", (2, ["LOR", "HOB"]), {"prog": M}),
        ("bet_amount_per_step", (), {"groups": ["LOR", "HOB"], "prog": "Sorvane DAlembert", "step": 3}),
        ("profit_on_step", (31, ["LOR", "HOB"]), {"prog": M, "step": 2}),
        ("profit_on_step", (0,), {"step": 2, "groups": ["LOR", "HOB"], "prog": M}),
        ("increment_groups", (17, 1, 2, 3, 4), {"HER": 8, "HOR": 5, "HOB": 7, "HEB": 6}),
        ("increment_groups", (), dict(result=30, LOR=0, LEB=0, LOB=0, LER=0, HOR=0, HEB=0, HOB=0, HER=41)),
    ],
)
def test_keyword_and_positional_mixes_match_positional(name, args, kwargs):
    function = getattr(Sorvane, name)
    order = {
        "amount_per_number": ["step", "groups", "prog"],
        "amount_on_zero": ["step", "groups", "prog"],
        "bet_amount_per_step": ["step", "groups", "prog"],
        "profit_on_step": ["result", "groups", "step", "prog"],
        "increment_groups": ["result", "LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"],
    }[name]
    positional = list(args) + [kwargs[p] for p in order[len(args) :]]
    assert function(*args, **kwargs) == function(*positional)


@pytest.mark.parametrize(
    "name, args, message",
    [
        ("amount_per_number", (2, ["LOR"]), "amount_per_number() takes exactly 3 positional arguments (2 given)"),
        ("amount_on_zero", (2, ["LOR"], M, 1), "amount_on_zero() takes exactly 3 positional arguments (4 given)"),
        ("bet_amount_per_step", (), "bet_amount_per_step() takes exactly 3 positional arguments (0 given)"),
        ("profit_on_step", (0, ["LOR"], 1), "profit_on_step() takes exactly 4 positional arguments (3 given)"),
        ("increment_groups", tuple(range(8)), "increment_groups() takes exactly 9 positional arguments (8 given)"),
        ("increment_groups", tuple(range(10)), "increment_groups() takes exactly 9 positional arguments (10 given)"),
    ],
)
def test_wrong_arity_message(name, args, message):
    with pytest.raises(TypeError) as caught:
        getattr(Sorvane, name)(*args)
    assert str(caught.value) == message


# The count is every argument given, by position and by keyword.
@pytest.mark.parametrize(
    "name, args, kwargs, given",
    [
        ("Sorvane_Simulator", (), {"initial_balance": 100, "goal": 1, "max_loss": 1}, 3),
        ("amount_per_number", (2,), {"prog": M}, 2),
        ("profit_on_step", (0,), {"groups": ["LOR"], "prog": M}, 3),
        ("amount_on_zero", (1, ["LOR"], M, 4), {"bogus": 1}, 5),
    ],
)
def test_arity_message_counts_keyword_arguments(name, args, kwargs, given):
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes exactly \d+ positional arguments \({given} given\)$"):
        getattr(Sorvane, name)(*args, **kwargs)


def test_signatures_are_visible_to_inspect():
    import inspect

    one = ["read_data_from_file", "process_data", "get_group", "winning_numbers_per_group", "winning_numbers"]
    for name in FUNCTIONS + ["Sorvane_Simulator", "Sorvane_Percentage", "Sorvane_Optimal_Base_Unit"]:
        function = getattr(Sorvane, name)
        parameters = list(inspect.signature(function).parameters.values())
        kinds = {p.kind for p in parameters}
        if name in one:
            assert len(parameters) == 1 and kinds == {inspect.Parameter.POSITIONAL_ONLY}, name
        else:
            assert kinds == {inspect.Parameter.POSITIONAL_OR_KEYWORD}, name
        assert function.__doc__ is None, name
    assert str(inspect.signature(Sorvane.profit_on_step)) == "(result, groups, step, prog)"
    assert str(inspect.signature(Sorvane.get_group)) == "(result, /)"
    assert str(inspect.signature(Sorvane.Sorvane_Optimal_Base_Unit)) == (
        "(casino, table, currency, initial_balance, goal, max_loss)"
    )


@pytest.mark.parametrize(
    "name, args, kwargs",
    [
        ("amount_per_number", (2, ["LOR"]), {"progression": M}),
        ("amount_per_number", (2, ["LOR"], M), {"bogus": 1}),
        ("amount_on_zero", (2, ["LOR"], M), {"step": 2}),
        ("bet_amount_per_step", (2,), {"step": 2, "groups": ["LOR"], "prog": M}),
        ("profit_on_step", (0, ["LOR"], 1, M), {"result": 0}),
        ("increment_groups", (1,) + (0,) * 8, {"LOR": 0}),
        ("profit_on_step", (0, ["LOR"]), {"prog": M}),
    ],
)
def test_unknown_missing_or_repeated_keyword_raises_type_error(name, args, kwargs):
    with pytest.raises(TypeError):
        getattr(Sorvane, name)(*args, **kwargs)


# ---------------------------------------------------------------------------
# Traceback entries


class Unequal:
    """A value whose comparison fails, to raise inside the group functions."""

    def __eq__(self, other):
        raise ArithmeticError("cannot compare")

    __hash__ = None


def sorvane_entries(error):
    lines = traceback.format_exception(error)
    return [line.split(" in ", 1)[1].split("\n", 1)[0] for line in lines if " in Sorvane." in line]


@pytest.mark.parametrize(
    "call, error, entries",
    [
        (lambda: Sorvane.winning_numbers(["LOR", "XYZ"]), TypeError, "winning_numbers"),
        (lambda: Sorvane.get_group(Unequal()), ArithmeticError, "get_group"),
        (lambda: Sorvane.read_data_from_file("/no/such/form_data.txt"), FileNotFoundError, "read_data_from_file"),
        (lambda: Sorvane.process_data([]), AttributeError, "process_data"),
        (lambda: Sorvane.amount_per_number(1, None, M), TypeError, "amount_per_number"),
        (lambda: Sorvane.amount_per_number(1, ["LOR"]), TypeError, "amount_per_number"),
        # An error inside a function reached by name shows both functions, outermost first.
        (
            lambda: Sorvane.bet_amount_per_step(1, ["LOR", "XYZ"], M),
            TypeError,
            "bet_amount_per_step > winning_numbers",
        ),
        (lambda: Sorvane.profit_on_step(0, ["XYZ"], 1, M), TypeError, "profit_on_step > winning_numbers"),
        (lambda: Sorvane.bet_amount_per_step("1", ["LOR"], M), TypeError, "bet_amount_per_step > amount_per_number"),
        (lambda: Sorvane.profit_on_step(0, ["LOR", "HOB"], "2", M), TypeError, "profit_on_step > amount_on_zero"),
        (lambda: Sorvane.profit_on_step(3, ["LOR", "HOB"], "2", M), TypeError, "profit_on_step > amount_per_number"),
        (lambda: Sorvane.increment_groups(Unequal(), *[0] * 8), ArithmeticError, "increment_groups > get_group"),
        (
            lambda: Sorvane.winning_numbers([Unequal()]),
            ArithmeticError,
            "winning_numbers > winning_numbers_per_group",
        ),
        (
            lambda: Sorvane.bet_amount_per_step(1, ["LOR", Unequal()], M),
            ArithmeticError,
            "bet_amount_per_step > winning_numbers > winning_numbers_per_group",
        ),
    ],
)
def test_errors_gain_one_entry_per_module_function(call, error, entries):
    with pytest.raises(error) as caught:
        call()
    assert sorvane_entries(caught.value) == ["Sorvane." + e for e in entries.split(" > ")]


# ---------------------------------------------------------------------------
# Functions and host modules are reached by name at call time


def fake_os(size):
    return types.SimpleNamespace(stat=lambda path: types.SimpleNamespace(st_size=size))


@pytest.mark.parametrize(
    "name, replacement, call, expected",
    [
        ("winning_numbers_per_group", lambda g: [int(g)], lambda: Sorvane.winning_numbers(["7", "8"]), [7, 8, 0]),
        (
            "winning_numbers_per_group",
            lambda g: [36],
            lambda: Sorvane.bet_amount_per_step(1, ["LOR", "HOB"], M),
            2 * 2 + 1,
        ),
        ("get_group", lambda r: "HER", lambda: Sorvane.increment_groups(1, *[0] * 8), (0,) * 7 + (1,)),
        ("get_group", lambda r: None, lambda: Sorvane.increment_groups(1, *[0] * 8), (0,) * 8),
        ("winning_numbers", lambda g: [1, 2, 3, 0], lambda: Sorvane.bet_amount_per_step(1, ["LOR", "HOB"], M), 7),
        ("winning_numbers", lambda g: [2], lambda: Sorvane.profit_on_step(2, ["HER"], 1, M), 36),
        ("winning_numbers", lambda g: [0], lambda: Sorvane.profit_on_step(0, ["LOR", "HOB"], 1, M), 36),
        ("amount_per_number", lambda s, g, p: 100, lambda: Sorvane.bet_amount_per_step(1, ["LOR", "HOB"], M), 901),
        ("amount_per_number", lambda s, g, p: 100, lambda: Sorvane.profit_on_step(1, ["LOR", "HOB"], 1, M), 3600),
        ("amount_on_zero", lambda s, g, p: 10, lambda: Sorvane.profit_on_step(0, ["LOR", "HOB"], 1, M), 360),
        # Another of the module's own functions under the name is still a replacement.
        ("amount_on_zero", Sorvane.amount_per_number, lambda: Sorvane.bet_amount_per_step(1, ["LOR", "HOB"], M), 20),
        ("os", fake_os(0), lambda: Sorvane.read_data_from_file(__file__), None),
        (
            "json",
            types.SimpleNamespace(load=lambda f: ("loaded", f.read(3))),
            lambda: Sorvane.read_data_from_file(__file__),
            ("loaded", '"""'),
        ),
    ],
)
def test_replaced_names_are_honoured(monkeypatch, name, replacement, call, expected):
    monkeypatch.setattr(Sorvane, name, replacement)
    assert call() == expected


def test_replacement_receives_the_callers_arguments(monkeypatch):
    calls = []

    def spy(*args, **kwargs):
        calls.append((args, kwargs))
        return 1

    monkeypatch.setattr(Sorvane, "amount_per_number", spy)
    monkeypatch.setattr(Sorvane, "amount_on_zero", spy)
    groups = ["LOR", "HOB"]
    assert Sorvane.bet_amount_per_step(3, groups, prog=M) == 9 + 1
    assert calls == [((3, groups, M), {}), ((3, groups, M), {})]
    assert calls[0][0][1] is groups


@pytest.mark.parametrize(
    "name, call",
    [
        ("winning_numbers", lambda: Sorvane.bet_amount_per_step(1, ["LOR"], M)),
        ("winning_numbers_per_group", lambda: Sorvane.winning_numbers(["LOR"])),
        ("get_group", lambda: Sorvane.increment_groups(1, *[0] * 8)),
        ("json", lambda: Sorvane.read_data_from_file(__file__)),
    ],
)
def test_removed_name_raises_name_error(monkeypatch, name, call):
    monkeypatch.delattr(Sorvane, name)
    with pytest.raises(NameError, match=f"'{name}'"):
        call()


def test_restored_names_behave_as_before(monkeypatch):
    with monkeypatch.context() as patch:
        patch.setattr(Sorvane, "winning_numbers", lambda g: [])
        assert Sorvane.bet_amount_per_step(1, ["LOR"], M) == 0
    assert Sorvane.bet_amount_per_step(1, ["LOR"], M) == 5


def test_builtins_are_the_interpreters_not_the_callers(tmp_path):
    form = tmp_path / "form_data.txt"
    form.write_text("{}")
    namespace = {"Sorvane": Sorvane, "__builtins__": {}}
    exec("def read(path): return Sorvane.read_data_from_file(path)", namespace)
    assert namespace["read"](str(form)) == {}


def test_builtins_are_the_modules_own_from_a_caller_without_any(tmp_path, capsys):
    """Print, open and __import__ come from the module's builtins, whatever the caller's."""
    form = tmp_path / "form_data.txt"
    form.write_text('{"Sorvane_prog": "x"}')
    seen = []
    namespace = {"Sorvane": Sorvane, "path": str(form), "__builtins__": {"print": seen.append}}
    exec("result = Sorvane.process_data(Sorvane.read_data_from_file(path))", namespace)
    exec("percentage = Sorvane.Sorvane_Percentage(1, 100, 0, 50)", namespace)
    assert namespace["result"] == (None, "x") and namespace["percentage"] == 100.0
    assert seen == [] and capsys.readouterr().out == "Please wait while calculating the probability ...\n"


def test_print_replaced_in_the_module_namespace_is_honoured(monkeypatch, capsys):
    seen = []
    monkeypatch.setattr(Sorvane, "print", seen.append, raising=False)
    Sorvane.Sorvane_Percentage(1, 100, 0, 50)
    assert seen == ["Please wait while calculating the probability ..."] and capsys.readouterr().out == ""


def test_module_state_is_seen_by_the_garbage_collector():
    import builtins
    import gc

    referents = gc.get_referents(Sorvane)
    assert any(r is builtins.__dict__ for r in referents)
    assert any(r == ("prog",) for r in referents)


# ---------------------------------------------------------------------------
# Sub-interpreters: both modules refuse to load there, and the main
# interpreter is unaffected whichever imports first.

SUBINTERPRETER_SCRIPT = """
import json, sys
sys.path[:0] = [{host!r}, {root!r}, {build!r}]
import _xxsubinterpreters as interpreters
def in_sub(module):
    sub = interpreters.create(isolated={isolated})
    try:
        interpreters.run_string(sub, "import sys; sys.path[:0] = [%r, %r]; import %s" % ({host!r}, {build!r}, module))
        return "loaded"
    except interpreters.RunFailedError as error:
        return str(error)
    finally:
        interpreters.destroy(sub)
def in_main():
    import Sorvane, io, contextlib
    assert Sorvane.Sorvane_Simulator(1, 100, 10, 50) in ("yes", "no")
    Sorvane.Percentages = type(sys)("Percentages")
    Sorvane.Percentages.spin_wheel = iter([30] * 10).__next__
    return Sorvane.Sorvane_Simulator(1, 100, 10, 50)
results = []
for module in ("Sorvane", "Add_strategy_Sorvane"):
    if {main_first}:
        results.append(in_main())
        results.append(in_sub(module))
    else:
        results.append(in_sub(module))
        results.append(in_main())
print(json.dumps(results))
"""


@pytest.mark.parametrize("isolated", [False, True])
@pytest.mark.parametrize("main_first", [False, True])
def test_sub_interpreters_are_refused_and_the_main_one_is_unaffected(tmp_path, isolated, main_first):
    # The installer edits the pages beside it: give it a folder of its own.
    build = tmp_path / "build"
    build.mkdir()
    for name in ("Sorvane", "Add_strategy_Sorvane"):
        shutil.copy2(importlib.util.find_spec(name).origin, build)
    script = SUBINTERPRETER_SCRIPT.format(host=str(HOST), root=str(ROOT), build=str(build), isolated=isolated, main_first=main_first)
    results = run_python(script)
    refusals = [r for r in results if r not in ("yes", "no")]
    assert [r for r in results if r in ("yes", "no")] == ["yes", "yes"]
    assert len(refusals) == 2 and all(r.startswith("<class 'ImportError'>") for r in refusals), refusals
    if not isolated:
        assert "can only be imported in the main interpreter" in refusals[0]
        assert "can only be imported in the main interpreter" in refusals[1]


def test_the_wheel_is_tagged_for_this_interpreter_only():
    """The modules use the full C API, not the stable ABI: cp312-cp312-<platform>."""
    import importlib.metadata
    import sysconfig

    wheel = importlib.metadata.distribution("sorvane").read_text("WHEEL")
    tags = [line.split(":", 1)[1].strip() for line in wheel.splitlines() if line.startswith("Tag:")]
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert tags == [f"cp312-cp312-{platform}"]
