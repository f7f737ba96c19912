"""sorvane install-pages: the page installer on a folder of host pages, and what it added.

Its option needs none of what it runs with: that is imported as it runs, so that its --help
stays quick."""

import sys

from . import arguments
from .arguments import UsageError

DESCRIPTION = ("Runs the page installer (Add_strategy_Sorvane) on DIR, a folder holding a copy of the host's "
               "index.html and scripts.js, and reports what it added. The pages are edited in place.")

PROJECT = "sorvane"  # the name in the pyproject.toml of a checkout of this project
PAGES = ("index.html", "scripts.js")
_INSTALL = "import sys; sys._MEIPASS = sys.argv[1]; import Add_strategy_Sorvane"


def in_project_tests(folder):
    """Whether the folder (resolved) lies in the tests/ of a checkout of this project: found
    from the folder itself, so that it holds however the command was installed."""
    for place in (folder, *folder.parents):
        if folder.is_relative_to(place / "tests") and _project_name(place / "pyproject.toml") == PROJECT:
            return True
    return False


def _project_name(pyproject):
    import tomllib

    try:
        with open(pyproject, "rb") as file:
            return tomllib.load(file).get("project", {}).get("name")
    except (OSError, ValueError, AttributeError):  # not readable, not TOML, not a table of settings
        return None


def add_options(install):
    install.add_argument("dir", metavar="DIR", type=arguments.path, help="the folder of the pages")


def run(args):
    import subprocess

    from . import layout

    folder = args.dir
    if not folder.is_dir():
        raise UsageError(f"no such folder: {folder}")
    resolved = folder.resolve()
    if in_project_tests(resolved):
        raise UsageError(f"{folder} holds the project's own test pages: install into a copy of them")
    before = {page: _read(folder / page) for page in PAGES}
    already = before["index.html"] is not None and 'value="Sorvane"' in before["index.html"]
    done = subprocess.run([sys.executable, "-c", _INSTALL, str(resolved)], capture_output=True, text=True)
    messages = [line for line in done.stdout.splitlines() if line.strip()]
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["the installer failed"])[-1]
        raise RuntimeError(f"the installer failed: {last}")
    added_any = False
    layout.say(f"Page installer (Add_strategy_Sorvane) on {folder}:")
    for page in PAGES:
        after = _read(folder / page)
        if before[page] is None:
            layout.say(f"  {page}: missing")
            continue
        old, new = before[page].splitlines(), after.splitlines()
        blocks = inserted_blocks(old, new)
        if not blocks:
            layout.say(f"  {page}: nothing added")
        for i1, j1, j2 in blocks:
            added_any = True
            known = set(old)  # a block copies lines of the page around it: name it by a line of its own
            first = next((line.strip() for line in new[j1:j2] if line.strip() and line not in known),
                         next((line.strip() for line in new[j1:j2] if line.strip()), ""))
            layout.say(f"  {page}: {j2 - j1} line(s) added after line {i1}: {first}")
    for message in messages:
        layout.say(f"  installer: {message}")
    if already:
        layout.say("  note: the pages already held the strategy; the installer adds its blocks again on every run")
    return added_any and not messages


# Lines of the changed middle of a page up to which the general comparison runs: it takes time
# in the square of the lines where many lines are alike, so a larger middle takes one pass.
COMPARED_LINES = 2000


def inserted_blocks(old, new):
    """(i, j1, j2) for each run new[j1:j2] of lines added before old[i]. The lines both pages
    begin and end with are set aside at once; a middle of ordinary size is compared as a diff
    tool compares it, a huge one in one pass (the installer only adds lines), so the time is
    linear in the pages' size."""
    import difflib

    head = 0
    while head < min(len(old), len(new)) and old[head] == new[head]:
        head += 1
    tail = 0
    while tail < min(len(old), len(new)) - head and old[-1 - tail] == new[-1 - tail]:
        tail += 1
    middle_old, middle_new = old[head:len(old) - tail], new[head:len(new) - tail]
    if len(middle_old) <= COMPARED_LINES and len(middle_new) <= COMPARED_LINES:
        found = [(i1, j1, j2) for tag, i1, _, j1, j2 in
                 difflib.SequenceMatcher(None, middle_old, middle_new, autojunk=False).get_opcodes() if tag == "insert"]
    else:
        found = _added_runs(middle_old, middle_new)
    return [(head + i, head + j1, head + j2) for i, j1, j2 in found]


def _added_runs(old, new):
    blocks, i, j = [], 0, 0
    while j < len(new):
        if i < len(old) and old[i] == new[j]:
            i, j = i + 1, j + 1
            continue
        start = j
        while j < len(new) and not (i < len(old) and old[i] == new[j]):
            j += 1
        blocks.append((i, start, j))
    return blocks


def _read(path):
    try:
        return path.read_text()
    except FileNotFoundError:
        return None
