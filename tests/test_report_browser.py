"""The report's page in headless Chromium: it loads with no error, shows its figures and pictures,
its table of every figure sorts by a clicked column, numbers as numbers, a missing value last, and
it reads at a phone's width and a laptop's: nothing wider than the screen, the answer first."""

import os
import shutil

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser_support import browser  # noqa: F401 (fixture)
from report_support import (compared, copy_of, figures_shown, rewrite_summary, row_label, summary,  # noqa: F401
                            with_answer)
from test_cli import ok, sorvane

# Under xdist, the tests that share the module's comparison run in one worker, which makes it once.
pytestmark = pytest.mark.xdist_group(__name__)

SCREENSHOT = "SORVANE_REPORT_SCREENSHOT"  # where to keep a screenshot of the page besides the test's own


def opened(browser, folder, every=True):
    """The folder's page, its table of every figure opened (`every`)."""
    browser.get((folder / "report.html").as_uri())
    if every:
        browser.find_element(By.CSS_SELECTOR, "details.every > summary").click()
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


def sized(browser, width, height=900):
    """The window at a viewport `width` CSS pixels wide, whatever the window's frame takes."""
    browser.set_window_size(width, height)
    inner = browser.execute_script("return window.innerWidth;")
    if inner != width:  # a window frame, or a scroll bar
        browser.set_window_size(2 * width - inner, height)
    assert browser.execute_script("return window.innerWidth;") == width


def page_width(browser):
    """How wide the page is, beside how wide the screen shows it (less a scroll bar)."""
    return browser.execute_script("return document.documentElement.scrollWidth;"), \
        browser.execute_script("return document.documentElement.clientWidth;")


def screenshot(browser, tmp_path, name):
    """A screenshot of the whole page, kept beside the test's files (and where SORVANE_REPORT_SCREENSHOT
    names a folder, there too)."""
    width = browser.execute_script("return window.innerWidth;")
    sized(browser, width, browser.execute_script("return document.documentElement.scrollHeight;"))
    path = tmp_path / f"{name}.png"
    browser.save_screenshot(str(path))
    if os.path.isdir(os.environ.get(SCREENSHOT, "")):
        shutil.copy(path, os.environ[SCREENSHOT])
    sized(browser, width)


@pytest.mark.parametrize("width", [390, 1400])  # a phone's, a laptop's
def test_the_page_reads_at_a_phone_s_width_and_a_laptop_s(compared, browser, tmp_path, width):
    folder = copy_of(compared[0], tmp_path)
    rows = with_answer(folder, frontier={2, 3}, shown_better={3})
    rows[1]["table"] = "Sim-Roulette-of-a-name-that-never-breaks-at-a-space-anywhere-at-all"  # a label's long word
    rewrite_summary(folder, rows)
    ok(sorvane("report", folder, cwd=tmp_path))
    sized(browser, width)
    opened(browser, folder, every=False)
    assert [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"] == []

    # the frontier's sentence first, under the page's heading, and above the table
    first = browser.execute_script("return document.querySelector('main h1').nextElementSibling;")
    assert first.get_attribute("class") == "answer" and first.text.startswith("2 of 3 settings are on the frontier")
    lead = browser.find_element(By.CSS_SELECTOR, "table.answer")
    assert first.rect["y"] + first.rect["height"] <= lead.rect["y"]
    headings = lead.find_elements(By.CSS_SELECTOR, "thead th")
    assert len(headings) <= 8 and len(lead.find_elements(By.CSS_SELECTOR, "tbody tr:first-child td")) == len(headings)

    cards = lead.find_elements(By.CSS_SELECTOR, "tbody tr")
    assert cards[0].find_element(By.CSS_SELECTOR, "summary").text == row_label(rows[0]) + ", table Sim Roulette"
    for card in cards:  # every figure of the table on the screen, none cut off at its right
        assert card.rect["x"] >= 0 and card.rect["x"] + card.rect["width"] <= width
        assert all(cell.rect["x"] + cell.rect["width"] <= width for cell in card.find_elements(By.TAG_NAME, "td"))
    spilled = "return Array.from(arguments[0].querySelectorAll('td'), cell => cell.scrollWidth - cell.clientWidth);"
    assert max(browser.execute_script(spilled, lead)) <= 1  # no text wider than its cell
    if width < 500:  # a card a setting, its figures named
        assert not any(heading.is_displayed() and heading.size["width"] > 1 for heading in headings)
        named = browser.execute_script(
            "return Array.from(arguments[0].cells, cell => getComputedStyle(cell, '::before').content);", cards[0])
        assert named[2:] == ['"expected per hour"', '"vs best"', '"win rate"', '"ruin rate"', '"frontier"',
                             '"shown better"']
    else:
        assert [heading.text.split("\n")[0] for heading in headings] == [
            "#", "setting", "expected per hour", "vs best", "win rate", "ruin rate", "frontier", "shown better"]
    scrolled, shown = page_width(browser)
    assert scrolled <= shown <= width  # no sideways scroll
    screenshot(browser, tmp_path, f"report-{width}")

    # a setting opens on its other figures, the table of every figure scrolls within itself
    more = cards[1].find_element(By.TAG_NAME, "summary")
    more.click()
    assert f"{float(rows[1]['mean_result']):+.2f}" in cards[1].text and "largest stake" in cards[1].text
    browser.find_element(By.CSS_SELECTOR, "details.every > summary").click()
    every = browser.find_element(By.CSS_SELECTOR, "table.figures")
    scrolled, shown = page_width(browser)
    assert every.is_displayed() and scrolled <= shown
    screenshot(browser, tmp_path, f"report-{width}-opened")

    # a picture opens full size over the page, and closes
    picture = browser.find_element(By.CSS_SELECTOR, "figure button.zoom")
    image = picture.find_element(By.TAG_NAME, "img")
    natural = browser.execute_script("return arguments[0].naturalWidth;", image)
    assert 0 < image.size["width"] <= width
    browser.execute_script("arguments[0].scrollIntoView();", picture)
    picture.click()
    assert image.size["width"] == natural and picture.get_attribute("aria-expanded") == "true"
    scrolled, shown = page_width(browser)
    assert scrolled <= shown  # it scrolls within its own frame
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    assert image.size["width"] <= width and picture.get_attribute("aria-expanded") == "false"
