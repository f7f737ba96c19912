"""Writes the golden records of the simulated table (tests/golden), from the table as it is.

Run by hand (after ./test.sh or pip install .):  .venv/bin/python tests/golden/regenerate.py

Regenerate them only for a deliberate change of the table's behaviour (a new host call, another
rule for the zero, a new record), and then read the diff: every line that changes must be one
the change means to change. Never regenerate them to make a failing test pass: a record that
no longer matches is a change of behaviour until shown otherwise.
"""

import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path[:0] = [str(ROOT / "tests"), str(ROOT)]

import sorvane_tools  # noqa: E402

sorvane_tools.put_host_first()

from golden import records  # noqa: E402


def write(folder, files):
    """Replaces `folder` with one holding `files` ({name: bytes})."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        write(records.FOLDER / "batches", {f"{name}.csv": records.batch_csv(settings, scratch)
                                           for name, settings in records.BATCHES.items()})
        for name, (settings, seed, live_stats) in records.SESSIONS.items():
            write(records.FOLDER / "sessions" / name,
                  records.session_files(settings, seed, live_stats, scratch / "sessions" / name))
        for name, (options, session) in records.TABLES.items():
            write(records.FOLDER / "tables" / name, records.table_files(options, session, scratch / "tables" / name))
    answers = "".join(records.amount_answers(pair) for pair in records.AMOUNT_PAIRS)
    (records.FOLDER / "amounts.txt").write_text(answers)


if __name__ == "__main__":
    main()
