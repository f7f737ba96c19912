"""A small comparison's folder, played once per test module with --report (and one played in
evenings), readers of the report's page (its tables' rows as text), and a summary edited in place:
given the columns of the answer, or without them, as an older sweep wrote it."""

import csv
import html
import json
import re
import shutil

import pytest

from test_cli import ok, sorvane

COMPARE = ["compare", "--base-unit", "1,2,5", "--sessions", 20, "--no-progress", "--report"]
ROW = re.compile(r"<tr[^>]*>(.*?)</tr>", re.S)
TAG = re.compile(r"<[^>]+>")


@pytest.fixture(scope="module")
def compared(tmp_path_factory):
    """(the folder, what compare --report printed)."""
    place = tmp_path_factory.mktemp("report")
    out = ok(sorvane(*COMPARE, "--out", "C", cwd=place))
    return place / "C", out


@pytest.fixture(scope="module")
def evenings_compared(tmp_path_factory):
    """A folder of a comparison played in evenings of 5 sessions: 4 evenings a setting."""
    place = tmp_path_factory.mktemp("evenings")
    ok(sorvane(*COMPARE, "--evening", 5, "--no-pictures", "--out", "E", cwd=place))
    return place / "E"


def copy_of(folder, tmp_path, name="copy"):
    """A copy of a compared folder, with its files' times, to edit."""
    copy = tmp_path / name
    shutil.copytree(folder, copy)
    return copy


def summary(folder):
    with open(folder / "summary.csv", newline="") as file:
        return list(csv.DictReader(file))


def rewrite_summary(folder, rows):
    with open(folder / "summary.csv", "w", newline="") as file:
        writer = csv.DictWriter(file, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)


def table_rows(page, table='<table class="figures sortable">'):
    """The body rows of the figures table (or of another, by its opening tag), each as the text of its cells."""
    body = page.split(table, 1)[1].split("</tbody>", 1)[0].split("<tbody>", 1)[1]
    return [" ".join(html.unescape(TAG.sub(" ", row)).split()) for row in ROW.findall(body)]


def headings(page, table='<table class="figures sortable">'):
    """The column headings of the figures table (or another), each as its text: the heading, then its unit."""
    head = page.split(table, 1)[1].split("<tbody>", 1)[0]
    return [" ".join(html.unescape(TAG.sub(" ", th)).split()) for th in re.findall(r"<th[^>]*>(.*?)</th>", head)]


def without_recorded_sentence(folder):
    """The folder's record without a frontier sentence of its own, so that the page tells the summary's."""
    path = next(folder.glob("manifest-*.json"))
    manifest = json.loads(path.read_text())
    manifest.pop("frontier", None)
    path.write_text(json.dumps(manifest))


def figures_shown(row):
    """A summary row's figures as the page writes them."""
    return [row_label(row), f"{float(row['per_hour']):+.2f}", f"{float(row['mean_result']):+.2f}",
            f"{100 * float(row['win_rate']):.1f}", f"{100 * float(row['ruin_rate_low']):.1f}",
            f"{float(row['largest_stake']):.2f}", f"{100 * float(row['per_staked_high']):+.2f}"]


def row_label(row):
    return f"unit {row['base_unit']}"


def with_answer(folder, frontier, shown_better=()):
    """The folder's summary with the columns of the answer, as a sweep that tells its frontier
    writes them: the expected result (the wheel's 1/37 of a session's stakes, as an hour's from
    its median duration here) with intervals, and the rows of these ranks on the frontier and
    shown better. Its rows, as written."""
    rows = summary(folder)
    for row in rows:
        expected = -float(row["staked"]) / 37
        hourly = expected * 60 / float(row["median_minutes"])
        row.update({"expected_result": repr(expected), "expected_result_low": repr(1.05 * expected),
                    "expected_result_high": repr(0.95 * expected), "expected_per_hour": repr(hourly),
                    "expected_per_hour_low": repr(1.05 * hourly), "expected_per_hour_high": repr(0.95 * hourly),
                    "shown_better": str(int(row["rank"]) in shown_better).lower(),
                    "frontier": str(int(row["rank"]) in frontier).lower()})
    rewrite_summary(folder, rows)
    without_recorded_sentence(folder)
    return rows


ANSWER = ("expected_result", "expected_per_hour", "shown_better", "frontier")


def as_older(folder):
    """The folder's summary without the columns of the answer, as a sweep wrote it before them."""
    rows = summary(folder)
    dropped = {name + bound for name in ANSWER for bound in ("", "_low", "_high")}
    rewrite_summary(folder, [{name: value for name, value in row.items() if name not in dropped} for row in rows])
    without_recorded_sentence(folder)
