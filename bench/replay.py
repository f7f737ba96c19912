"""Benchmark of the live session against the cost of its host calls.

Run by hand:  python bench/replay.py [--repeat N] [--copies N] [--live-stats]

A default session of the sorvane command (balance 1000, goal 100, max loss 500, base unit 1,
two groups, the doubling progression, no live graph, as a batch plays it) is played on the
simulated table for a few seeds, and every call the session makes into its host (Tarvix,
time, pyautogui, Live_Graph, datetime) is recorded with its answer. A replay host then hands
the recorded answers back in order, from plain modules put into the Sorvane module's
namespace. Timed side by side, each repeat over every seed's session many times:

  floor   the replay host alone: its functions called with the recorded arguments, in order
  module  the module's Sorvane_Strategy on the replay host
  python  the plain Python reading (reference/session.py) on the same replay host

The module and the reading must make exactly the calls that were recorded. A session's own
time is its time less the floor; the figure that counts is the module's own time against the
reading's (target: at most 0.25). The reading runs in the module's namespace, so the helpers
it calls by name (lets_bet, winning_numbers, the stake functions) are the module's, and the
floor calls the replay from C, as the module does (a call from Python code costs a little
less): both make the figure harder to reach, not easier. --live-stats plays sessions that
keep the live graph as `sorvane play` does.
"""

import argparse
import collections
import contextlib
import copy
import gc
import io
import itertools
import operator
import pathlib
import platform
import statistics
import sys
import tempfile
import time
import types

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import sorvane_tools  # noqa: E402
from timing import positive  # noqa: E402

sorvane_tools.put_host_first()  # the simulated host's modules, before Sorvane imports them

import Sorvane  # noqa: E402
from reference.session import session as reference_session  # noqa: E402
from sorvane_tools import simtable  # noqa: E402
from sorvane_tools.cli import sessions  # noqa: E402

SETTINGS = sessions.Settings(balance=1000, goal=100, max_loss=500)
SEEDS = range(1, 6)
HOSTS = ("Tarvix", "time", "pyautogui", "Live_Graph", "datetime")
GRAPH = "live_graph"  # the object Live_Graph.LiveGraph gives; its methods are host calls too
NEW_GRAPH = object()  # LiveGraph's recorded answer: the replay gives its own graph
TARGET = 0.25


def session_args(settings, live_stats):
    s = settings
    return (s.casino, s.table, s.currency, s.base_unit, s.balance, s.goal, s.max_loss,
            [s.groups, s.progression], sessions.TO_ADDR, sessions.VERSION, live_stats)


def norm(value):
    """A value as the check compares it: its type kept, containers snapshotted."""
    if isinstance(value, bool) or value is None or type(value) in (int, str):
        return value
    if type(value) is float:
        return ("float", repr(value))
    if type(value) in (list, tuple):
        return (type(value).__name__, *map(norm, value))
    if type(value) is dict:
        return ("dict", *[(norm(k), norm(v)) for k, v in value.items()])
    return ("object", type(value).__name__)


class Recording:
    """The host calls of one session: (owner.function, args, kwargs, answer), in order."""

    def __init__(self):
        self.calls = []

    def module(self, owner, real):
        """A stand-in for `real` whose public functions record their calls and answers."""
        stand_in = types.ModuleType(owner)
        for attribute in dir(real):
            function = getattr(real, attribute)
            if not attribute.startswith("_") and callable(function):
                setattr(stand_in, attribute, self._recorded(f"{owner}.{attribute}", function))
        return stand_in

    def _recorded(self, name, function):
        def recorded(*args, **kwargs):
            snapshot = copy.deepcopy((args, kwargs))
            answer = function(*args, **kwargs)
            if name == "Live_Graph.LiveGraph":
                self.calls.append((name, *snapshot, NEW_GRAPH))
                return self.module(GRAPH, answer)
            self.calls.append((name, *snapshot, answer))
            return answer

        return recorded


def record(seed, live_stats):
    """Plays the seed's session on the simulated table, recording its host calls."""
    recording = Recording()
    namespace = vars(Sorvane)
    with (tempfile.TemporaryDirectory(prefix="sorvane-replay-") as folder,
          simtable.use(sessions.make_table(SETTINGS, seed, pathlib.Path(folder)), Sorvane),
          contextlib.redirect_stdout(io.StringIO())):
        saved = {owner: namespace[owner] for owner in HOSTS}
        namespace.update({owner: recording.module(owner, real) for owner, real in saved.items()})
        try:
            Sorvane.Sorvane_Strategy(*session_args(SETTINGS, live_stats))
        finally:
            namespace.update(saved)
    return recording.calls


class Replay:
    """Stand-in host modules answering one session's recorded calls in order; each
    function hands back its own answers. Used once."""

    def __init__(self, calls, checked=False):
        answers = collections.defaultdict(list)
        keywords = set()
        for name, _, kwargs, answer in calls:
            answers[name].append(answer)
            if kwargs:
                keywords.add(name)
        self.modules = {owner: types.ModuleType(owner) for owner in (*HOSTS, GRAPH)}
        self.seen = []
        for name, queue in answers.items():
            owner, attribute = name.split(".")
            queue = [self.modules[GRAPH] if a is NEW_GRAPH else a for a in queue]
            next_answer = iter(queue).__next__
            if checked:
                function = self._checked(name, next_answer)
            else:
                function = (self._answering_keywords if name in keywords else self._answering)(next_answer)
            setattr(self.modules[owner], attribute, function)
        self.hosts = {owner: self.modules[owner] for owner in HOSTS}

    # A function taking **kwargs makes a dict for every call: only those called with
    # keywords take them.
    @staticmethod
    def _answering(next_answer):
        def function(*args):
            return next_answer()

        return function

    @staticmethod
    def _answering_keywords(next_answer):
        def function(*args, **kwargs):
            return next_answer()

        return function

    def _checked(self, name, next_answer):
        def function(*args, **kwargs):
            self.seen.append((name, norm(args), norm(kwargs)))
            return next_answer()

        return function

    def plan(self, calls):
        """The replay's functions with the recorded arguments, for operator.call."""
        entries = []
        for name, args, kwargs, _ in calls:
            owner, attribute = name.split(".")
            function = getattr(self.modules[owner], attribute)
            entries.append((_with_keywords(function, kwargs) if kwargs else function, *args))
        return entries


def _with_keywords(function, kwargs):
    return lambda *args: function(*args, **kwargs)


def check(strategy, label, calls, args):
    """`strategy` on a replay of `calls` makes exactly those calls, with the same arguments."""
    replay = Replay(calls, checked=True)
    namespace = vars(Sorvane)
    saved = {owner: namespace[owner] for owner in HOSTS}
    namespace.update(replay.hosts)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            strategy(*args)
    finally:
        namespace.update(saved)
    expected = [(name, norm(a), norm(k)) for name, a, k, _ in calls]
    if replay.seen != expected:
        at = next((i for i, (s, e) in enumerate(zip(replay.seen, expected)) if s != e),
                  min(len(replay.seen), len(expected)))
        raise SystemExit(f"{label} departs from the recording at call {at}: "
                         f"{replay.seen[at:at + 1]} where {expected[at:at + 1]} was recorded")


def floor_once(replay, plan):
    vars(Sorvane).update(replay.hosts)
    start = time.perf_counter()
    collections.deque(itertools.starmap(operator.call, plan), maxlen=0)
    return time.perf_counter() - start


def session_once(strategy, replay, args):
    vars(Sorvane).update(replay.hosts)
    start = time.perf_counter()
    strategy(*args)
    return time.perf_counter() - start


def measure(recorded, strategies, args, repeat, copies):
    """Per-session seconds of the floor and of each strategy, one entry per repeat. Within
    a repeat the three take turns session by session, on fresh replays made beforehand,
    so that each sees the machine as the others do."""
    work = [calls for calls in recorded for _ in range(copies)]
    times = {"floor": [], **{label: [] for label in strategies}}
    namespace = vars(Sorvane)
    saved = {owner: namespace[owner] for owner in HOSTS}
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            for _ in range(repeat):
                floors = [Replay(calls) for calls in work]
                plans = [replay.plan(calls) for replay, calls in zip(floors, work)]
                replays = {label: [Replay(calls) for calls in work] for label in strategies}
                totals = dict.fromkeys(times, 0.0)
                gc.collect()
                for i in range(len(work)):
                    totals["floor"] += floor_once(floors[i], plans[i])
                    for label, strategy in strategies.items():
                        totals[label] += session_once(strategy, replays[label][i], args)
                for label, total in totals.items():
                    times[label].append(total / len(work))
    finally:
        namespace.update(saved)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=positive, default=9, help="timings of each figure (default 9)")
    parser.add_argument("--copies", type=positive, default=40,
                        help="times each seed's session is played in one timing (default 40)")
    parser.add_argument("--live-stats", action="store_true", help="sessions with the live graph")
    options = parser.parse_args()

    args = session_args(SETTINGS, options.live_stats)
    recorded = [record(seed, options.live_stats) for seed in SEEDS]
    # The report's sender, as the module was built.
    sender = next(kwargs["from_addr"] for name, _, kwargs, _ in recorded[0] if name == "Tarvix.send_email")
    strategies = {"module": Sorvane.Sorvane_Strategy, "python": reference_session(sender)}
    for calls in recorded:
        for label, strategy in strategies.items():
            check(strategy, label, calls, args)

    print(f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
          f"{platform.processor() or platform.platform()}")
    rounds = [sum(1 for c in calls if c[0] == "Tarvix.result_check") for calls in recorded]
    print(f"seeds {SEEDS.start}-{SEEDS.stop - 1}: {sum(map(len, recorded)) / len(recorded):.0f} host calls and "
          f"{sum(rounds) / len(rounds):.0f} results a session on average; identical calls checked")
    times = measure(recorded, strategies, args, options.repeat, options.copies)

    print(f"per session over {options.repeat} repeats of {len(recorded) * options.copies} sessions "
          f"(min / median, µs):")
    floor = times["floor"]
    print(f"  {'host alone (floor)':<26} {min(floor) * 1e6:8.1f} {statistics.median(floor) * 1e6:8.1f}")
    own = {}
    for label in strategies:
        total = times[label]
        # Own time per repeat: each strategy's timing less the floor timed beside it.
        own[label] = [t - f for t, f in zip(total, floor)]
        print(f"  {label + ' total':<26} {min(total) * 1e6:8.1f} {statistics.median(total) * 1e6:8.1f}")
        print(f"  {label + ' own (total - floor)':<26} {min(own[label]) * 1e6:8.1f} "
              f"{statistics.median(own[label]) * 1e6:8.1f}")
    best = min(own["module"]) / min(own["python"])
    typical = statistics.median(own["module"]) / statistics.median(own["python"])
    verdict = "met" if typical <= TARGET else "not met"
    print(f"own time, module / python: {best:.3f} (min), {typical:.3f} (median); target {TARGET} {verdict}")


if __name__ == "__main__":
    main()
