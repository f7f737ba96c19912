import dataclasses
import types

import pytest

from sorvane_tools.cli import back_ends as engine
from sorvane_tools.cli import batch, sessions


@pytest.mark.parametrize("cut", [batch.Singles(), batch.Shares(3), batch.Shares(1, largest=7),
                                 batch.Pace(types.SimpleNamespace(workers=2, task_seconds=1.0))])
@pytest.mark.parametrize("count, after", [(1, 0), (9, 0), (9, 500), (1234, 0), (1234, 10_000)])
def test_every_policy_cuts_every_session_once_in_order(cut, count, after):
    blocks = list(cut.blocks(count, after))
    assert [i for block in blocks for i in block] == list(range(count))
    assert all(len(block) >= 1 and block.step == 1 for block in blocks)


def test_shares_shrink_only_at_the_end_of_the_whole_work():
    shares = batch.Shares(4)
    # with the sessions of other settings behind, a setting's blocks stay large
    assert [len(block) for block in shares.blocks(200, after=10_000)] == [batch.LARGEST_BLOCK] * 4
    last = [len(block) for block in shares.blocks(200)]
    assert last == sorted(last, reverse=True) and last[0] == 25 and last[-4:] == [1] * 4


@pytest.mark.parametrize("declared, kind", [(engine.Blocks.SINGLE, batch.Singles), (engine.Blocks.SHARES, batch.Shares),
                                            (engine.Blocks.PACED, batch.Pace)])
def test_each_back_end_is_cut_as_it_declares(declared, kind):
    assert isinstance(batch.cutter(types.SimpleNamespace(blocks=declared, workers=3, task_seconds=2.0)), kind)


def test_the_back_ends_declare_their_policy():
    assert engine.Here.blocks is engine.Blocks.SINGLE and engine.Processes.blocks is engine.Blocks.SHARES
    assert engine.Cluster.blocks is engine.Blocks.PACED and engine.Cluster.task_seconds > 0


@dataclasses.dataclass
class Played:
    index: int
    seed: int


class BackwardsBackEnd:
    """Every block handed out first, then answered last first: the order blocks finish in is not
    the order they went out in."""

    workers, description, blocks = 3, "backwards", engine.Blocks.SHARES

    def __init__(self):
        self.tasks = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass

    def run(self, function, tasks):
        assert function is sessions.play_block
        self.tasks = list(tasks)
        for task in reversed(self.tasks):
            settings, seed, block, balances = task
            yield task, ([Played(i, seed + i) for i in block], [[float(i)] for i in block] if balances else None)


@pytest.mark.parametrize("balances", [False, True])
def test_each_setting_comes_back_whole_and_in_index_order_however_its_blocks_finish(monkeypatch, balances):
    back_end = BackwardsBackEnd()
    monkeypatch.setattr(batch.engines, "open_engine", lambda jobs, scheduler=None: back_end)
    todo = ["A", "B", "C"]
    done = []
    with batch.SessionRunner(3) as player:
        got = list(player.play(todo, 100, 40, balances, on_block=done.append))
    assert sorted(settings for settings, _, _ in got) == todo  # each once
    for settings, outcomes, series in got:
        assert [(o.index, o.seed) for o in outcomes] == [(i, 100 + i) for i in range(40)]
        assert series == ([[float(i)] for i in range(40)] if balances else None)
    assert sum(done) == 120 and len(done) == len(back_end.tasks) > 3  # the settings in several blocks each
    assert {settings for settings, *_ in back_end.tasks} == set(todo)


def test_play_many_is_the_same_here_and_over_processes():
    settings = sessions.Settings()
    here = batch.play_in_order(settings, 12, 5, 1)
    assert [o.index for o in here] == list(range(12))
    assert batch.play_in_order(settings, 12, 5, 3) == here
