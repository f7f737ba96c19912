"""The three insertion functions: where the block goes, what they print, and
that a page survives a write that fails."""

import errno
import io
import os
import stat
import sys

import pytest

from test_installer import (  # noqa: F401 (fixtures)
    missing_file_message,
    module_folder,
    on_disk,
    plain_user,
    run_with_module,
)

LINE, TWO, THREE = "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"
X = "\nX\n"
NO_LINE = "An error occurred: list index out of range"


def not_found(anchor):
    return f"Target line '{anchor}' not found in file. Code not added."


def edit(module_folder, function, path, block, anchor):
    """Calls the function on `path` in a fresh interpreter; gives its printed lines."""
    done = run_with_module(module_folder, f"print(repr(m.{function}({str(path)!r}, {block!r}, {anchor!r})))")
    *printed, result = done.stdout.splitlines()
    assert result == "None"
    return printed


# (function, file bytes, block, anchor, the text written or None for an untouched file, printed lines)
CASES = {
    # a, m, b, c edited with the block LF X LF after the anchor m
    "example after line": (LINE, b"a\nm\nb\nc\n", X, "m", "a\nm\nX\nb\nc\n", []),
    "example after two lines": (TWO, b"a\nm\nb\nc\n", X, "m", "a\nm\nb\n\nX\nb\nc\n", []),
    "example after three lines, two follow": (THREE, b"a\nm\nb\nc\n", X, "m", None, [NO_LINE]),
    "example after three lines": (THREE, b"a\nm\nb\nc\nd\n", X, "m", "a\nm\nb\nc\nd\n\nX\nb\nc\nd\n", []),
    # matching
    "anchor inside a line": (LINE, b"a\nxx m yy\nb\n", X, "m", "a\nxx m yy\nX\nb\n", []),
    "case-sensitive": (LINE, b"M\nm\n", X, "m", "M\nm\nX\n", []),
    "trailing space in the anchor": (LINE, b"opt\nopt \n", X, "opt ", "opt\nopt \nX\n", []),
    "trailing space missing in the line": (LINE, b"opt\n", X, "opt ", None, [not_found("opt ")]),
    "first match only": (TWO, b"m1\nm2\nz\n", X, "m", "m1\nm2\n\nX\nm2\nz\n", []),
    "a copied line holding the anchor": (TWO, b"m\nm\nb\n", X, "m", "m\nm\n\nX\nm\nb\n", []),
    "empty anchor matches the first line": (LINE, b"a\nb\n", X, "", "a\nX\nb\n", []),
    # the anchor line's line feed
    "empty block joins two lines": (LINE, b"a\nm\nb\n", "", "m", "a\nmb\n", []),
    "spaces before the line feed stay": (LINE, b"m  \nb\n", "X\n", "m", "m  X\nb\n", []),
    "last line without line feed": (LINE, b"a\nm", X, "m", "a\nm\nX\n", []),
    "last line without line feed, block continues it": (LINE, b"a\nm", "X", "m", "a\nmX", []),
    "two lines, anchor last": (TWO, b"a\nm\n", X, "m", "a\nm\n\nX\n", []),
    "two lines, anchor last without line feed": (TWO, b"a\nm", X, "m", "a\nm\nX\n", []),
    # how many lines follow the anchor
    "three lines, none follows": (THREE, b"a\nm\n", X, "m", "a\nm\n\nX\n", []),
    "three lines, one follows": (THREE, b"m\nb\n", X, "m", None, [NO_LINE]),
    "three lines, two follow": (THREE, b"m\nb\nc\n", X, "m", None, [NO_LINE]),
    "three lines, exactly three follow": (THREE, b"m\nb\nc\nd\n", X, "m", "m\nb\nc\nd\n\nX\nb\nc\nd\n", []),
    "three lines, last copied without line feed": (THREE, b"m\nb\nc\nd", X, "m", "m\nb\nc\nd\nX\nb\nc\nd", []),
    # line ends on reading
    "CR LF read as LF": (LINE, b"a\r\nm\r\nb\r\n", X, "m", "a\nm\nX\nb\n", []),
    "lone CR read as LF": (TWO, b"a\rm\rb", X, "m", "a\nm\nb\nX\nb", []),
    # nothing inserted
    "not found keeps CR LF": (LINE, b"a\r\nb\r\n", X, "zz", None, [not_found("zz")]),
    "empty file": (THREE, b"", X, "m", None, [not_found("m")]),
    "anchor that is no string": (
        LINE, b"a\n", X, 5, None, ["An error occurred: 'in <string>' requires string as left operand, not int"]
    ),
}


@pytest.mark.parametrize("function, before, block, anchor, after, printed", CASES.values(), ids=list(CASES))
def test_insertion(module_folder, tmp_path, function, before, block, anchor, after, printed):
    page = tmp_path / "page.txt"
    page.write_bytes(before)
    assert edit(module_folder, function, page, block, anchor) == printed
    assert page.read_bytes() == (before if after is None else on_disk(after))
    assert os.listdir(tmp_path) == ["page.txt"]


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
def test_a_missing_file_is_reported_and_not_created(module_folder, tmp_path, function):
    page = tmp_path / "missing.html"
    assert edit(module_folder, function, page, X, "m") == [missing_file_message(page)]
    assert os.listdir(tmp_path) == []


def test_undecodable_bytes_are_reported(module_folder, tmp_path):
    content = b"a\n\x81\x8d\xff m\n"
    encoding = io.text_encoding(None)
    if encoding == "locale":
        import locale

        encoding = locale.getencoding()
    try:
        content.decode(encoding)
        pytest.skip(f"the default encoding {encoding} decodes every byte")
    except UnicodeDecodeError:
        pass
    page = tmp_path / "page.txt"
    page.write_bytes(content)
    [printed] = edit(module_folder, LINE, page, X, "m")
    assert printed.startswith("An error occurred: ") and "can't decode" in printed
    assert page.read_bytes() == content


def test_arguments_by_name_and_wrong_counts(module_folder, tmp_path):
    page = tmp_path / "page.txt"
    page.write_bytes(b"a\nm\n")
    done = run_with_module(
        module_folder,
        f"""
        m.add_code_after_line(target_line="a", code_to_add="!", file_path={str(page)!r})
        for call in (lambda: m.add_code_after_two_lines({str(page)!r}, "!"),
                     lambda: m.add_code_after_three_lines({str(page)!r}, "!", "m", "extra"),
                     lambda: m.add_code_after_line({str(page)!r}, "!", "m", target_line="m")):
            try:
                call()
            except TypeError:
                print("TypeError")
        """,
    )
    assert done.stdout.splitlines() == ["TypeError"] * 3
    assert page.read_bytes() == on_disk("a!m\n")


@pytest.mark.parametrize(
    "raised, printed",
    [
        ("ValueError('no page today')", "An error occurred: no page today"),
        ("MemoryError()", "An error occurred: "),
        ("KeyboardInterrupt()", "reached the caller: KeyboardInterrupt"),
        ("SystemExit(3)", "reached the caller: SystemExit"),
    ],
)
def test_ordinary_errors_are_printed_others_reach_the_caller(module_folder, tmp_path, raised, printed):
    done = run_with_module(
        module_folder,
        f"""
        import builtins
        def failing_open(*args, **kwargs):
            raise {raised}
        builtins.open = failing_open
        try:
            m.add_code_after_two_lines("page.txt", "X", "m")
        except BaseException as error:
            print("reached the caller:", type(error).__name__)
        """,
    )
    assert done.stdout.splitlines() == [printed]


def test_open_is_the_interpreters_not_the_callers(module_folder, tmp_path):
    page = tmp_path / "page.txt"
    page.write_bytes(b"m\n")
    done = run_with_module(
        module_folder,
        f"""
        import builtins
        def foreign_open(*args, **kwargs):
            raise ValueError("the caller's own open")
        caller = {{"m": m, "__builtins__": {{**vars(builtins), "open": foreign_open}}}}
        exec("m.add_code_after_line({str(page)!r}, 'X', 'm')", caller)
        """,
    )
    assert done.stdout == ""
    assert page.read_bytes() == on_disk("mX")


# ---------------------------------------------------------------------------
# A failed write leaves the page as it was


def run_edit(module_folder, page, block, prefix=()):
    done = run_with_module(module_folder, f"m.add_code_after_two_lines({str(page)!r}, {block!r}, 'm')", prefix=prefix)
    return done.stdout.splitlines()


@pytest.mark.parametrize(
    "block, message",
    [
        (5, "write() argument must be str, not int"),
        # the lines ahead of the block encode; the block does not
        ("\nX\ud800\n", "can't encode character '\\ud800'"),
    ],
    ids=["block no string", "unencodable character"],
)
def test_a_text_that_cannot_be_written_keeps_the_page(module_folder, tmp_path, block, message):
    page = tmp_path / "page.html"
    before = b"a\r\nm\r\nb\r\n"
    page.write_bytes(before)
    [printed] = run_edit(module_folder, page, block)
    assert printed.startswith("An error occurred: ") and message in printed
    assert page.read_bytes() == before
    assert os.listdir(tmp_path) == ["page.html"]


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX permission bits")
@pytest.mark.parametrize("mode", [0o640, 0o755])
def test_the_page_keeps_its_permissions(module_folder, tmp_path, mode):
    page = tmp_path / "page.html"
    page.write_bytes(b"m\nb\n")
    page.chmod(mode)
    assert run_edit(module_folder, page, X) == []
    assert page.read_bytes() == on_disk("m\nb\n\nX\nb\n")
    assert stat.S_IMODE(page.stat().st_mode) == mode


def test_a_linked_page_stays_a_link(module_folder, tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    (real / "page.html").write_bytes(b"m\nb\n")
    link = tmp_path / "page.html"
    try:
        link.symlink_to(real / "page.html")
    except OSError as error:
        pytest.skip(f"no symbolic links here: {error}")
    assert run_edit(module_folder, link, X) == []
    assert link.is_symlink()
    assert (real / "page.html").read_bytes() == on_disk("m\nb\n\nX\nb\n")
    assert sorted(os.listdir(real)) == ["page.html"]


def test_a_read_only_page_is_refused_as_before(module_folder, tmp_path, plain_user):
    page = tmp_path / "page.html"
    page.write_bytes(b"m\nb\n")
    page.chmod(0o444)
    [printed] = run_edit(module_folder, page, X, prefix=plain_user)
    assert printed == "An error occurred: " + str(
        PermissionError(errno.EACCES, os.strerror(errno.EACCES), str(page))
    )
    assert page.read_bytes() == b"m\nb\n"
