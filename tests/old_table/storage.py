"""What the table keeps for its player: CSV rows in the data folder, report e-mails as
.eml files in the outbox."""

import csv
import email.message
import email.policy
import email.utils
import io
import operator

from sorvane_tools import files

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


def report(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal, total_time,
           strategy, *, from_addr, when, number):
    """The session report as an e-mail message."""
    message = email.message.EmailMessage(policy=email.policy.SMTP)
    message["From"] = from_addr
    message["To"] = to_addr
    message["Subject"] = f"{strategy} session at {casino} / {table}: {result}"
    message["Date"] = email.utils.formatdate(when, usegmt=True)
    message["Message-ID"] = f"<report-{number}.{int(when)}@sorvane-table.invalid>"
    profit = f"{money(balance) - money(initial_balance):+}"
    lines = [
        f"Strategy: {strategy}",
        f"Casino: {casino}",
        f"Table: {table}",
        f"Result: {result}",
        f"Currency: {currency}",
        f"Base unit: {base_unit}",
        f"Initial balance: {initial_balance}",
        f"Final balance: {balance}",
        f"Profit: {profit}",
        f"Goal: {goal}",
        f"Duration: {total_time}",
    ]
    message.set_content("\n".join(lines) + "\n")
    return message


def write_message(outbox, number, message):
    """Writes the message whole as report-NNN.eml, NNN the first number from `number` on that
    no other report in the outbox has; returns its path."""
    with files.new_numbered(outbox, "report-{:03}.eml", number) as path:
        return files.write_bytes(path, message.as_bytes())
