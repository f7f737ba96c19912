"""Where the command's choices come from: one table of defaults that the options, a session's
settings and the simulated table all show, the progressions' table, and modules that import
one another in no cycle."""

import argparse
import ast
import os
import pathlib
import re

import pytest

import Sorvane
from session_host import Script, run, session_args
from sorvane_tools import defaults, progressions, simtable
from sorvane_tools.cli import arguments, grid, main, resolve, sessions

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "sorvane_tools"
SHOWN = {  # an option -> the table's value its help gives as its default
    "--base-unit": defaults.BASE_UNIT, "--balance": defaults.BALANCE, "--groups": defaults.GROUPS,
    "--progression": progressions.BY_NAME[defaults.PROGRESSION].word, "--casino": defaults.CASINO,
    "--table": defaults.TABLE, "--currency": defaults.CURRENCY, "--limit": defaults.STRAIGHT_UP_LIMIT,
    "--seed": defaults.SEED, "--sessions": defaults.SESSIONS,
}


def command_parser(name):
    parser = main.parser()._subparsers._group_actions[0].choices[name]
    parser.format_help()  # which adds the command's options
    return parser


def shown_defaults(name):
    """Each option of the command's --help that names its default, and that default as shown."""
    parser, shown = command_parser(name), {}
    for action in parser._actions:
        found = re.search(r"default ([^();]+)\)$", parser._get_formatter()._expand_help(action) if action.help else "")
        if action.option_strings and found:
            shown[action.option_strings[0]] = found.group(1)
    return shown


@pytest.mark.parametrize("name, own", [
    ("play", {}),
    ("estimate", {"--groups": defaults.CHECK_LIVE_GROUPS}),
    ("optimal", {}),
    ("compare", {}),
])
def test_the_defaults_the_options_show_are_the_tables(name, own):
    shown = shown_defaults(name)
    expected = SHOWN | own
    checked = {option: value for option, value in shown.items() if option in expected}
    assert checked == {option: str(expected[option]) for option in checked}
    assert {"--balance", "--casino", "--seed"} <= set(checked)
    assert shown["--out"] == os.path.join(defaults.OUT, name)


def test_the_default_progression_is_the_tables():
    assert defaults.PROGRESSION == progressions.DEFAULT.name


def test_a_session_and_the_table_default_to_what_the_command_plays():
    played = {}
    for name in ("play", "optimal", "compare"):
        args = main.parser().parse_args([name])
        resolve.settle(args)
        played[name] = grid.of(args).base if name == "compare" else resolve.settings_of(args)
    estimate = main.parser().parse_args(["estimate", "--check-live", "3"])
    resolve.settle(estimate)
    assert estimate.groups == defaults.CHECK_LIVE_GROUPS
    assert played == dict.fromkeys(played, sessions.Settings())
    assert (sessions.Settings().goal, sessions.Settings().max_loss) == (arguments.goal_for(defaults.BALANCE),
                                                                        arguments.max_loss_for(defaults.BALANCE))
    table = simtable.Table()
    assert (table.casino, table.name, table.currency, table.straight_up_limit, table.balance) == (
        defaults.CASINO, defaults.TABLE, defaults.CURRENCY, defaults.STRAIGHT_UP_LIMIT, defaults.BALANCE)


@pytest.mark.parametrize("name", ["play", "compare"])
def test_every_refused_table_is_refused(name):
    refused = [("--casino", casino, words) for casino, words in defaults.REFUSED_CASINOS.items()]
    refused += [("--table", table, words) for table, words in defaults.REFUSED_TABLES.items()]
    for option, value, words in refused:
        args = main.parser().parse_args([name, option, value])
        resolve.settle(args)
        with pytest.raises(arguments.UsageError, match=f"^argument {option}: {re.escape(words)}$"):
            grid.of(args) if name == "compare" else resolve.settings_of(args)


@pytest.mark.parametrize("option, name, words", [
    *(("casino", casino, words) for casino, words in defaults.REFUSED_CASINOS.items()),
    *(("table", table, words) for table, words in defaults.REFUSED_TABLES.items()),
])
def test_the_module_refuses_the_tables_the_command_refuses_in_the_same_words(tmp_path, option, name, words):
    host, _ = run(Sorvane.Sorvane_Strategy, session_args(**{option: name}), Script(form="{}"), tmp_path)
    shown = [call[1] for call in host.calls if call[0] == "messagebox.showerror"]
    assert [(title, text.rstrip()) for title, text in shown] == [("Sorvane", words)]


def test_a_progression_added_to_the_table_is_taken_shown_and_labelled(monkeypatch):
    third = progressions.Progression("fibonacci", "Sorvane Fibonacci", "Fibonacci", "summed")
    every = (progressions.BY_WORD["martingale"], progressions.BY_WORD["dalembert"], third)  # whatever the table holds
    monkeypatch.setattr(progressions, "PROGRESSIONS", every)
    monkeypatch.setattr(progressions, "BY_WORD", {p.word: p for p in every})
    monkeypatch.setattr(progressions, "BY_NAME", {p.name: p for p in every})
    for progression in every:
        for given in (progression.word, progression.name, progression.label.upper()):
            assert arguments.progression(given) == progression.name
        assert grid.word(progression.name) == progression.word
    assert arguments.progression_words() == "martingale (doubling), dalembert (linear) or fibonacci (summed)"
    with pytest.raises(argparse.ArgumentTypeError, match=r"\(choose martingale, dalembert or fibonacci\)$"):
        arguments.progression("labouchere")
    assert [grid.word(value) for value in (2, 0.5, "EUR")] == ["2", "0.5", "EUR"]


def module_of(path, root=PACKAGE.parent):
    parts = path.relative_to(root).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def imported_by(path, modules, root=PACKAGE.parent):
    """The package's modules that the file imports, anywhere in it (in a function too)."""
    name = module_of(path, root)
    package = (name if path.name == "__init__.py" else name.rpartition(".")[0]).split(".")
    found = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            found |= {alias.name for alias in node.names}
        elif isinstance(node, ast.ImportFrom):
            base = package[:len(package) - node.level + 1] if node.level else []
            source = ".".join(base + ([node.module] if node.module else []))
            for alias in node.names:  # a module of a package, or a name the module holds
                found.add(f"{source}.{alias.name}" if f"{source}.{alias.name}" in modules else source)
    return (found & modules) - {name}


def test_no_module_imports_itself_through_others():
    paths = {module_of(path): path for path in PACKAGE.rglob("*.py")}
    graph = {name: imported_by(path, set(paths)) for name, path in paths.items()}
    done, cycles = set(), []

    def visit(name, chain):
        if name in chain:
            cycles.append(chain[chain.index(name):] + [name])
        elif name not in done:
            for imported in sorted(graph[name]):
                visit(imported, chain + [name])
            done.add(name)

    for name in sorted(graph):
        visit(name, [])
    assert not cycles, "\n".join(" -> ".join(cycle) for cycle in cycles)


def test_the_walk_sees_every_kind_of_import(tmp_path):
    file = tmp_path / "sorvane_tools" / "cli" / "a.py"
    file.parent.mkdir(parents=True)
    file.write_text("import sorvane_tools.e\nfrom . import b\ndef f():\n    from .. import c\n"
                    "    from .d import x\n    import os\n")
    modules = {f"sorvane_tools.{name}" for name in ("cli.a", "cli.b", "c", "cli.d", "e")}
    assert imported_by(file, modules, tmp_path) == modules - {"sorvane_tools.cli.a"}
