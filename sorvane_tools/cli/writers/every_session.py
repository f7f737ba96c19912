"""Every session of every setting as one Parquet file, a row a session: sessions.parquet."""

import re

from .. import sweep
from . import Writer


class EverySession(Writer):
    listed = "summary"
    kind = "sessions"
    pattern = re.compile(r"sessions(?:-[0-9]+)?\.parquet")
    described = "every session of every setting (Parquet)"

    def write(self, results, folder, written):
        return {"sessions": sweep.write_sessions(results.swept, results.every_row, folder / "sessions.parquet",
                                                 results.held, results.spilled)}
