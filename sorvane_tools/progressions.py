"""The strategy's progressions, written once for the Python side: the word the command takes,
the name the host's page sends and the module compares with, the page's label, and the rule in
a word for help texts. The module's own table is strategy/progressions.hpp; a test holds the two
and the page installer's options equal."""

from typing import NamedTuple


class Progression(NamedTuple):
    word: str  # --progression martingale
    name: str  # what the page sends and Sorvane_Strategy takes
    label: str  # the page's option text
    rule: str  # how the stake grows with each step, in a word


PROGRESSIONS = (
    Progression("martingale", "Sorvane Martingale", "Martingale", "doubling"),
    Progression("dalembert", "Sorvane DAlembert", "D'Alembert", "linear"),
)
BY_WORD = {p.word: p for p in PROGRESSIONS}
BY_NAME = {p.name: p for p in PROGRESSIONS}
DEFAULT = PROGRESSIONS[0]
