"""The module frame's functions as they are called: the calling rules, the traceback entries
errors gain, and names reached at call time."""

import traceback
import types

import pytest

import Sorvane
from module_functions import FUNCTIONS

M = "Sorvane Martingale"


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
