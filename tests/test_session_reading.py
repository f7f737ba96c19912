"""The live session against its plain Python reading: for each script, the
module and the reading make the same calls (host, own functions by name and
the builtins they look up), in the same order, with the same argument types,
and end the same way."""

import copy
import random

import pytest

import Sorvane
from reference import session as session_reading
from session_host import D, M, REPORT_SENDER, Script
from session_play import HER, THREE, play
from sorvane_tools.progressions import PROGRESSIONS

reading = session_reading.session(REPORT_SENDER)


def compare(tmp_path, script, entries=None, profits=None, **kwargs):
    module = play(tmp_path, script, entries, profits, **copy.deepcopy(kwargs))
    read = play(tmp_path, script, entries, profits, function=reading, **copy.deepcopy(kwargs))
    assert module.calls == read.calls
    assert module.outcome == read.outcome
    assert module.form_path.exists() == read.form_path.exists()
    if module.form_path.exists():
        assert module.form_path.read_text() == read.form_path.read_text()
    return module


class Flipping:
    """A truth value that changes its mind."""

    def __init__(self, answers):
        self.answers = list(answers)

    def __bool__(self):
        return self.answers.pop(0) if self.answers else False


@pytest.mark.parametrize(
    "script, entries, settings",
    [
        (Script.always([30, 32, 34], is_light=[True, True]), None, dict(number=[1, M], liveStats=True)),
        (Script.always([1, 3, 2, 4, 11, 13, 12]), None, dict(number=[4, M], max_loss=10)),
        (Script.always([12, 12, 30, 31, 0, 5]), [THREE, THREE, HER, HER, HER], dict(initial_balance=1000.0)),
        (Script.always([7, 8, 0, 0, 19, 36, 2]), None, dict(number=[3, D], base_unit=0.1, initial_balance=55.55)),
        (Script(form='{"Sorvane_nb_groups": "2", "Sorvane_prog": "x"}', results=[1, 3, 5]), None, dict(number=0)),
        (Script(form="", form_written_at=(3, '{"Sorvane_nb_groups": 1}')), [HER], dict(number=0.0)),
        (Script(form='{"Sorvane_nb_groups": "two"}'), None, dict(number=0)),
        (Script(), None, dict(casino="Stake_us")),
        (Script(), None, dict(table="Roulette Pragmatic Classic", liveStats=True)),
        (Script.always([0], plans=[([1, 0.5, 0], [1, 0, 3])]), [(["LOR", "HOB"], [2] + [0] * 5 + [2, 0])], {}),
        # Answers of the wrong shape fail the same way.
        (Script(max_bets=[]), None, {}),
        (Script(screen=(1, 2, 3)), None, {}),
        (Script.always([1]), [(["HER"], [0] * 8, "extra")], {}),
        (Script.always([1]), [(["HER"], [0] * 7)], {}),
        (Script.always([1], plans=[([1, 2], [0])]), [HER], {}),
        (Script.always([1], combinations=[{1: 1.5}]), [HER], {}),
        (Script.always([1], combinations=[{1: 2, 2: "x"}]), [HER], {}),
        (Script.always([1], combinations=[[(1, 1)]]), [HER], {}),
        (Script.always([1, 30]), [HER], dict(liveStats=Flipping([False, True]))),
        (Script.always([1, 30]), [HER], dict(liveStats=Flipping([True, False]))),
        (Script.always([30], is_light=[1, "yes", 0]), [HER], dict(goal=5.555, max_loss=33.333, base_unit=2.5)),
    ],
)
def test_module_and_reading_agree(tmp_path, script, entries, settings):
    compare(tmp_path, script, entries, **settings)


def test_module_and_reading_agree_on_a_replaced_builtin(tmp_path, monkeypatch):
    monkeypatch.setattr(Sorvane, "round", lambda x, n: int(x * 10) / 10, raising=False)
    compare(tmp_path, Script.always([1, 30, 31]), [HER, HER], base_unit=0.333)


# The random scripts: their seeds and counts. Each progression plays every one of them, on the
# interpreter path here and on the fast path in test_session_inline.
RANDOM_SCRIPTS = {5032024: 250, 23122025: 200}


def random_script(rng, prog):
    """A random session of the progression `prog` (a few name none of the table's)."""
    n = rng.randint(3, 60)
    chips = [0.1, 0.5, 1, 2, 5, 25]

    def plan():
        if rng.random() < 0.6:
            return "Old way"
        size = rng.randint(0, 3)
        bets = [rng.choice([0, *chips]) for _ in range(size)]
        return bets, [rng.choice([0, 0, 1, 2]) for _ in range(size + rng.randint(0, 1))]

    def combination():
        return {rng.choice(chips): rng.randint(0, 2) for _ in range(rng.randint(0, 3))}

    script = Script(
        bet_time_closed=[rng.random() < 0.85 for _ in range(4 * n)],
        can_I_bet=[rng.random() < 0.85 for _ in range(8 * n)],
        results=[rng.randint(0, 36) for _ in range(3 * n)],
        is_light=[True] * rng.choice([0, 0, 1, 3]),
        plans=[plan() for _ in range(n)],
        combinations=[combination() for _ in range(rng.randint(0, n))],
        base_units=rng.choice([(0.1, 0.5, 1), (1, 5), (0.25,)]),
        max_bets=[rng.choice([1, 2, 3, 8, 16, 1000])],
        screen=rng.choice([(1920, 1080), (1365, 767)]),
    )
    number = rng.choice([[1, prog], [2, prog], [3, prog], [4, prog], [5, "x"], 0])
    if number == 0:
        script.form = '{"Sorvane_nb_groups": %d, "Sorvane_prog": "%s"}' % (rng.randint(1, 4), prog)
    settings = dict(
        number=number,
        base_unit=rng.choice([1, 0.1, 0.5, 2, 0.25, 1.15]),
        initial_balance=rng.choice([100, 100.0, 55.55, 1000, 20, 333.333]),
        goal=rng.choice([0, 5, 10, 25.5, 100, 0.01]),
        max_loss=rng.choice([10, 50, 99.99, 500, 19]),
        liveStats=rng.random() < 0.5,
    )
    return script, settings


@pytest.mark.parametrize("seed, count", RANDOM_SCRIPTS.items())
@pytest.mark.parametrize("prog", [p.name for p in PROGRESSIONS])
def test_module_and_reading_agree_on_random_scripts(tmp_path, prog, seed, count):
    rng = random.Random(seed)
    endings = set()
    for _ in range(count):
        script, settings = random_script(rng, prog)
        module = compare(tmp_path, script, **settings)
        if module.outcome == ("returned", None):
            endings.add(module.calls[-2 if settings["liveStats"] else -1][1][3])
    # The scripts reach every end.
    assert endings == {"Won", "Lost", "Tied", "Table Limit"}
