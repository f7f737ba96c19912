"""Files that are written whole or not at all, and never over another run's.

An output is written to a temporary name beside its place and renamed into it, so a failed or
interrupted run leaves whatever was there before. Rows of a CSV file that runs share are
appended in one write, synced, and taken back when the write fails part of the way. A run
claims the names of its own files by creating them (`session.png`, else `session-2.png`, ...),
so that two runs into one folder, at once or one after the other, never share a file."""

import contextlib
import errno
import itertools
import os
import pathlib
import re
import secrets


# What a write meets when the disk (or the process's file-size limit, or a quota) has no room: an
# error the system gives without the file's name.
NO_ROOM = {errno.ENOSPC, errno.EFBIG} | ({errno.EDQUOT} if hasattr(errno, "EDQUOT") else set())


@contextlib.contextmanager
def named(path):
    """A write of `path` that finds no room fails naming it, in the system's words."""
    try:
        yield
    except OSError as error:
        if error.errno not in NO_ROOM or error.filename is not None:
            raise
        raise OSError(error.errno, os.strerror(error.errno), str(path)) from error


def local(path):
    """`path` for a library that reads a path its own way (pyarrow takes a `~` in front for the
    home folder, and a `scheme://` for another file system): absolute, so that it names the file
    this process means."""
    return os.path.abspath(path)


def write_bytes(path, data, synced=True):
    """Puts `data` at `path` whole, replacing what was there only once it is all written. Without
    `synced` the data is not forced to the disk first: for a file whose reader tells a damaged one
    from a whole one, so that a crash of the system costs it only what the file held."""
    with replacing(path, synced) as temporary:
        with open(temporary, "wb") as file:
            file.write(data)
    return pathlib.Path(path)


@contextlib.contextmanager
def replacing(path, synced=True):
    """A temporary path beside `path`, with its suffix, for a writer that wants a file name (a
    picture); synced (unless not `synced`) and renamed onto `path` when the block ends, removed
    when it fails."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary, held = _temporary_beside(path)
    try:
        with named(path):
            yield temporary
            if synced:
                with open(temporary, "rb+") as file:
                    os.fsync(file.fileno())
        os.close(held)  # Windows renames no file held open
        held = None
        os.replace(temporary, path)
    finally:
        if held is not None:
            os.close(held)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)


# A temporary of ours: `.{stem}.{8 hex digits}.part{suffix}`.
TEMPORARY = re.compile(r"\..+\.[0-9a-f]{8}\.part(\.[^.]+)?")
STALE_SECONDS = 60


def remove_stale(folder, started):
    """Removes the temporaries a killed run left in `folder`; their names. One is stale when it
    was last written more than STALE_SECONDS before this run `started` (time.time()) and no
    live run holds it: its writer holds it from its creation to its rename (a lock where locks
    are advisory, else an open file, which Windows does not delete), and writes to it as it goes,
    so one written to after or shortly before this run began is never taken."""
    removed = []
    try:
        entries = list(os.scandir(folder))
    except (FileNotFoundError, NotADirectoryError):
        return removed
    for entry in entries:
        if not TEMPORARY.fullmatch(entry.name) or not entry.is_file(follow_symlinks=False):
            continue
        try:
            fd = os.open(entry.path, os.O_RDONLY | getattr(os, "O_BINARY", 0))
        except OSError:
            continue
        try:
            stale = os.fstat(fd).st_mtime < started - STALE_SECONDS and _unheld(fd)
        finally:
            os.close(fd)
        if stale:
            with contextlib.suppress(OSError):  # gone, or held open after all
                os.unlink(entry.path)
                removed.append(entry.name)
    return removed


def append_whole(path, data, header=b""):
    """Appends `data` to `path` in one write, with `header` first when the file is new or empty,
    and syncs it; `data` may also be an iterable of bytes, written one piece after another under
    the same lock, for a row too long to hold whole. A write that fails part of the way is taken
    back, so the file holds whole rows only; runs appending at once each add their rows whole."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_BINARY", 0), 0o666)
    try:
        with _locked(fd):
            size = os.fstat(fd).st_size
            first = header if size == 0 else b""
            pieces = [first + data] if isinstance(data, bytes) else itertools.chain([first], data)
            try:
                with named(path):
                    for chunk in pieces:
                        written = os.write(fd, chunk)
                        if written != len(chunk):
                            raise OSError(f"only {written} of {len(chunk)} bytes reached {path}")
                    os.fsync(fd)
            except BaseException:
                with contextlib.suppress(OSError):
                    os.ftruncate(fd, size)
                raise
    finally:
        os.close(fd)


@contextlib.contextmanager
def new_file(wanted):
    """Claims `wanted`, or when it is taken the first free `stem-2.suffix`, `stem-3.suffix`, ...
    beside it, and yields the claimed path; the name is given back if the block fails before
    anything was written to it."""
    wanted = pathlib.Path(wanted)
    names = itertools.chain([wanted.name], (f"{wanted.stem}-{n}{wanted.suffix}" for n in itertools.count(2)))
    with _claimed(wanted.parent, names) as path:
        yield path


def claim(path):
    """Whether `path` was free, and is now this run's: made, empty, as new_file makes its name."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
    except FileExistsError:
        return False
    return True


@contextlib.contextmanager
def new_numbered(folder, pattern, first=1):
    """Claims the first free name `pattern.format(n)` in `folder` for n from `first` on
    (report-001.eml, report-002.eml, ...), as new_file does."""
    with _claimed(pathlib.Path(folder), (pattern.format(n) for n in itertools.count(first))) as path:
        yield path


@contextlib.contextmanager
def _claimed(folder, names):
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        path = folder / name
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
        except FileExistsError:
            continue
        break
    try:
        yield path
    except BaseException:
        with contextlib.suppress(OSError):
            if path.stat().st_size == 0:
                path.unlink()
        raise


def _temporary_beside(path):
    """A new temporary's path and a descriptor that holds it (see remove_stale) until closed."""
    # Made as any new file is (mode 0666 less the umask), so that the renamed file is too.
    while True:
        temporary = path.with_name(f".{path.stem}.{secrets.token_hex(4)}.part{path.suffix}")
        try:
            held = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        except FileExistsError:
            continue
        _hold(held)
        return temporary, held


if os.name == "nt":
    import msvcrt

    @contextlib.contextmanager
    def _locked(fd):
        # msvcrt locks the bytes from the file's position, which an append moves: the lock and
        # its release both name the first byte (appends still go to the end).
        os.lseek(fd, 0, os.SEEK_SET)
        msvcrt.locking(fd, msvcrt.LK_LOCK, 1)
        try:
            yield
        finally:
            os.lseek(fd, 0, os.SEEK_SET)
            msvcrt.locking(fd, msvcrt.LK_UNLCK, 1)

    def _hold(fd):
        pass  # its writer's open file is enough: Windows deletes no file held open

    def _unheld(fd):
        return True

else:
    import fcntl

    @contextlib.contextmanager
    def _locked(fd):
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(fd, fcntl.LOCK_UN)

    def _hold(fd):
        fcntl.flock(fd, fcntl.LOCK_EX)  # released when its writer's process ends, however it ends

    def _unheld(fd):
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True
