"""A sweep over settings that survives being stopped: each setting's sessions are written to a
file of their own as soon as they are all played, under a name made from the setting, the
seeds and the build, so that the same command played again takes them from there. Beside them
the sweep's record (the manifest) and its summary, each with a reader that gives it back as plain
data (read_manifest, read_summary) to whatever reads a finished sweep's folder."""

import contextlib
import csv
import dataclasses
import hashlib
import importlib.metadata
import io
import itertools
import json
import os
import pathlib
from collections.abc import Callable

from .. import files
from . import reading, sessions, setting_proof, shape
from .figures import row
from .grid import word

FIELDS = sessions.FIELDS
READABLE_MANIFEST = 1000  # settings up to which the manifest is indented
PACKAGE = "sorvane"
# The most a file of the folder may hold, in bytes. A setting's: its sessions' rows, some 100 bytes
# each, and balance bands of a million rounds; a record some 400 bytes a setting and a summary some
# 1 KiB, so that each holds well over a hundred thousand settings.
SETTING_FILE = 256 * reading.MIB
SETTING_FILE_A_SESSION = reading.KIB
MANIFEST = 64 * reading.MIB
SUMMARY = 256 * reading.MIB
STREAMED = 8 * reading.MIB  # a setting's file up to which it is read whole


def version(spins=False):
    """The package's version and a digest of what decides a session: the strategy module's
    binary, the simulated table's code and the baselines' (and with `spins`, the code that plays
    a history).
    Results of another build are never reused."""
    digest = hashlib.sha256(pathlib.Path(sessions.strategy().__file__).read_bytes())
    here = pathlib.Path(__file__).resolve().parent
    played = [here / "sessions.py", here / "players.py"] + ([here / "history.py"] if spins else [])
    for source in sorted((here.parent / "table").rglob("*.py")) + played:
        digest.update(source.read_bytes())
    try:
        number = importlib.metadata.version(PACKAGE)
    except importlib.metadata.PackageNotFoundError:
        number = "unknown"
    return f"{number}, build {digest.hexdigest()[:12]}"


SETTING_FIELDS = [field.name for field in dataclasses.fields(sessions.Settings)]


def plain(settings):
    """The setting as a dict, as dataclasses.asdict gives it (its values are plain), made faster."""
    return {name: getattr(settings, name) for name in SETTING_FIELDS}


@dataclasses.dataclass(frozen=True)
class Sweep:
    folder: pathlib.Path  # --out
    seed: int  # session i plays on seed + i
    sessions: int
    version: str
    history: dict | None = None  # the spins played, when a history is the wheel (History.identity)

    # each setting's key, made once: a large grid asks for it in every step of its run
    _keys: dict = dataclasses.field(default_factory=dict, init=False, repr=False, compare=False)
    # where the line that names a file set aside goes
    told: Callable[[str], None] = dataclasses.field(default=lambda line: print(line, flush=True), repr=False,
                                                    compare=False)

    def key(self, settings):
        found = self._keys.get(settings)
        if found is None:
            identity = {"setting": plain(settings), "seed": self.seed, "sessions": self.sessions,
                        "version": self.version}
            if self.history is not None:  # a seeded sweep's names stay those it always had
                identity["history"] = self.history
            found = hashlib.sha256(json.dumps(identity, sort_keys=True).encode()).hexdigest()[:20]
            self._keys[settings] = found
        return found

    def path(self, settings):
        return self.folder / self.file(settings)

    def file(self, settings):
        """The setting's file, relative to the folder, as the manifest and the summary name it."""
        return f"settings/{self.key(settings)}.json"

    def load(self, settings, bands=False):
        """(outcomes, bands) a run before left for `settings`, or None: missing, or without the
        balance bands asked for. A file that does not prove itself (its digest, then every value
        it holds) is set aside, a line says so, and None has the setting played again; so is
        whatever else stands in the file's place, before any session, so that the save cannot
        fail after the work."""
        name = os.path.join(self.folder, self.file(settings))  # no Path made: many are read
        try:  # a pipe in its place opens at once too, and is refused unread
            data = reading.read(name, SETTING_FILE + SETTING_FILE_A_SESSION * self.sessions)
        except FileNotFoundError:
            return None
        except reading.NotRegular:
            return self._set_aside(name, "not a regular file")
        except reading.TooLarge as error:
            return self._set_aside(name, f"larger than {reading.size_words(error.limit)}")
        except OSError as error:
            return self._set_aside(name, f"unreadable: {error.strerror or error}")
        try:
            kept = DECODER.decode(data.decode())
        except NotFinite:
            return self._set_aside(name, "a NaN or infinite number")
        except ValueError:
            return self._set_aside(name, "not JSON")
        except RecursionError:  # nested deeper than the decoder goes: no file of ours is
            return self._set_aside(name, "nested too deep")
        fault = self._fault(settings, kept, data)
        if fault is not None:
            return self._set_aside(name, fault)
        if bands and kept["bands"] is None:  # a larger grid's: played again with them, and replaced
            return None
        return [sessions.Outcome(*values) for values in kept["rows"]], kept["bands"]

    def load_finished(self, settings, spilling, bands=False):
        """load()'s answer as a setting_run.Finished of the sessions, kept on disk by `spilling`
        (spill.Spill), or None as load() gives it. A file larger than STREAMED is read a block at
        a time (setting_stream.py): a setting of a million sessions is never whole in memory."""
        from . import setting_run, setting_stream

        name = os.path.join(self.folder, self.file(settings))
        try:
            fd = reading.opened(name)
        except FileNotFoundError:
            return None
        except reading.NotRegular:
            return self._set_aside(name, "not a regular file")
        except OSError as error:
            return self._set_aside(name, f"unreadable: {error.strerror or error}")
        with open(fd, "rb") as file:
            size = os.fstat(fd).st_size
            limit = SETTING_FILE + SETTING_FILE_A_SESSION * self.sessions
            if size <= STREAMED or size > limit:  # a small one read whole; load() refuses one too large
                file.close()
                kept = self.load(settings, bands)
                return None if kept is None else setting_run.finished(spilling.of(kept[0], settings.balance),
                                                                      kept[1])
            writer = spilling.writer(settings.balance)
            head = {"setting": plain(settings), "seeds": self.seeds(), "version": self.version, "fields": FIELDS}
            try:
                fault = setting_stream.digest_fault(file, size, self.key(settings))
                if fault is None:
                    found = setting_stream.read(file, size, DECODER, head, self.sessions, self.history is not None,
                                                writer.add)
            except setting_stream.Fault as error:
                fault = str(error)
            except OSError as error:
                fault = f"unreadable: {error.strerror or error}"
        if fault is not None:
            return self._set_aside(name, fault)
        if bands and found is None:  # a larger grid's: played again with them, and replaced
            return None
        return setting_run.finished(writer.finish(), found)

    def save(self, settings, outcomes, bands=None):
        with self.writer(settings) as written:
            written.add(outcomes)
            written.finish(bands)
        return written.path

    def writer(self, settings):
        """A SettingFile that writes the setting's file as its sessions come, in session order."""
        return SettingFile(self.path(settings), self._digest(settings), {
            "setting": dataclasses.asdict(settings), "seeds": self.seeds(), "version": self.version,
            "fields": FIELDS})

    def _digest(self, settings, body=None):
        """What proves a file: its content without the digest, and the setting's key, made from
        the setting's identity, so that a file under another setting's name fails too (a hash
        to feed the content to, without `body`)."""
        digest = hashlib.sha256(self.key(settings).encode() + b"\n")
        if body is None:
            return digest
        digest.update(body)
        return digest.hexdigest()

    def _fault(self, settings, kept, data):
        """What is wrong with a setting's file, in a few words, or None."""
        if type(kept) is not dict or "digest" not in kept:
            return "no digest"
        digest = kept["digest"]
        tail = _sealed(digest) if type(digest) is str else b""
        if not tail or not data.endswith(tail) or \
                digest != self._digest(settings, data[:-len(tail)] + b"}"):
            return "digest does not match"
        if kept.keys() != setting_proof.KEPT:
            return "fields missing or unknown"
        if (kept["setting"] != plain(settings) or kept["fields"] != FIELDS or kept["seeds"] != self.seeds()
                or kept["version"] != self.version):
            return "of another setting, seeds or build"
        rows = kept["rows"]
        if type(rows) is not list or len(rows) != self.sessions:
            return f"{len(rows) if type(rows) is list else 'no'} sessions, not {self.sessions}"
        return setting_proof.rows_fault(rows, history=self.history is not None) or \
            setting_proof.bands_fault(kept["bands"])

    def _set_aside(self, name, reason):
        aside = set_aside(name)
        self.told(f"Set aside {name} as {os.path.basename(aside)} ({reason}): played again")
        return None

    def seeds(self):
        seeds = {"first": self.seed, "last": self.seed + self.sessions - 1}
        return seeds if self.history is None else {**seeds, "history": self.history}


class SettingFile:
    """A setting's file written as its sessions come, the same bytes as one json.dumps of the
    whole: its fields, then the rows, then the bands and the digest once all are played; put in
    place whole when finished, never when the block is left before. Unsynced: load() sets aside a
    file that a crash left damaged, and the setting is played again."""

    def __init__(self, path, digest, head):
        self.path, self._digest, self._head = pathlib.Path(path), digest, head
        self._stack = contextlib.ExitStack()
        self._file = None
        self._rows = 0
        self._finished = self._abandoned = False

    def __enter__(self):
        temporary = self._stack.enter_context(files.replacing(self.path, synced=False))
        self._file = self._stack.enter_context(open(temporary, "wb"))
        self._write(json.dumps(self._head, allow_nan=False)[:-1] + ', "rows": [')
        return self

    def _write(self, text):
        data = text.encode()
        self._digest.update(data)
        self._file.write(data)

    def add(self, outcomes):
        if not outcomes:
            return
        rows = ", ".join(json.dumps(dataclasses.astuple(o), allow_nan=False) for o in outcomes)
        self._write(rows if not self._rows else ", " + rows)
        self._rows += len(outcomes)

    def finish(self, bands=None):
        """The last of the file: its bands and digest; it is put in place as the block ends."""
        self._write('], "bands": ' + json.dumps(bands, allow_nan=False))
        self._digest.update(b"}")
        self._file.write(_sealed(self._digest.hexdigest()))
        self._finished = True

    def __exit__(self, kind, error, trace):
        if self._abandoned:
            return False
        if kind is None and not self._finished:
            self.abandon()
            raise RuntimeError(f"{self.path}: left unfinished")
        return self._stack.__exit__(kind, error, trace)

    def abandon(self):
        """Leaves nothing of the file: a stop came before its sessions were all played."""
        if self._abandoned:
            return
        self._abandoned = True
        try:
            self._stack.__exit__(_Abandoned, _Abandoned(), None)
        except _Abandoned:
            pass


class _Abandoned(Exception):
    pass


# --- a setting's file, read back --------------------------------------------------------------


class NotFinite(ValueError):
    pass


def _no_constant(word):
    raise NotFinite(word)


DECODER = json.JSONDecoder(parse_constant=_no_constant)  # NaN, Infinity and -Infinity refused


def _sealed(digest):
    """The end of a setting's file: its digest, as the last field."""
    return f', "digest": "{digest}"}}'.encode()


def set_aside(name):
    """Moves whatever is at `name` (a file, a directory) to the first free `stem.damaged-N.suffix`
    beside it, replacing nothing; its new path."""
    stem, suffix = os.path.splitext(name)
    folder = os.path.isdir(name) and not os.path.islink(name)
    for n in itertools.count(1):
        aside = f"{stem}.damaged-{n}{suffix}"
        if os.name == "nt":  # its rename never replaces
            try:
                os.rename(name, aside)
            except FileExistsError:
                continue
            return aside
        try:  # claimed first, as a rename would replace it
            if folder:
                os.mkdir(aside)
            else:
                os.close(os.open(aside, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        except FileExistsError:
            continue
        try:
            os.replace(name, aside)
        except BaseException:
            (os.rmdir if folder else os.unlink)(aside)
            raise
        return aside


def manifest(folder, command, sweep, grid_settings, best, summary, sweeps=None, config=None, pictures=None,
             frontier=None):
    """The sweep's record: how it was asked for, its settings and their files. Its name comes
    from the settings and seeds, so the same sweep played again keeps one manifest. `sweeps`:
    settings -> the Sweep that holds its sessions, for a selection, whose settings play different
    counts of them (and whose record is named apart from the full grid's); `summary`: kind -> the
    name of each of the summary's files, once written; `config`: the settings
    file the command read ({"path", "text"}), or None; `pictures`: the names of the pictures the
    run drew in the folder, once drawn; `frontier`: the sentence that answers the comparison, once
    compared (None for a single setting)."""
    keys = [sweep.key(settings) for settings in grid_settings] + (["selected"] if sweeps is not None else [])
    name = hashlib.sha256(" ".join(keys).encode()).hexdigest()[:12]
    held = sweeps or {}

    def entry(settings):
        played = held.get(settings, sweep)
        return {"setting": setting_columns(settings), "file": played.file(settings),
                **({"sessions": played.sessions} if sweeps is not None else {})}

    record = {
        "command": command, "version": sweep.version,
        "seeds": {**sweep.seeds(), "sessions": sweep.sessions},
        "settings": [entry(s) for s in grid_settings],
        "best": best, "summary": summary, "config": config, "pictures": pictures, "frontier": frontier,
    }
    # laid out for reading while a person would read it; a large grid's in one line, as the C encoder
    # writes it (an indented one is encoded in Python, seconds for ten thousand settings)
    indent = 1 if len(grid_settings) <= READABLE_MANIFEST else None
    return files.write_bytes(folder / f"manifest-{name}.json", json.dumps(record, indent=indent).encode())


class Unreadable(ValueError):
    """A folder that holds no sweep's record, or a record or summary that cannot be read."""


RECORD = {"command", "version", "seeds", "settings", "best", "summary", "config", "pictures", "frontier"}
LATER = ("config", "pictures", "frontier")  # fields a record written before they were kept lacks: read as None

# What a record holds, field by field (shape.check), so that a reader meets no value of another kind.
# A setting's fields as the grid names them, those of a record of another build as plain values.
SETTING = {**{name: shape.NUMBER for name in ("base_unit?", "balance?", "goal?", "max_loss?")},
           "groups?": (int, type(None)), "progression?": (str, type(None)), "straight_up_limit?": int,
           **{name: str for name in ("casino?", "table?", "currency?", "player?")}, "*": shape.SCALAR}
HISTORY = shape.Either((type(None), {"file": str, "sha256": str, "spins": int, "first": int}))
RECORD_SHAPE = {
    "command": str, "version": str,
    "seeds": {"first": int, "last": int, "sessions": int, "history?": HISTORY},
    "settings": shape.Items({"setting": SETTING, "file": str, "sessions?": int}, least=1),
    "best": shape.Either((type(None), {"setting": SETTING, "by": str, "file": (str, type(None)),
                                       "seeds": {"first": int, "last": int, "history?": HISTORY},
                                       "figures": shape.Either((type(None), {"*": (int, float, type(None))}))})),
    # the summary's files by kind; an earlier build's record lists them (LISTED)
    "summary": shape.Either((type(None), shape.Items(str, least=3),
                             {"csv": str, "parquet": str, "sessions": str, "*": str})),
    "config": shape.Either((type(None), {"path": str, "text": str})),
    "pictures": shape.Either((type(None), shape.Items(str))),
    "frontier": (str, type(None)),
}


LISTED = ("csv", "parquet", "sessions")  # the kinds of the summary's files a record of an earlier build lists


def summary_files(record):
    """kind -> name of the summary's files in the folder ("csv", "parquet", "sessions", and any
    other format written), from a record that names them by kind or, written by an earlier
    build, lists them; None until the sweep has finished."""
    summary = record["summary"]
    if summary is None:
        return None
    return dict(zip(LISTED, summary)) if type(summary) is list else dict(summary)


def read_manifest(place):
    """A sweep's record as plain data, as manifest() wrote it: `place` is a manifest, or a
    sweep's folder, whose last finished record is read (the last written, when none is
    finished); `summary` names the summary's files in the folder by kind (summary_files reads
    it, and an earlier build's list), and is None until then; `config`
    is the settings file the command read, None without one, `pictures` the names of the
    pictures it drew, None until drawn, and `frontier` the sentence that answers the comparison
    (each None in a record written before they were kept)."""
    return located_manifest(place)[1]


def located_manifest(place):
    """(the manifest's path, its record) of read_manifest(place)."""
    place = pathlib.Path(place)
    if place.is_dir():
        records = sorted(place.glob("manifest-*.json"), key=lambda path: (_written(path), path.name))
        if not records:
            raise Unreadable(f"{place}: no sweep's record (manifest-*.json) in it")
        read = [(path, _record(path)) for path in reversed(records)]
        return next((found for found in read if found[1]["summary"] is not None), read[0])
    return place, _record(place)


def _written(path):
    try:
        return path.stat().st_mtime_ns
    except OSError:  # a link to nothing: read first, and said to be unreadable
        return 0


def _record(path):
    record = _decoded(path)
    if type(record) is not dict or not RECORD - set(LATER) <= record.keys() <= RECORD:
        raise Unreadable(f"{path}: not a sweep's record (fields missing or unknown)")
    for name in LATER:
        record.setdefault(name, None)
    try:
        shape.check(record, RECORD_SHAPE)
    except shape.Mismatch as fault:
        raise Unreadable(f"{path}: not a sweep's record ({fault})") from None
    return record


def _decoded(path):
    """The JSON of the record at `path`, as it is."""
    try:
        return DECODER.decode(reading.read(path, MANIFEST, "a sweep's record").decode("utf-8"))
    except reading.Refused as error:
        raise Unreadable(f"{path}: {error}") from None
    except OSError as error:
        raise Unreadable(f"{path}: unreadable: {error.strerror or error}") from None
    except ValueError:
        raise Unreadable(f"{path}: not a sweep's record (not JSON)") from None
    except RecursionError:  # nested deeper than the decoder goes: no record is
        raise Unreadable(f"{path}: not a sweep's record (nested too deep)") from None


def remove_stale(folder, started):
    """Removes the unfinished files a killed run left in the sweep's folder and its settings'
    (files.remove_stale); how many."""
    return sum(len(files.remove_stale(place, started)) for place in (folder, folder / "settings"))


def relative(path, folder):
    return path.relative_to(folder).as_posix()


# --- the summary: a row a setting -------------------------------------------------------------


def setting_columns(settings):
    """A setting as the columns of a file, its progression as the option spells it (a baseline has none)."""
    return {**plain(settings), "progression": None if settings.progression is None else word(settings.progression)}


def summary_rows(keyed, sweep, fairness=None, versus=None, sweeps=None, sort="per-hour", best=None):
    """A flat row per (settings, Figures), in the sort's order: its rank, the setting, its seeds (and
    history), its figures, its comparison with the best (versus: a paired.Versus for each), the
    history's fit to a fair wheel (`fairness`, (chi-square, p), when the sweep played one) and its
    file; `sweeps`: settings -> the Sweep that holds its sessions, where that is not `sweep`; `best`:
    the best's settings, where it is not the first row (a baseline may sort before it)."""
    from .figures import IN_FILES, SORTS
    from .paired import row as compared

    divisor = IN_FILES.get(SORTS[sort][0], (None, 1))[1]
    spins = {} if sweep.history is None else {"spins": sweep.history["file"]}
    chi2, p = (None, None) if fairness is None else fairness
    held = sweeps or {}
    against = versus if versus is not None else [None] * len(keyed)
    return [{"rank": rank, "best": rank == 1 if best is None else settings == best, **setting_columns(settings), "first_seed": sweep.seed, **spins,
             **row(figures), **(compared(with_best, divisor) if with_best is not None else {}), "spins_chi2": chi2,
             "spins_p": p, "file": held.get(settings, sweep).file(settings)}
            for rank, ((settings, figures), with_best) in enumerate(zip(keyed, against, strict=True), 1)]


def named_summaries(folder):
    """The summaries that the records in `folder` name, taken as a run begins: its record replaces
    that of a run of the same sweep before it."""
    if not any(folder.glob("summary*.csv")):
        return frozenset()
    named = set()
    for path in folder.glob("manifest-*.json"):
        try:
            record = _decoded(path)  # its names alone: the whole record's checks are the report's
        except Unreadable:
            continue
        summary = record.get("summary") if type(record) is dict else None
        names = summary.values() if type(summary) is dict else summary if type(summary) is list else ()
        named.update(name for name in names if type(name) is str)
    return frozenset(named)


def summary_names(folder, data, named=frozenset()):
    """The CSV's and the Parquet file's paths of a summary whose CSV holds `data`, claimed as a
    pair: summary.csv and summary.parquet, else summary-2.csv and summary-2.parquet, ... A pair
    whose CSV holds this very summary and that no record `named` is that of a run of this sweep
    stopped before its record: the same command played again finishes that pair, so that the
    folder keeps no summary that no record names."""
    for number in itertools.count(1):
        ending = "" if number == 1 else f"-{number}"
        table, parquet = folder / f"summary{ending}.csv", folder / f"summary{ending}.parquet"
        if files.claim(table):
            if files.claim(parquet):
                return table, parquet
            table.unlink()
        elif table.name not in named and _holds(table, data):
            files.claim(parquet)
            return table, parquet


def _holds(path, data):
    try:
        return reading.read(path, len(data)) == data
    except (reading.Refused, OSError):
        return False


def read_summary(folder):
    """The summary of the last finished sweep in `folder`: a dict a setting, best first, each
    value of its column's type (a flag a bool, a missing value None), as in its Parquet file."""
    from . import columns

    summary = summary_files(read_manifest(folder))
    if summary is None:
        raise Unreadable(f"{folder}: its sweep has not finished (no summary yet)")
    path = pathlib.Path(folder) / summary["csv"]
    try:
        lines = csv.reader(io.StringIO(reading.read(path, SUMMARY, "a summary").decode("utf-8"), newline=""))
        names = next(lines, None)
        if not names or len(set(names)) != len(names) or "" in names:
            raise ValueError("its header names no column, or one twice")
        rows = []
        for cells in lines:
            if len(cells) != len(names):
                raise ValueError(f"line {lines.line_num} has {len(cells)} fields, not the header's {len(names)}")
            rows.append({name: _cell(columns, name, text) for name, text in zip(names, cells)})
        return rows
    except reading.Refused as error:
        raise Unreadable(f"{path}: {error}") from None
    except OSError as error:
        raise Unreadable(f"{path}: unreadable: {error.strerror or error}") from None
    except (ValueError, csv.Error) as error:
        raise Unreadable(f"{path}: not a sweep's summary ({error})") from None


def _cell(columns, name, text):
    if text == "":
        return None
    if columns.kind(name)[0] != columns.FLAG:
        return columns.typed(name, text)
    if text not in ("true", "false"):
        raise ValueError(f"{name} is {text!r}, not true or false")
    return text == "true"


def write_sessions(sweep, everything, wanted, sweeps=None, spilled=None):
    """Every session of every setting of the sweep as one Parquet file: the setting's columns and
    the session's, its final balance as final_balance, a batch of sessions at a time; `spilled`:
    settings -> the spill.Spilled of its sessions, else it is read back from its file under
    `sweeps`' Sweep for it (a selection's), or `sweep`."""
    from . import columns

    names = list(setting_columns(everything[0])) + columns.session_columns(FIELDS)
    currency = columns.currency_of([{"currency": settings.currency} for settings in everything])
    with columns.parquet(wanted, names, currency) as written:
        for settings in everything:
            setting = setting_columns(settings)
            found = (spilled or {}).get(settings)
            if found is not None:
                for batch in found.batches():
                    written.add_columns(setting, batch.num_rows,
                                        dict(zip(columns.session_columns(FIELDS), batch.columns)))
                continue
            held = (sweeps or {}).get(settings, sweep)
            loaded = held.load(settings)
            if loaded is None:  # saved by this run a moment ago
                raise OSError(f"{held.path(settings)} is gone or changed while the sweep ran")
            outcomes, _ = loaded
            written.add([{**setting, **dict(zip(names[len(setting):], dataclasses.astuple(o)))} for o in outcomes])
    return written.path
