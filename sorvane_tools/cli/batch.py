"""Many sessions played in blocks through a back end (engine.py): how the work is cut into
blocks, at what pace, how the blocks are handed out and how their outcomes come back.

A back end declares how its work is cut (its `blocks`, an engine.Blocks):

  SINGLE  one session a block: handing a task out costs nothing (this process);
  SHARES  each block a share of the work left, at most LARGEST_BLOCK, so that the first are
          large and the last hold one session each, and the workers run out of work together:
          a trip costs little (local processes);
  PACED   about the back end's task_seconds of one worker's work a block, sized from the pace
          of the blocks played so far: a trip costs much (a cluster).

A block holds sessions of one setting only; the sessions of the settings still behind it count
as work left, so that blocks shrink at the end of the whole work, not of each setting."""

import contextlib
import dataclasses
import time

from . import back_ends as engines
from . import sessions
from .back_end import MAX_JOBS_PER_CORE, cores

LARGEST_BLOCK = 50  # sessions handed to a worker at once, at the most (a stop keeps none of a block in play)
SHARES_PER_JOB = 2  # a block is this much less than a worker's share of the work left
SESSIONS_PER_SECOND = 400  # of one process among as many as there are cores, default settings, about
# A setting's own pace is measured on its first sessions, played here, for so long at the most (a
# session at least): sessions of a small unit and a large balance are a hundred times longer.
PILOT_SECONDS, PILOT_SESSIONS = 0.2, 50


def jobs_for(count, jobs):
    """The processes `jobs` asks for, but never more than the sessions there are nor more than
    MAX_JOBS_PER_CORE per core."""
    return max(1, min(jobs, count, cores() * MAX_JOBS_PER_CORE))


def opened(choice, count):
    """The back end the BackEndChoice `choice` names, for `count` sessions: no more local processes
    than jobs_for allows (not yet entered)."""
    return engines.open_engine(dataclasses.replace(choice, jobs=jobs_for(count, choice.jobs)))


def playing_seconds(total, jobs, available, pace=SESSIONS_PER_SECOND):
    """About how long `total` sessions take on `jobs` processes over `available` cores, `pace` a
    second each, as a run that may ask for --yes says it: a second process on a core adds no pace."""
    return total / (pace * min(jobs, available))


def pace(settings, seed, count):
    """Sessions a second of `settings` in one process, from its first sessions (seed, seed + 1, ...,
    `count` at the most) played here for up to PILOT_SECONDS."""
    sessions.strategy()  # loaded first: its load is no session's time
    played, started = 0, time.perf_counter()
    while True:
        sessions.play_block(settings, seed, [played])
        played += 1
        elapsed = time.perf_counter() - started
        if elapsed >= PILOT_SECONDS or played >= min(count, PILOT_SESSIONS):
            return played / elapsed


def duration(seconds):
    if seconds < 59.5:
        return f"{max(1, round(seconds))} s"
    minutes = round(seconds / 60)
    return f"{minutes // 60:,} h {minutes % 60:02} min" if minutes >= 60 else f"{max(1, minutes)} min"


class Singles:
    """SINGLE: every session a block of its own. The policies below differ in size() only."""

    def size(self, left):
        """Sessions in the next block, with `left` sessions of the whole work still to hand out."""
        return 1

    def played(self, sessions):
        """`sessions` more are back."""

    def blocks(self, count, after=0):
        """range(count) in blocks, made as they are asked for; `after`: the sessions of other
        work handed out behind these."""
        start = 0
        while start < count:
            end = min(count, start + self.size(count - start + after))
            yield range(start, end)
            start = end


class Shares(Singles):
    """SHARES: each block the share of one of `workers` in what is left, SHARES_PER_JOB times
    less, `largest` at the most."""

    def __init__(self, workers, largest=LARGEST_BLOCK):
        self.workers, self.largest = max(1, workers), largest

    def size(self, left):
        return max(1, min(self.largest, -(-left // (SHARES_PER_JOB * self.workers))))


class Pace(Singles):
    """PACED: blocks of about the back end's task_seconds of one worker's work, sized from the pace
    of the blocks played so far; near the end of the work they shrink (to a twentieth of that at
    the least), so that no worker is left waiting long on the last ones. Until the first block is
    back they are a fair share of the work, LARGEST_BLOCK at the most."""

    TAIL = 4  # blocks per worker in what is left, at the least
    SHORTEST = 20  # but never to less than task_seconds / SHORTEST: each block costs a round trip

    def __init__(self, back_end):
        self.workers, self.seconds = max(1, back_end.workers), back_end.task_seconds
        self._first = None  # (time, sessions) at the first block back: the workers' start-up is not pace
        self._played = 0

    def played(self, sessions):
        self._played += sessions
        if self._first is None:
            self._first = (time.perf_counter(), self._played)

    def size(self, left):
        fair = max(1, left // (self.workers * self.TAIL))
        if self._first is None:
            return min(fair, LARGEST_BLOCK)
        since, before = self._first
        elapsed = time.perf_counter() - since
        if elapsed <= 0 or self._played == before:
            return min(fair, LARGEST_BLOCK)
        full = (self._played - before) / elapsed / self.workers * self.seconds
        return max(1, int(min(full, max(fair, full / self.SHORTEST))))


def cutter(running):
    """What cuts the work of the entered back end `running` into blocks, as it declares."""
    if running.blocks is engines.Blocks.PACED:
        return Pace(running)
    if running.blocks is engines.Blocks.SHARES:
        return Shares(running.workers)
    return Singles()


def played(running, todo, seed, count, balances=False, on_block=None):
    """(settings, outcomes, balance series or None) for every block of the sessions seed + i,
    i in range(count), of each setting of `todo`, played on the entered back end `running`, in
    the order the blocks finish; on_block(n) after each block of n. Closing this stops the work."""
    cut = cutter(running)
    tasks = ((settings, seed, block, balances) for position, settings in enumerate(todo)
             for block in cut.blocks(count, after=(len(todo) - 1 - position) * count))
    with contextlib.closing(running.run(sessions.play_block, tasks)) as finished:
        for (settings, *_), (outcomes, series) in finished:
            cut.played(len(outcomes))
            if on_block is not None:
                on_block(len(outcomes))
            yield settings, outcomes, series


def played_blocks(settings, count, seed, running, on_done=None):
    """The outcomes of sessions seed + i for i in range(count) on the entered back end `running`,
    a block (a list) at a time in the order the blocks finish; on_done(n) after each block of n."""
    for _, outcomes, _ in played(running, [settings], seed, count, on_block=on_done):
        yield outcomes


def play_in_order(settings, count, seed, jobs, on_done=None, engine=None):
    """Plays `count` sessions, session i on the table seeded seed + i, on `engine` (an entered
    back end), else over `jobs` local processes (1: in this process); on_done(n) after each
    block of n. The outcomes come back in index order, the same wherever they were played."""
    chosen = contextlib.nullcontext(engine) if engine is not None else opened(engines.BackEndChoice(jobs), count)
    with chosen as running:
        outcomes = [outcome for block in played_blocks(settings, count, seed, running, on_done) for outcome in block]
    return sorted(outcomes, key=lambda o: o.index)


class SessionRunner:
    """Sessions of any settings through the one back end `choice` names (an engine.BackEndChoice, or
    engine.as_choice's jobs and scheduler), opened when there is first something to play."""

    def __init__(self, choice, scheduler=None):
        self.choice = engines.as_choice(choice, scheduler)
        self._engine = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._engine is not None:
            self._engine.__exit__(*exc)

    def play(self, todo, seed, count, balances=False, on_block=None, spins=None, after=None):
        """Plays `count` sessions of every setting of `todo`, all through the same workers, and
        yields (settings, outcomes, balance series or None) as each setting is complete. On the
        History `spins` a setting's sessions follow each other, so each setting is one task;
        `after`, settings -> spins: each setting's sessions go on from there, after those it played
        before."""
        if spins is not None:
            if todo and count:
                yield from self._play_on(todo, seed, count, balances, on_block, spins, after or {})
            return
        pending = {}
        for settings, outcomes, series in self.blocks(todo, seed, count, balances, on_block):
            got = pending.setdefault(settings, [])
            got += zip(outcomes, series or [None] * len(outcomes))
            if len(got) == count:
                del pending[settings]
                got.sort(key=lambda pair: pair[0].index)
                yield settings, [o for o, _ in got], [s for _, s in got] if balances else None

    def blocks(self, todo, seed, count, balances=False, on_block=None):
        """The blocks of `count` sessions of every setting of `todo` on the seeded wheel, as
        (settings, outcomes, balance paths or None) in the order they finish, each setting's
        sessions in any order: for a caller that takes a setting's sessions as they come."""
        total = len(todo) * count
        if total:
            yield from played(self._start(total), todo, seed, count, balances, on_block)

    def _play_on(self, todo, seed, count, balances, on_block, spins, after):
        """Every setting that the history can feed, then the ShortHistory of the first in `todo`
        that it cannot (its `settings` saying which), whatever the order they finish in."""
        from . import history

        tasks = ((settings, seed, count, spins.after(after[settings]) if settings in after else spins, balances)
                 for settings in todo)
        short = {}
        for (settings, *_), (outcomes, series) in self._start(len(todo)).run(history.play_setting, tasks):
            if on_block is not None:
                on_block(count)
            if isinstance(outcomes, history.ShortHistory):
                short[settings] = outcomes
            else:
                yield settings, outcomes, series
        if short:
            first = next(settings for settings in todo if settings in short)
            short[first].settings = first
            raise short[first]

    def _start(self, total):
        if self._engine is None:
            self._engine = opened(self.choice, total).__enter__()
        return self._engine
