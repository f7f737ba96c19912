"""The module frame as it loads: what Sorvane binds, in which order, what it imports, and
that sub-interpreters are refused."""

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
import types

import pytest

import _sorvane_rounds
import Sorvane
from module_functions import FUNCTIONS
from worlds import world

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"
BUILD = pathlib.Path(Sorvane.__file__).resolve().parent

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


def run_python(script, *flags, env=None):
    """Runs `script` in a fresh interpreter (Sorvane loads once per process), in `env` or the
    tests' world."""
    done = subprocess.run(
        [sys.executable, *flags, "-c", textwrap.dedent(script)],
        capture_output=True,
        text=True,
        timeout=120,
        env=world() if env is None else env,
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
        env=world(PYTHONPATH=os.pathsep.join(sys.path)),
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
    # The module alone in a folder of its own (with the simulated table's core, which the
    # stand-ins play on), and -S to keep site-packages (and with it an installed pyautogui)
    # off sys.path.
    build = tmp_path / "build"
    build.mkdir()
    shutil.copy(Sorvane.__file__, build)
    shutil.copy(_sorvane_rounds.__file__, build)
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
