"""The command's input files, read only as regular files of at most the size their kind may have.

A FIFO would wait for a writer, a device may never end and a directory holds no data, so each is
refused at once, before a byte is read: the file is opened without waiting (a FIFO opens at once
then) and looked at through the open descriptor, so that nothing can take its place between the
look and the read. A file larger than its kind's limit is refused on its size, and read to one byte
past the limit at most, so that one growing while it is read is refused too. Each limit is far above
what a file of its kind holds (docs/command-line.md lists them)."""

import os
import stat

KIB, MIB = 1 << 10, 1 << 20
FLAGS = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
KINDS = ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
         (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


class Refused(ValueError):
    """Not a regular file, or larger than its kind may be: the reason in a few words, no path."""


class NotRegular(Refused):
    def __init__(self, mode):
        self.mode = mode
        super().__init__(f"{kind_of(mode)}, not a regular file")


class TooLarge(Refused):
    def __init__(self, size, limit, what):
        self.size, self.limit = size, limit  # size None: it grew past the limit while read
        said = "" if size is None else f"{size_words(size)}, "
        super().__init__(f"{said}more than {what} may hold ({size_words(limit)})")


def kind_of(mode):
    return next((words for test, words in KINDS if test(mode)), "not a file")


def size_words(size):
    """1 MiB, 3.5 GiB, 200 bytes."""
    for unit, words in ((1 << 40, "TiB"), (1 << 30, "GiB"), (MIB, "MiB"), (KIB, "KiB")):
        if size >= unit:
            return f"{size / unit:.1f}".removesuffix(".0") + f" {words}"
    return f"{size} bytes"


def opened(path):
    """A descriptor of the regular file at `path`, opened without waiting; NotRegular for anything
    else, OSError as the system gives it (a file that is not there, no permission)."""
    try:
        fd = os.open(path, FLAGS)
    except OSError:
        try:  # a socket does not open; a directory does not on Windows
            mode = os.stat(path).st_mode
        except OSError:
            mode = stat.S_IFREG
        if not stat.S_ISREG(mode):
            raise NotRegular(mode) from None
        raise
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        raise NotRegular(mode)
    return fd


def read(path, limit, what="such a file"):
    """The bytes of the regular file at `path`, of at most `limit` bytes (`what`: the kind, for
    the words of TooLarge); NotRegular, TooLarge, or the OSError of the system."""
    fd = opened(path)
    with open(fd, "rb") as file:
        size = os.fstat(fd).st_size
        if size > limit:
            raise TooLarge(size, limit, what)
        data = file.read(size + 1)  # a read allocates what it asks for: the size the file says it has
        if len(data) > size:  # it grew, or tells no size (as under /proc)
            data += file.read(limit + 1 - len(data))
    if len(data) > limit:
        raise TooLarge(None, limit, what)
    return data
