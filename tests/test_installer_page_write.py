"""How the insertion and removal functions write a page: it stays the same file,
a folder that only lets its pages be written is enough, and a write that fails
part of the way leaves the old bytes and nothing else."""

import errno
import os
import stat
import sys

import pytest

from test_installer import (  # noqa: F401 (fixtures)
    PAGES,
    app_folder,
    import_installer,
    module_folder,
    on_disk,
    plain_user,
    run_with_module,
)

# A page both kinds of edit change: the insertion makes it longer, the removal shorter.
OLD = b"<div m>\n</div>\nkeep\n"
EDITS = {
    "insertion": ("m.add_code_after_two_lines(PAGE, '\\nX\\n', 'm')", "<div m>\n</div>\n\nX\n</div>\nkeep\n"),
    "removal": ("m.delete_blocks_from_html_file(PAGE, ['m'])", "keep\n"),
}
EIO = str(OSError(errno.EIO, os.strerror(errno.EIO)))
EFBIG = str(OSError(errno.EFBIG, os.strerror(errno.EFBIG)))


def edit(module_folder, kind, page, setup="", prefix=()):
    """Runs one edit of `page` in a fresh interpreter; gives its printed lines,
    then the type and text of an error that reached the caller, and its notes."""
    call, _ = EDITS[kind]
    done = run_with_module(
        module_folder,
        setup
        + f"""
PAGE = {str(page)!r}
try:
    {call}
except BaseException as error:
    print(f"{{type(error).__name__}}: {{error}}", *getattr(error, "__notes__", ()), sep="\\n")
""",
        prefix=prefix,
    )
    return done.stdout.splitlines()


def reported(kind, message):
    """What each kind of edit shows of an OSError: the insertion prints it, the removal raises it."""
    return f"An error occurred: {message}" if kind == "insertion" else f"OSError: {message}"


def new_text(kind):
    return on_disk(EDITS[kind][1])


@pytest.mark.skipif(sys.platform == "win32" or os.geteuid() != 0, reason="a page owned by another account")
@pytest.mark.parametrize("kind", EDITS)
def test_the_page_stays_the_same_file(module_folder, tmp_path, kind):
    # Another account's page with a second link, edited by root.
    page, other = tmp_path / "page.html", tmp_path / "other.html"
    page.write_bytes(OLD)
    os.link(page, other)
    os.chown(page, 4321, 8765)
    page.chmod(0o664)
    before = page.stat()

    assert edit(module_folder, kind, page) == []

    after = page.stat()
    assert (after.st_ino, after.st_uid, after.st_gid, after.st_mode, after.st_nlink) == (
        before.st_ino, 4321, 8765, stat.S_IFREG | 0o664, 2
    )
    assert page.read_bytes() == other.read_bytes() == new_text(kind)
    assert sorted(os.listdir(tmp_path)) == ["other.html", "page.html"]


def test_a_locked_folder_with_writable_pages_takes_the_install(tmp_path, plain_user):
    folder = app_folder(tmp_path)
    names = sorted(os.listdir(folder))
    folder.chmod(0o555)
    try:
        assert import_installer(folder, prefix=plain_user) == []
        for name in ("index.html", "scripts.js"):
            assert (folder / name).read_bytes() == on_disk((PAGES / "installed" / name).read_text()), name

        run_with_module(
            folder,
            """
            m.delete_blocks_from_html_file(m.file_path_html, ['value="Sorvane"', 'id="Sorvane_Prog_container"',
                                                              'id="groups-Sorvane-container-group"'])
            m.delete_blocks_from_js_file(m.file_path_js, ["function toggleQuellixOptions", "toggleQuellixOptions();"])
            """,
            prefix=plain_user,
        )
        for name in ("index.html", "scripts.js"):
            text = (folder / name).read_text()
            assert "Sorvane" not in text and "Quellix" not in text, name
        assert sorted(os.listdir(folder)) == names
    finally:
        folder.chmod(0o755)


def test_a_read_only_page_is_refused_by_the_removal_too(module_folder, tmp_path, plain_user):
    # as by the insertion (test_installer_insertion.py): the error open() gives
    page = tmp_path / "page.html"
    page.write_bytes(OLD)
    page.chmod(0o444)
    denied = PermissionError(errno.EACCES, os.strerror(errno.EACCES), str(page))
    assert edit(module_folder, "removal", page, prefix=plain_user) == [f"PermissionError: {denied}"]
    assert page.read_bytes() == OLD


# ---------------------------------------------------------------------------
# A write that fails part of the way


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX file-size limit")
@pytest.mark.parametrize("kind", EDITS)
def test_a_file_size_limit_keeps_the_old_page(module_folder, tmp_path, kind):
    # The insertion is stopped a few bytes past the old end, the removal two
    # bytes into its shorter text: both write part of the new bytes.
    limit = len(OLD) + 3 if kind == "insertion" else 2
    page = tmp_path / "page.html"
    page.write_bytes(OLD)
    setup = f"""
import resource, signal
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
"""
    assert edit(module_folder, kind, page, setup) == [reported(kind, EFBIG)]
    assert page.read_bytes() == OLD
    assert os.listdir(tmp_path) == ["page.html"]


# The page as the edit opens it, whose writes, cut and sync do as told, one
# action per call: "half" takes half of what it is given (a short write),
# "fail" raises EIO, "interrupt" raises KeyboardInterrupt; calls beyond the
# list succeed. The copy of a page that cannot be put back goes to KEPT.
FAULTY = """
import builtins, errno, os, tempfile
tempfile.tempdir = {kept!r}
real_open = builtins.open

class Faulty:
    def __init__(self, raw):
        self.raw = raw
        self.actions = {{"write": {writes!r}, "truncate": {cuts!r}, "fileno": {syncs!r}}}

    def act(self, call):
        action = self.actions[call].pop(0) if self.actions[call] else "ok"
        if action == "fail":
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        if action == "interrupt":
            raise KeyboardInterrupt
        return action

    def __getattr__(self, name):
        return getattr(self.raw, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.raw.close()

    def write(self, data):
        data = bytes(data)
        return self.raw.write(data[: len(data) // 2] if self.act("write") == "half" else data)

    def truncate(self, size):
        self.act("truncate")
        return self.raw.truncate(size)

    def fileno(self):
        self.act("fileno")
        return self.raw.fileno()

def faulty_open(file, mode="r", *args):
    raw = real_open(file, mode, *args)
    return Faulty(raw) if mode == "r+b" else raw

builtins.open = faulty_open
"""

# The insertion writes the part beyond the old end, then the rest over the old
# bytes; the removal overwrites, then cuts. A failure puts the old bytes back.
FAULTS = {
    # id: (kind, writes, cuts, syncs, what reaches the caller)
    "insertion, the overwrite breaks off": ("insertion", ["ok", "half", "fail"], [], [], [reported("insertion", EIO)]),
    "insertion, the sync fails": ("insertion", [], [], ["fail"], [reported("insertion", EIO)]),
    "insertion, interrupted": ("insertion", ["ok", "half", "interrupt"], [], [], ["KeyboardInterrupt: "]),
    "removal, the overwrite breaks off": ("removal", ["half", "fail"], [], [], [reported("removal", EIO)]),
    "removal, the cut fails": ("removal", [], ["fail"], [], [reported("removal", EIO)]),
}


@pytest.mark.parametrize("kind, writes, cuts, syncs, expected", FAULTS.values(), ids=list(FAULTS))
def test_a_failed_write_puts_the_old_bytes_back(module_folder, tmp_path, kind, writes, cuts, syncs, expected):
    folder, kept = tmp_path / "pages", tmp_path / "kept"
    folder.mkdir()
    kept.mkdir()
    page = folder / "page.html"
    page.write_bytes(OLD)
    setup = FAULTY.format(kept=str(kept), writes=writes, cuts=cuts, syncs=syncs)
    assert edit(module_folder, kind, page, setup) == expected
    assert page.read_bytes() == OLD
    assert os.listdir(folder) == ["page.html"] and os.listdir(kept) == []


# id: (kind, writes, what reaches the caller, given the account of the failure)
NOT_PUT_BACK = {
    "insertion": ("insertion", ["ok", "half", "fail", "fail"], lambda text: [reported("insertion", f"{EIO}; {text}")]),
    "removal": ("removal", ["half", "fail", "fail"], lambda text: [reported("removal", f"{EIO}; {text}")]),
    # the interrupt goes on, the account as its note
    "interrupted": (
        "insertion",
        ["ok", "half", "interrupt", "fail"],
        lambda text: ["KeyboardInterrupt: ", f"KeyboardInterrupt; {text}"],
    ),
}


@pytest.mark.parametrize("kind, writes, expected", NOT_PUT_BACK.values(), ids=list(NOT_PUT_BACK))
def test_a_page_that_cannot_be_put_back_is_kept_elsewhere(module_folder, tmp_path, kind, writes, expected):
    folder, kept = tmp_path / "pages", tmp_path / "kept"
    folder.mkdir()
    kept.mkdir()
    page = folder / "page.html"
    page.write_bytes(OLD)
    setup = FAULTY.format(kept=str(kept), writes=writes, cuts=[], syncs=[])

    printed = edit(module_folder, kind, page, setup)

    [copy] = kept.iterdir()
    assert copy.read_bytes() == OLD and copy.name.startswith("page.html.")
    assert os.listdir(folder) == ["page.html"]
    assert printed == expected(f"putting the old page back failed too (OSError: {EIO}); a copy of it is in '{copy}'")


def test_no_copy_is_said_when_none_could_be_kept(module_folder, tmp_path):
    page = tmp_path / "page.html"
    page.write_bytes(OLD)
    setup = FAULTY.format(kept=str(tmp_path / "missing"), writes=["ok", "half", "fail", "fail"], cuts=[], syncs=[])
    [printed] = edit(module_folder, "insertion", page, setup)
    missing = tmp_path / "missing" / "page.html."
    assert printed.startswith(
        reported("insertion", f"{EIO}; putting the old page back failed too (OSError: {EIO}), and no copy of it")
        + f" could be kept (FileNotFoundError: [Errno 2] No such file or directory: '{missing}"
    )
    assert os.listdir(tmp_path) == ["page.html"]
