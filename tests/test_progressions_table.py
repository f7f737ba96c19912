"""The progressions are one table per language: the Python table, the module's table in
strategy/progressions.hpp and the options the page installer writes must name the same ones,
in the same order, and the module must play each by its rule."""

import html.parser
import re
from pathlib import Path

import pytest
import Sorvane

from sorvane_tools import rules
from sorvane_tools.progressions import PROGRESSIONS
from test_installer import app_folder, import_installer

HEADER = Path(__file__).resolve().parent.parent / "strategy" / "progressions.hpp"


class _ProgressionOptions(html.parser.HTMLParser):
    """The (value, label) of each enabled option of the page's progression drop-down."""

    def __init__(self):
        super().__init__()
        self.options, self._inside, self._value = [], False, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "select":
            self._inside = attrs.get("id") == "Sorvane_prog"
        elif tag == "option" and self._inside and "disabled" not in attrs:
            self._value = attrs["value"]

    def handle_endtag(self, tag):
        if tag == "select":
            self._inside = False

    def handle_data(self, data):
        if self._value is not None:
            self.options.append((self._value, data))
            self._value = None


def test_the_installed_page_offers_the_tables_progressions(tmp_path):
    folder = app_folder(tmp_path)
    import_installer(folder)
    page = _ProgressionOptions()
    page.feed((folder / "index.html").read_text(encoding="ascii"))
    assert page.options == [(p.name, p.label) for p in PROGRESSIONS]


def _header():
    text = HEADER.read_text(encoding="ascii")
    enum = re.search(r"enum class progression : int \{([^}]*)\}", text).group(1)
    table = re.search(r"table\[progression_count\] = \{(.*?)\n\};", text, re.S).group(1)
    words = [w.strip() for w in enum.split(",")][:-1]  # `count` closes the enumeration
    entries = re.findall(r'\{"([^"]*)", growth::(\w+)\}', table)
    fallback = re.search(r"progression fallback = progression::(\w+);", text).group(1)
    return words, entries, fallback


def test_the_modules_table_names_the_same_progressions_by_the_same_rules():
    words, entries, fallback = _header()
    assert words == [p.word for p in PROGRESSIONS]
    assert entries == [(p.name, p.rule) for p in PROGRESSIONS]
    assert fallback == rules.FALLBACK.word


@pytest.mark.parametrize("step", [1, 2, 5, 60])
def test_the_module_plays_each_progression_and_any_other_name_by_the_table(step):
    # Two labels: one chip a number, one on zero, times the factor.
    named = [(p.name, rules.GROWTH[p.rule](step)) for p in PROGRESSIONS]
    other = ("Sorvane Fibonacci", rules.GROWTH[rules.FALLBACK.rule](step))
    for prog, factor in [*named, other]:
        assert Sorvane.amount_per_number(step, ["LOR", "HER"], prog) == 2 * factor
        assert Sorvane.amount_on_zero(step, ["LOR", "HER"], prog) == factor
