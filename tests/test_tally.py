"""Running totals of many sessions: the same figures and rows as the list of all of them gives."""

import csv
import io
import random
import signal

import pytest

from sorvane_tools.cli import figures, sessions, signals, stats, tally
from sorvane_tools.table.storage import csv_bytes


@pytest.mark.parametrize("values", [
    [0.1] * 1000,
    [1e16, 1.0, -1e16, 3.5],  # a compensation that decides the result
    [-0.0, -0.0],
    [1e308, 1e308, -1e308],  # overflowed: the compensation is not added
    [random.Random(seed).uniform(-1, 1) * 10 ** random.Random(seed + 1).randint(-8, 12) for seed in range(5000)],
])
def test_a_sum_is_the_builtin_sum_to_the_last_bit(values):
    total = tally.Sum()
    for value in values:
        total.add(value)
    assert repr(total.value) == repr(sum(values))


def outcomes_of(count, seed=3):
    draw = random.Random(seed)
    made = []
    for index in range(count):
        result = draw.choice(tally.RESULTS)
        balance = draw.choice([50.0, 99.5, 100.0, 110.0, 113.25])
        tracked = balance if draw.random() < 0.9 else balance + 1
        made.append(sessions.Outcome(index, 7 + index, result, balance, tracked, draw.randint(1, 90),
                                     draw.randint(0, 40), "0:01:00", 60.0, 1.0, 3.0, draw.uniform(0, 900)))
    return made


def shuffled_blocks(outcomes, size=7, seed=1):
    blocks = [outcomes[start:start + size] for start in range(0, len(outcomes), size)]
    random.Random(seed).shuffle(blocks)
    return blocks


def test_blocks_in_any_order_give_the_rows_and_figures_of_all_sessions(tmp_path, monkeypatch):
    monkeypatch.setattr(tally, "SPOOL_BLOCK", 16)  # the second pass over several blocks of the spool
    outcomes = outcomes_of(500)
    totals, path = tally.stream(tmp_path / "rows.csv", shuffled_blocks(outcomes), 100)
    assert path.read_bytes() == csv_bytes(tally.COLUMNS, *([getattr(o, n) for n in sessions.FIELDS]
                                                            for o in outcomes))
    assert totals.win_rate() == stats.win_rate(outcomes)
    assert totals.ends == {result: sum(o.result == result for o in outcomes) for result in tally.RESULTS}
    worst = min(outcomes, key=lambda o: o.balance)
    assert totals.worst == (worst.balance, worst.index, worst.seed) and totals.best == 113.25
    assert totals.mean_balance() == sum(o.balance for o in outcomes) / len(outcomes)
    assert totals.staked.value == sum(o.staked for o in outcomes)
    assert totals.per_staked() == figures.ratio([o.balance - 100.0 for o in outcomes], [o.staked for o in outcomes])
    assert (totals.rounds, totals.bets) == (sum(o.rounds for o in outcomes), sum(o.bets for o in outcomes))
    assert totals.parted == sum(o.tracked != o.balance for o in outcomes)
    for result in tally.RESULTS:
        counted = totals.balances.of(result)
        assert sorted(counted.elements()) == sorted(o.balance for o in outcomes if o.result == result)


@pytest.mark.parametrize("stop", [KeyboardInterrupt, lambda: signals.Stopped(signal.SIGTERM)])
def test_a_stop_keeps_the_finished_rows_in_session_order(tmp_path, stop):
    outcomes = outcomes_of(60)
    blocks = shuffled_blocks(outcomes, size=5)

    def stopped_after(count):
        yield from blocks[:count]
        raise stop()

    with pytest.raises(BaseException) as raised:
        tally.stream(tmp_path / "rows.csv", stopped_after(4), 100)
    finished = sorted(o.index for block in blocks[:4] for o in block)
    assert raised.value.kept == f"the rows of the {len(finished)} finished session(s) are in {tmp_path / 'rows.csv'}"
    rows = list(csv.reader(io.StringIO((tmp_path / "rows.csv").read_text())))
    assert rows[0] == tally.COLUMNS and [int(row[0]) for row in rows[1:]] == finished
    assert [p.name for p in tmp_path.iterdir()] == ["rows.csv"]  # no temporary left beside it


def test_a_stop_before_any_session_or_a_failure_leaves_no_file(tmp_path):
    def stopped():
        raise KeyboardInterrupt
        yield

    def failed():
        yield outcomes_of(3)
        raise ValueError("the history ran out")

    for blocks, error in ((stopped(), KeyboardInterrupt), (failed(), ValueError)):
        with pytest.raises(error) as raised:
            tally.stream(tmp_path / "rows.csv", blocks, 100)
        assert not hasattr(raised.value, "kept")
    assert list(tmp_path.iterdir()) == []
