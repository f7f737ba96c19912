"""The report page (--report): report.html, one self-contained page of the comparison, written
after the record, from the folder's files the record names."""

from . import AFTER_RECORD, Writer


class ReportPage(Writer):
    stage = AFTER_RECORD

    def wanted(self, args):
        return args.report

    def write(self, results, folder, written):
        from .. import report

        return {"report": report.write(folder, list(written.listed("pictures").values()))}
