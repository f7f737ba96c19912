"""What the command prints, laid out to the reader's width: prose wrapped at its spaces, and
tables of columns whose widths are known before a line is drawn, so that a table that does not
fit is made narrower by its caller and nothing in it is ever cut."""

import dataclasses
import os
import shutil
import sys
import textwrap

INDENT, GAP = 1, 2  # spaces before a table's lines, and between two of its columns
RULE = "─"


def width():
    """The columns output is laid out to: COLUMNS when it is set, else the terminal's; None
    into a file or a pipe, where lines are as long as they come (a reader sets COLUMNS)."""
    try:
        columns = int(os.environ.get("COLUMNS", ""))
    except ValueError:
        columns = 0
    if columns > 0:
        return columns
    if sys.stdout.isatty():
        return shutil.get_terminal_size().columns
    return None


def wrap(text, columns):
    """Each line of `text` broken at its spaces to `columns` (None: as it is), never inside a
    word, a number or a path; a broken line goes on two spaces past its own indent."""
    if columns is None:
        return text
    lines = []
    for line in text.split("\n"):
        indent = " " * (len(line) - len(line.lstrip(" ")))
        lines += textwrap.wrap(line, columns, subsequent_indent=indent + "  ", break_long_words=False,
                               break_on_hyphens=False) or [""]
    return "\n".join(lines)


def say(text="", **options):
    """Prints prose wrapped to the width; `options` go to print."""
    print(wrap(text, width()), **options)


@dataclasses.dataclass(frozen=True)
class Column:
    """A column of a table: its heading and a cell a row, each of one line or more ("\\n")."""

    heading: str
    cells: tuple
    left: bool = False  # words go to the left, figures to the right

    @property
    def width(self):
        return max(len(line) for text in (self.heading, *self.cells) for line in text.split("\n"))

    def narrowed(self):
        """The column with its heading broken at its spaces to the width of its cells."""
        cells = max((len(line) for text in self.cells for line in text.split("\n")), default=1)
        return dataclasses.replace(self, heading=textwrap.fill(self.heading, cells, break_long_words=False,
                                                               break_on_hyphens=False))


def table_width(columns):
    return INDENT + sum(column.width for column in columns) + GAP * (len(columns) - 1)


def fits(columns, width):
    return width is None or table_width(columns) <= width


def tables(keys, values, width):
    """The `values` columns in as few tables as fit `width` (None: one), in their order, each led
    by the `keys` columns; a column too wide to share a table gets one of its own."""
    found, current = [], []
    for column in values:
        if current and not fits([*keys, *current, column], width):
            found.append([*keys, *current])
            current = []
        current.append(column)
    return [*found, [*keys, *current]]


def render(columns):
    """A table's lines: the headings, their last lines side by side, a rule, then each row."""
    widths = [column.width for column in columns]

    def lines(texts, top):
        split = [text.split("\n") for text in texts]
        height = max(map(len, split))
        padded = [parts + [""] * (height - len(parts)) if top else [""] * (height - len(parts)) + parts
                  for parts in split]
        return [(" " * INDENT + (" " * GAP).join(part.ljust(size) if column.left else part.rjust(size)
                                                 for part, size, column in zip(line, widths, columns))).rstrip()
                for line in zip(*padded)]

    drawn = lines([column.heading for column in columns], top=False)
    drawn.append(" " * INDENT + RULE * (table_width(columns) - INDENT))
    for row in range(len(columns[0].cells)):
        drawn += lines([column.cells[row] for column in columns], top=True)
    return drawn


def show(found):
    """Prints tables one under another, a blank line before, between and after them."""
    for columns in found:
        print()
        print("\n".join(render(columns)))
    print()
