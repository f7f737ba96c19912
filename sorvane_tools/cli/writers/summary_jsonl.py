"""The summary as JSON lines (--format jsonl): a line a setting, an object of the CSV's columns in
its order, each value of its column's type (a number a number, a flag true or false), a missing
one null; beside the CSV, under its name (summary-2.jsonl beside summary-2.csv)."""

import json
import math
import re

from ... import files
from . import BEFORE_TABLE, Writer


def line(row):
    from .. import columns

    def value(name, found):
        typed = columns.typed(name, found)
        return None if isinstance(typed, float) and not math.isfinite(typed) else typed  # JSON has no NaN

    return json.dumps({name: value(name, found) for name, found in row.items()}, allow_nan=False)


class SummaryJsonl(Writer):
    stage = BEFORE_TABLE
    listed = "summary"
    format = kind = "jsonl"
    pattern = re.compile(r"summary(?:-[0-9]+)?\.jsonl")
    described = "the summary, a line a setting (JSON lines)"
    called = "JSON lines"

    def write(self, results, folder, written):
        path = written.path("csv").with_suffix(".jsonl")
        return {"jsonl": files.write_bytes(path, "".join(line(row) + "\n" for row in results.rows).encode())}
