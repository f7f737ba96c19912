"""What the table keeps for its player: CSV rows in the data folder, report e-mails as
.eml files in the outbox."""

import csv
import email.message
import email.policy
import email.utils
import io
import operator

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
    """Appends one CSV row whole (with `header` first when the file is new)."""
    files.append_whole(path, csv_bytes(row), csv_bytes(header) if header is not None else b"")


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
