"""A setting's sessions kept on disk while a comparison runs: the figures, comparisons and frontier
read a batch at a time give what the same sessions give in memory, the setting's file written as the
sessions come is the file written at once, and a comparison cut into small batches answers as one
that is not."""

import dataclasses
import json
import random
import shutil

import numpy
import pyarrow.parquet
import pytest

from test_cli import SMALL, ok, sorvane_here
from test_cli_setting_files import DAMAGES, SWEEP

from sorvane_tools.cli import figures, frontier, paired, sessions, setting_run, setting_stream, spill, sweep

ENDS = ["Won", "Lost", "Tied", "Table Limit"]


def outcomes(count, seed, won=0.5):
    rng = random.Random(seed)
    found = []
    for index in range(count):
        end = "Won" if rng.random() < won else rng.choice(ENDS[1:] + ["Lost"] * 6)
        balance = 110.0 if end == "Won" else 100 - rng.uniform(0, 50)
        seconds = rng.uniform(60, 4000)
        found.append(sessions.Outcome(index, seed + index, end, balance, balance, rng.randrange(1, 90),
                                      rng.randrange(0, 90), "0:10:00", seconds, rng.uniform(0, 60),
                                      rng.choice([1.0, 2.0, 4.0, 8.0]), seconds * rng.uniform(0.05, 0.2)))
    return found


@pytest.fixture
def small_batches(monkeypatch):
    monkeypatch.setattr(spill, "CHUNK", 64)  # 700 sessions: ten whole batches and a short one


def test_figures_of_sessions_on_disk_are_those_in_memory_to_the_last_bit(small_batches):
    played = outcomes(700, 1)
    with spill.Spill() as spilling:
        on_disk = spilling.of(played, 100)
        assert len(list(on_disk.chunks())) == 11 and on_disk.rounds == sum(o.rounds for o in played)
        assert figures.of_sessions(on_disk) == figures.of(played, 100)
        assert [o for block in on_disk.outcomes() for o in block] == played
        # a setting of a batch or less stays in memory, and gives the same
        few = played[:50]
        kept = spilling.of(few, 100)
        assert isinstance(kept, spill.Kept) and figures.of_sessions(kept) == figures.of(few, 100)
        assert [o for block in kept.outcomes() for o in block] == few
        assert next(kept.batches()).to_pylist() == [dataclasses.asdict(o) for o in few]


def test_comparisons_read_a_batch_at_a_time_agree_with_those_in_memory(small_batches):
    rows = {name: outcomes(count, 7, won) for name, count, won in (("a", 700, 0.5), ("b", 700, 0.45),
                                                                  ("c", 650, 0.55))}
    with spill.Spill() as spilling:
        in_memory = {name: paired.sessions_of(found, 100) for name, found in rows.items()}
        # one setting wholly in memory beside two on disk: their batches are cut to meet
        on_disk = {"a": spilling.of(rows["a"], 100), "b": spilling.of(rows["b"], 100), "c": in_memory["c"]}
        for sort in ("expected-per-hour", "per-hour", "mean-result", "win-rate", "tied", "duration", "p95-drawdown"):
            keyed = figures.order([(name, figures.of(found, 100)) for name, found in rows.items()], sort)
            for got, want in zip(paired.versus_best(keyed, on_disk, sort), paired.versus_best(keyed, in_memory, sort)):
                for name in ("sorted_by", "per_hour", "mean_result"):
                    got_figure, want_figure = getattr(got, name), getattr(want, name)
                    assert dataclasses.astuple(got_figure) == pytest.approx(dataclasses.astuple(want_figure),
                                                                            rel=1e-12, abs=1e-12), (sort, name)
                assert got.contender == want.contender
        # the frontier's every pair at once, on disk and in memory, both on the sessions every row played
        by = [frontier.Played(on_disk[name]) for name in rows]
        assert frontier.frontier(by).on == frontier.frontier([frontier.Played(in_memory[n]) for n in rows]).on


def test_a_setting_file_written_as_its_sessions_come_is_the_file_written_at_once(tmp_path):
    swept = sweep.Sweep(tmp_path, 5, 3, "v1")
    settings = sessions.Settings()
    played, bands = outcomes(3, 5), {"low": [1.0], "median": [1.0], "high": [1.0], "mean": [1.0], "step": 1,
                                     "sessions": 3}
    with swept.writer(settings) as written:
        for one in played:
            written.add([one])
        written.finish(bands)
    kept = {"setting": dataclasses.asdict(settings), "seeds": swept.seeds(), "version": swept.version,
            "fields": sweep.FIELDS, "rows": [dataclasses.astuple(o) for o in played], "bands": bands}
    body = json.dumps(kept, allow_nan=False).encode()
    assert written.path.read_bytes() == body[:-1] + sweep._sealed(swept._digest(settings, body))
    assert swept.load(settings, bands=True) == (played, bands)
    # stopped before its last session, or left unfinished: nothing of it is left
    other = dataclasses.replace(settings, groups=2)
    with swept.writer(other) as written:
        written.add(played[:1])
        written.abandon()
    with pytest.raises(RuntimeError, match="left unfinished"), swept.writer(other) as written:
        written.add(played[:1])
    assert [path.name for path in (tmp_path / "settings").iterdir()] == [swept.path(settings).name]


def test_a_setting_run_hands_on_blocks_in_session_order_whatever_order_they_come_in(tmp_path, small_batches):
    swept = sweep.Sweep(tmp_path, 0, 200, "v1")
    settings = sessions.Settings()
    played = outcomes(200, 0)
    blocks = [played[at:at + 30] for at in range(0, 200, 30)]
    random.Random(3).shuffle(blocks)
    with spill.Spill() as spilling:
        run = setting_run.SettingRun(200, spilling.writer(100), swept.writer(settings).__enter__(), banded=True)
        for block in blocks:
            assert not run.complete
            run.add(block, [(1, [100.0, o.balance]) for o in block])
        done = run.finish()
        assert run.complete and done.rounds == sum(o.rounds for o in played)
        assert [o for block in done.spilled.outcomes() for o in block] == played
        assert figures.of_sessions(done.sessions) == figures.of(played, 100)
        assert done.bands["sessions"] == 200 and done.bands["median"][1] == numpy.median([o.balance for o in played])
    assert swept.load(settings, bands=True) == (played, done.bands)


def test_compare_in_small_batches_answers_as_in_one(tmp_path, monkeypatch):
    command = ["compare", *SMALL, "--base-unit", "1,2", "--sessions", 150, "--baseline", "flat", "--jobs", 1,
               "--no-progress", "--no-pictures"]
    whole = ok(sorvane_here(*command, "--out", "whole", cwd=tmp_path))
    monkeypatch.setattr(spill, "CHUNK", 16)
    cut = ok(sorvane_here(*command, "--out", "cut", cwd=tmp_path))
    assert cut.replace("cut", "whole") == whole
    assert pyarrow.parquet.read_table(tmp_path / "cut" / "sessions.parquet").equals(
        pyarrow.parquet.read_table(tmp_path / "whole" / "sessions.parquet"))
    # the comparisons' sums are taken a batch at a time: the same to the last few bits
    found, wanted = (pyarrow.parquet.read_table(tmp_path / folder / "summary.parquet").to_pylist()
                     for folder in ("cut", "whole"))
    assert len(found) == 4  # two settings, each with its flat baseline
    for got, want in zip(found, wanted):
        assert got.keys() == want.keys()
        for name, value in want.items():
            if isinstance(value, float):
                assert got[name] == pytest.approx(value, rel=1e-12, abs=1e-12), name
            else:
                assert got[name] == value or name == "file", name


@pytest.fixture(scope="module")
def small_sweep(tmp_path_factory):
    """A grid of two settings of 6 sessions each, played once: its folder and a Sweep of it."""
    folder = tmp_path_factory.mktemp("sweep")
    ok(sorvane_here(*SWEEP, "--out", "whole", cwd=folder))
    (record,) = (folder / "whole").glob("manifest-*.json")
    manifest = json.loads(record.read_text())
    found = sweep.Sweep(folder / "whole", manifest["seeds"]["first"], manifest["seeds"]["sessions"],
                        manifest["version"], told=lambda line: None)
    kept = [sessions.Settings(**json.loads(path.read_text())["setting"])
            for path in sorted((folder / "whole" / "settings").glob("*.json"))]
    every = list(dict.fromkeys(s for s in kept if found.path(s).exists()))  # the best played again: twice
    assert len(every) == 2
    return found, every


def streamed(monkeypatch, swept, settings, spilling):
    """load_finished of a file read a block at a time, as a large one is; what it said set aside."""
    monkeypatch.setattr(sweep, "STREAMED", 0)
    monkeypatch.setattr(setting_stream, "ROWS", 4)  # 6 rows: a block of 4 and one of 2
    told = []
    at_hand = dataclasses.replace(swept, told=told.append)
    return at_hand.load_finished(settings, spilling, bands=True), told


def test_a_large_setting_file_read_a_block_at_a_time_gives_what_the_whole_gives(small_sweep, monkeypatch):
    swept, every = small_sweep
    with spill.Spill() as spilling:
        for settings in every:
            whole = swept.load(settings, bands=True)
            done, told = streamed(monkeypatch, swept, settings, spilling)
            assert told == [] and done.bands == whole[1]
            assert [o for block in done.spilled.outcomes() for o in block] == whole[0]


@pytest.mark.parametrize("damage, reason", DAMAGES.values(), ids=DAMAGES.keys())
def test_a_damaged_large_setting_file_is_set_aside_as_a_small_one_is(small_sweep, tmp_path, monkeypatch, damage,
                                                                        reason):
    swept, every = small_sweep
    (tmp_path / "settings").mkdir()
    for settings in every:
        shutil.copy(swept.path(settings), tmp_path / swept.file(settings))
    copy = dataclasses.replace(swept, folder=tmp_path)
    damage(copy.path(every[0]))
    with spill.Spill() as spilling:
        done, told = streamed(monkeypatch, copy, every[0], spilling)
    assert done is None and len(told) == 1
    # the digest is proved before anything is parsed: a file that fails both says so first
    said = told[0].rsplit("(", 1)[1].removesuffix("): played again")
    assert said == reason or said in ("digest does not match", "no digest") and reason in (
        "a NaN or infinite number", "not JSON", "nested too deep"), told
