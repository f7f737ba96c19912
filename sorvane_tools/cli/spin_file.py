"""A spin record as people keep one: one wheel number from 0 to 36 a line, or a column of a CSV
(fields separated by commas, semicolons or tabs, a field in double quotes holding them as text),
with or without a header line, a byte-order mark, Windows (or old Macs') line ends and blank
lines where a sitting ended.

The file is read in blocks of bytes, never whole, and no line may be longer than LONGEST_LINE:
what is not a spin record (a binary file, a device that never ends a line) is refused at its first
line, in little memory; a FIFO, a directory or a block device before any byte is read, and
a record larger than LARGEST on its size. A block of well-formed lines is taken at once, on
arrays (numpy); any other block is read line by line, which finds the first bad line and names it."""

import csv
import dataclasses
import os
import re
import stat

from . import reading

BLOCK = 1 << 20  # bytes read at a time
LONGEST_LINE = 400  # bytes; a record's lines hold a few dozen
LARGEST = 256 * reading.MIB  # bytes: ten million lines of time, number and colour; decades of a table's spins
SHOWN = 20  # characters of a field a refusal shows
BOM = b"\xef\xbb\xbf"
DELIMITERS = (",", ";", "\t")
VALUES = {str(n): n for n in range(37)}  # "00" is the American wheel's, not ours; "05" no number
# Bytes that text does not hold: control characters other than the tab and the line ends.
NOT_TEXT = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")
TEXT_BYTES = bytes(b for b in range(256) if not NOT_TEXT.match(bytes([b])))
PLAIN_BYTES = b"0123456789\n"  # of a block of plain lines, a number or nothing each
QUOTED = re.compile(r'"[^"]*"')


class ColumnError(ValueError):
    """The column asked for is not in the file."""


@dataclasses.dataclass(frozen=True)
class Record:
    spins: bytes  # one wheel number a byte, in the order they came
    header: str | None  # the first line, skipped as a header
    blank_lines: int  # skipped before the last spin (those after it are the file's end)
    column: str | None  # which field of each line holds the spin, in words, when there are several

    def notes(self, name):
        """What reading the file chose or skipped, one line (None when there is nothing to say)."""
        skipped = []
        if self.header is not None:
            shown = self.header if len(self.header) <= 30 else self.header[:27] + "..."
            skipped.append("its header" if self.column else f"its header {shown!r}")
        if self.blank_lines:
            skipped.append(f"{self.blank_lines} blank line{'s' if self.blank_lines > 1 else ''}")
        said = ([self.column] if self.column else []) + (["skipped " + ", ".join(skipped)] if skipped else [])
        return f"Read {name}: {'; '.join(said)}" if said else None


def read(path, column=None):
    """The Record of the file at `path`: `column`, a number from 1 or a header's name, picks the
    field of lines of several. ValueError naming the first bad line; ColumnError for a column
    the file does not have."""
    try:
        fd = reading.opened(path)
    except reading.NotRegular as error:
        if not stat.S_ISCHR(error.mode):
            raise ValueError(f"{path} is {error}") from None
        fd = os.open(path, os.O_RDONLY)  # a device is read as any stream, and refused at its first line
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror or error}") from None
    try:
        with open(fd, "rb") as file:
            size = os.fstat(fd).st_size
            if size > LARGEST:
                raise ValueError(f"{path} is {reading.TooLarge(size, LARGEST, 'a spin record')}")
            return _Reading(str(path), column).of(file)
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror or error}") from None


class _Reading:
    def __init__(self, name, column):
        self.name, self.column = name, column
        self.spins = bytearray()
        self.lines = 0  # read so far
        self.blank_lines = self.pending = 0  # blank lines before the last spin, and since it
        self.header = None
        self.decided = False  # the first line that is not blank has said how lines are laid out
        self.delimiter, self.index, self.words = None, 0, None

    def of(self, file):
        carry, data, total = b"", file.read(BLOCK).removeprefix(BOM), 0
        while data:
            total += len(data)
            if total > LARGEST:  # a device that gives lines without end
                raise ValueError(f"{self.name} holds {reading.TooLarge(None, LARGEST, 'a spin record')}")
            block, late = carry + data, b""
            if block.endswith(b"\r"):  # its line feed may begin the next block
                block, late = block[:-1], b"\r"
            block = _line_ends(block)
            end = block.rfind(b"\n") + 1
            if end:
                self._block(block[:end])
            carry = block[end:] + late
            if len(carry) > LONGEST_LINE:  # a line that has not ended yet, and will not end in time
                self.lines += 1
                self._check(carry[:LONGEST_LINE + 1])
            data = file.read(BLOCK)
        carry = _line_ends(carry)
        if carry:  # the last line, without its line end
            self._block(carry if carry.endswith(b"\n") else carry + b"\n")
        if not self.spins:
            raise ValueError(f"{self.name} holds no spins" + (" after its header line" if self.header else ""))
        return Record(bytes(self.spins), self.header, self.blank_lines, self.words)

    # --- a block of whole lines, each ended by b"\n" ------------------------------------------

    def _block(self, block):
        start = 0
        while not self.decided and start < len(block):
            end = block.index(b"\n", start)
            self._line(block[start:end])
            start = end + 1
        rest = block[start:]
        if not rest or self._taken(rest):
            return
        for line in rest[:-1].split(b"\n"):
            self._line(line)

    def _taken(self, lines):
        """Whether `lines` were all well formed, and so taken at once: a spin or nothing on each
        line, or in its column of a number of fields, written as plain digits."""
        if self.delimiter is None:
            if lines.translate(None, PLAIN_BYTES):
                return False
        elif lines.translate(None, TEXT_BYTES) or b'"' in lines or not _utf8(lines):
            return False  # a quoted field may hold the delimiter: read as CSV, line by line
        found = _spins(lines, self.delimiter, self.index)
        if found is None:
            return False
        spins, count, trailing = found
        if spins:
            self.blank_lines += self.pending + count - len(spins) - trailing
            self.pending = trailing
            self.spins += spins
        else:
            self.pending += count
        self.lines += count
        return True

    # --- one line, with every check -----------------------------------------------------------

    def _line(self, raw):
        self.lines += 1
        text = self._check(raw)
        if not text.strip("".join(DELIMITERS) + " "):  # nothing in any field
            self.pending += 1
            return
        if not self.decided:
            self.decided = True
            if self._layout(text):
                return
        fields = _fields(text, self.delimiter)
        if self.index >= len(fields):
            raise ValueError(f"line {self.lines} of {self.name} has {len(fields)} field(s), no column {self.index + 1}")
        field = fields[self.index]
        value = VALUES.get(field)
        if value is None:
            if not field:
                raise ValueError(f"line {self.lines} of {self.name}: column {self.index + 1} is empty, not a number "
                                 "from 0 to 36")
            raise ValueError(f"line {self.lines} of {self.name}: {_shown(field)} is not a number from 0 to 36")
        self.blank_lines += self.pending
        self.pending = 0
        self.spins.append(value)

    def _check(self, raw):
        """The line as text, or ValueError: too long, or a byte text does not hold."""
        bad = NOT_TEXT.search(raw)
        if bad is not None:
            self._not_text(raw, bad.start())
        if len(raw) > LONGEST_LINE:
            raise ValueError(f"line {self.lines} of {self.name} is longer than {LONGEST_LINE} bytes: not a spin record")
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError as error:
            self._not_text(raw, error.start)

    def _not_text(self, raw, at):
        raise ValueError(f"line {self.lines} of {self.name} holds a byte that is not text ({raw[at]:#04x} at byte "
                         f"{at + 1}): not a spin record")

    def _layout(self, text):
        """How the lines are laid out, from the first that is not blank; whether it is a header."""
        bare = QUOTED.sub("", text)  # a delimiter in quotes separates no fields
        counts = {d: bare.count(d) for d in DELIMITERS}
        delimiter = max(DELIMITERS, key=counts.get) if any(counts.values()) else None
        names = _fields(text, delimiter)
        if self.column is None and len(names) > 1:
            shown = ", ".join(_shown(n) for n in names[:6]) + (", ..." if len(names) > 6 else "")
            raise ValueError(f"line {self.lines} of {self.name} has {len(names)} fields separated by "
                             f"{_said(delimiter)} ({shown}): say which holds the spins with --spins-column NAME or N")
        if isinstance(self.column, int):
            if self.column > len(names):
                raise ColumnError(f"line {self.lines} of {self.name} has {len(names)} field(s), no column {self.column}")
            self.index = self.column - 1
            header = _is_name(names[self.index])
        elif self.column is not None:
            matching = [i for i, n in enumerate(names) if n.casefold() == self.column.casefold()]
            if not matching:
                raise ColumnError(f"no column {self.column!r} in the first line of {self.name} "
                                  f"({', '.join(_shown(n) for n in names)})")
            self.index, header = matching[0], True
        else:
            header = _is_name(names[0])
        self.delimiter = delimiter
        if delimiter is not None:
            name = f" ({_shown(names[self.index])})" if header else ""
            self.words = f"column {self.index + 1}{name} of {_said(delimiter)[:-1]}-separated fields"
        if header:
            self.header = text.strip()
        return header


def _spins(data, delimiter, index):
    """The spins of the lines of `data`, each ended by b"\n", the lines and the blank lines after
    the last spin; None unless every line is blank or has the field `index` (of fields split at
    `delimiter`, if any) holding one or two digits of a number from 0 to 36, and none is longer
    than LONGEST_LINE. On arrays of the bytes' positions, a few steps for the whole block in
    place of a step of Python for each of its lines."""
    import numpy as np

    text = np.frombuffer(data, np.uint8)
    ends = np.flatnonzero(text == ord("\n"))
    starts = np.concatenate(([0], ends[:-1] + 1))
    if (ends - starts).max() > LONGEST_LINE:
        return None
    blank = starts == ends
    if blank.all():
        return b"", len(ends), len(ends)
    marks = np.flatnonzero(text == ord(delimiter)) if delimiter is not None else ends[:0]
    if len(marks) == 0:  # a field a line
        if index > 0:
            return None
        first, last = starts, ends
    else:  # the field runs from after the delimiter before it (or the line's start) to the next (or its end)
        before = np.searchsorted(marks, starts)  # the line's first delimiter, as an index into marks
        held = np.searchsorted(marks, ends) - before
        if ((held < index) & ~blank).any():
            return None
        last_mark = len(marks) - 1  # (the clip only keeps blank lines' indices in bounds)
        first = starts if index == 0 else marks[np.clip(before + index - 1, 0, last_mark)] + 1
        last = np.where(held > index, marks[np.clip(before + index, 0, last_mark)], ends)
    filled = ~blank
    first, last = first[filled], last[filled]
    width = last - first
    if ((width < 1) | (width > 2)).any():
        return None
    ones = text[last - 1].astype(np.int16) - ord("0")
    tens = np.where(width == 2, text[first].astype(np.int16) - ord("0"), 0)
    if ((ones < 0) | (ones > 9) | (tens < 0) | (tens > 9) | ((width == 2) & (tens == 0))).any():
        return None  # not digits, or a leading zero ("05", "00")
    values = tens * 10 + ones
    if (values > 36).any():
        return None
    trailing = len(ends) - 1 - np.flatnonzero(filled)[-1]
    return values.astype(np.uint8).tobytes(), len(ends), int(trailing)


def _utf8(data):
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def _fields(text, delimiter):
    """A line's fields, unquoted and stripped; a quoted field holds delimiters as text, as in a CSV."""
    if delimiter is None:
        return [_unquoted(text.strip())]
    if '"' not in text:
        return [f.strip() for f in text.split(delimiter)]
    return [f.strip() for f in next(csv.reader([text], delimiter=delimiter, skipinitialspace=True))]


def _line_ends(data):
    """The bytes with every line end a line feed: a Windows CR LF, and a lone CR, as old Macs wrote them."""
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n") if b"\r" in data else data


def _shown(text):
    """A field, for a refusal: a long one by its start and its length."""
    return repr(text) if len(text) <= SHOWN else f"{text[:SHOWN]!r}... ({len(text)} characters)"


def _unquoted(field):
    if len(field) >= 2 and field[0] == field[-1] == '"':
        return field[1:-1].replace('""', '"').strip()
    return field


def _is_name(field):
    """A header's field: words, no digit (a number, or a bad one, is the first spin's line)."""
    return any(c.isalpha() for c in field) and not any(c.isdigit() for c in field)


def _said(delimiter):
    return {",": "commas", ";": "semicolons", "\t": "tabs"}[delimiter]
