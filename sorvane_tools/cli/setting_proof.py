"""What a setting's file must hold to be taken back: each session's row, field by field, and
the balance bands, in a few words for the line that sets a file aside."""

import dataclasses
import collections
import math
import operator

from . import sessions, tally

FIELDS = sessions.FIELDS
KEPT = {"setting", "seeds", "version", "fields", "rows", "bands", "digest"}  # a file's fields
RESULTS = frozenset(tally.RESULTS)
# each field's type as JSON gives it back: a float is written with its point, never as an integer
ROW_TYPES = tuple({"int": int, "str": str, "float": float}[field.type if isinstance(field.type, str)
                                                           else field.type.__name__]
                  for field in dataclasses.fields(sessions.Outcome))
# on a history no seed decides a session, and its rows name none
HISTORY_ROW_TYPES = tuple(type(None) if name == "seed" else kind for name, kind in zip(FIELDS, ROW_TYPES))
PICK_FLOATS = operator.itemgetter(*(position for position, kind in enumerate(ROW_TYPES) if kind is float))
BAND_NAMES = {"low", "median", "high", "mean"}


def rows_fault(rows, history=False, start=0):
    """What is wrong with a setting's rows, or None; `history`: played on one, so with no seed;
    `start`: the session the first of them is (a block of a file read a block at a time)."""
    types = HISTORY_ROW_TYPES if history else ROW_TYPES
    width, total, misplaced = len(types), 0.0, False
    for position, row in enumerate(rows, start):
        if type(row) is not list or len(row) != width:
            return f"session {position}: {len(row) if type(row) is list else 'no'} fields, not {width}"
        kinds = tuple(map(type, row))
        if kinds != types:
            wrong = next(p for p, (kind, wanted) in enumerate(zip(kinds, types)) if kind is not wanted)
            if types[wrong] is type(None):
                return f"session {position}: {FIELDS[wrong]} is not null"
            return f"session {position}: {FIELDS[wrong]} is not a{'n' if types[wrong] is int else ''} " \
                   f"{types[wrong].__name__}"
        if row[2] not in RESULTS:
            return f"session {position}: no result {row[2]!r}"
        misplaced |= row[0] != position
        total += sum(PICK_FLOATS(row))
    if misplaced:
        return _index_fault([row[0] - start for row in rows], start)
    # a NaN or an infinity (1e999 reads as one) carries through the sum, which no balance of ours
    # is large enough to overflow
    return None if math.isfinite(total) else "a NaN or infinite number"


def _index_fault(indices, start=0):
    twice = sorted(index for index, seen in collections.Counter(indices).items() if seen > 1)
    if twice:
        return f"session index {twice[0] + start} twice"
    missing = sorted(set(range(len(indices))) - set(indices))
    return f"session index {missing[0] + start} missing" if missing else "sessions out of order"


def bands_fault(bands):
    if bands is None:
        return None
    if type(bands) is not dict or bands.keys() != BAND_NAMES | {"step", "sessions"}:
        return "malformed bands"
    step, sessions = bands["step"], bands["sessions"]
    if type(step) is not int or step < 1 or step & (step - 1):  # a power of two, as a path's grid has
        return "malformed bands"
    if type(sessions) is not int or sessions < 1:
        return "malformed bands"
    lengths = set()
    for name in BAND_NAMES:
        values = bands[name]
        if type(values) is not list or not values or any(type(v) is not float for v in values) or \
                not all(map(math.isfinite, values)):
            return "malformed bands"
        lengths.add(len(values))
    return None if len(lengths) == 1 else "malformed bands"
