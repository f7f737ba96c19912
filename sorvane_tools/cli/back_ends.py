"""Where many tasks are played, the back ends: this process (Here), local worker processes
(Processes, over workers.Pool) or an existing Dask cluster (Cluster). The command's options make
one BackEndChoice, which names the back end to open:

    with open_engine(BackEndChoice.from_args(args)) as engine:
        for task, result in engine.run(function, tasks):
            ...

Every back end runs its tasks on BackEnd's loop (backend.py), and declares how its work is best
cut into blocks (its `blocks`), which is all that batch.py, which cuts the sessions into blocks
and hands them out, knows of it. Leaving the block, however it is left, stops the work: the local
workers end, the futures on a cluster are cancelled and the connection closed."""

import contextlib
import dataclasses
import enum
import functools
import importlib
import logging
import math
import os
import re
import sys
import threading
import uuid
import warnings

from ..host_path import put_host_first
from . import workers as local
from .back_end import BackEnd, Status  # noqa: F401 (Status: what a back end's wait() reports)
from .back_end import Unreachable

CONNECT_TIMEOUT = 5  # seconds to reach a scheduler, and then to find a worker on it
TIMEOUT_VARIABLE = "SORVANE_CLUSTER_TIMEOUT"  # other seconds for both (a slow network's, a test's that waits them out)
LONGEST_TIMEOUT = 3600  # seconds that variable may name at the most: a wait always ends
PREPARE_TIMEOUT = 10  # seconds for every worker to load the project before the first task
IN_FLIGHT_PER_WORKER = 2  # a cluster worker holds its next task while it sends back the last
SWITCH_INTERVAL = 0.05  # seconds a session holds the interpreter's lock on a worker before it must share it
SCHEDULER = re.compile(r"tcp://(\[[0-9A-Fa-f:.]+\]|[^\s:/\[\]]+):([0-9]{1,5})")  # a port of ASCII digits


class Blocks(enum.Enum):
    """How a back end's work is cut into blocks of sessions (batch.py sizes them)."""

    SINGLE = "a session a block"
    SHARES = "shares of the work left, shrinking as it runs out"
    PACED = "task_seconds of a worker's work a block, at the pace so far"


@dataclasses.dataclass(frozen=True)
class BackEndChoice:
    """Where the sessions play, as the command's options say: the Dask cluster at `scheduler`
    when one is named, else `jobs` local processes (1: this process itself). Its fields are the
    options' names: a back end picked by an option of its own adds a field here."""

    jobs: int = 1
    scheduler: str | None = None

    @classmethod
    def from_args(cls, args):
        """The command's own, from its settled options."""
        return cls(**{field.name: getattr(args, field.name, field.default) for field in dataclasses.fields(cls)})


def as_choice(choice, scheduler=None):
    """`choice` as an BackEndChoice: one already, or the number of local jobs (with a scheduler)."""
    return choice if isinstance(choice, BackEndChoice) else BackEndChoice(choice, scheduler)


def open_engine(choice, scheduler=None) -> BackEnd:
    """The back end `choice` names (an BackEndChoice, or as_choice's shorthand): the first whose option
    is set, else `jobs` local processes (1: this process itself)."""
    choice = as_choice(choice, scheduler)
    for kind in BackEnd.chosen_by_option:
        if getattr(choice, kind.option, None) is not None:
            return kind.from_choice(choice)
    if choice.jobs <= 1:
        return Here()
    return Processes(choice.jobs)


def prepare():
    """What a worker does before its first task: the simulated host's modules first on sys.path,
    then the strategy module, so that a worker that cannot load it fails at once."""
    put_host_first()
    import Sorvane  # noqa: F401


class Here(BackEnd):
    """Tasks played one after the other in this process: no worker to start or to lose."""

    workers = 1
    description = "1 process(es)"
    blocks = Blocks.SINGLE  # a task costs nothing to hand out: the smallest blocks are the best

    def start(self):
        prepare()

    def submit(self, function, task):
        return functools.partial(function, *task)  # played as it is waited for

    def wait(self, handles):
        (call,) = handles
        try:
            return [(call, Status.DONE, call())]
        except Exception as error:
            return [(call, Status.ERROR, error)]


class Processes(local.Pool):
    """`jobs` worker processes of this machine, each prepared before its first task."""

    blocks = Blocks.SHARES  # a trip through a pipe costs next to nothing

    def __init__(self, jobs):
        super().__init__(jobs, prepare)
        self.description = f"{jobs} process(es)"


class Cluster(BackEnd):
    """The workers of a running Dask cluster, reached through its scheduler."""

    option = "scheduler"
    # A block's round trip runs through the scheduler's and the client's event loops, which on a
    # loaded machine wait for a core like everything else: two seconds of work hide it there.
    blocks = Blocks.PACED
    task_seconds = 2.0

    def __init__(self, address):
        self.address = address
        self.workers = 0
        self._client = None
        self._finished = None  # the futures in flight, fetched as they finish
        self._timeout = CONNECT_TIMEOUT
        self._levels = {}  # logger -> its level before the run

    @property
    def description(self):
        return f"{self.workers} Dask worker(s) at {self.address}" if self.workers else ""

    @property
    def in_flight(self):
        return IN_FLIGHT_PER_WORKER * self.workers

    @property
    def lost_words(self):
        return f"Dask workers kept dying on the same task at {self.address}"

    def start(self):
        import distributed

        self._distributed = distributed
        self._timeout = connect_timeout()
        self._levels = _quiet()
        try:
            self._connect()
            self._prepare_workers()
        except BaseException:
            self.stop()
            raise
        self.workers = len(self._client.scheduler_info()["workers"])
        # results fetched as they finish, side by side, not one round trip at a time here
        self._finished = distributed.as_completed(loop=self._client.loop, with_results=True, raise_errors=False)

    def _connect(self):
        """A client of the scheduler at the address, once it has a worker; else Unreachable."""
        timeout = self._timeout
        if not _answers_as_scheduler(self.address, timeout):
            raise Unreachable(f"no Dask scheduler answers at {self.address} (waited {timeout:g} s)")
        try:
            with warnings.catch_warnings():  # a table of the versions that differ: prepared() says what matters
                warnings.simplefilter("ignore")
                self._client = self._distributed.Client(self.address, timeout=timeout, set_as_default=False)
        except Exception:  # it answered a moment ago
            raise Unreachable(f"the Dask scheduler at {self.address} stopped answering") from None
        try:
            self._client.wait_for_workers(1, timeout=timeout)
        except (TimeoutError, OSError):
            raise Unreachable(f"the Dask scheduler at {self.address} has no workers (waited {timeout:g} s; "
                              f"start some with: dask worker {self.address})") from None

    def _prepare_workers(self):
        """prepare() on every worker before any task: a worker that cannot load the project
        would die on its first task, unpickling it, and the run would wait for ever."""
        steps = ((importlib.import_module, (__name__,)), (prepare, ()))  # the first one unpickles anywhere
        for function, args in steps:
            try:
                answers = self._client.run(function, *args, on_error="return", callback_timeout=PREPARE_TIMEOUT)
            except (TimeoutError, OSError):
                raise Unreachable(f"the Dask workers at {self.address} did not get ready to play "
                                  f"(waited {PREPARE_TIMEOUT} s)") from None
            failed = sorted((worker, error) for worker, error in answers.items() if isinstance(error, BaseException))
            if failed:
                worker, error = failed[0]
                words = str(error) if type(error) is Exception else f"{type(error).__name__}: {error}"
                raise Unreachable(f"{len(failed)} of {len(answers)} Dask worker(s) at {self.address} cannot load "
                                  f"this project: {words} (at {worker}; install it on each: pip install .)")

    def stop(self):
        client, self._client = self._client, None
        if client is not None:
            # what is still queued or playing there is cancelled; a scheduler gone has nothing
            # to be told, and the client's own loop is stopped all the same
            with contextlib.suppress(Exception):
                client.close(timeout=self._timeout if client.status == "running" else 0.5)
        levels, self._levels = self._levels, {}
        for name, level in levels.items():
            logging.getLogger(name).setLevel(level)

    def submit(self, function, task):
        # a key of its own: two equal tasks are two pieces of work, each counted
        key = f"{getattr(function, '__name__', 'task').strip('_')}-{uuid.uuid4().hex}"
        future = self._client.submit(_on_worker, function, task, key=key)
        self._finished.add(future)
        return future

    def wait(self, handles):
        future, result = next(self._finished)
        status = future.status
        future.release()
        if status == "cancelled":
            if self._client.status != "running":
                return [(future, Status.PEER_LOST, f"error: lost the Dask scheduler at {self.address}")]
            return [(future, Status.PEER_LOST, f"error: the Dask cluster at {self.address} cancelled a task "
                                               "(was it restarted?)")]
        if status == "error":
            _, error, traceback = result
            if isinstance(error, self._distributed.KilledWorker):
                # the scheduler played it again on other workers already; each of them died
                return [(future, Status.WORKER_LOST, None)]
            return [(future, Status.ERROR, error.with_traceback(traceback))]
        return [(future, Status.DONE, result)]

    def cancel(self, handles):
        if self._client.status == "running":
            with contextlib.suppress(Exception):  # a scheduler gone meanwhile: the stop's own line says it
                self._client.cancel(handles)
        self._finished.clear()  # their ends, as they come, are no one's


def _quiet():
    """The connection's own complaints (a scheduler gone, futures cut off by a stop, a worker's
    error) are no news to anyone: the command says what happened in its one line. The loggers'
    levels before, to put back when the run ends."""
    quiet = [name for name in logging.root.manager.loggerDict if name.startswith(("distributed", "tornado"))]
    levels = {}
    for name in ("distributed", "tornado", "tornado.application", *quiet):
        logger = logging.getLogger(name)
        levels.setdefault(name, logger.level)
        logger.setLevel(logging.CRITICAL + 1)
    return levels


def connect_timeout():
    """The seconds to wait for a scheduler, and then for a worker on it: CONNECT_TIMEOUT, or what
    the environment's TIMEOUT_VARIABLE names. A value that is no such wait is bad input
    (Unreachable: one line, before any connection)."""
    text = os.environ.get(TIMEOUT_VARIABLE, "").strip()
    if not text:
        return CONNECT_TIMEOUT
    try:
        seconds = float(text)
    except ValueError:
        seconds = math.nan
    if not 0 < seconds <= LONGEST_TIMEOUT:  # nan and inf included
        raise Unreachable(f"{TIMEOUT_VARIABLE} must be seconds above 0, {LONGEST_TIMEOUT} at most, not {text!r}")
    return seconds


def _answers_as_scheduler(address, timeout):
    """Whether a Dask scheduler answers at `address` within `timeout` s. The client's own
    handshake waits for ever on a listener that says nothing, and reads what another protocol
    sends as the length of a message (petabytes): anything but a scheduler's identity is none."""
    import asyncio

    from distributed.comm import connect

    async def identity():
        comm = await connect(address, timeout=timeout)
        try:
            await comm.write({"op": "identity", "reply": True})
            return await comm.read()
        finally:
            comm.abort()

    try:
        answer = asyncio.run(asyncio.wait_for(identity(), timeout))
    except Exception:
        return False
    return isinstance(answer, dict) and answer.get("type") == "Scheduler"


# A worker process plays one session at a time whatever its threads: a session owns the process's
# current table and the strategy module's clock.
_ONE_AT_A_TIME = threading.Lock()


def _on_worker(function, task):
    # The worker's event loop wakes every few milliseconds (its ticks, its monitors) and takes the
    # interpreter's lock from the session each time; on a loaded machine it may then wait for a
    # core while holding it, and the session with it. A longer switch interval, for the task only,
    # makes those hand-overs rarer; the loop's own work is small and waits a little.
    with _ONE_AT_A_TIME:
        put_host_first()
        previous = sys.getswitchinterval()
        sys.setswitchinterval(SWITCH_INTERVAL)
        try:
            return function(*task)
        finally:
            sys.setswitchinterval(previous)


def scheduler_address(text):
    """A scheduler's address as the command takes it: tcp://HOST:PORT."""
    match = SCHEDULER.fullmatch(text.strip())
    if match is None or not 0 < int(match.group(2)) < 65536:
        raise ValueError(f"not a Dask scheduler's address (tcp://HOST:PORT): {text!r}")
    return text.strip()
