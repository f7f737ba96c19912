"""The installer module: the install it runs on import, its attributes and blocks.

The install runs when the module is first imported and edits the pages beside
the module file, so every case copies the built extension into a folder of its
own and imports it in a fresh interpreter. The helpers here serve the other
installer test files too.
"""

import errno
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from worlds import world

PAGES = Path(__file__).resolve().parent / "pages"
HOST_PAGES = PAGES / "host"

_spec = importlib.util.find_spec("Add_strategy_Sorvane")
assert _spec is not None and _spec.origin, "the Add_strategy_Sorvane extension is not built"
EXTENSION = Path(_spec.origin)

ANCHOR_OPTION = '<option value="Parvell">Parvell</option> '
ANCHOR_INPUT = (
    " " * 40 + '<input type="number" id="drovalin_center_input" name="drovalin_center" '
    'placeholder="Your lucky number" min="1" max="36">'
)
ANCHOR_CALL = "toggleOmbrelOptions();"
ANCHOR_CLEAR = 'drovalinInput.value = "";'


def on_disk(text):
    """The bytes a text-mode write leaves for `text` (line feeds become the platform's)."""
    return text.replace("\n", os.linesep).encode("ascii")


def missing_file_message(path):
    return "An error occurred: " + str(FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), str(path)))


def python(code, cwd, prefix=()):
    """Runs `code` in a fresh interpreter in the tests' world (this one's sys.path through
    PYTHONPATH as the environment has it), started through the command `prefix` when one is given."""
    done = subprocess.run(
        [*prefix, sys.executable, "-c", code], cwd=cwd, env=world(), capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    return done


def app_folder(root, pages=HOST_PAGES, files=("index.html", "scripts.js")):
    """A folder holding a copy of the extension and of the given pages."""
    folder = root / "app"
    folder.mkdir()
    shutil.copy2(EXTENSION, folder / EXTENSION.name)
    for name in files:
        shutil.copyfile(pages / name, folder / name)
    return folder


def import_installer(folder, before="", after="", prefix=()):
    """Imports the module from `folder` in a fresh interpreter; gives its printed lines.

    `before` runs ahead of the import, `after` once it is done."""
    done = python(
        "import sys\n"
        + textwrap.dedent(before)
        + f"""
sys.path.insert(0, {str(folder)!r})
import Add_strategy_Sorvane
assert Add_strategy_Sorvane.__file__.startswith({str(folder)!r}), Add_strategy_Sorvane.__file__
"""
        + textwrap.dedent(after),
        cwd=folder,
        prefix=prefix,
    )
    return done.stdout.splitlines()


@pytest.fixture(scope="session")
def module_folder(tmp_path_factory):
    """A copy of the extension with no pages beside it: its install edits nothing."""
    return app_folder(tmp_path_factory.mktemp("bare"), files=())


def run_with_module(folder, code, prefix=()):
    """Runs `code` with the module imported as `m`; the install's own lines are not kept."""
    return python(
        f"""
import contextlib, io, sys
sys.path.insert(0, {str(folder)!r})
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Sorvane as m
"""
        + textwrap.dedent(code),
        cwd=folder,
        prefix=prefix,
    )


@pytest.fixture(scope="session")
def plain_user():
    """A command prefix under which file modes bind as they do for an ordinary
    user: root without the capabilities that override them."""
    if sys.platform == "win32":
        pytest.skip("POSIX file modes")
    if os.geteuid() != 0:
        return ()
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        pytest.skip("setpriv is needed to drop root's file capabilities")
    prefix = (setpriv, "--bounding-set=-dac_override,-dac_read_search,-fowner")
    if subprocess.run([*prefix, sys.executable, "-c", ""], env=world(), capture_output=True).returncode != 0:
        pytest.skip("root's file capabilities cannot be dropped here")
    return prefix


# ---------------------------------------------------------------------------
# The install


def assert_pages(folder, expected_folder):
    for name in ("index.html", "scripts.js"):
        expected = (expected_folder / name).read_text(encoding="ascii")
        assert (folder / name).read_bytes() == on_disk(expected), name


def test_import_installs_the_four_blocks(tmp_path):
    folder = app_folder(tmp_path)
    assert import_installer(folder) == []
    assert_pages(folder, PAGES / "installed")
    assert sorted(p.name for p in folder.iterdir()) == sorted([EXTENSION.name, "index.html", "scripts.js"])


def test_each_new_process_installs_again(tmp_path):
    folder = app_folder(tmp_path)
    import_installer(folder)
    import_installer(folder)
    assert_pages(folder, PAGES / "installed_twice")


def test_pages_beside_the_module_when_not_frozen(tmp_path):
    folder = app_folder(tmp_path)
    lines = import_installer(
        folder,
        after="""
            import json
            m = Add_strategy_Sorvane
            print(json.dumps([m.base_path, m.file_path_html, m.file_path_js]))
            """,
    )
    assert json.loads(lines[-1]) == [str(folder), str(folder / "index.html"), str(folder / "scripts.js")]


@pytest.mark.parametrize("pages_in", ["unpacked", "module"])
def test_a_frozen_host_has_its_pages_in_meipass(tmp_path, pages_in):
    # Only a missing sys._MEIPASS sends the install to the module's folder:
    # when it is set, the pages beside the module are never touched.
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    module_root = tmp_path / "installed"
    module_root.mkdir()
    folder = app_folder(module_root, files=("index.html", "scripts.js") if pages_in == "module" else ())
    if pages_in == "unpacked":
        for name in ("index.html", "scripts.js"):
            shutil.copyfile(HOST_PAGES / name, unpacked / name)

    lines = import_installer(
        folder,
        before=f"sys._MEIPASS = {str(unpacked)!r}",
        after="print(Add_strategy_Sorvane.base_path, Add_strategy_Sorvane.file_path_js)",
    )

    assert lines[-1] == f"{unpacked} {unpacked / 'scripts.js'}"
    if pages_in == "unpacked":
        assert lines[:-1] == []
        assert_pages(unpacked, PAGES / "installed")
    else:
        html, js = unpacked / "index.html", unpacked / "scripts.js"
        assert lines[:-1] == [missing_file_message(html)] * 2 + [missing_file_message(js)] * 2
        assert_pages(folder, HOST_PAGES)


def test_a_failed_edit_is_reported_and_the_others_still_run(tmp_path):
    # Without its trailing space the option line is no anchor.
    page = tmp_path / "page"
    page.mkdir()
    host = (HOST_PAGES / "index.html").read_text(encoding="ascii")
    (page / "index.html").write_text(host.replace(ANCHOR_OPTION, ANCHOR_OPTION.rstrip()), encoding="ascii", newline="")
    shutil.copyfile(HOST_PAGES / "scripts.js", page / "scripts.js")
    folder = app_folder(tmp_path, pages=page)

    assert import_installer(folder) == [f"Target line '{ANCHOR_OPTION}' not found in file. Code not added."]

    installed = (PAGES / "installed" / "index.html").read_text(encoding="ascii")
    option = " " * 44 + '<option value="Sorvane">Sorv</option>\n'
    expected = installed.replace(option, "").replace(ANCHOR_OPTION, ANCHOR_OPTION.rstrip())
    assert (folder / "index.html").read_bytes() == on_disk(expected)
    assert (folder / "scripts.js").read_bytes() == on_disk((PAGES / "installed" / "scripts.js").read_text())


def test_a_missing_page_script_fails_its_two_edits_only(tmp_path):
    folder = app_folder(tmp_path, files=("index.html",))
    assert import_installer(folder) == [missing_file_message(folder / "scripts.js")] * 2
    assert (folder / "index.html").read_bytes() == on_disk((PAGES / "installed" / "index.html").read_text())
    assert not (folder / "scripts.js").exists()


# ---------------------------------------------------------------------------
# The module's attributes

# Each block line as (leading spaces, text, trailing spaces).
BLOCK_LINES = {
    "code1": [(44, '<option value="Sorvane">Sorv</option>', 0)],
    "code2": [
        (36, '<div id="Sorvane_Prog_container" class="hidden">', 0),
        (40, '<select id="Sorvane_prog" name="Sorvane_prog">', 0),
        (44, '<option value="" disabled selected>Select a progression:</option>', 0),
        (44, '<option value="Sorvane Martingale">Martingale</option>', 0),
        (44, '<option value="Sorvane DAlembert">D\'Alembert</option>', 0),
        (40, "</select>", 0),
        (36, "</div>", 2),
        (0, "", 0),
        (36, '<div id="groups-Sorvane-container-group" class="hidden">', 0),
        (40, '<div class="input-row">', 0),
        (44, '<div id="groups_Sorvane_container" class="input-row">', 0),
        (
            48,
            '<input type="number" id="Sorvane_nb_groups" name="Sorvane_nb_groups" '
            'placeholder="Wait for n unique groups to hit" min="1">',
            0,
        ),
        (44, "</div>", 0),
        (40, "</div>", 0),
    ],
    "code3": [(0, "toggleQuellixOptions();", 0)],
    "code4": [
        (0, "function toggleQuellixOptions() {", 0),
        (4, "var strategyDropdown = document.getElementById('option_menu_strategy');", 0),
        (4, "var SorvaneOptions = document.getElementById('groups-Sorvane-container-group');", 1),
        (4, "var SorvaneMenu = document.getElementById('Sorvane_nb_groups');", 1),
        (4, "var SorvaneProgOptions = document.getElementById('Sorvane_Prog_container');", 0),
        (4, "var SorvaneProg = document.getElementById('Sorvane_prog');", 0),
        (0, "", 0),
        (4, "// Event listener for strategy selection", 0),
        (4, "strategyDropdown.addEventListener('change', function () {", 0),
        (8, "if (this.value === 'Sorvane') {", 0),
        (12, "SorvaneOptions.classList.remove('hidden');", 1),
        (12, "SorvaneMenu.setAttribute('required', 'required');", 0),
        (12, "SorvaneProgOptions.classList.remove('hidden');", 1),
        (12, "SorvaneProg.setAttribute('required', 'required');", 0),
        (8, "} else {", 0),
        (12, "SorvaneOptions.classList.add('hidden');", 1),
        (12, "SorvaneMenu.removeAttribute('required');", 1),
        (12, 'SorvaneMenu.value = "";', 1),
        (12, "SorvaneProgOptions.classList.add('hidden');", 1),
        (12, "SorvaneProg.removeAttribute('required');", 1),
        (12, 'SorvaneProg.value = "";', 1),
    ],
}


def block(name):
    return "\n" + "".join(" " * lead + text + " " * trail + "\n" for lead, text, trail in BLOCK_LINES[name])


def test_names_come_from_the_modules_own_builtins_not_the_callers(tmp_path):
    """Imported and called from code with next to no builtins, the module still
    finds open, print and its imports in its own builtins, as a Python module does."""
    folder = app_folder(tmp_path)
    (folder / "page.txt").write_text("a\nb\n")
    lines = import_installer(
        folder,
        before="""
        import builtins
        bare = {"__builtins__": {"__import__": builtins.__import__}}
        exec("import sys", bare)
        """,
        after=f"""
        exec("import Add_strategy_Sorvane as m", bare)
        bare["__builtins__"], bare["block"] = {{}}, "-X" + chr(10)
        exec("m.add_code_after_line({str(folder / "page.txt")!r}, block, 'a')", bare)
        exec("m.add_code_after_line({str(folder / "page.txt")!r}, '-X', 'absent')", bare)
        exec("m.delete_blocks_from_js_file({str(folder / "page.txt")!r}, ['b'])", bare)
        """,
    )
    assert lines == ["Target line 'absent' not found in file. Code not added."]
    assert (folder / "page.txt").read_bytes() == on_disk("a-X\n")
    assert_pages(folder, PAGES / "installed")


def test_attributes_in_the_order_the_module_makes_them(module_folder):
    done = run_with_module(
        module_folder,
        """
        import json, os
        print(json.dumps({
            "names": [name for name in vars(m) if not name.startswith("__")],
            "modules": [m.os is os, m.sys is sys],
            "blocks": [m.code1, m.code2, m.code3, m.code4],
            "functions": [getattr(m, f).__module__ for f in (
                "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
                "delete_blocks_from_html_file", "delete_blocks_from_js_file")],
        }))
        """,
    )
    found = json.loads(done.stdout)
    assert found["names"] == [
        "os",
        "sys",
        "add_code_after_line",
        "add_code_after_two_lines",
        "add_code_after_three_lines",
        "delete_blocks_from_html_file",
        "delete_blocks_from_js_file",
        "code1",
        "code2",
        "code3",
        "code4",
        "base_path",
        "file_path_html",
        "file_path_js",
    ]
    assert found["modules"] == [True, True]
    assert found["blocks"] == [block(name) for name in ("code1", "code2", "code3", "code4")]
    assert found["functions"] == ["Add_strategy_Sorvane"] * 5
