"""What the table keeps for its player: CSV rows in the data folder, report e-mails as
.eml files in the outbox."""

import csv
import email.message
import email.policy
import email.utils
import io
import operator
import pathlib
import tempfile

from .. import files

from .money import money

SESSION_HEADER = ["date", "casino", "strategy", "base_unit", "initial_balance", "goal", "balance", "result",
                  "time"]


class SummaryRow(list):
    """A row of sessions.csv as the strategy saved it, its fields also read by the names
    SESSION_HEADER gives them (row.result, row.balance, row.time, ...)."""

    __slots__ = ()


for _index, _name in enumerate(SESSION_HEADER):
    setattr(SummaryRow, _name, property(operator.itemgetter(_index), doc=f"item {_index} of the row"))
del _index, _name


def csv_bytes(*rows):
    """CSV rows as the files hold them; values as str() gives them."""
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    for row in rows:
        writer.writerow(row)
    return text.getvalue().encode("utf-8")


def append_row(path, row, header=None):
    """Appends one CSV row whole (with `header` first when the file is new); a Series from its
    file, piece by piece."""
    data = row.row_pieces() if isinstance(row, Series) else csv_bytes(row)
    files.append_whole(path, data, csv_bytes(header) if header is not None else b"")


class Series:
    """A series of numbers grown in place as a list is (append, len, its last item, iteration),
    kept as the text of its CSV row in a temporary file in `folder`, not in memory: a long
    session's spins and balances, millions of them, which only its row of balances.csv and its
    live graph read. append_row writes its row, as csv_bytes() of the values would; iterating
    reads them back, an int for an int's text and a float for any other."""

    PENDING = 1 << 14  # values held before their text goes to the file
    PIECE = 1 << 16  # bytes read back at once

    def __init__(self, folder):
        self._folder = pathlib.Path(folder)
        self._folder.mkdir(parents=True, exist_ok=True)
        # gone once closed, or when the process ends; unbuffered, so that closing it writes nothing
        self._file = tempfile.TemporaryFile(dir=self._folder, buffering=0)
        self._pending = []
        self._count = 0
        self._last = None

    def append(self, value):
        self._pending.append(value)
        self._count += 1
        self._last = value
        if len(self._pending) >= self.PENDING:
            self._flush()

    def __len__(self):
        return self._count

    def __getitem__(self, index):
        if self._count and index in (-1, self._count - 1):
            return self._last
        raise IndexError("a Series gives its last item, and the others by iteration")

    def __iter__(self):
        rest = b""
        for piece in self._pieces():
            fields = (rest + piece).split(b",")
            rest = fields.pop()
            yield from map(_number, fields)
        if rest:
            yield _number(rest)

    def row_pieces(self):
        """The row's bytes, in pieces, its line's end last."""
        yield from self._pieces()
        yield b"\r\n"

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _flush(self):
        if self._pending:
            text = csv_bytes(self._pending)[:-2]  # the values without the line's end
            with files.named(self._folder):  # a disk without room names the folder: the file has no name
                left = memoryview(b"," + text if self._file.seek(0, io.SEEK_END) else text)
                while left:
                    left = left[self._file.write(left):]
            self._pending = []

    def _pieces(self):
        self._flush()
        end = self._file.seek(0, io.SEEK_END)
        at = 0
        while at < end:
            self._file.seek(at)
            piece = self._file.read(min(self.PIECE, end - at))
            if not piece:
                raise OSError(f"a series' temporary file in {self._folder} ended at {at} of its {end} bytes")
            at += len(piece)
            yield piece


def _number(text):
    return int(text) if text.lstrip(b"-").isdigit() else float(text)


class Report:
    """A session report as send_email was given it. Its e-mail message is made when asked
    (message(), as_bytes()): a batch keeps its reports so and never writes them."""

    def __init__(self, args, *, from_addr, when, number):
        (self.casino, self.table, self.to_addr, self.result, self.currency, self.base_unit, self.initial_balance,
         self.balance, self.goal, self.total_time, self.strategy) = args
        self.from_addr, self.when, self.number = from_addr, when, number
        self.profit = money(self.balance) - money(self.initial_balance)

    def message(self):
        """The report as an e-mail message."""
        message = email.message.EmailMessage(policy=email.policy.SMTP)
        message["From"] = self.from_addr
        message["To"] = self.to_addr
        message["Subject"] = f"{self.strategy} session at {self.casino} / {self.table}: {self.result}"
        message["Date"] = email.utils.formatdate(self.when, usegmt=True)
        message["Message-ID"] = f"<report-{self.number}.{int(self.when)}@sorvane-table.invalid>"
        lines = [
            f"Strategy: {self.strategy}",
            f"Casino: {self.casino}",
            f"Table: {self.table}",
            f"Result: {self.result}",
            f"Currency: {self.currency}",
            f"Base unit: {self.base_unit}",
            f"Initial balance: {self.initial_balance}",
            f"Final balance: {self.balance}",
            f"Profit: {self.profit:+}",
            f"Goal: {self.goal}",
            f"Duration: {self.total_time}",
        ]
        message.set_content("\n".join(lines) + "\n")
        return message

    def as_bytes(self):
        return self.message().as_bytes()


def write_message(outbox, number, message):
    """Writes the message whole as report-NNN.eml, NNN the first number from `number` on that
    no other report in the outbox has; returns its path."""
    with files.new_numbered(outbox, "report-{:03}.eml", number) as path:
        return files.write_bytes(path, message.as_bytes())
