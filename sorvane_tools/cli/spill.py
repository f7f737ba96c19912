"""A setting's sessions kept on disk while a comparison runs, not in memory: each setting's
outcomes, in session order, as Arrow batches of CHUNK sessions in a temporary file of its own,
read back a batch at a time by whatever needs a pass over them (the figures, the comparisons
with the best, the frontier, the file of every session). A comparison of a million sessions a
setting holds a batch of each setting in play, not its million rows."""

import os
import tempfile

from . import sessions

CHUNK = 1 << 14  # sessions a batch: some 1.6 MB of outcomes held for each setting in play
IN_MEMORY = 50_000  # sessions of small settings a run keeps in memory, in all, rather than on disk
FIELDS = sessions.FIELDS
_WHOLE = {"index", "seed", "rounds", "bets"}
_TEXT = {"result", "duration"}


def _schema():
    import pyarrow

    kinds = {name: pyarrow.int64() if name in _WHOLE else pyarrow.string() if name in _TEXT else pyarrow.float64()
             for name in FIELDS}
    return pyarrow.schema([(name, kinds[name]) for name in FIELDS])


class Spill:
    """The temporary folder of a run's spilled settings, made when first needed and removed when
    it closes. A setting of up to CHUNK sessions stays in memory instead, IN_MEMORY sessions in all
    at the most: a grid of many small settings opens no file a setting."""

    def __init__(self):
        self._folder = None
        self._made = 0
        self.held = 0  # sessions kept in memory so far

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def writer(self, start, count=None):
        """A Writer of a setting's outcomes, sessions that began with the balance `start`; `count`:
        how many come, when known (few enough are kept in memory)."""
        if count is not None and count <= CHUNK and self.held + count <= IN_MEMORY:
            self.held += count
            return Writer(None, start)
        if self._folder is None:
            self._folder = tempfile.TemporaryDirectory(prefix="sorvane-sessions-")
        self._made += 1
        return Writer(os.path.join(self._folder.name, f"{self._made}.arrow"), start)

    def of(self, outcomes, start):
        """The Spilled of outcomes at hand (a setting's file read back), in session order."""
        writer = self.writer(start, len(outcomes))
        writer.add(outcomes)
        return writer.finish()

    def close(self):
        if self._folder is not None:
            self._folder.cleanup()


class Writer:
    """Outcomes added in session order, written a batch of CHUNK at a time to the file at `path`,
    or kept in memory (path None)."""

    def __init__(self, path, start):
        self.path, self.start = path, float(start)
        self._columns = {name: [] for name in FIELDS}
        self._writer = None
        self.count = 0
        self.rounds = 0  # the spins they played, summed

    def add(self, outcomes):
        for outcome in outcomes:
            columns = self._columns
            for name in FIELDS:
                columns[name].append(getattr(outcome, name))
            self.rounds += outcome.rounds
            self.count += 1
            if self.path is not None and len(columns["index"]) >= CHUNK:  # batches of CHUNK, however they come
                self._flush()

    def _flush(self):
        import pyarrow
        import pyarrow.ipc

        if self._writer is None:
            self._schema = _schema()
            self._writer = pyarrow.ipc.new_file(self.path, self._schema)
        if self._columns["index"]:
            self._writer.write_batch(pyarrow.record_batch([self._columns[name] for name in FIELDS],
                                                          schema=self._schema))
            self._columns = {name: [] for name in FIELDS}

    def finish(self):
        """The Spilled of everything added (a Kept, in memory)."""
        if self.path is None:
            return Kept(self._columns, self.count, self.start, self.rounds)
        self._flush()
        self._writer.close()
        return Spilled(self.path, self.count, self.start, self.rounds)


class Kept:
    """A small setting's sessions in memory, with the interface of Spilled."""

    def __init__(self, columns, count, start, rounds):
        self._columns, self.count, self.start, self.rounds = columns, count, start, rounds
        self._sessions = None

    def __len__(self):
        return self.count

    def batches(self):
        import pyarrow

        yield pyarrow.record_batch([self._columns[name] for name in FIELDS], schema=_schema())

    def chunks(self, count=None):
        from . import played

        if self._sessions is None:
            self._sessions = played.of_columns(self._columns, self.start)
        yield self._sessions if count is None or count >= self.count else self._sessions.head(count)

    def outcomes(self):
        yield [sessions.Outcome(*values) for values in zip(*(self._columns[name] for name in FIELDS))]


class Spilled:
    """A setting's sessions on disk: as played.Sessions a batch at a time (chunks), or as Arrow
    batches of every field (batches)."""

    def __init__(self, path, count, start, rounds):
        self.path, self.count, self.start, self.rounds = path, count, start, rounds

    def __len__(self):
        return self.count

    def batches(self):
        """The Arrow batches of the outcomes, session 0 first."""
        import pyarrow.ipc

        with pyarrow.OSFile(self.path, "rb") as file:  # read, not mapped: a mapped file's pages count as ours
            reader = pyarrow.ipc.open_file(file, memory_pool=pyarrow.system_memory_pool())
            for at in range(reader.num_record_batches):
                yield reader.get_batch(at)

    def chunks(self, count=None):
        """played.Sessions of the first `count` sessions (all of them without), CHUNK at a time."""
        from . import played

        left = self.count if count is None else min(count, self.count)
        for batch in self.batches():
            if left <= 0:
                return
            if batch.num_rows > left:
                batch = batch.slice(0, left)
            left -= batch.num_rows
            yield played.of_batch(batch, self.start)

    def outcomes(self):
        """The Outcomes, session 0 first, a batch (a list) at a time."""
        for batch in self.batches():
            columns = [batch.column(name).to_pylist() for name in FIELDS]
            yield [sessions.Outcome(*values) for values in zip(*columns)]
