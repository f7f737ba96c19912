"""The summary as Parquet, for pandas, polars or DuckDB, each column's unit in its metadata:
beside the CSV, under the name the CSV's writer claimed for it."""

import re

from . import BEFORE_TABLE, Writer
from .summary_csv import unclaimed


class SummaryParquet(Writer):
    stage = BEFORE_TABLE
    listed = "summary"
    kind = "parquet"
    pattern = re.compile(r"summary(?:-[0-9]+)?\.parquet")
    described = "the summary with each column's unit (Parquet)"
    called = "Parquet"

    def write(self, results, folder, written):
        from .. import columns

        path = written.path("csv").with_suffix(".parquet")
        try:
            columns.write_parquet(results.rows, path, results.units, claimed=True)
        except BaseException:
            unclaimed([path])
            raise
        return {"parquet": path}
