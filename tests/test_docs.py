"""The README and docs/ hold together: every relative link reaches a file (and a heading, when it
names one), and the README stays a short page that reads on a narrow screen."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("**/*.md"))]
README_LINES = 150
LINE_WIDTH = 100

# the Python API's page comes with the API itself
NOT_YET_WRITTEN = {ROOT / "docs" / "api-python.md"}

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)
CODE = re.compile(r"`[^`\n]*`")
HEADING = re.compile(r"^#{1,6} +(.+?) *$", re.M)


def prose(text):
    """The text outside code blocks and code spans, where a link is a link."""
    return CODE.sub("", FENCE.sub("", text))


def anchor(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as hyphens."""
    text = heading.replace("`", "").strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(page):
    return {anchor(h) for h in HEADING.findall(FENCE.sub("", page.read_text(encoding="utf-8")))}


def relative_links(page):
    for target in LINK.findall(prose(page.read_text(encoding="utf-8"))):
        if not re.match(r"[a-z][a-z0-9+.-]*:", target):  # not http:, mailto:, ...
            yield target


@pytest.mark.parametrize("heading, expected", [
    ("Comparing settings", "comparing-settings"),
    ("The progress bar and `play --sessions` on every core",
     "the-progress-bar-and-play---sessions-on-every-core"),
    ("Drawing the comparison's pictures", "drawing-the-comparisons-pictures"),
    ("What `reference/` and the fast path mirror", "what-reference-and-the-fast-path-mirror"),
])
def test_anchor_of_a_heading(heading, expected):
    assert anchor(heading) == expected


def test_prose_leaves_out_code():
    text = "a [page](a.md) and `[x](code.md)`\n```\n[y](block.md)\n```\n"
    assert LINK.findall(prose(text)) == ["a.md"]


def test_every_relative_link_resolves():
    broken = []
    for page in PAGES:
        for target in relative_links(page):
            path, _, fragment = target.partition("#")
            file = (page.parent / path).resolve() if path else page
            if file in NOT_YET_WRITTEN:
                continue
            if not file.exists():
                broken.append(f"{page.relative_to(ROOT)}: {target} (no such file)")
            elif fragment and file.suffix == ".md" and fragment not in anchors(file):
                broken.append(f"{page.relative_to(ROOT)}: {target} (no such heading)")
    assert not broken, "\n".join(broken)


def test_every_docs_page_is_linked_from_the_readme_or_the_index():
    linked = set()
    for page in (ROOT / "README.md", ROOT / "docs" / "README.md"):
        linked |= {(page.parent / t.partition("#")[0]).resolve() for t in relative_links(page)}
    assert [p.name for p in PAGES[1:] if p not in linked and p.name != "README.md"] == []


def test_readme_is_short_and_narrow():
    lines = (ROOT / "README.md").read_text(encoding="utf-8").splitlines()
    assert len(lines) <= README_LINES
    wide = [n for n, line in enumerate(lines, 1)
            if len(line) > LINE_WIDTH and not line.startswith("|") and not LINK.search(line)]
    assert wide == []
