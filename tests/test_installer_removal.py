"""The two removal functions: which lines a block takes, and errors that reach the caller."""

import json
import os

import pytest

from test_installer import PAGES, module_folder, on_disk, run_with_module  # noqa: F401 (fixture)

HTML, JS = "delete_blocks_from_html_file", "delete_blocks_from_js_file"


def remove(module_folder, function, path, markers):
    """Calls the function in a fresh interpreter; gives (printed lines, error or None)."""
    done = run_with_module(
        module_folder,
        f"""
        import json, traceback
        try:
            result = m.{function}({str(path)!r}, {markers!r})
            error = None
            assert result is None
        except Exception as caught:
            names = [frame.name for frame in traceback.extract_tb(caught.__traceback__)]
            error = [type(caught).__name__, str(caught), names[-1]]
        print(json.dumps(error))
        """,
    )
    *printed, error = done.stdout.splitlines()
    return printed, json.loads(error)


# (function, file text, start markers, text left)
CASES = {
    "page example": (
        HTML,
        '<div id="a">\n  <div>\n  </div>\n</div>\n<p>stays</p>\n',
        ['id="a"'],
        "<p>stays</p>\n",
    ),
    "script example": (
        JS,
        "function f() {\n  if (x) {\n  } else {\n  }\n}\nkept();\n",
        ["function f"],
        "kept();\n",
    ),
    "no markers removes nothing": (HTML, "<div>\n</div>\n", [], "<div>\n</div>\n"),
    "empty marker empties the file": (JS, "a {\n}\nb\n", [""], ""),
    "whole div on the marker line": (HTML, 'x\n<div id="a"></div>\n<div>\n</div>\n', ['id="a"'], "x\n<div>\n</div>\n"),
    "marker in two blocks": (
        HTML,
        '<div id="a">\n</div>\nmid\n<div id="a">\n<div></div>\n</div>\nend\n',
        ['id="a"'],
        "mid\nend\n",
    ),
    "marker line closing more than it opens": (HTML, "</div></div> m\nnext\n", ["m"], "next\n"),
    "block never closed": (JS, "keep\nfunction f() {\n  a();\n", ["function"], "keep\n"),
    "upper-case div is not counted": (HTML, '<DIV id="a">\n<p>x</p>\n</DIV>\n', ['id="a"'], "<p>x</p>\n</DIV>\n"),
    "<div counts in longer tag names": (HTML, "<div m><divider>\n</div>\n</div>\nkeep\n", ["m"], "keep\n"),
    "text after the closing goes too": (JS, "f() { m\n} tail\nkeep\n", ["m"], "keep\n"),
    "braces in strings count": (JS, 'f() { m\n  s = "{";\n}\n}\nkeep\n', ["m"], "keep\n"),
    "a marker inside a block restarts the count": (
        HTML,
        '<div id="a">\n<div id="b">\n</div>\nstays\n',
        ['id="a"', 'id="b"'],
        "stays\n",
    ),
    "markers tried on every line, any of them": (JS, "x\ny {\n}\nz\n", ["nothing", "y"], "x\nz\n"),
    "CR LF comes back with the platform's line ends": (HTML, "a\r\nb\r\n", [], "a\nb\n"),
}


@pytest.mark.parametrize("function, before, markers, after", CASES.values(), ids=list(CASES))
def test_removal(module_folder, tmp_path, function, before, markers, after):
    page = tmp_path / "page"
    page.write_bytes(before.encode("ascii"))
    assert remove(module_folder, function, page, markers) == ([], None)
    assert page.read_bytes() == on_disk(after)
    assert os.listdir(tmp_path) == ["page"]


def test_removing_the_installed_blocks_leaves_their_empty_lines(module_folder, tmp_path):
    # The installed blocks, found by their markers, go with the copied lines
    # that close them; the empty lines that came with them stay.
    html, js = tmp_path / "index.html", tmp_path / "scripts.js"
    html.write_bytes((PAGES / "installed" / "index.html").read_bytes())
    js.write_bytes((PAGES / "installed" / "scripts.js").read_bytes())
    markers = ['value="Sorvane"', 'id="Sorvane_Prog_container"', 'id="groups-Sorvane-container-group"']
    assert remove(module_folder, HTML, html, markers) == ([], None)
    assert remove(module_folder, JS, js, ["function toggleQuellixOptions", "toggleQuellixOptions();"]) == ([], None)

    host_html = (PAGES / "host" / "index.html").read_text()
    closing = " " * 36 + "</div>\n"
    input_end = 'max="36">\n' + closing
    assert html.read_bytes() == on_disk(host_html.replace(input_end, input_end + "\n\n"))
    host_js = (PAGES / "host" / "scripts.js").read_text()
    assert js.read_bytes() == on_disk(host_js.replace("    });\n}\n", "    });\n}\n\n"))


@pytest.mark.parametrize("function", [HTML, JS])
def test_errors_reach_the_caller(module_folder, tmp_path, function):
    missing = tmp_path / "missing"
    printed, error = remove(module_folder, function, missing, ["m"])
    assert printed == []
    assert error[0] == "FileNotFoundError" and error[2] == f"Add_strategy_Sorvane.{function}"
    assert not missing.exists()

    page = tmp_path / "page"
    page.write_bytes(b"a\r\nb\r\n")
    printed, error = remove(module_folder, function, page, ["x", 5])
    assert error == ["TypeError", "'in <string>' requires string as left operand, not int", f"Add_strategy_Sorvane.{function}"]
    assert page.read_bytes() == b"a\r\nb\r\n"
