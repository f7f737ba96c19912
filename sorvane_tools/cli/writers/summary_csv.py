"""The summary as CSV, a row a setting: summary.csv, or the first free pair of names beside it."""

import re

from ... import files
from .. import sweep
from . import BEFORE_TABLE, Writer


def unclaimed(paths):
    """The names given back: nothing was written under them."""
    for path in paths:
        if path.exists() and path.stat().st_size == 0:
            path.unlink()


class SummaryCsv(Writer):
    stage = BEFORE_TABLE
    listed = "summary"
    kind = "csv"
    pattern = re.compile(r"summary(?:-[0-9]+)?\.csv")
    described = "the summary, a row a setting (CSV)"
    called = "CSV"

    def write(self, results, folder, written):
        """Claims the summary's pair of names (sweep.summary_names), the Parquet file's too, and
        writes the CSV under its own."""
        from .. import columns

        data = columns.csv_of(results.rows)
        pair = sweep.summary_names(folder, data, results.named)
        try:
            files.write_bytes(pair[0], data)
        except BaseException:
            unclaimed(pair)
            raise
        return {"csv": pair[0]}
