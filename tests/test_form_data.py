"""The strategy's two settings, read from the host's saved form."""

import builtins
import json
import types

import pytest

import Sorvane

FORM = '{"strategy": "Sorvane", "Sorvane_nb_groups": "3", "Sorvane_prog": "Sorvane Martingale", "goal": 10}'


@pytest.fixture
def form_file(tmp_path):
    def write(content):
        path = tmp_path / "form_data.txt"
        path.write_text(content)
        return str(path)

    return write


@pytest.fixture
def opened(monkeypatch):
    """Every file the module opens, through the builtins' open."""
    files = []
    real_open = builtins.open

    def recording_open(*args, **kwargs):
        files.append(real_open(*args, **kwargs))
        return files[-1]

    monkeypatch.setattr(builtins, "open", recording_open)
    return files


@pytest.mark.parametrize(
    "content, value",
    [
        ("", None),
        ("null", None),
        ("{}", {}),
        (" \n{}\n", {}),
        (FORM, json.loads(FORM)),
        ('{"Sorvane_nb_groups": "", "Sorvane_prog": ""}', {"Sorvane_nb_groups": "", "Sorvane_prog": ""}),
        ("[1, 2]", [1, 2]),
        ('"text"', "text"),
        ("3", 3),
    ],
)
def test_read_data_from_file(form_file, content, value):
    assert Sorvane.read_data_from_file(form_file(content)) == value


@pytest.mark.parametrize(
    "data, settings",
    [
        ({}, (None, None)),
        (json.loads(FORM), ("3", "Sorvane Martingale")),
        ({"Sorvane_nb_groups": "", "Sorvane_prog": ""}, ("", "")),
        ({"Sorvane_nb_groups": 4}, (4, None)),
        ({"Sorvane_prog": "Sorvane DAlembert", "Sorvane_nb_groups": None}, (None, "Sorvane DAlembert")),
    ],
)
def test_process_data(data, settings):
    assert Sorvane.process_data(data) == settings


def test_settings_from_a_saved_form_come_back_unchanged(form_file):
    nb_groups, prog = Sorvane.process_data(Sorvane.read_data_from_file(form_file(FORM)))
    assert (nb_groups, prog) == ("3", "Sorvane Martingale")
    assert type(nb_groups) is str


@pytest.mark.parametrize("data", [None, [1, 2], 3, "Sorvane_prog"])
def test_process_data_needs_a_mapping(data):
    with pytest.raises(AttributeError):
        Sorvane.process_data(data)


def test_missing_file(tmp_path):
    path = str(tmp_path / "form_data.txt")
    with pytest.raises(FileNotFoundError) as caught:
        Sorvane.read_data_from_file(path)
    assert caught.value.filename == path


@pytest.mark.parametrize("content", [" ", "\n\n", "{", '{"a": 1} x', "{'a': 1}"])
def test_malformed_json_propagates_and_closes_the_file(form_file, opened, content):
    with pytest.raises(json.JSONDecodeError):
        Sorvane.read_data_from_file(form_file(content))
    assert len(opened) == 1 and opened[0].closed


def test_a_folder_gives_the_os_error(tmp_path):
    with pytest.raises(OSError) as expected:
        open(tmp_path)
    with pytest.raises(OSError) as caught:
        Sorvane.read_data_from_file(str(tmp_path))
    assert type(caught.value) is type(expected.value)


def test_an_empty_file_is_not_opened(form_file, opened):
    assert Sorvane.read_data_from_file(form_file("")) is None
    assert opened == []


def test_file_is_closed_after_a_successful_read(form_file, opened):
    assert Sorvane.read_data_from_file(form_file(FORM)) == json.loads(FORM)
    assert len(opened) == 1 and opened[0].closed
    assert opened[0].mode == "r"


def test_error_of_the_decoder_passes_unchanged_and_the_file_is_closed(monkeypatch, form_file, opened):
    error = RuntimeError("decoder failed")
    seen = []

    def failing_load(file):
        seen.append(file.closed)
        raise error

    monkeypatch.setattr(Sorvane, "json", types.SimpleNamespace(load=failing_load))
    with pytest.raises(RuntimeError) as caught:
        Sorvane.read_data_from_file(form_file(FORM))
    assert caught.value is error
    assert caught.value.__context__ is None
    assert seen == [False]
    assert len(opened) == 1 and opened[0].closed


def test_size_comes_from_the_bound_os(monkeypatch, form_file, opened):
    asked = []

    def stat(path):
        asked.append(path)
        return types.SimpleNamespace(st_size=0)

    monkeypatch.setattr(Sorvane, "os", types.SimpleNamespace(stat=stat))
    path = form_file(FORM)
    assert Sorvane.read_data_from_file(path) is None
    assert asked == [path]
    assert opened == []


# ---------------------------------------------------------------------------
# The file is read inside a `with` block, which behaves as the statement does.


class Recorded:
    """A class attribute that records each lookup and binds as a method would."""

    def __init__(self, log, name, body):
        self.log, self.name, self.body = log, name, body

    def __get__(self, instance, owner):
        self.log.append((self.name, type(instance).__name__, owner.__name__))
        return self.body.__get__(instance, owner)


def managers(log):
    def enter(self):
        return self

    def exit_(self, *exc):
        log.append(("exit called", exc[0]))
        return False

    class Manager:
        __enter__ = Recorded(log, "__enter__", enter)
        __exit__ = Recorded(log, "__exit__", exit_)

        def read(self, *args):
            return "{}"

    class NoManager:
        pass

    class EnterOnly:
        __enter__ = enter

    class OnTheInstance:
        def __init__(self):
            self.__enter__ = lambda: self
            self.__exit__ = lambda *exc: False

    return {"full": Manager, "none": NoManager, "enter only": EnterOnly, "instance": OnTheInstance}


def python_with(manager):
    with manager as opened:
        return json.load(opened)


@pytest.mark.parametrize("kind", ["full", "none", "enter only", "instance"])
def test_with_block_matches_the_statement(monkeypatch, form_file, kind):
    path = form_file("{}")
    outcomes = []
    for read in (lambda m: Sorvane.read_data_from_file(path), python_with):
        log = []
        manager = managers(log)[kind]()
        monkeypatch.setattr(Sorvane, "open", lambda *args, m=manager: m, raising=False)
        try:
            outcome = ("value", read(manager))
        except Exception as error:  # noqa: BLE001: the outcome is compared
            outcome = (type(error), str(error))
        outcomes.append((outcome, log))
    assert outcomes[0] == outcomes[1]
    if kind == "full":
        assert outcomes[0][1] == [
            ("__enter__", "Manager", "Manager"),
            ("__exit__", "Manager", "Manager"),
            ("exit called", None),
        ]
    else:
        assert outcomes[0][0][0] is TypeError and "context manager protocol" in outcomes[0][0][1]


def context_chain(error):
    chain = []
    while error is not None and len(chain) < 5:
        chain.append(type(error).__name__)
        error = error.__context__
    return chain


@pytest.mark.parametrize("reraise_same", [True, False])
def test_an_exception_from_exit_is_chained_as_the_statement_chains_it(monkeypatch, form_file, reraise_same):
    class Reraising:
        def __init__(self, path, mode):
            self.file = open(path, mode)

        def __enter__(self):
            return self.file

        def __exit__(self, kind, value, tb):
            self.file.close()
            if reraise_same:
                raise value
            raise LookupError("from exit")

    path = form_file("not json")
    monkeypatch.setattr(Sorvane, "open", Reraising, raising=False)
    chains = []
    for read in (lambda: Sorvane.read_data_from_file(path), lambda: python_with(Reraising(path, "r"))):
        with pytest.raises((ValueError, LookupError)) as caught:
            read()
        assert caught.value.__context__ is not caught.value
        chains.append(context_chain(caught.value))
    assert chains[0] == chains[1]
    assert chains[0][0] == ("JSONDecodeError" if reraise_same else "LookupError")
