"""Scripted fakes of everything a live session talks to: the host's modules,
the clock, the screen, Tk, the date and `os`. Every call is recorded in order,
with its arguments in a form that keeps their types and snapshots lists, so
that two runs of the same script can be compared call by call."""

import builtins
import collections
import dataclasses
import datetime
import os
import pathlib

import pytest

import Sorvane

M = "Sorvane Martingale"
D = "Sorvane DAlembert"

# The module's own functions a session reaches by name, and the builtins it looks up.
OWN = [
    "read_data_from_file",
    "process_data",
    "increment_groups",
    "lets_bet",
    "winning_numbers",
    "amount_per_number",
    "amount_on_zero",
    "bet_amount_per_step",
    "profit_on_step",
]
BUILTINS = ["round", "int", "len", "print", "open", "min"]


class ScriptEnd(Exception):
    """The script has no answer left: the run stops here, at the same call in every run."""


class ProcessExit(Exception):
    """os._exit was called; the fake records it and raises this so the test survives."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def built_report_sender():
    """The sender address the module was built with (the build's cache, else the documented default)."""
    cache = pathlib.Path(Sorvane.__file__).resolve().parent / "CMakeCache.txt"
    sources = [cache] if cache.exists() else []
    sources.append(pathlib.Path(__file__).resolve().parent.parent / "CMakeLists.txt")
    for source in sources:
        for line in source.read_text().splitlines():
            if line.startswith("SORVANE_REPORT_SENDER:"):
                return line.split("=", 1)[1]
            if line.startswith('set(SORVANE_REPORT_SENDER "'):
                return line.split('"')[1]
    raise AssertionError("no report sender setting found")


REPORT_SENDER = built_report_sender()


def norm(value):
    """A value as it is recorded: its type kept, containers snapshotted."""
    if isinstance(value, bool) or value is None:
        return value
    if type(value) in (int, str):
        return value
    if type(value) is float:
        return ("float", repr(value))
    if type(value) is list:
        return [norm(v) for v in value]
    if type(value) is tuple:
        return ("tuple", *map(norm, value))
    if type(value) is dict:
        return ("dict", *[(norm(k), norm(v)) for k, v in value.items()])
    tag = getattr(value, "tag", None)
    return ("object", tag or type(value).__name__)


@dataclasses.dataclass
class Script:
    """The host's answers, in order. A per-spin answer list that runs out ends the run."""

    bet_time_closed: list = dataclasses.field(default_factory=list)
    can_I_bet: list = dataclasses.field(default_factory=list)
    results: list = dataclasses.field(default_factory=list)
    is_light: list = dataclasses.field(default_factory=list)  # then False
    plans: list = dataclasses.field(default_factory=list)  # "Old way" or (bets, doubles); then "Old way"
    combinations: list = dataclasses.field(default_factory=list)  # mappings; then one chip of the amount
    base_units: object = (0.1, 0.5, 1, 5)
    max_bets: object = (1000, 500)
    screen: object = (1920, 1080)
    times: list = dataclasses.field(default_factory=list)  # time.time() answers; then the fake clock
    form: object = None  # the form file's text before the run, None for no file
    form_written_at: object = None  # (stat call number, text): the host writes the form then
    today: datetime.datetime = datetime.datetime(2024, 3, 5, 18, 30)

    @classmethod
    def always(cls, results, **kwargs):
        """Every pass may bet and every spin is read."""
        n = 3 * len(results) + 40
        return cls(bet_time_closed=[True] * n, can_I_bet=[True] * (2 * n), results=list(results), **kwargs)


class Recorded:
    """An object of the host's (the Tk root, the live graph) whose method calls are recorded."""

    def __init__(self, host, tag, answers=None):
        self.tag = tag
        self._host = host
        self._answers = answers or {}

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)

        def method(*args, **kwargs):
            self._host.record(f"{self.tag}.{name}", args, kwargs)
            return self._answers.get(name)

        return method


class Namespace:
    """A fake module: each attribute is a recorded function answering from `answers`."""

    def __init__(self, host, name, answers, delegate=None):
        self._host, self._name, self._answers, self._delegate = host, name, answers, delegate

    def __getattr__(self, attribute):
        if attribute.startswith("__"):
            raise AttributeError(attribute)
        if attribute not in self._answers and self._delegate is not None:
            real = getattr(self._delegate, attribute)
            if not callable(real):
                return real
            answer = real
        else:
            answer = self._answers.get(attribute, lambda *a, **k: None)

        def function(*args, **kwargs):
            self._host.record(f"{self._name}.{attribute}", args, kwargs)
            return answer(*args, **kwargs)

        return function


class Host:
    """One run's fakes, built afresh from a script."""

    def __init__(self, script):
        self.script = script
        self.calls = []
        self.raw = []  # the same calls with the objects themselves, for identity checks
        self.objects = {}  # tag -> recorded object, for identity checks
        self.now = 1000.0
        self.stats = 0
        self.graphs = []
        s = script
        self.queues = {
            name: collections.deque(getattr(s, name))
            for name in ("bet_time_closed", "can_I_bet", "results", "is_light", "plans", "combinations", "times")
        }

    def record(self, name, args, kwargs):
        self.raw.append((name, args, kwargs))
        entry = (name, [norm(a) for a in args])
        if kwargs:
            entry += ({k: norm(v) for k, v in kwargs.items()},)
        self.calls.append(entry)

    def next(self, name):
        queue = self.queues[name]
        if not queue:
            raise ScriptEnd(name)
        return queue.popleft()

    # -- the host's table module
    def tarvix(self):
        def plan(*args):
            queue = self.queues["plans"]
            if not queue:
                return "Old way"
            answer = queue.popleft()
            if answer != "Old way" and not isinstance(answer, Repeat):
                queue.appendleft(Repeat(answer))  # the second call of a placement gets the same plan
            return answer.plan if isinstance(answer, Repeat) else answer

        def combination(casino, table, currency, amount, version):
            queue = self.queues["combinations"]
            if queue:
                return queue.popleft()
            return {amount: 1} if amount else {}

        return Namespace(
            self,
            "Tarvix",
            {
                "max_bets": lambda casino, table: list(self.script.max_bets),
                "is_light": lambda casino, table: bool(self.queues["is_light"]) and self.queues["is_light"].popleft(),
                "bet_time_closed": lambda casino, table: self.next("bet_time_closed"),
                "can_I_bet": lambda casino, table: self.next("can_I_bet"),
                "result_check": lambda casino, table, n: self.next("results"),
                "get_base_units": lambda casino, table, currency: list(self.script.base_units),
                "optimize_bet_placement": plan,
                "find_best_combination": combination,
                "format_time": lambda seconds: f"{seconds} s",
            },
        )

    def time(self):
        def now():
            queue = self.queues["times"]
            return queue.popleft() if queue else self.now

        def sleep(seconds):
            self.now += seconds

        return Namespace(self, "time", {"time": now, "sleep": sleep})

    def os(self):
        host = self

        def stat(path):
            host.stats += 1
            written = host.script.form_written_at
            if written and written[0] == host.stats:
                pathlib.Path(path).write_text(written[1])
            return os.stat(path)

        def _exit(status):
            raise ProcessExit(status)

        fake = Namespace(self, "os", {"stat": stat, "_exit": _exit}, delegate=os)
        fake_path = Namespace(self, "os.path", {}, delegate=os.path)
        return _WithPath(fake, fake_path)

    def tk(self):
        def Tk():
            root = Recorded(self, "root")
            self.objects["root"] = root
            return root

        return Namespace(self, "tk", {"Tk": Tk})

    def live_graph(self):
        def LiveGraph(*args):
            graph = Recorded(self, "graph")
            self.graphs.append(graph)
            return graph

        return Namespace(self, "Live_Graph", {"LiveGraph": LiveGraph})

    def datetime(self):
        return Namespace(self, "datetime", {"now": lambda: self.script.today})

    def install(self, patch, spy_own=True):
        patch.setattr(Sorvane, "Tarvix", self.tarvix())
        patch.setattr(Sorvane, "time", self.time())
        patch.setattr(Sorvane, "os", self.os())
        patch.setattr(Sorvane, "tk", self.tk())
        patch.setattr(Sorvane, "messagebox", Namespace(self, "messagebox", {}))
        patch.setattr(Sorvane, "Live_Graph", self.live_graph())
        patch.setattr(Sorvane, "pyautogui", Namespace(self, "pyautogui", {"size": lambda: self.script.screen}))
        patch.setattr(Sorvane, "datetime", self.datetime())
        if spy_own:
            for name in OWN:
                patch.setattr(Sorvane, name, self.spy(name, getattr(Sorvane, name)))
            for name in BUILTINS:
                patch.setattr(Sorvane, name, self.spy(name, getattr(builtins, name)), raising=False)

    def spy(self, name, function):
        def spy(*args, **kwargs):
            self.record(name, args, kwargs)
            return function(*args, **kwargs)

        return spy

    def host_calls(self):
        """The calls into the fakes, without the module's own functions and the builtins."""
        own = set(OWN) | set(BUILTINS)
        return [c for c in self.calls if c[0] not in own]


class Repeat:
    def __init__(self, plan):
        self.plan = plan


class _WithPath:
    """The fake os with its fake os.path."""

    def __init__(self, fake, path):
        self._fake = fake
        self.path = path

    def __getattr__(self, name):
        return getattr(self._fake, name)


def outcome_of(call):
    try:
        return ("returned", norm(call()))
    except Exception as error:  # noqa: BLE001 - the outcome is compared, whatever it is
        return ("raised", type(error).__name__, str(error))


def run(function, args, script, appdata, spy_own=True, environ=True):
    """Runs `function(*args)` against fresh fakes of `script`: (host, outcome)."""
    host = Host(script)
    form = pathlib.Path(appdata) / "Kestrune_Roulette" / "form_data.txt"
    if form.exists():
        form.unlink()
    if script.form is not None:
        form.parent.mkdir(parents=True, exist_ok=True)
        form.write_text(script.form)
    with pytest.MonkeyPatch.context() as patch:
        if environ:
            patch.setenv("APPDATA", str(appdata))
        else:
            patch.delenv("APPDATA", raising=False)
        host.install(patch, spy_own)
        host.outcome = outcome_of(lambda: function(*args))
    host.form_path = form
    return host, host.outcome


def session_args(
    casino="demo casino",
    table="demo table",
    currency="EUR",
    base_unit=1,
    initial_balance=100,
    goal=10,
    max_loss=50,
    number=(2, M),
    to_addr="player@mail.example",
    version="v1",
    liveStats=False,
):
    number = list(number) if isinstance(number, tuple) else number
    return [casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr, version, liveStats]


def entry_calls(casino="demo casino", table="demo table", currency="EUR", balance=100, initial=100, version="v1",
                chip=0.1):
    """The host calls of one counted pass of lets_bet."""
    return [
        ("Tarvix.bet_time_closed", [casino, table]),
        ("Tarvix.can_I_bet", [casino, table]),
        ("Tarvix.result_check", [casino, table, 1]),
        ("Tarvix.get_base_units", [casino, table, currency]),
        ("Tarvix.click_at_base_unit", [casino, table, currency, norm(chip), balance, initial, version]),
        ("Tarvix.click_on_black", [casino, table]),
        ("time.sleep", [norm(0.1)]),
        ("Tarvix.click_at_undo", [casino, table, balance, initial]),
    ]
