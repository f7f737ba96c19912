"""A setting's sessions taken as their blocks come back, in any order, and handed on in session
order: to the setting's file (written as they come), to its sessions on disk (spill.py), from
which its figures and comparisons are read, and, for its balance bands, the paths of its first
BANDED sessions. What is held is the blocks that came before their turn, a batch of rows and
those paths: the same for a thousand sessions as for a million."""

import dataclasses

from . import figures, spill

BANDED = 2000  # sessions whose balance paths the bands are drawn from: the 10-90% band within a percent or so


@dataclasses.dataclass(frozen=True)
class Finished:
    """A setting whose sessions are all played."""

    sessions: object  # paired.Sessions, in memory for up to a spill.CHUNK of them, else spill.Spilled
    spilled: object  # spill.Spilled: every field of every session, for the file of every session
    bands: dict | None
    rounds: int  # the spins its sessions played, summed


def finished(spilled, bands=None):
    """The Finished of a setting's sessions on disk."""
    sessions = spilled if len(spilled) > spill.CHUNK else next(spilled.chunks())
    return Finished(sessions, spilled, bands, spilled.rounds)


class SettingRun:
    """`count` sessions of one setting, their blocks added as they come (add); `file`: the
    sweep.SettingFile they are written to, entered; `banded`: whether their paths come too."""

    def __init__(self, count, spilled, file, banded=False):
        self.count = count
        self._spill, self._file = spilled, file
        self._held = {}  # index -> (outcome, path), come before its turn
        self._next = 0
        self._paths = [] if banded else None

    @property
    def complete(self):
        return self._next == self.count

    def add(self, outcomes, paths=None):
        for at, outcome in enumerate(outcomes):
            self._held[outcome.index] = (outcome, None if paths is None else paths[at])
        ready = []
        while self._next in self._held:
            ready.append(self._held.pop(self._next))
            self._next += 1
        if not ready:
            return
        outcomes = [outcome for outcome, _ in ready]
        self._spill.add(outcomes)
        self._file.add(outcomes)
        if self._paths is not None:
            self._paths += [path for outcome, path in ready if outcome.index < BANDED]

    def finish(self, on_saved=None):
        """Writes the last of the setting's file, and on_saved() once it is in place; its Finished."""
        bands = figures.bands(self._paths) if self._paths else None
        spilled = self._spill.finish()
        self._file.finish(bands)
        self._file.__exit__(None, None, None)
        if on_saved is not None:  # at once: a stop from now on counts it kept
            on_saved()
        return finished(spilled, bands)

    def abandon(self):
        """A stop before its sessions were all played: nothing of its file is left."""
        self._file.abandon()
