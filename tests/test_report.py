"""sorvane report and compare --report: one page of a compare folder that holds its figures,
pictures and files, loads nothing, and shows any folder's text as text."""

import base64
import hashlib
import html.parser
import json
import os
import random
import re
import shutil
import subprocess
import sys

import pytest

from report_support import (as_older, compared, copy_of, evenings_compared, figures_shown, headings,  # noqa: F401
                            rewrite_summary, row_label, summary, table_rows, with_answer)
from sorvane_tools.cli import report as report_page
from test_cli import ok, sorvane
from worlds import command_world

# Under xdist, the tests that share the module's comparison run in one worker, which makes it once.
pytestmark = pytest.mark.xdist_group(__name__)

URL = re.compile(r"""url\(\s*["']?([^"')\s]*)""", re.I)


class References(html.parser.HTMLParser):
    """Every address the page names: its tags' src and href, and url() in its style."""

    def __init__(self):
        super().__init__()
        self.found, self.styled = [], False

    def handle_starttag(self, tag, attrs):
        self.found += [value or "" for name, value in attrs if name in ("src", "href")]
        self.found += URL.findall(dict(attrs).get("style") or "")
        self.styled = tag == "style"

    def handle_data(self, data):
        if self.styled:
            self.found += URL.findall(data)


def references(page):
    parser = References()
    parser.feed(page)
    return parser.found


def outside(page):
    """The references of the page to anything but itself or a file beside it."""
    return [r for r in references(page) if not r.startswith("data:") and (":" in r or r.startswith("//"))]


def report(folder):
    done = sorvane("report", folder, cwd=folder.parent)
    return ok(done), (folder / "report.html").read_text(encoding="utf-8")


def copied(compared, tmp_path):
    folder = tmp_path / "copy"
    shutil.copytree(compared[0], folder)  # with its files' times
    return folder


def manifest_of(folder):
    path = next(folder.glob("manifest-*.json"))
    return path, json.loads(path.read_text())


def test_compare_writes_the_page_and_report_writes_it_again_the_same(compared, tmp_path):
    folder, out = compared
    assert f"Report: {folder.name}/report.html" in out.splitlines()[-1]
    written = (folder / "report.html").read_bytes()
    again = copied(compared, tmp_path)
    printed, _ = report(again)
    assert printed == f"Report: {again / 'report.html'}\n"
    assert (again / "report.html").read_bytes() == written  # the pictures it drew are those it finds


def test_a_record_of_an_earlier_build_that_lists_its_summary_gives_the_same_page(compared, tmp_path):
    folder = copied(compared, tmp_path)
    path, manifest = manifest_of(folder)
    listed(manifest)
    stat = path.stat()
    path.write_text(json.dumps(manifest, indent=1))
    os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    report(folder)
    assert (folder / "report.html").read_bytes() == (compared[0] / "report.html").read_bytes()


def test_a_copy_without_its_files_times_shows_the_pictures_its_record_names(compared, tmp_path):
    folder = tmp_path / "plain-copy"
    shutil.copytree(compared[0], folder, copy_function=shutil.copyfile)  # every file's time now
    (folder / "old-picture.png").write_bytes((folder / "rates.png").read_bytes())  # not the run's
    _, manifest = manifest_of(folder)
    assert sorted(manifest["pictures"]) == sorted(p.name for p in compared[0].glob("*.png"))
    _, page = report(folder)
    inlined = re.findall(r'src="data:image/png;base64,([^"]+)"', page)
    assert inlined == re.findall(r'src="data:image/png;base64,([^"]+)"',
                                 (compared[0] / "report.html").read_text(encoding="utf-8"))
    assert len(inlined) == len(manifest["pictures"])


def test_the_page_holds_every_row_picture_and_file_and_loads_nothing(compared):
    folder, _ = compared
    page = (folder / "report.html").read_text(encoding="utf-8")
    assert references(page) and outside(page) == []
    assert "http:" not in page and "https:" not in page

    rows = summary(folder)
    shown = table_rows(page)
    assert len(shown) == len(rows) == 3
    for row, text in zip(rows, shown):  # best first, each row's own figures in it
        assert all(figure in text for figure in figures_shown(row)), (figures_shown(row), text)
    assert shown[0].split()[3] == "best" and " best " not in shown[1]  # the best's difference to itself

    pictures = sorted(folder.glob("*.png"))
    inlined = re.findall(r'src="data:image/png;base64,([^"]+)"', page)
    assert sorted(base64.b64decode(data) for data in inlined) == sorted(p.read_bytes() for p in pictures)
    assert len(pictures) == 4 and page.count("<figcaption>") == 4  # frontier.png the fourth

    manifest_path, manifest = manifest_of(folder)
    links = [r for r in references(page) if not r.startswith("data:")]
    assert {*manifest["summary"].values(), manifest_path.name} <= set(links)
    assert all((folder / link).is_file() for link in links)
    assert manifest["command"].replace("'", "&#x27;") in page
    assert f"seeds {manifest['best']['seeds']['first']} to {manifest['best']['seeds']['last']}" in page
    assert "Per unit staked, the wheel's edge -2.70 % is in " in html.unescape(page)
    curse = page.split('<section id="curse">')[1].split("</section>")[0]  # the best's sort figure on both runs
    assert f"{float(rows[0]['expected_per_hour']):+.2f} EUR per hour" in curse
    assert f"{manifest['best']['figures']['expected_per_hour']:+.2f} EUR per hour" in curse


def test_a_record_written_before_with_the_strategys_names_of_progressions_gives_the_same_page(compared, tmp_path):
    folder = copied(compared, tmp_path)
    path, manifest = manifest_of(folder)
    for setting in [entry["setting"] for entry in manifest["settings"]] + [manifest["best"]["setting"]]:
        if setting["progression"] is not None:
            setting["progression"] = {"martingale": "Sorvane Martingale", "dalembert": "Sorvane DAlembert"}[
                setting["progression"]]
    path.write_text(json.dumps(manifest, indent=1))
    report(folder)
    assert (folder / "report.html").read_bytes() == (compared[0] / "report.html").read_bytes()


def test_text_from_the_folder_is_shown_as_text(compared, tmp_path):
    folder = copied(compared, tmp_path)
    path, manifest = manifest_of(folder)
    hostile = "<script>alert(1)</script>\"'&"
    manifest["command"] += f" --table {hostile}"
    for entry in manifest["settings"]:
        entry["setting"]["casino"] = hostile
    path.write_text(json.dumps(manifest))
    rows = summary(folder)
    for row in rows:
        row["table"] = f"<img src=http://example.org/{row['base_unit']}>"
    rewrite_summary(folder, rows)
    _, page = report(folder)
    assert "<script>alert" not in page and "<img src=http" not in page and outside(page) == []
    assert "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#x27;&amp;" in page
    assert "&lt;img src=http://example.org/2&gt;" in page  # a value that differs between the settings


def test_columns_the_summary_gains_are_shown_with_their_intervals(compared, tmp_path):
    folder = copied(compared, tmp_path)
    rows = summary(folder)
    for number, row in enumerate(rows):
        row.update({"broke": str(number), "bankroll_median": f"{900.5 + number}", "bankroll_median_low": "800.25",
                    "bankroll_median_high": "1000.75", "nothing_yet": ""})
    rewrite_summary(folder, rows)
    _, page = report(folder)
    every = page.split('<table class="figures sortable">')[1]  # the table of every figure
    headings = re.findall(r"<th scope=\"col\"[^>]*>(.*?)</th>", every.split("<tbody>")[0])
    assert any(h.startswith("broke") for h in headings) and any(h.startswith("bankroll median") for h in headings)
    assert not any(h.startswith("nothing yet") for h in headings)  # an empty column says nothing
    for number, text in enumerate(table_rows(page)):
        assert f"{900.5 + number:.2f} (800.25 to 1000.75)" in text  # money, as its kind says


def test_only_the_pictures_of_the_last_run_are_shown(compared, tmp_path):
    folder = copied(compared, tmp_path)
    stale = folder / "rates-2.png"
    shutil.copy(folder / "rates.png", stale)
    os.utime(stale, (0, 0))  # drawn long before this run's summary
    (folder / "notes.png").write_bytes(b"not a picture")
    _, page = report(folder)
    assert page.count("<figcaption>") == 4 and "rates-2.png" not in page and "notes.png" not in page


def edited_manifest(change):
    def prepare(compared, tmp_path):
        folder = copied(compared, tmp_path)
        (folder / "report.html").unlink()
        path, manifest = manifest_of(folder)
        path.write_text(change(manifest))
        return folder

    return prepare


def made(kind):
    def prepare(compared, tmp_path):
        folder = tmp_path / kind
        if kind == "empty":
            folder.mkdir()
        elif kind == "file":
            folder.write_text("a file")
        return folder

    return prepare


@pytest.mark.parametrize("prepare, words", [
    (made("missing"), "no such folder: missing"),
    (made("file"), "no such folder: file"),
    (made("empty"), "empty: no sweep's record (manifest-*.json) in it"),
    (edited_manifest(lambda manifest: json.dumps({**manifest, "summary": None})),
     "its sweep has not finished (no summary yet)"),
    (edited_manifest(lambda manifest: "{"), "not a sweep's record (not JSON)"),
])
def test_a_folder_without_a_finished_comparison_is_one_line_and_status_2(compared, tmp_path, run_command, prepare,
                                                                         words):
    folder = prepare(compared, tmp_path)
    done = run_command("report", folder.name, cwd=folder.parent)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and words in done.stderr and "Traceback" not in done.stderr
    assert not (folder / "report.html").exists()


@pytest.mark.parametrize("options, words", [
    (["--sessions", 10], ["The one setting was not chosen among others", "on fresh seeds 1000011 to 1000020",
                          "One setting: there is none to compare it with."]),
    (["--base-unit", "1,2", "--sessions", 10, "--spins", "spins.txt"],
     ["10 live session(s) a setting on the spin history spins.txt (60000 spins from spin 1", "fresh spins from",
      "The spins</dt><dd>against a fair wheel: chi-square"]),
    (["--base-unit", "1,2", "--sessions", 40, "--select", "--sort", "win-rate", "--no-pictures"],
     ["stages x 1 pair(s), every pair of the 2 setting(s)", "its win rate is ", "This comparison drew no picture."]),
    # the baselines by their player, never among the contenders for the best
    (["--sessions", 10, "--balance", 100, "--baseline", "flat,doubling", "--no-pictures"],
     ["Comparison of 1 setting and 2 baselines", ">Sorvane, the one setting</td>", ">flat: 1 unit on black</td>",
      ">doubling on black</td>", "One setting: there is none to compare it with.", "of 2 not shown worse than it",
      "The one setting was not chosen among others"]),
])
def test_other_comparisons_have_their_own_words(tmp_path, options, words):
    generator = random.Random(5)
    (tmp_path / "spins.txt").write_text("\n".join(str(generator.randrange(37)) for _ in range(60000)))
    ok(sorvane("compare", *options, "--no-progress", "--out", "C", cwd=tmp_path))
    _, page = report(tmp_path / "C")
    assert [w for w in words if w not in page] == []


def test_a_second_comparison_in_the_folder_keeps_the_first_ones_page(compared, tmp_path):
    folder = copied(compared, tmp_path)
    first = (folder / "report.html").read_bytes()
    out = ok(sorvane("compare", "--base-unit", "1", "--sessions", 10, "--report", "--no-pictures", "--no-progress",
                     "--out", folder.name, cwd=folder.parent))
    assert "summary-2.csv" in out and out.splitlines()[-1].endswith("report-2.html")
    assert (folder / "report.html").read_bytes() == first
    second = (folder / "report-2.html").read_text(encoding="utf-8")
    assert "Comparison of 1 setting" in second and 'href="summary-2.csv"' in second
    printed, _ = report(folder)  # the folder's last run, its own page again
    assert printed.strip().endswith("report-2.html") and (folder / "report.html").read_bytes() == first


LEAD = '<table class="answer">'


def lead_cells(page, label):
    """The text of the lead table's cells of one column, by its heading."""
    found = re.findall(rf'<td[^>]* data-label="{label}">(.*?)</td>', page.split(LEAD)[1].split("</table>")[0])
    return [" ".join(html.unescape(re.sub(r"<[^>]+>", " ", cell)).split()) for cell in found]


def opening(page):
    """The page's first paragraph after its heading, as text."""
    body = page.split("</h1>", 1)[1]
    assert body.lstrip().startswith('<p class="answer">'), body[:200]
    return html.unescape(re.sub(r"<[^>]+>", "", body.split("</p>", 1)[0])).strip()


def test_the_page_opens_on_the_frontier_and_a_short_table_in_rank_order(compared, tmp_path):
    folder = copied(compared, tmp_path)
    rows = with_answer(folder, frontier={2, 3}, shown_better={3})
    _, page = report(folder)
    cheapest = sorted((row for row in rows if int(row["rank"]) in (2, 3)),
                      key=lambda row: -float(row["expected_per_hour"]))
    assert opening(page) == (f"2 of 3 settings are on the frontier, cheapest first: {row_label(cheapest[0])}; "
                             f"{row_label(cheapest[1])}. No other setting is shown better than these on both the win "
                             "rate and the expected cost per hour.")
    assert page.index(LEAD) < page.index('<section id="compared">')  # the answer before what was compared

    assert headings(page, LEAD) == ["#", "setting", "expected per hour EUR", "vs best EUR per hour", "win rate %",
                                    "ruin rate %", "frontier", "shown better"]
    lead, every = table_rows(page, LEAD), table_rows(page)
    assert len(lead) == len(every) == 3
    for row, text, full in zip(rows, lead, every):  # the summary's order, which is the rank's
        rank = int(row["rank"])
        flags = " ".join(("yes" if rank in chosen else "no") for chosen in ({2, 3}, {3}))
        hourly = float(row["expected_per_hour"])
        assert text.startswith(f"{rank} {row_label(row)} ") and text.endswith(flags), text
        assert f"{hourly:+.2f} EUR per hour ({1.05 * hourly:+.2f} to {0.95 * hourly:+.2f})" in text
        # the setting opens on its other figures, the same as the full table's
        assert f"mean result EUR {float(row['mean_result']):+.2f}" in text
        assert f"largest stake EUR {float(row['largest_stake']):.2f}" in text
        assert f"{float(row['mean_result']):+.2f}" in full and row["file"] in text
    assert [cell.split()[0] for cell in lead_cells(page, "vs best")] == ["best"] + [
        f"{float(row['vs_best']):+.2f}" for row in rows[1:]]

    said = html.unescape(page.split('<p class="lead">')[1].split("</p>")[0])
    assert f"{-float(cheapest[0]['expected_per_hour']):.2f} EUR an hour" in re.sub(r"<[^>]+>", "", said)


@pytest.mark.parametrize("players, frontier, broke, said", [
    (["Sorvane"] * 3, [True, True, True], False,
     "3 of 3 settings are on the frontier: no setting is shown better than another on both the win rate and the "
     "expected cost per hour."),
    # cheapest first; the baselines neither counted nor named
    (["Sorvane", "Sorvane", "flat", "Sorvane"], [True, False, True, True], True,
     "2 of 3 settings are on the frontier, cheapest first: d; a. No other setting is shown better than these on all "
     "three of the win rate, the expected cost per hour and the broke share."),
    (["Sorvane", "doubling"], [True, False], False, "One setting: there is no other to be shown better than it."),
    # a long frontier: its cheapest named, the others counted
    (["Sorvane"] * 9, [True] * 7 + [False] * 2, False,
     "7 of 9 settings are on the frontier, cheapest first: g; f; e; and 4 more, marked in the table. No other "
     "setting is shown better than these on both the win rate and the expected cost per hour."),
    (["Sorvane", "Sorvane"], None, False, None),  # a summary before the frontier
])
def test_the_frontier_sentence_from_the_summary(players, frontier, broke, said):
    rows = []
    for number, player in enumerate(players):
        row = {"player": player, "expected_per_hour": -40.0 + number, "broke": 0.1 if broke else None}
        if frontier is not None:
            row["frontier"] = frontier[number]
        rows.append(row)
    assert report_page.frontier_sentence(rows, [chr(ord("a") + n) for n in range(len(rows))]) == said


def test_a_sentence_the_record_keeps_is_the_one_shown(compared, tmp_path):
    folder = copied(compared, tmp_path)
    _, manifest = manifest_of(folder)
    said = manifest["frontier"]  # compare's own, as it printed it
    assert said is not None and said in compared[1].replace("\n  ", " ")
    assert opening(report_page.write(folder).read_text(encoding="utf-8")) == said

    with_answer(folder, frontier={1})  # the summary says otherwise: the record's sentence is shown all the same
    labels = [row_label(row) for row in summary(folder)]
    for said, named in ((f"2 of 3 settings are on the frontier, cheapest first: {labels[2]}; {labels[0]}; no other "
                         "setting is shown better than these on both win rate and expected cost per hour.",
                         [labels[2], labels[0]]),
                        ("1 of 3 settings is on the frontier: <unit 1>.", [])):
        path, manifest = manifest_of(folder)
        manifest["frontier"] = said
        path.write_text(json.dumps(manifest))
        page = report_page.write(folder).read_text(encoding="utf-8")
        assert opening(page) == said
        answer = page.split('<p class="answer">')[1].split("</p>")[0]
        assert [html.unescape(name) for name in re.findall(r'<span class="name">([^<]*)</span>', answer)] == named
    assert "&lt;unit 1&gt;" in page


def test_an_older_summary_leads_with_its_best_and_its_measured_figures(compared, tmp_path):
    folder = copied(compared, tmp_path)
    as_older(folder)
    rows, (_, manifest) = summary(folder), manifest_of(folder)
    _, page = report(folder)
    words = report_page.sort_of(manifest["best"]["by"])[1]
    assert opening(page) == f"Every setting played the same sessions; sorted by {words}, the best is {row_label(rows[0])}."
    assert headings(page, LEAD) == ["#", "setting", "result per hour EUR", "vs best EUR per hour", "win rate %",
                                    "ruin rate %", "contender"]
    for row, text in zip(rows, table_rows(page, LEAD)):
        assert f"{float(row['per_hour']):+.2f} EUR" in text


def test_evenings_lead_with_the_broke_share_and_draw_it_by_session(evenings_compared, tmp_path):
    folder = copy_of(evenings_compared, tmp_path)
    rows = with_answer(folder, frontier={1, 2, 3})
    rows[2]["broke_by_session"] = "<b>not a list</b>"  # a file edited by hand: shown as its text
    rewrite_summary(folder, rows)
    _, page = report(folder)
    assert "on all three of the win rate, the expected cost per hour and the broke share" in opening(page)
    assert headings(page, LEAD)[5] == "broke %" and len(headings(page, LEAD)) == 8
    assert "evenings of 5 sessions that end below the loss limit" in page
    charts = re.findall(r'<svg class="chart"[^>]*>.*?</svg>', page)
    assert len(charts) == 2 * 2  # in the row's figures and in the table of every figure
    for row, chart in zip(rows[:2] * 2, charts):  # the rows' figures, then the table of every figure
        shares = json.loads(row["broke_by_session"])
        assert len(shares) == 5 and chart.count("<circle") == 5
        assert f"after session 5: {100 * shares[-1]:.1f} %" in chart
    assert "&lt;b&gt;not a list&lt;/b&gt;" in page and "<b>not a list" not in page
    assert "[0." not in page  # no list of shares as raw text
    sorted_on = re.findall(r'<td class="number chart" data-sort="([^"]*)"', page)
    assert sorted_on == [repr(json.loads(row["broke_by_session"])[-1]) for row in rows[:2]] + [""]


def test_a_picture_opens_full_size_from_the_page(compared):
    page = (compared[0] / "report.html").read_text(encoding="utf-8")
    figures = re.findall(r"<figure>.*?</figure>", page, re.S)
    assert len(figures) == 4  # frontier.png the fourth
    for figure in figures:
        name = re.search(r'<a href="([^"]+\.png)">', figure).group(1)
        assert '<button type="button" class="zoom"' in figure and (compared[0] / name).is_file()


# --- a page that reads only its own folder -----------------------------------------------------------

SECRET = b"\x89PNG\r\n\x1a\n not this folder's: a file of the reader's own"


def secret(tmp_path):
    """A file beside the folder, not of it, that a record or a link may point at."""
    path = tmp_path / "elsewhere.png"
    path.write_bytes(SECRET)
    return path


def replaced(make):
    """rates.png replaced by what `make(path, tmp_path)` puts there."""
    def prepare(folder, tmp_path):
        path = folder / "rates.png"
        path.unlink()
        make(path, tmp_path)
    return prepare


def named(*names):
    """The record's pictures with these names added."""
    def prepare(folder, tmp_path):
        path, manifest = manifest_of(folder)
        manifest["pictures"] += [name.format(secret=secret(tmp_path)) for name in names]
        path.write_text(json.dumps(manifest))
    return prepare


def oversized(path, tmp_path):
    with open(path, "wb") as file:  # sparse: a picture's header, then past the bound
        file.write(report_page.PNG)
        file.truncate(report_page.PICTURE_BOUND + 1)


POSIX = pytest.mark.skipif(os.name == "nt", reason="POSIX links, FIFOs and devices")


@pytest.mark.parametrize("prepare, why", [
    (replaced(lambda path, tmp_path: None), "not found"),
    (replaced(lambda path, tmp_path: path.mkdir()), "a directory, not a regular file"),
    (replaced(oversized), "32 MiB, more than a picture may hold (32 MiB)"),
    (replaced(lambda path, tmp_path: path.write_bytes(b"GIF89a")), "not a PNG picture"),
    pytest.param(replaced(lambda path, tmp_path: path.symlink_to(secret(tmp_path))), "not a file of this folder",
                 marks=POSIX),
    pytest.param(replaced(lambda path, tmp_path: path.symlink_to(os.path.relpath(secret(tmp_path), path.parent))),
                 "not a file of this folder", marks=POSIX),
    pytest.param(replaced(lambda path, tmp_path: path.symlink_to("/dev/zero")), "not a file of this folder",
                 marks=POSIX),
    pytest.param(replaced(lambda path, tmp_path: os.mkfifo(path)), "a FIFO, not a regular file",
                 marks=POSIX),
    (named("{secret}"), "not a file of this folder (not a picture&#x27;s name)"),
    (named("../elsewhere.png"), "not a file of this folder (not a picture&#x27;s name)"),
    (named("settings/../rates.png"), "not a file of this folder (not a picture&#x27;s name)"),
    (named("manifest.json"), "not a file of this folder (not a picture&#x27;s name)"),
])
def test_a_picture_that_is_not_a_file_of_the_folder_is_named_missing_never_read(compared, tmp_path, prepare, why):
    folder = copied(compared, tmp_path)
    prepare(folder, tmp_path)
    _, page = report(folder)
    inlined = [base64.b64decode(data) for data in re.findall(r'src="data:image/png;base64,([^"]+)"', page)]
    assert SECRET not in inlined and all(data.startswith(report_page.PNG) for data in inlined)
    missing = page.split('<ul class="missing">', 1)[1].split("</ul>", 1)[0]
    assert missing.count("<li>") == 1 and f": {why}</li>" in missing
    shown = 4 if prepare.__qualname__.startswith("named") else 3
    assert len(inlined) == page.count("<figcaption>") == shown


@POSIX
def test_a_link_within_the_folder_is_read_as_the_file_it_names(compared, tmp_path):
    folder = copied(compared, tmp_path)
    (folder / "rates.png").rename(folder / "drawn.png")
    (folder / "rates.png").symlink_to("drawn.png")
    _, page = report(folder)
    assert 'class="missing"' not in page and page.count("<figcaption>") == 4


def hostile(change):
    """The folder with its record changed by `change(manifest, tmp_path)` (which may give the
    record's text instead)."""
    def prepare(folder, tmp_path):
        path, manifest = manifest_of(folder)
        text = change(manifest, tmp_path)
        path.write_text(text if isinstance(text, str) else json.dumps(manifest))
    return prepare


def listed(manifest):
    """The record's names of the summary's files as a list, as an earlier build wrote them; the list."""
    manifest["summary"] = [manifest["summary"][kind] for kind in ("csv", "parquet", "sessions")]
    return manifest["summary"]


def summary_replaced(make):
    def prepare(folder, tmp_path):
        (folder / "summary.csv").unlink()
        make(folder / "summary.csv", tmp_path)
    return prepare


def extra_field(folder, tmp_path):
    """A field more in the first row than the header names."""
    lines = (folder / "summary.csv").read_bytes().splitlines(keepends=True)
    body = lines[1].rstrip(b"\r\n")
    (folder / "summary.csv").write_bytes(b"".join([lines[0], body + b",1" + lines[1][len(body):], *lines[2:]]))


@pytest.mark.parametrize("prepare, words", [
    (hostile(lambda m, tmp_path: m.update(settings=[])), "manifest-*.json: not a sweep's record (settings: an empty list, not a list of 1 or more)"),
    (hostile(lambda m, tmp_path: m.update(settings=[{"setting": {"base_unit": [[1]]}}])),
     "manifest-*.json: not a sweep's record (settings[0]: no 'file')"),
    (hostile(lambda m, tmp_path: m["best"].update(by="luck")), "manifest-*.json: best.by: not a sort (one of "),
    (hostile(lambda m, tmp_path: m["best"].pop("figures")), "manifest-*.json: not a sweep's record (best: no 'figures')"),
    (hostile(lambda m, tmp_path: m.update(seeds={})), "manifest-*.json: not a sweep's record (seeds: no 'first')"),
    (hostile(lambda m, tmp_path: m["seeds"].update(history={"file": "spins.txt"})),
     "manifest-*.json: not a sweep's record (seeds.history: no 'sha256')"),
    (hostile(lambda m, tmp_path: m.update(pictures="rates.png")), "manifest-*.json: not a sweep's record (pictures: text, not null or a list)"),
    (hostile(lambda m, tmp_path: m.update(command=["sorvane"])), "manifest-*.json: not a sweep's record (command: a list, not text)"),
    (hostile(lambda m, tmp_path: "[" * 100_000 + "]" * 100_000), "manifest-*.json: not a sweep's record (nested too deep)"),
    (hostile(lambda m, tmp_path: json.dumps({**m, "seeds": {"first": 1, "last": 2, "sessions": 2, "history": {
        "file": "[" * 50_000 + "]" * 50_000}}})), "manifest-*.json: not a sweep's record (seeds.history: no 'sha256')"),
    (hostile(lambda m, tmp_path: listed(m).__setitem__(0, str(secret(tmp_path)))),
     "manifest-*.json: summary[0]: not a file of this folder"),
    (hostile(lambda m, tmp_path: listed(m).__setitem__(0, "../elsewhere.csv")),
     "manifest-*.json: summary[0]: not a file of this folder"),
    (hostile(lambda m, tmp_path: listed(m).append("summary-2.csv")),
     "manifest-*.json: summary: not the names of the summary's files"),
    (hostile(lambda m, tmp_path: m["summary"].update(csv=str(secret(tmp_path)))),
     "manifest-*.json: summary.csv: not a file of this folder"),
    (hostile(lambda m, tmp_path: m["summary"].update(jsonl="../elsewhere.jsonl")),
     "manifest-*.json: summary.jsonl: not a file of this folder"),
    (hostile(lambda m, tmp_path: m["summary"].__delitem__("parquet")),
     "manifest-*.json: not a sweep's record (summary: no 'parquet')"),
    (extra_field, "summary.csv: not a sweep's summary (line 2 has not as many fields as its header)"),
    (summary_replaced(lambda path, tmp_path: path.write_bytes(b"rank,best\n1,\xff\n")),
     "summary.csv: not a sweep's summary (not UTF-8 text)"),
    (summary_replaced(lambda path, tmp_path: path.write_text("rank,best\n1,maybe\n")),
     "summary.csv: not a sweep's summary (line 2, column 'best': not true or false)"),
    (summary_replaced(lambda path, tmp_path: path.mkdir()),
     "summary.csv: a directory, not a regular file"),
    pytest.param(summary_replaced(lambda path, tmp_path: path.symlink_to(secret(tmp_path))),
                 "summary.csv: not a file of this folder", marks=POSIX),
    pytest.param(summary_replaced(lambda path, tmp_path: os.mkfifo(path)),
                 "summary.csv: a FIFO, not a regular file",
                 marks=POSIX),
    pytest.param(lambda folder, tmp_path: os.mkfifo(folder / "manifest-0.json"),
                 "manifest-0.json: a FIFO, not a regular file", marks=POSIX),
])
def test_a_hostile_folder_is_one_line_naming_the_key_and_the_file_and_status_2(compared, tmp_path, prepare, words):
    folder = copied(compared, tmp_path)
    (folder / "report.html").unlink()
    prepare(folder, tmp_path)
    done = sorvane("report", folder.name, cwd=folder.parent)
    assert done.returncode == 2 and done.stdout == "" and "Traceback" not in done.stderr
    assert done.stderr.count("\n") == 1 and done.stderr.startswith(f"sorvane report: error: {folder.name}")
    record = next(folder.glob("manifest-*.json")).name
    assert words.replace("manifest-*.json", record) in done.stderr, done.stderr
    assert "reader's own" not in done.stderr and not (folder / "report.html").exists()


def test_a_folder_the_page_cannot_be_written_in_is_one_line_and_status_2(compared, tmp_path):
    folder = copied(compared, tmp_path)
    (folder / "report.html").unlink()
    prefix = []
    if hasattr(os, "geteuid") and os.geteuid() == 0:  # root writes anywhere unless it gives that up
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is needed to drop root's file capabilities")
        prefix = [shutil.which("setpriv"), "--bounding-set=-dac_override,-dac_read_search,-fowner"]
    folder.chmod(0o555)
    try:
        if not prefix and os.access(folder, os.W_OK):
            pytest.skip("this user writes anywhere")
        done = subprocess.run([*prefix, sys.executable, "-m", "sorvane_tools", "report", folder.name],
                              cwd=folder.parent, env=command_world(), capture_output=True, text=True, timeout=120)
    finally:
        folder.chmod(0o755)
    assert done.returncode == 2 and done.stdout == "" and done.stderr.count("\n") == 1, done.stderr
    assert f"sorvane report: error: cannot write {folder.name}/report.html: Permission denied" in done.stderr
    assert sorted(p.name for p in folder.iterdir()) == sorted(p.name for p in compared[0].iterdir()
                                                              if p.name != "report.html")


def test_the_policy_allows_only_the_pages_own_style_and_script_by_their_hashes(compared):
    page = (compared[0] / "report.html").read_text(encoding="utf-8")
    policy = dict(part.strip().split(" ", 1) for part in re.search(
        r'http-equiv="Content-Security-Policy" content="([^"]+)"', page).group(1).split(";"))
    assert policy == {"default-src": "'none'", "img-src": "data:", "style-src": policy["style-src"],
                      "script-src": policy["script-src"], "base-uri": "'none'", "form-action": "'none'"}
    for tag in ("style", "script"):
        bodies = re.findall(rf"<{tag}>(.*?)</{tag}>", page, re.S)
        digest = base64.b64encode(hashlib.sha256(bodies[0].encode()).digest()).decode()
        assert len(bodies) == 1 and policy[f"{tag}-src"] == f"'sha256-{digest}'"
    assert "unsafe" not in page.split("</head>")[0] and not re.search(r"<[^>]+\s(style|on\w+)=", page)
