"""Many tasks over worker processes started once per command.

Work is handed out lazily, one task to each idle worker, so that what waits to be done
costs nothing until a worker takes it. A worker that dies (killed, out of memory) has its
task played again by a new one, counted once. Workers ignore Ctrl-C (the command decides)
and end on their own as soon as the command's process is gone, however it ended; when the
command stops, for any reason, every worker is stopped before it returns.

Where the system allows it (Linux) and this process runs no other thread, a worker is a fork of
this process, which has loaded what the work needs once, here: one is ready in some 6 ms, where
a fresh interpreter takes some 0.2 s to load it again (bench/workers_start.py). Elsewhere, or
with other threads running (a fork copies only the thread that made it, and whatever locks the
others held), each worker is a new interpreter (spawn).

A spawned worker does not run the caller's __main__ again, as multiprocessing's own spawn does: a
script without a main guard would play its sessions once more in every worker (and fail there), and
one read from standard input has no file to run. Nothing a worker plays comes from there: the
tasks and initializers are module-level functions of this project, found by their module."""

import functools
import gc
import multiprocessing
import multiprocessing.connection
import multiprocessing.spawn
import os
import pickle
import signal
import sys
import threading
import time

from .back_end import RETRIES, BackEnd, Status, WorkerLost  # noqa: F401 (the pool's retries and error, known here)

STOP_WAIT = 0.5  # seconds a stopped worker gets before it is killed
# A worker's collections: a session leaves no cycles for the collector to find, and at the
# default thresholds (700, 10, 10) the collector took 3 % of a long session (bench/collector.py).
COLLECTOR_THRESHOLDS = (50_000, 20, 100)


class Pool(BackEnd):
    """Up to `jobs` worker processes, each started as a task comes that no started worker is free
    for, and running `initializer(*initargs)` once before its first task (when they are forks of
    this process, it runs here first, as the pool is entered, and they inherit what it did). A
    worker starts work as soon as it is started, not once all are. The functions must be
    importable by their module's name (not defined in __main__): a spawned worker has none of the
    caller's main. run() is BackEnd's: a task is handed to one worker, whose answer or death ends it."""

    def __init__(self, jobs, initializer=None, initargs=()):
        self.workers = jobs
        self._start = (initializer, initargs)
        self._alive = []  # the workers started and not stopped
        self._idle = []  # those of them that play nothing

    def start(self):
        initializer, initargs = self._start
        if initializer is not None and _forking():
            initializer(*initargs)

    def stop(self):
        self.close()

    def _started(self):
        # Signals held back while a worker is born: it sets them up before it takes any, and a
        # signal meant for the command reaches it once the worker is on the list it stops.
        with _signals_held():
            worker = _Worker(*self._start)
            self._alive.append(worker)
        return worker

    def submit(self, function, task):
        worker = self._idle.pop() if self._idle else self._started()
        worker.send((function, task))
        return worker

    def wait(self, handles):
        by_handle = {}
        for worker in handles:
            by_handle[worker.connection] = worker
            by_handle[worker.process.sentinel] = worker
        ready = dict.fromkeys(by_handle[handle] for handle in multiprocessing.connection.wait(list(by_handle)))
        return [self._answer(worker) for worker in ready]  # once, if its answer and its end came together

    def _answer(self, worker):
        answer = worker.receive()
        if answer is _LOST:  # a new worker plays it again
            self._alive.remove(worker)
            worker.stop()
            return worker, Status.WORKER_LOST, None
        self._idle.append(worker)
        ok, value = answer
        return worker, Status.DONE if ok else Status.ERROR, value

    def cancel(self, handles):
        """What is still playing is no task of anyone's now (unless the pool is closed already)."""
        left = [worker for worker in handles if worker in self._alive]
        for worker in left:
            self._alive.remove(worker)
            if worker in self._idle:  # answered, but its answer was not taken
                self._idle.remove(worker)
        _stop(left)

    def close(self):
        """Stops every worker: at once, or killed after STOP_WAIT."""
        workers, self._alive, self._idle = self._alive, [], []
        _stop(workers)


_LOST = object()
HELD = {getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name)}


def _stop(workers):
    """Asks every one of `workers` to end, then kills those still there STOP_WAIT later."""
    for worker in workers:
        worker.process.terminate()
    deadline = time.monotonic() + STOP_WAIT
    for worker in workers:
        worker.stop(max(0.0, deadline - time.monotonic()))


def _forking():
    """Whether a worker may be a fork of this process: on Linux, with no other thread of any kind
    (the interpreter's, or one a library started, such as a maths library's pool)."""
    if not sys.platform.startswith("linux"):
        return False
    try:
        return len(os.listdir("/proc/self/task")) == 1
    except OSError:
        return False


class _Worker:
    def __init__(self, initializer, initargs):
        context = multiprocessing.get_context("fork" if _forking() else "spawn")
        self.connection, theirs = context.Pipe()
        self.process = context.Process(target=_serve, args=(theirs, initializer, initargs), daemon=True)
        _spawning.without_main = True
        try:
            self.process.start()
        finally:
            _spawning.without_main = False
        theirs.close()

    def send(self, message):
        # Pickled to bytes here, as receive() unpickles from bytes: Connection.send() and recv()
        # go through views of a buffer, and a signal that interrupts them leaves buffer and view
        # in a cycle the collector frees in an order this interpreter crashes on.
        try:
            self.connection.send_bytes(pickle.dumps(message))
        except OSError:
            pass  # it died: its sentinel says so

    def receive(self):
        try:
            return pickle.loads(self.connection.recv_bytes())
        except (EOFError, OSError):
            return _LOST

    def stop(self, wait=STOP_WAIT):
        self.process.join(wait)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()
        self.connection.close()


# Set while this thread starts a worker. The launchers of a spawn (POSIX's and Windows') ask
# multiprocessing.spawn.get_preparation_data what the new interpreter sets up before it unpickles
# its target: for ours, that leaves out the caller's main; for anyone else's, it is unchanged.
_spawning = threading.local()


def _without_main(get_preparation_data):
    @functools.wraps(get_preparation_data)
    def prepared(name):
        data = get_preparation_data(name)
        if getattr(_spawning, "without_main", False):
            data.pop("init_main_from_path", None)  # a script (or "<stdin>") run again as __mp_main__
            data.pop("init_main_from_name", None)  # a module run with -m imported again as __mp_main__
        return data

    return prepared


multiprocessing.spawn.get_preparation_data = _without_main(multiprocessing.spawn.get_preparation_data)


def _serve(connection, initializer, initargs):
    """A worker's life: tasks in, answers out, until the command closes the pipe or dies."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for signum in HELD - {signal.SIGINT}:  # a fork keeps the command's own handlers: a worker just ends
        signal.signal(signum, signal.SIG_DFL)
    if hasattr(signal, "pthread_sigmask"):  # held since its birth (_signals_held): one sent meanwhile ends it now
        signal.pthread_sigmask(signal.SIG_UNBLOCK, HELD - {signal.SIGINT})
    threading.Thread(target=_end_with_parent, daemon=True).start()
    if initializer is not None:
        initializer(*initargs)
    set_collector()
    while True:
        try:
            function, task = connection.recv()
        except (EOFError, OSError):
            return
        try:
            answer = (True, function(*task))
        except Exception as error:  # handed to the command, which raises it
            answer = (False, error)
        try:
            connection.send(answer)
        except OSError:
            return
        except Exception as error:  # an answer that cannot travel: its words do
            what = "the error" if not answer[0] else "the answer"
            connection.send((False, RuntimeError(f"a worker could not send back {what} {answer[1]!r:.300}: {error}")))


def set_collector():
    """The collector of a worker, set once what it needs is loaded: on, for a task's cycles, but
    rarely at work."""
    # What the worker has loaded lives as long as it does: the collector need not walk it again
    # at every full collection (nor, in a fork, copy the pages it shares with the command).
    gc.freeze()
    gc.set_threshold(*COLLECTOR_THRESHOLDS)


def _end_with_parent():
    multiprocessing.connection.wait([multiprocessing.parent_process().sentinel])
    os._exit(1)


class _signals_held:
    """Ctrl-C, SIGTERM and SIGHUP held back while a worker is started, so that it is born deaf to
    them until it has set them up (a blocked or ignored signal stays so across a fork and the
    start of a new interpreter); one sent meanwhile reaches the command as soon as it is started.
    Where signals cannot be blocked, Ctrl-C is ignored meanwhile."""

    def __enter__(self):
        if hasattr(signal, "pthread_sigmask"):
            self._blocked = signal.pthread_sigmask(signal.SIG_BLOCK, HELD)
        elif threading.current_thread() is threading.main_thread():
            self._previous = signal.signal(signal.SIGINT, signal.SIG_IGN)

    def __exit__(self, *exc):
        if hasattr(signal, "pthread_sigmask"):
            signal.pthread_sigmask(signal.SIG_SETMASK, self._blocked)
        elif threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGINT, self._previous)
