"""What the table keeps for its player: CSV rows in the data folder, report e-mails as
.eml files in the outbox."""

import csv
import email.message
import email.policy
import email.utils
import operator
import os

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


def append_row(path, row, header=None):
    """Appends one CSV row (with `header` first when the file is new); values as str() gives them."""
    path.parent.mkdir(parents=True, exist_ok=True)
    new = not path.exists()
    with open(path, "a", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        if new and header is not None:
            writer.writerow(header)
        writer.writerow(row)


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


def write_message(path, message):
    """Writes the message as a .eml file, completely or not at all; returns its path."""
    path.parent.mkdir(parents=True, exist_ok=True)
    partial = path.with_name(path.name + ".part")
    with open(partial, "wb") as file:
        file.write(message.as_bytes())
    os.replace(partial, path)
    return path
