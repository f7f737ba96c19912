"""A small comparison's folder, played once per test module with --report, and readers of the
report's page: its figures table's rows as text, a summary edited in place."""

import csv
import html
import re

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


def summary(folder):
    with open(folder / "summary.csv", newline="") as file:
        return list(csv.DictReader(file))


def rewrite_summary(folder, rows):
    with open(folder / "summary.csv", "w", newline="") as file:
        writer = csv.DictWriter(file, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)


def table_rows(page):
    """The figures table's body rows, each as the text of its cells."""
    body = page.split('<table class="figures sortable">', 1)[1].split("</tbody>", 1)[0].split("<tbody>", 1)[1]
    return [" ".join(html.unescape(TAG.sub(" ", row)).split()) for row in ROW.findall(body)]


def figures_shown(row):
    """A summary row's figures as the page writes them."""
    return [row_label(row), f"{float(row['per_hour']):+.2f}", f"{float(row['mean_result']):+.2f}",
            f"{100 * float(row['win_rate']):.1f}", f"{100 * float(row['ruin_rate_low']):.1f}",
            f"{float(row['largest_stake']):.2f}", f"{100 * float(row['per_staked_high']):+.2f}"]


def row_label(row):
    return f"unit {row['base_unit']}"
