"""The loop every back end plays its tasks on (BackEnd.run): tasks taken lazily, a bounded number
in flight, each result yielded as it finishes, a task whose worker died played again, and what is
in flight cancelled however the loop is left. A back end says only how one task is handed out
(submit), which have finished and how (wait), how to drop what is in flight (cancel), and how it
starts and stops."""

import enum
import os

from . import signals

MAX_JOBS_PER_CORE = 2


def cores():
    """The cores this process may use, not all the machine's."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class Unreachable(Exception):
    """No Dask scheduler answers at the address, or it has no workers."""


RETRIES = 3  # a task whose worker dies this many times is reported as failed


class WorkerLost(RuntimeError):
    """A task whose workers kept dying."""


class Status(enum.Enum):
    """How a handed-out task ended, as wait() reports it with its value."""

    DONE = "played: the value is its result"
    ERROR = "raised: the value is its own error, raised as it was"
    WORKER_LOST = "its worker died: played again, up to RETRIES times"
    PEER_LOST = "what plays the tasks is gone: the value is the words of the stop (signals.Lost)"


class BackEnd:
    """What plays many tasks: entering it starts it (start()), leaving it stops it (stop()), and
    run() plays tasks on it, argument tuples for a function (both must pickle for a worker
    elsewhere). A back end whose BackEndChoice field is `option` is the one open_engine picks when
    that field is set; it is made from the choice by from_choice()."""

    workers = 1  # how many tasks play at once
    description = ""  # one line for a summary, as "4 process(es)"
    blocks = None  # an engine.Blocks: how its work is best cut (batch.py sizes the blocks)
    task_seconds = 0.0  # PACED only: the work a block should carry to hide the cost of its trip
    option = None  # the BackEndChoice field that names this back end, when it is set
    chosen_by_option = []  # the back ends that declare one, in the order they were defined

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        if "option" in vars(cls) and cls.option is not None:
            BackEnd.chosen_by_option.append(cls)

    @classmethod
    def from_choice(cls, choice):
        return cls(getattr(choice, cls.option))

    @property
    def in_flight(self):
        """Tasks handed out at once, at the most."""
        return self.workers

    @property
    def lost_words(self):
        """The words of WorkerLost, when a task's workers kept dying."""
        return f"a worker died {RETRIES} times on the same task"

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Makes it ready to play, every worker prepared before the first task: a worker that
        cannot load the project fails the start, with one line (Unreachable)."""

    def stop(self):
        """Ends it, whatever is still in flight."""

    def submit(self, function, task):
        """Hands out function(*task); a handle for it, hashable, that wait() will report."""
        raise NotImplementedError

    def wait(self, handles):
        """(handle, Status, value) of one or more of `handles` that have finished, waiting for one."""
        raise NotImplementedError

    def cancel(self, handles):
        """Drops `handles`, still in flight: their results are no one's now."""

    def run(self, function, tasks):
        """Yields (task, function(*task)) for every task, each once, in the order they finish.
        Closing the iterator, or an error, cancels what is still in flight."""
        tasks = iter(tasks)
        playing = {}  # handle -> (task, tries)
        again = []  # (task, tries) of tasks whose worker died, handed out first

        def hand_out():
            while len(playing) < self.in_flight:
                if again:
                    task, tries = again.pop()
                else:
                    task = next(tasks, _DONE)
                    if task is _DONE:
                        return
                    tries = 0
                playing[self.submit(function, task)] = (task, tries)

        try:
            hand_out()
            while playing:
                for handle, status, value in self.wait(list(playing)):
                    task, tries = playing.pop(handle)
                    if status is Status.DONE:
                        yield task, value
                    elif status is Status.WORKER_LOST:
                        if tries + 1 >= RETRIES:
                            raise WorkerLost(self.lost_words)
                        again.append((task, tries + 1))
                    elif status is Status.ERROR:
                        raise value
                    else:  # what finished is kept, as on a signal
                        raise signals.Lost(value)
                hand_out()
        finally:
            if playing:
                self.cancel(list(playing))


_DONE = object()
