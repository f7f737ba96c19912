"""A large setting's file read back a block at a time: its digest taken over the file as it is
read, then its fields, its rows handed on a block at a time, and its bands, each as one
json.dumps of the whole wrote it (the layout sweep.SettingFile writes). A million sessions' rows
never stand in memory at once, as Outcomes or as JSON."""

import codecs
import hashlib
import json
import re

from . import sessions, setting_proof

BLOCK = 1 << 20  # bytes read at once
ROWS = 1 << 14  # rows handed on at once
DIGEST = re.compile(rb', "digest": "([0-9a-f]{64})"\}\Z')
TAIL = len(', "digest": "') + 64 + len('"}')
HEAD = ("setting", "seeds", "version", "fields")


class Fault(ValueError):
    """What is wrong with the file, in the few words of the line that sets it aside."""


def digest_fault(file, size, key):
    """Whether the file's digest proves it (the file's bytes before the digest, with the setting's
    `key`), read from `file` of `size` bytes; the words of its fault, or None."""
    if size < TAIL:
        return "no digest"
    file.seek(size - TAIL)
    sealed = DIGEST.match(file.read(TAIL))
    if sealed is None:
        return "no digest"
    digest = hashlib.sha256(key.encode() + b"\n")
    file.seek(0)
    left = size - TAIL
    while left > 0:
        data = file.read(min(BLOCK, left))
        if not data:
            return "digest does not match"  # it shrank while read
        digest.update(data)
        left -= len(data)
    digest.update(b"}")
    return None if digest.hexdigest() == sealed.group(1).decode() else "digest does not match"


class _Text:
    """The file's text from its start up to `end`, read BLOCK bytes at a time as the parse needs."""

    def __init__(self, file, end):
        self._file, self._left = file, end
        self._file.seek(0)
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self.text, self.at = "", 0

    def need(self, count):
        """At least `count` characters after `at`, or all that is left."""
        while len(self.text) - self.at < count and self._left > 0:
            data = self._file.read(min(BLOCK, self._left))
            if not data:
                raise Fault("not JSON")  # it shrank while read
            self._left -= len(data)
            try:
                more = self._decoder.decode(data, final=self._left <= 0)
            except UnicodeDecodeError:
                raise Fault("not JSON") from None
            self.text, self.at = self.text[self.at:] + more, 0

    def rest(self):
        self.need(float("inf"))

    def expect(self, words):
        self.need(len(words))
        if not self.text.startswith(words, self.at):
            raise Fault("not JSON")
        self.at += len(words)

    def value(self, decoder, room=BLOCK):
        self.need(room)
        try:
            found, self.at = decoder.raw_decode(self.text, self.at)
        except RecursionError:
            raise Fault("nested too deep") from None
        except json.JSONDecodeError:
            raise Fault("not JSON") from None
        except ValueError:  # the decoder's refusal of NaN and the infinities
            raise Fault("a NaN or infinite number") from None
        return found


def read(file, size, decoder, expected, count, history, on_rows):
    """The bands of a setting's file whose digest proved it, its rows handed to on_rows(outcomes)
    a block at a time; `expected`: the head's fields as the setting's sweep has them, `count` the
    rows it must hold. Fault (its words) when anything is not as the sweep wrote it."""
    text = _Text(file, size - TAIL)
    text.expect("{")
    for position, name in enumerate(HEAD):
        text.expect(("" if position == 0 else ", ") + json.dumps(name) + ": ")
        if text.value(decoder) != expected[name]:
            raise Fault("of another setting, seeds or build")
    text.expect(', "rows": [')
    rows, played = [], 0
    while True:
        text.need(64 * 1024)  # a row is some hundred characters
        if text.text.startswith("]", text.at):
            text.at += 1
            break
        if played or rows:
            text.expect(", ")
        rows.append(text.value(decoder, 64 * 1024))
        if len(rows) >= ROWS:
            played = _hand_on(rows, played, history, on_rows)
            rows = []
    played = _hand_on(rows, played, history, on_rows)
    if played != count:
        raise Fault(f"{played} sessions, not {count}")
    text.expect(', "bands": ')
    text.rest()
    bands = text.value(decoder, 0)
    if text.at != len(text.text):
        raise Fault("not JSON")
    fault = setting_proof.bands_fault(bands)
    if fault is not None:
        raise Fault(fault)
    return bands


def _hand_on(rows, played, history, on_rows):
    if not rows:
        return played
    fault = setting_proof.rows_fault(rows, history=history, start=played)
    if fault is not None:
        raise Fault(fault)
    on_rows([sessions.Outcome(*values) for values in rows])
    return played + len(rows)
