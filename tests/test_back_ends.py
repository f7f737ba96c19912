"""A back end made only by subclassing engine.BackEnd (threads of this process, picked by an option
of its own), and the loop every back end shares, driven by a scripted one: retries, the lost
peer, errors and the cancelling of what is in flight."""

import concurrent.futures
import contextlib
import dataclasses
import operator
import threading

import pytest

from sorvane_tools.cli import back_ends as engine
from sorvane_tools.cli import batch, sessions, signals, workers

_ONE_SESSION_AT_A_TIME = threading.Lock()  # a session owns the process's table and the strategy's clock


def _alone(function, task):
    with _ONE_SESSION_AT_A_TIME:
        return function(*task)


class Threads(engine.BackEnd):
    """`threads` threads of this process."""

    option = "threads"
    blocks = engine.Blocks.SHARES

    def __init__(self, threads):
        self.workers = threads
        self.description = f"{threads} thread(s)"

    def start(self):
        engine.prepare()
        self._pool = concurrent.futures.ThreadPoolExecutor(self.workers)

    def stop(self):
        self._pool.shutdown(cancel_futures=True)

    def submit(self, function, task):
        return self._pool.submit(_alone, function, task)

    def wait(self, handles):
        done, _ = concurrent.futures.wait(handles, return_when=concurrent.futures.FIRST_COMPLETED)
        return [(future, engine.Status.ERROR, future.exception()) if future.exception() is not None
                else (future, engine.Status.DONE, future.result()) for future in done]

    def cancel(self, handles):
        for future in handles:
            future.cancel()


@dataclasses.dataclass(frozen=True)
class WithThreads(engine.BackEndChoice):
    threads: int | None = None


def test_a_back_end_of_its_own_plays_the_same_sessions_as_this_process():
    settings = sessions.Settings()
    here = batch.play_in_order(settings, 12, 5, 1)
    with engine.open_engine(WithThreads(threads=3)) as running:
        assert isinstance(running, Threads) and running.workers == 3
        assert batch.play_in_order(settings, 12, 5, running.workers, engine=running) == here
    todo = [settings, dataclasses.replace(settings, groups=3)]
    with batch.SessionRunner(WithThreads(threads=2)) as threads, batch.SessionRunner(engine.BackEndChoice()) as alone:
        assert sorted(threads.play(todo, 5, 9), key=repr) == sorted(alone.play(todo, 5, 9), key=repr)
        assert isinstance(threads._engine, Threads) and isinstance(alone._engine, engine.Here)
    with engine.open_engine(WithThreads(threads=2)) as running, pytest.raises(ZeroDivisionError):
        list(running.run(operator.truediv, [(1, 1), (1, 0)]))


def test_a_choice_is_made_from_the_options_and_names_its_back_end():
    args = type("Args", (), {"jobs": 4, "scheduler": None, "threads": 2})
    assert engine.BackEndChoice.from_args(args) == engine.BackEndChoice(4) == engine.as_choice(4)
    assert WithThreads.from_args(args) == WithThreads(4, None, 2)
    assert isinstance(engine.open_engine(engine.BackEndChoice(1)), engine.Here)
    assert isinstance(engine.open_engine(engine.BackEndChoice(3)), engine.Processes)
    assert isinstance(engine.open_engine(engine.BackEndChoice(3, "tcp://h:1")), engine.Cluster)
    assert isinstance(engine.open_engine(WithThreads(3)), engine.Processes)  # its option not set


class Scripted(engine.BackEnd):
    """Tasks (name,), the oldest in flight finishing first, each try as `script[name]` says (a
    status a try, then DONE); it keeps the names tried and the handles it was told to cancel."""

    workers = 2

    def __init__(self, script):
        self.script = {name: list(statuses) for name, statuses in script.items()}
        self.tries, self.cancelled, self._count = [], [], 0

    def submit(self, function, task):
        self._count += 1
        self.tries.append(task[0])
        return self._count, task[0]

    def wait(self, handles):
        handle = min(handles)
        statuses = self.script.get(handle[1])
        status = statuses.pop(0) if statuses else engine.Status.DONE
        value = {engine.Status.ERROR: KeyError(handle[1]), engine.Status.PEER_LOST: "error: gone"}
        return [(handle, status, value.get(status, handle[1]))]

    def cancel(self, handles):
        self.cancelled += handles


LOST, DONE = engine.Status.WORKER_LOST, engine.Status.DONE


@pytest.mark.parametrize("script, raised, yielded, tried, cancelled", [
    ({}, None, "abcd", "abcd", ""),
    ({"b": [LOST, LOST]}, None, "acdb", "abcbdb", ""),  # played again first, then counted once
    ({"a": [LOST] * workers.RETRIES}, workers.WorkerLost, "bc", "abacad", "d"),
    ({"a": [engine.Status.ERROR]}, KeyError, "", "ab", "b"),
    ({"a": [engine.Status.PEER_LOST]}, signals.Lost, "", "ab", "b"),
])
def test_the_shared_loop_retries_raises_and_cancels_what_is_in_flight(script, raised, yielded, tried, cancelled):
    back_end = Scripted(script)
    got = []
    with back_end, pytest.raises(raised) if raised else contextlib.nullcontext() as error:
        for _, result in back_end.run(None, [(name,) for name in "abcd"]):
            got.append(result)
    assert "".join(got) == yielded and "".join(back_end.tries) == tried
    assert "".join(name for _, name in back_end.cancelled) == cancelled
    if raised is workers.WorkerLost:
        assert str(error.value) == f"a worker died {workers.RETRIES} times on the same task"
    if raised is signals.Lost:
        assert error.value.words == "error: gone"


def test_closing_the_loop_early_cancels_what_is_in_flight_and_takes_no_more():
    back_end = Scripted({})
    taken = []
    tasks = ((name,) for name in "abcdef" if not taken.append(name))
    finished = back_end.run(None, tasks)
    assert next(finished) == (("a",), "a")
    finished.close()
    assert taken == ["a", "b"] and [name for _, name in back_end.cancelled] == ["b"]

