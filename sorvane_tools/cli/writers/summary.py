"""The writers of the files the record's summary names by kind, in the order they are written:
the report reads them by what they declare (their names' pattern, its words for them)."""

from . import every_session, summary_csv, summary_jsonl, summary_parquet

SUMMARY = (summary_csv.SummaryCsv(), summary_parquet.SummaryParquet(), summary_jsonl.SummaryJsonl(),
           every_session.EverySession())


def by_kind():
    """kind -> the Writer of the summary's file of that kind."""
    return {writer.kind: writer for writer in SUMMARY}
