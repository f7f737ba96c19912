"""The report's page in headless Chromium: it loads with no error, shows its figures and pictures,
and its table sorts by a clicked column, numbers as numbers, a missing value last."""

import os
import shutil

import pytest
from selenium.webdriver.common.by import By

from browser_support import browser  # noqa: F401 (fixture)
from report_support import compared, figures_shown, rewrite_summary, row_label, summary  # noqa: F401 (fixture)
from test_cli import ok, sorvane

# Under xdist, the tests that share the module's comparison run in one worker, which makes it once.
pytestmark = pytest.mark.xdist_group(__name__)

SCREENSHOT = "SORVANE_REPORT_SCREENSHOT"  # where to keep a screenshot of the page besides the test's own


def opened(browser, folder):
    browser.get((folder / "report.html").as_uri())
    return browser


def column(browser, heading):
    """The index of the figures table's column with this heading."""
    headings = browser.find_elements(By.CSS_SELECTOR, "table.figures thead th")
    return next(i for i, th in enumerate(headings) if th.text.split("\n")[0] == heading), headings


def labels(browser):
    return [td.text for td in browser.find_elements(By.CSS_SELECTOR, "table.figures tbody td.setting")]


def test_the_page_loads_clean_with_its_figures_and_pictures(compared, browser, tmp_path):
    folder, _ = compared
    opened(browser, folder)
    assert [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"] == []
    text = browser.find_element(By.TAG_NAME, "body").text
    for row in summary(folder):
        assert all(figure in text for figure in figures_shown(row))
    widths = browser.execute_script("return Array.from(document.images, image => image.naturalWidth);")
    assert len(widths) == 4 and all(width > 0 for width in widths)  # frontier.png the fourth

    height = browser.execute_script("return document.documentElement.scrollHeight;")
    browser.set_window_size(1366, height)
    browser.save_screenshot(str(tmp_path / "report.png"))
    assert (tmp_path / "report.png").read_bytes()[:4] == b"\x89PNG"
    if os.environ.get(SCREENSHOT):
        shutil.copy(tmp_path / "report.png", os.environ[SCREENSHOT])


def test_a_click_sorts_by_the_column_numbers_by_value_missing_last(compared, browser, tmp_path):
    folder = tmp_path / "copy"
    shutil.copytree(compared[0], folder)
    rows = summary(folder)
    # as text "+12.00" comes before "-3.00"; and a figure that could not be computed
    rows[0]["mean_result"], rows[1]["mean_result"], rows[2]["mean_result"] = "-3.0", "", "12.0"
    rewrite_summary(folder, rows)
    ok(sorvane("report", folder, cwd=tmp_path))
    opened(browser, folder)
    known = sorted((row for row in rows if row["mean_result"]), key=lambda row: float(row["mean_result"]))
    missing = [row_label(row) for row in rows if not row["mean_result"]]
    index, headings = column(browser, "mean result")

    headings[index].click()
    assert labels(browser) == [row_label(row) for row in known] + missing
    assert headings[index].get_attribute("aria-sort") == "ascending"
    headings[index].click()
    assert labels(browser) == [row_label(row) for row in reversed(known)] + missing
    assert headings[index].get_attribute("aria-sort") == "descending"

    rank, headings = column(browser, "#")
    headings[rank].click()  # back to the summary's order, the best first
    assert labels(browser) == [row_label(row) for row in rows]
    assert headings[index].get_attribute("aria-sort") is None
