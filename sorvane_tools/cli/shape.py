"""Plain data read from a file (JSON) held to the shape its readers expect, before any of it is
used: the first value out of place, by the path of its key (best.seeds.first), in a few words.

A shape is a type or a tuple of types, which the value's type must be exactly (a flag is no
number); a dict, the table of these keys (a key ending in "?" may be missing, and the key "*" gives
the shape of any other); Items, a list of values of one shape; or Either, one of several shapes."""

import dataclasses

WORDS = {str: "text", int: "a whole number", float: "a number", bool: "a flag", type(None): "null", list: "a list",
         dict: "a table"}
NUMBER = (int, float)
SCALAR = (str, int, float, bool, type(None))


class Mismatch(ValueError):
    """A value not of its shape: str() is "the path: what is wrong"."""


@dataclasses.dataclass(frozen=True)
class Items:
    shape: object
    least: int = 0  # values at the least


@dataclasses.dataclass(frozen=True)
class Either:
    shapes: tuple


def check(value, shape, path=""):
    """None, or Mismatch for the first value of `value` that is not of `shape`."""
    if isinstance(shape, Either):  # the one of the value's kind decides: the shapes are of kinds apart
        for one in shape.shapes:
            if type(value) in _kinds(one):
                return check(value, one, path)
        _wrong(value, tuple(kind for one in shape.shapes for kind in _kinds(one)), path)
    if isinstance(shape, (type, tuple)):
        kinds = shape if isinstance(shape, tuple) else (shape,)
        if type(value) not in kinds:
            _wrong(value, kinds, path)
        return None
    if isinstance(shape, Items):
        if type(value) is not list:
            _wrong(value, (list,), path)
        if len(value) < shape.least:
            raise Mismatch(f"{path or 'the record'}: {_count(value)}, not a list of {shape.least} or more")
        for position, item in enumerate(value):
            check(item, shape.shape, f"{path}[{position}]")
        return None
    if type(value) is not dict:
        _wrong(value, (dict,), path)
    fields = {key.removesuffix("?"): (one, key.endswith("?")) for key, one in shape.items() if key != "*"}
    for key, (_, optional) in fields.items():
        if not optional and key not in value:
            raise Mismatch(f"{path or 'the record'}: no {key!r}")
    for key, item in value.items():
        inner = f"{path}.{key}" if path else str(key)
        if key in fields:
            check(item, fields[key][0], inner)
        elif "*" in shape:
            check(item, shape["*"], inner)
        else:
            raise Mismatch(f"{path or 'the record'}: no field {key!r} is known")
    return None


def _kinds(shape):
    if isinstance(shape, Items):
        return (list,)
    if isinstance(shape, dict):
        return (dict,)
    return shape if isinstance(shape, tuple) else (shape,)


def _count(value):
    return f"a list of {len(value)}" if value else "an empty list"


def _wrong(value, kinds, path):
    wanted = [WORDS.get(kind, kind.__name__) for kind in kinds if not (kind is int and float in kinds)]
    listed = f"{', '.join(wanted[:-1])} or {wanted[-1]}" if len(wanted) > 1 else wanted[0]
    raise Mismatch(f"{path or 'the record'}: {WORDS.get(type(value), type(value).__name__)}, not {listed}")
