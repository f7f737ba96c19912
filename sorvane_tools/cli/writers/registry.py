"""Every writer of a comparison, in the order it runs: the summary's files, the pictures, the
report page."""

from . import pictures, report_page
from .summary import SUMMARY

WRITERS = (*SUMMARY, pictures.Pictures(), report_page.ReportPage())


def chosen(args):
    """The writers args ask for, in WRITERS' order."""
    return [writer for writer in WRITERS if writer.wanted(args)]


def formats():
    """The --format words, in WRITERS' order."""
    return [writer.format for writer in WRITERS if writer.format is not None]
