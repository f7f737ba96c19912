"""What the modules' C++ layer hands back to Python: the traceback entry a failing module
function adds, and special methods found for `with` as the statement finds them."""

import json
import pathlib
import re

import pytest

import Sorvane

ROOT = pathlib.Path(__file__).resolve().parent.parent


class FailingEquality:
    def __eq__(self, other):
        raise KeyError("compared")

    __hash__ = None


def descriptor_line(source, function):
    text = (ROOT / source).read_text().splitlines()
    return next(i for i, line in enumerate(text, 1) if re.match(rf"PY_FUNCTION\(Sorvane, {function},", line))


def test_a_failing_function_adds_one_entry_at_its_descriptor():
    with pytest.raises(KeyError) as caught:
        Sorvane.get_group(FailingEquality())
    entries = []
    tb = caught.value.__traceback__
    while tb is not None:
        entries.append(tb)
        tb = tb.tb_next
    ours = [tb for tb in entries if tb.tb_frame.f_code.co_name.startswith("Sorvane.")]
    assert len(ours) == 1
    entry = ours[0]
    code = entry.tb_frame.f_code
    assert (code.co_name, code.co_filename) == ("Sorvane.get_group", "strategy/groups.cpp")
    line = descriptor_line("strategy/groups.cpp", "get_group")
    assert entry.tb_lineno == entry.tb_frame.f_lineno == code.co_firstlineno == line
    # the entry is the C function's, below the caller's and above the __eq__ that raised
    assert entries.index(entry) == len(entries) - 2
    assert caught.value.__context__ is None


def test_an_error_while_handling_another_keeps_it_as_context():
    try:
        try:
            raise ValueError("first")
        except ValueError:
            Sorvane.get_group(FailingEquality())
    except KeyError as error:
        assert type(error.__context__) is ValueError


def managers():
    class File:
        def read(self, *args):
            return '{"read": true}'

    def enter(self):
        return File()

    def exit_(self, *exc):
        return False

    class Meta(type):
        __enter__ = enter
        __exit__ = exit_

    class OnTheMetaclass(metaclass=Meta):
        pass

    class Base:
        __enter__ = enter
        __exit__ = exit_

    class Inherited(Base):
        pass

    class AddedLater:
        pass

    AddedLater.__enter__ = enter
    AddedLater.__exit__ = exit_

    class Holder:
        pass

    class RebasedChild(Holder):
        pass

    RebasedChild.__bases__ = (Base,)
    return {"metaclass": OnTheMetaclass, "inherited": Inherited, "set on the class": AddedLater,
            "new bases": RebasedChild}


@pytest.mark.parametrize("kind", ["metaclass", "inherited", "set on the class", "new bases"])
def test_special_methods_are_found_as_the_statement_finds_them(monkeypatch, tmp_path, kind):
    path = tmp_path / "form_data.txt"
    path.write_text("{}")
    manager = managers()[kind]
    outcomes = []
    for read in (lambda: Sorvane.read_data_from_file(str(path)), lambda: statement(manager())):
        monkeypatch.setattr(Sorvane, "open", lambda *args: manager(), raising=False)
        try:
            outcomes.append(("value", read()))
        except TypeError as error:
            outcomes.append(("TypeError", str(error)))
    assert outcomes[0] == outcomes[1]
    assert (outcomes[0][0] == "TypeError") == (kind == "metaclass")


def statement(manager):
    with manager as opened:
        return json.load(opened)
