"""Where many tasks are played: in this process, over local worker processes (workers.Pool) or
on an existing Dask cluster. One interface for all three:

    with open_engine(jobs, scheduler) as engine:
        for task, result in engine.run(function, tasks):
            ...

run() takes the tasks (argument tuples for `function`) lazily, keeps a bounded number of them
in flight and yields each with its result as it finishes, once, whatever became of the worker
that played it. `workers` is how many play at once, `description` one line for a summary,
`task_seconds` the work a task should carry to hide the cost of its trip (sessions.Pace), 0 where
a trip costs next to nothing and blocks follow the work left instead (workers.blocks).
Leaving the block, however it is left, stops the work: the local workers end, the futures on a
cluster are cancelled and the connection closed."""

import contextlib
import logging
import re
import threading
import uuid

from .. import put_host_first
from . import workers as local
from .shared import Unreachable

CONNECT_TIMEOUT = 5  # seconds to reach a scheduler, and then to find a worker on it
IN_FLIGHT_PER_WORKER = 2  # a cluster worker holds its next task while it sends back the last
SCHEDULER = re.compile(r"tcp://(\[[0-9A-Fa-f:.]+\]|[^\s:/\[\]]+):([0-9]{1,5})")  # a port of ASCII digits


def open_engine(jobs, scheduler=None):
    """The cluster at `scheduler` (tcp://HOST:PORT) when one is named, else `jobs` local processes
    (1: this process itself)."""
    if scheduler is not None:
        return Cluster(scheduler)
    if jobs <= 1:
        return Here()
    return Processes(jobs)


def prepare():
    """What a worker does before its first task: the simulated host's modules first on sys.path,
    then the strategy module, so that a worker that cannot load it fails at once."""
    put_host_first()
    import Sorvane  # noqa: F401


class Here:
    """Tasks played one after the other in this process: no worker to start or to lose."""

    workers = 1
    description = "1 process(es)"
    task_seconds = 0.0  # a task costs nothing to hand out: the smallest blocks are the best

    def __enter__(self):
        prepare()
        return self

    def __exit__(self, *exc):
        pass

    def run(self, function, tasks):
        for task in tasks:
            yield task, function(*task)


class Processes:
    """`jobs` worker processes of this machine (workers.Pool)."""

    task_seconds = 0.0  # a trip through a pipe costs next to nothing

    def __init__(self, jobs):
        self.workers = jobs
        self.description = f"{jobs} process(es)"
        self._pool = None

    def __enter__(self):
        self._pool = local.Pool(self.workers, prepare)
        return self

    def __exit__(self, *exc):
        self._pool.close()

    def run(self, function, tasks):
        return self._pool.run(function, tasks)


class Cluster:
    """The workers of a running Dask cluster, reached through its scheduler."""

    task_seconds = 1.0

    def __init__(self, address):
        self.address = address
        self.workers = 0
        self.description = ""
        self._client = None

    def __enter__(self):
        import distributed

        self._distributed = distributed
        try:
            self._client = distributed.Client(self.address, timeout=CONNECT_TIMEOUT, set_as_default=False)
        except OSError:
            raise Unreachable(f"no Dask scheduler answers at {self.address} (waited {CONNECT_TIMEOUT} s)") from None
        try:
            self._client.wait_for_workers(1, timeout=CONNECT_TIMEOUT)
        except (TimeoutError, OSError):
            self.__exit__()
            raise Unreachable(f"the Dask scheduler at {self.address} has no workers (waited {CONNECT_TIMEOUT} s; "
                              f"start some with: dask worker {self.address})") from None
        self.workers = len(self._client.scheduler_info()["workers"])
        self.description = f"{self.workers} Dask worker(s) at {self.address}"
        return self

    def __exit__(self, *exc):
        client, self._client = self._client, None
        if client is not None:
            client.close(timeout=CONNECT_TIMEOUT)  # what is still queued or playing there is cancelled

    def run(self, function, tasks):
        tasks = iter(tasks)
        playing = {}  # future -> (task, tries)
        # results fetched as they finish, side by side, not one round trip at a time here
        finished = self._distributed.as_completed(loop=self._client.loop, with_results=True, raise_errors=False)
        in_flight = IN_FLIGHT_PER_WORKER * self.workers

        def submit(task, tries):
            # a key of its own: two equal tasks are two pieces of work, each counted
            key = f"{getattr(function, '__name__', 'task').strip('_')}-{uuid.uuid4().hex}"
            future = self._client.submit(_on_worker, function, task, key=key)
            playing[future] = (task, tries)
            finished.add(future)

        def hand_out():
            while len(playing) < in_flight:
                task = next(tasks, _DONE)
                if task is _DONE:
                    return
                submit(task, 0)

        try:
            hand_out()
            for future, result in finished:
                task, tries = playing.pop(future)
                status = future.status
                future.release()
                if status == "cancelled":
                    raise local.WorkerLost("the cluster cancelled a task (was it restarted?)")
                if status == "error":
                    _, error, traceback = result
                    if not isinstance(error, self._distributed.KilledWorker):
                        raise error.with_traceback(traceback)
                    # the scheduler played it again on other workers already; each of them died
                    if tries + 1 >= local.RETRIES:
                        raise local.WorkerLost(f"Dask workers kept dying on the same task at {self.address}")
                    submit(task, tries + 1)
                    continue
                yield task, result
                hand_out()
        finally:
            if playing:
                # Stopped mid-run: the connection's own complaints as its futures are cut off
                # are no news to anyone; the command says what happened in its one line.
                quiet = [name for name in logging.root.manager.loggerDict if name.startswith(("distributed", "tornado"))]
                for name in ("distributed", "tornado", "tornado.application", *quiet):
                    logging.getLogger(name).setLevel(logging.CRITICAL)
                with contextlib.suppress(Exception):  # a scheduler gone already: the stop's own line says it
                    self._client.cancel(list(playing))


_DONE = object()
# A worker process plays one session at a time whatever its threads: a session owns the process's
# current table and the strategy module's clock.
_ONE_AT_A_TIME = threading.Lock()


def _on_worker(function, task):
    with _ONE_AT_A_TIME:
        put_host_first()
        return function(*task)


def scheduler_address(text):
    """A scheduler's address as the command takes it: tcp://HOST:PORT."""
    match = SCHEDULER.fullmatch(text.strip())
    if match is None or not 0 < int(match.group(2)) < 65536:
        raise ValueError(f"not a Dask scheduler's address (tcp://HOST:PORT): {text!r}")
    return text.strip()
