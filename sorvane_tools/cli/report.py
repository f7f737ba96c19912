"""sorvane report: one page for a compare folder, to read and to share, that answers first: the
frontier in a sentence and the few figures a player chooses by, in the terminal's order, then
every other figure one click away (behind each setting, and in a table that sorts), what was
compared, the best and its second run, the wheel's edge, the pictures and links to the files. The
page needs nothing beyond itself: its pictures are inlined, its style and script are in it, and it
loads nothing. It reads on a phone: the lead table's rows become cards, the wide table scrolls
within itself, and a picture opens full size."""

import base64
import csv
import datetime
import hashlib
import html
import importlib.resources
import io
import os
import pathlib
import re
import stat
import types

from . import arguments, columns, edge, figures, paired, reading, report_table, selection, sweep
from .arguments import UsageError
from .report_table import cell_text, is_baseline, link, unit_html, value_html
from .writers import summary as summary_files

DESCRIPTION = ("Writes DIR/report.html, one self-contained page of the comparison in DIR (a folder that sorvane "
               "compare wrote). It opens with the frontier in a sentence and a short table in the terminal's order "
               "(expected result per hour, vs best, win rate, ruin rate or broke, frontier, shown better); each "
               "setting opens on its other figures, and a table of every figure sorts by clicking its headers. "
               "Then what was compared, the best and its second run on fresh seeds, the wheel's edge, every "
               "picture (a click opens it full size) and links to the folder's files. The page loads nothing "
               "from anywhere and reads on a phone.")

PAGE = "report.html"  # beside summary.csv; beside summary-2.csv, a later run's in the folder, report-2.html
PNG = b"\x89PNG\r\n\x1a\n"
# what each of the comparison's pictures shows, by its name (a second run's is rates-2.png)
CAPTIONS = {
    "balance-paths": "The balance round by round: the median and the mean, 10 to 90 % of the sessions shaded",
    "rates": "The win rate and the ruin rate of each setting, with their intervals",
    "heatmaps": "The figures over the two options with the most values, a cell a setting",
    "per-hour-ruin": "Expected result per hour (or the measured one) against ruin rate, a point a setting, the contenders marked",
    "frontier": "Win rate against expected cost per hour, a point a setting, the frontier joined",
}
# The files the page reads, by what the record names them as: compare's names, plain names of the
# folder (a later run's with -2, -3, ...), each read only while no larger than its bound.
PICTURE = re.compile(r"(?:%s)(?:-[0-9]+)?\.png" % "|".join(map(re.escape, [*CAPTIONS, "broke-by-session"])))
MiB = 1 << 20
PICTURE_BOUND, SUMMARY_BOUND, RECORD_BOUND = 32 * MiB, sweep.SUMMARY, sweep.MANIFEST
# what each is, in the words of a refusal of its size
WHAT = {PICTURE_BOUND: "a picture", SUMMARY_BOUND: "a summary", RECORD_BOUND: "a sweep's record"}


def security(style, script):
    """The page's content-security policy: nothing loaded, its one style and one script allowed by
    their hashes, no other inline code, no base and no form to send anywhere."""
    def allowed(text):
        return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"

    return (f"default-src 'none'; img-src data:; style-src {allowed(style)}; script-src {allowed(script)}; "
            "base-uri 'none'; form-action 'none'")


def add_options(report):
    report.add_argument("dir", metavar="DIR", type=arguments.path, help="the folder of a comparison (compare --out)")


def add_compare_option(compare):
    compare.add_argument("--report", action="store_true",
                         help=f"also write {PAGE} in --out (named as its summary is: report-2.html beside "
                         "summary-2.csv), one self-contained page of the comparison")


def run(args):
    folder = args.dir
    if not folder.is_dir():
        raise UsageError(f"no such folder: {folder}")
    print(f"Report: {write(folder)}")
    return True


def write(folder, pictures=None):
    """Writes the page of the comparison in `folder`; its path. `pictures`: the comparison's, when
    it has just drawn them; else those its record names (or, in a record that names none, those
    written between its summary and its record). The page reads only the files of the folder its
    record names, as what they are named (a picture, the summary), each a regular file within the
    folder no larger than its bound; a picture that is not is named in the page as missing."""
    from .. import files

    folder = pathlib.Path(folder)
    root = os.path.realpath(folder)
    manifest_path, manifest = recorded(folder, root)
    summary = folder / sweep.summary_files(manifest)["csv"]
    rows = summary_rows(summary, own_file(root, summary.name, SUMMARY_BOUND), manifest_path)
    if not rows:
        raise UsageError(f"{summary}: its summary holds no setting")
    if pictures is not None:
        names = [pathlib.Path(path).name for path in pictures]
    elif manifest["pictures"] is not None:
        names = manifest["pictures"]
    else:  # a record written before it named its pictures
        names = [path.name for path in pictures_of(folder, summary, manifest_path)]
    read = [(name, picture(root, name)) for name in names]
    try:
        page = Page(manifest_path, manifest, rows, summary).html(read)
    except (KeyError, IndexError, TypeError, AttributeError, ValueError) as error:  # a summary edited by hand
        raise UsageError(f"{summary}: not a summary this record can show ({type(error).__name__}: "
                         f"{shortened(error)})") from None
    target = folder / page_name(summary)
    try:
        return files.write_bytes(target, page.encode("utf-8"))
    except OSError as error:
        raise UsageError(f"cannot write {target}: {error.strerror or error}") from None


# --- reading the folder: its own files only ------------------------------------------------------


def recorded(folder, root):
    """(the manifest's path, its record) of the folder's finished sweep, its record checked for
    what the page reads of it."""
    for path in folder.glob("manifest-*.json"):  # read by the sweep's reader, once each is seen to be a file of the folder
        reason = not_own(root, path.name, RECORD_BOUND)
        if reason is not None:
            raise UsageError(f"{path}: {reason}")
    try:
        manifest_path, manifest = sweep.located_manifest(folder)
    except sweep.Unreadable as error:
        raise UsageError(str(error)) from None
    except RecursionError:
        raise UsageError(f"{folder}: a sweep's record in it is nested too deeply to be one") from None
    except (ValueError, TypeError, KeyError) as error:  # a reader that finds a record malformed
        raise UsageError(f"{folder}: not a sweep's record ({shortened(error)})") from None
    if manifest["summary"] is None:
        raise UsageError(f"{folder}: its sweep has not finished (no summary yet)")
    problem = malformed(manifest)
    if problem is not None:
        raise UsageError(f"{manifest_path}: {problem}")
    return manifest_path, manifest


def shortened(error, most=120):
    text = str(error)
    return text if len(text) <= most else text[:most] + "…"


def not_own(root, name, bound):
    """Why `name` is not a regular file of the folder (resolved: `root`) of at most `bound` bytes;
    None when it is. Nothing is opened."""
    path = os.path.join(root, name)
    resolved = os.path.realpath(path)
    try:
        inside = resolved != root and os.path.commonpath([root, resolved]) == root
    except ValueError:  # another drive
        inside = False
    if not inside:
        return "not a file of this folder"
    try:
        found = os.stat(resolved)
    except FileNotFoundError:
        return "not found"
    except OSError as error:
        return f"unreadable: {error.strerror or error}"
    if not stat.S_ISREG(found.st_mode):
        return str(reading.NotRegular(found.st_mode))
    if found.st_size > bound:
        return str(reading.TooLarge(found.st_size, bound, WHAT.get(bound, "such a file")))
    return None


def own_file(root, name, bound):
    """The bytes of the regular file `name` of the folder (resolved: `root`), at most `bound` of
    them; else the words of why it was not read. A plain name only: no folder, no link out."""
    if not isinstance(name, str) or not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name:
        return "not a file of this folder"
    reason = not_own(root, name, bound)
    if reason is not None:
        return reason
    resolved = os.path.realpath(os.path.join(root, name))
    flags = os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    try:
        descriptor = os.open(resolved, flags)  # a link put in its place since: refused, not followed
    except FileNotFoundError:
        return "not found"
    except OSError as error:
        return f"unreadable: {error.strerror or error}"
    with open(descriptor, "rb") as file:
        mode = os.fstat(file.fileno()).st_mode
        if not stat.S_ISREG(mode):
            return str(reading.NotRegular(mode))
        data = file.read(bound + 1)
    return data if len(data) <= bound else str(reading.TooLarge(None, bound, WHAT.get(bound, "such a file")))


def picture(root, name):
    """A picture the record names: its PNG bytes, or why it is not shown."""
    if not isinstance(name, str) or not PICTURE.fullmatch(name):
        return "not a file of this folder (not a picture's name)"
    data = own_file(root, name, PICTURE_BOUND)
    if isinstance(data, bytes) and not data.startswith(PNG):
        return "not a PNG picture"
    return data


def summary_rows(path, data, manifest_path):
    """The rows of the summary (read: its bytes, or why not), as sweep.read_summary gives them;
    an unreadable summary is one line that names it, never its text."""
    if isinstance(data, str):
        raise UsageError(f"{path}: {data}")
    from . import columns

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise UsageError(f"{path}: not a sweep's summary (not UTF-8 text)") from None
    rows = []
    try:
        reader = csv.DictReader(io.StringIO(text, newline=""))
        for number, row in enumerate(reader, 2):
            if None in row or None in row.values():
                raise UsageError(f"{path}: not a sweep's summary (line {number} has not as many fields as its header)")
            rows.append({name: cell(columns, name, number, path, value) for name, value in row.items()})
    except csv.Error:
        raise UsageError(f"{path}: not a sweep's summary (not CSV)") from None
    return rows


def cell(columns, name, number, path, text):
    """A summary's value as its column's type, as sweep.read_summary reads it."""
    if text == "":
        return None
    try:
        if columns.kind(name)[0] != columns.FLAG:
            return columns.typed(name, text)
    except (ValueError, TypeError, OverflowError):
        raise UsageError(f"{path}: not a sweep's summary (line {number}, column {shortened(name, 40)!r}: "
                         "not a value of its type)") from None
    if text not in ("true", "false"):
        raise UsageError(f"{path}: not a sweep's summary (line {number}, column {shortened(name, 40)!r}: "
                         "not true or false)")
    return text == "true"


SCALAR = (str, int, float, bool, type(None))


def malformed(manifest):
    """What the page cannot read in a sweep's record, as "key: what it is", naming no value of
    it; None when it can read all it needs."""
    def seeds(key, found, sessions):
        if type(found) is not dict:
            return f"{key}: not an object of seeds"
        if sessions and (type(found.get("sessions")) is not int or found["sessions"] < 1):
            return f"{key}.sessions: not a count of sessions"
        history = found.get("history")
        if history is None:
            return next((f"{key}.{name}: not a seed" for name in ("first", "last") if type(found.get(name)) is not int),
                        None)
        if type(history) is not dict:
            return f"{key}.history: not an object"
        kinds = {"file": str, "spins": int, "first": int, "sha256": str}
        return next((f"{key}.history.{name}: missing or not a {kind.__name__}" for name, kind in kinds.items()
                     if type(history.get(name)) is not kind), None)

    def setting(key, found):
        if type(found) is not dict or not found:
            return f"{key}: not an object of options"
        if not all(type(name) is str and isinstance(value, SCALAR) for name, value in found.items()):
            return f"{key}: an option that is not a name and a value"
        return None

    for name in ("command", "version"):
        if type(manifest[name]) is not str:
            return f"{name}: not text"
    if not isinstance(manifest["frontier"], (str, type(None))):
        return "frontier: not text"
    problem = files_fault(manifest)
    settings = manifest["settings"]
    if problem is not None or type(settings) is not list or not settings:
        return problem or "settings: not a list of settings, or an empty one"
    for number, entry in enumerate(settings):
        problem = (setting(f"settings[{number}].setting", entry.get("setting")) if type(entry) is dict
                   else f"settings[{number}]: not an object")
        if problem is not None:
            return problem
    problem = seeds("seeds", manifest["seeds"], True)
    if problem is not None:
        return problem
    best = manifest["best"]
    if best is None:
        return None
    if type(best) is not dict:
        return "best: not an object"
    if best.get("by") not in figures.SORTS:
        return f"best.by: not a sort (one of {', '.join(figures.SORTS)})"
    if "figures" not in best:
        return "best.figures: missing"
    found = best["figures"]
    if found is not None and (type(found) is not dict
                              or not all(type(k) is str and isinstance(v, SCALAR) for k, v in found.items())):
        return "best.figures: not an object of figures"
    return seeds("best.seeds", best.get("seeds"), False) or setting("best.setting", best.get("setting"))


def files_fault(manifest):
    """What the page cannot read in a record's names of its files, the summary's and the pictures', or None."""
    pictures = manifest["pictures"]
    if pictures is not None and (type(pictures) is not list or not all(type(name) is str for name in pictures)):
        return summary_fault(manifest["summary"]) or "pictures: not a list of names"
    return summary_fault(manifest["summary"])


def summary_fault(summary):
    """What the page cannot read in a record's names of the summary's files, or None: by kind,
    each of a kind a writer writes named as it names it (a kind of a later build is left
    unread); in a record of an earlier build, the three listed."""
    known = summary_files.by_kind()
    if type(summary) is list and len(summary) == len(sweep.LISTED):
        named = [(f"summary[{number}]", kind, name) for number, (kind, name) in enumerate(zip(sweep.LISTED, summary))]
    elif type(summary) is dict and all(kind in summary for kind in sweep.LISTED):
        named = [(f"summary.{kind}", kind, name) for kind, name in summary.items() if kind in known]
    else:
        return "summary: not the names of the summary's files (CSV, Parquet, every session)"
    return next((f"{key}: not a file of this folder" for key, kind, name in named
                 if type(name) is not str or not known[kind].pattern.fullmatch(name)), None)


def page_name(summary):
    """The page of the run whose summary is `summary`: a run that found the folder taken writes
    summary-2.csv, and its page must not replace the earlier run's."""
    stem, suffix = pathlib.Path(PAGE).stem, pathlib.Path(PAGE).suffix
    return stem + summary.stem.removeprefix("summary") + suffix


def pictures_of(folder, summary, manifest_path):
    """The folder's pictures of the run that wrote `summary`: drawn after it, before its record."""
    start, end = summary.stat().st_mtime_ns, manifest_path.stat().st_mtime_ns
    found = [(path.lstat().st_mtime_ns, path.name, path) for path in folder.glob("*.png")
             if PICTURE.fullmatch(path.name) and stat.S_ISREG(path.lstat().st_mode)]
    return [path for written, _, path in sorted(found) if start <= written <= end]


def caption(path):
    stem = path.stem
    base, _, number = stem.rpartition("-")
    known = CAPTIONS.get(stem) or (CAPTIONS.get(base) if number.isdigit() else None)
    return known or stem.replace("-", " ").replace("_", " ").capitalize()


def asset(name):
    return importlib.resources.files(__package__).joinpath(name).read_text(encoding="utf-8")


def escaped(text):
    return html.escape(str(text))


def percent(value):
    return f"{100 * value:.2f} %"


def ranked(rows):
    """The rows in the terminal's order: by their rank where every row has one."""
    if all(row.get("rank") is not None for row in rows):
        return sorted(rows, key=lambda row: row["rank"])
    return list(rows)


def sort_of(name):
    """(the figure, its words) of a --sort name; one this build does not know, from its name."""
    found = figures.SORTS.get(name)
    if found is None:
        return name.replace("-", "_"), name.replace("-", " ")
    return found[0], found[1]


def recorded_sentence(manifest):
    """The frontier sentence compare printed, where its record keeps it (None in an older record,
    and for a single setting)."""
    found = manifest.get("frontier")
    return found if isinstance(found, str) and found.strip() else None


def recorded_parts(sentence, labels):
    """compare's sentence in parts, the labels it names of `labels` at the odd places, as
    frontier_parts gives them: they follow "cheapest first: ", one from the next by "; "."""
    head, colon, rest = sentence.partition("cheapest first: ")
    parts = [head + colon]
    if not colon:
        return parts
    known, names = set(labels), rest.split("; ")
    for number, name in enumerate(names):
        if name not in known:  # the words after the list
            parts[-1] += "; ".join(names[number:])
            return parts
        parts += [name, "; "]
    parts[-1] = ""
    return parts


def on_the_frontier(rows, labels):
    """The settings (not the baselines) the summary puts on the frontier, cheapest first by
    expected result per hour (the measured one in a summary without it), as (row, label)."""
    cost = "expected_per_hour" if any(row.get("expected_per_hour") is not None for row in rows) else "per_hour"
    found = [(row, named) for row, named in zip(rows, labels) if row.get("frontier") and not is_baseline(row)]
    return sorted(found, key=lambda pair: (pair[0].get(cost) is None, -(pair[0].get(cost) or 0.0)))


def criteria(rows):
    """What the frontier is told on, in words."""
    told = ["the win rate", "the expected cost per hour"]
    if any(row.get("broke") is not None for row in rows):
        return "all three of " + ", ".join(told) + " and the broke share"
    return "both " + " and ".join(told)


NAMED = 5  # settings of the frontier the sentence names; of a longer one, the cheapest 3 and how many more


def frontier_parts(rows, labels):
    """The frontier in one sentence from the summary's frontier column, as compare opens its
    answer, in parts: words, a setting's label, words, ... (the labels at the odd places); None
    for a summary without the column."""
    if not any("frontier" in row for row in rows):
        return None
    settings = sum(not is_baseline(row) for row in rows)
    found = [named for _, named in on_the_frontier(rows, labels)]
    if settings == 1:
        return ["One setting: there is no other to be shown better than it."]
    if len(found) == settings:
        return [f"{settings} of {settings} settings are on the frontier: no setting is shown better than another "
                f"on {criteria(rows)}."]
    named = found if len(found) <= NAMED else found[:NAMED - 2]
    parts = [f"{len(found)} of {settings} settings are on the frontier, cheapest first: "]
    for number, label in enumerate(named):
        parts += [label, "; " if number < len(named) - 1 else ""]
    if len(named) < len(found):
        parts[-1] = f"; and {len(found) - len(named)} more, marked in the table"
    parts[-1] += f". No other setting is shown better than these on {criteria(rows)}."
    return parts


def frontier_sentence(rows, labels):
    parts = frontier_parts(rows, labels)
    return None if parts is None else "".join(parts)


def named_html(parts):
    """Words and labels (at the odd places) as HTML, each label set apart from the commas of the words."""
    return "".join(f"<span class=\"name\">{escaped(part)}</span>" if number % 2 else escaped(part)
                   for number, part in enumerate(parts))


class Page:
    """The page of one finished comparison: its record, its summary's rows and where they lie."""

    def __init__(self, manifest_path, manifest, rows, summary):
        rows = ranked(rows)
        self.manifest_path, self.manifest, self.rows, self.summary = manifest_path, manifest, rows, summary
        self.labels = report_table.labels(rows)
        self.best_row = next((row for row in rows if row.get("best")), rows[0])
        self.best_label = self.labels[rows.index(self.best_row)]
        self.baselines = sum(map(is_baseline, rows))
        self.settings = len(manifest["settings"]) - self.baselines  # the strategy's, among which the best is
        self.best = manifest["best"]
        self.sort = self.best["by"] if self.best is not None else "per-hour"
        self.figure, self.sort_words = sort_of(self.sort)
        self.sort_column = figures.IN_FILES.get(self.figure, (self.figure, 1))[0]
        self.units = {"vs_best": columns.unit_of_figure(self.figure)}
        self.columns = {column.name: column for column in report_table.shown_columns(rows, self.units)}
        self.currency = columns.currency_of(rows) if "currency" in rows[0] else "money"

    def html(self, pictures):
        count = self.settings
        title = f"Comparison of {count} setting{'s' if count != 1 else ''}"
        if self.baselines:
            title += f" and {self.baselines} baseline{'s' if self.baselines != 1 else ''}"
        sections = [self.table(), self.compared(), self.contenders(), self.edge(), self.curse(),
                    self.pictures(pictures), self.files()]
        style, script = "\n" + asset("report.css"), "\n" + asset("report.js")  # as inlined, for their hashes
        return (f"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                f"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                f"<meta http-equiv=\"Content-Security-Policy\" content=\"{security(style, script)}\">\n"
                f"<title>{title} · Sorvane</title>\n<style>{style}</style>\n</head>\n<body>\n<main>\n"
                f"<h1>{title}</h1>\n<p class=\"answer\">{named_html(self.answer())}</p>\n"
                f"<p class=\"lead\">{named_html(self.lead())}</p>\n"
                + "\n".join(sections) + f"\n</main>\n<script>{script}</script>\n</body>\n</html>\n")

    def answer(self):
        """The page's first sentence, in parts (labels at the odd places): the frontier, or in a
        summary without one, the best."""
        recorded = recorded_sentence(self.manifest)  # compare's own; a folder written before it kept one, told here
        said = frontier_parts(self.rows, self.labels) if recorded is None else recorded_parts(recorded, self.labels)
        if said is not None:
            return said
        return [f"Every setting played the same sessions; sorted by {self.sort_words}, the best is ",
                self.best_label, "."]

    def lead(self):
        """What the frontier's ends cost and win, and where the cost comes from, in parts."""
        edge_words = (f"Every setting loses about 1/{edge.POCKETS} = {percent(-edge.HOUSE_EDGE)} of what it stakes"
                      + (": its expected result is that share of its stakes, free of the luck of the spins."
                         if "expected_per_hour" in self.columns else "."))
        ends = on_the_frontier(self.rows, self.labels)
        if not ends or "expected_per_hour" not in self.columns:
            return [edge_words]
        cheapest = ends[0]
        surest = max(ends, key=lambda pair: (pair[0].get("win_rate") is not None, pair[0].get("win_rate") or 0.0))
        said = f" {self.costs(cheapest[0])} and wins {self.wins(cheapest[0])}"
        among = "Of the strategy's settings, " if self.baselines else ""  # the sentence above may name baselines
        if len(ends) == 1:
            return [among, cheapest[1], f"{said}. {edge_words}"]
        if surest[0].get("win_rate") == cheapest[0].get("win_rate"):
            return [f"{among}{'the' if among else 'The'} cheapest, ", cheapest[1], f",{said}. {edge_words}"]
        return [f"{among}{'the' if among else 'The'} cheapest, ", cheapest[1], f",{said}; the surest, ", surest[1],
                f", wins {self.wins(surest[0])} and {self.costs(surest[0])}. {edge_words}"]

    def costs(self, row):
        """"is expected to cost 36.80 EUR an hour (34.89 to 38.71)", from its expected result per hour."""
        value, low, high = (row.get("expected_per_hour" + bound) for bound in ("", "_low", "_high"))
        if value is None:
            return "has no expected cost"
        verb, sign = ("cost", -1) if value <= 0 else ("gain", 1)
        said = f"is expected to {verb} {sign * value:.2f} {self.currency} an hour"
        if low is not None and high is not None:
            bounds = sorted((sign * low, sign * high))
            said += f" ({bounds[0]:.2f} to {bounds[1]:.2f})"
        return said

    @staticmethod
    def wins(row):
        value, low, high = (row.get("win_rate" + bound) for bound in ("", "_low", "_high"))
        if value is None:
            return "an unknown share of its sessions"
        said = f"{100 * value:.1f} % of its sessions"
        return said + (f" ({100 * low:.1f} to {100 * high:.1f} %)" if low is not None and high is not None else "")

    # --- what was compared ---------------------------------------------------------------------

    def compared(self):
        settings = [entry["setting"] for entry in self.manifest["settings"]]
        facts = [("Command", f"<code>{escaped(self.manifest['command'])}</code>"),
                 ("Settings", f"{self.settings} in the grid"
                  + (f" and {self.baselines} baseline(s) beside them" if self.baselines else "")
                  + f", {len(self.rows)} in the summary"),
                 ("Every setting", escaped(shared(settings))),
                 ("Played on", escaped(self.seeds_words())),
                 ("Build", f"Sorvane {escaped(self.manifest['version'])}"),
                 ("Finished", escaped(finished(self.summary)))]
        first = self.rows[0]
        if first.get("spins_chi2") is not None:
            facts.append(("The spins", escaped(f"against a fair wheel: chi-square {first['spins_chi2']:.1f} "
                                               f"({edge.POCKETS - 1} df), p = {first['spins_p']:.3g}. "
                                               f"{edge.FAIR_WHEEL}.")))
        items = "".join(f"<dt>{name}</dt><dd>{value}</dd>" for name, value in facts)
        return section("compared", "What was compared", f"<dl class=\"facts\">{items}</dl>")

    def seeds_words(self):
        seeds = self.manifest["seeds"]
        history = seeds.get("history")
        sessions = f"{seeds['sessions']} live session(s) a setting"
        if history is None:
            return (f"{sessions}, session i of every setting on the table seeded {seeds['first']} + i (seeds "
                    f"{seeds['first']} to {seeds['last']})")
        return (f"{sessions} on the spin history {history['file']} ({history['spins']} spins from spin "
                f"{history['first']}, sha256 {history['sha256'][:12]}), one session after another")

    # --- the figures ---------------------------------------------------------------------------

    def table(self):
        """The lead table, its legend, and the table of every figure behind a click."""
        stages = 1
        if any("sessions" in entry for entry in self.manifest["settings"]):  # a selection's
            stages = len(selection.stage_sizes(self.manifest["seeds"]["sessions"]))
        meanings = dict(self.legend_words())
        if self.sort in figures.SORTS:
            meanings["vs_best"] = paired.words(self.sort, len(self.rows), stages) + "."
        meanings = [meanings[column.name] for column in report_table.lead_columns(self.rows, self.units)
                    if column.name in meanings]  # in the table's order
        terms = "".join("<li><strong>{}</strong>: {}</li>".format(*map(escaped, words.split(": ", 1)))
                        for words in meanings)
        legend = (f"<p class=\"legend\">Best first by {escaped(self.sort_words)}, as in the terminal's table; under "
                  f"each figure its 95 % interval. Open a setting for its other figures.</p>\n"
                  f"<ul class=\"legend\">{terms}</ul>")
        every = (f"Every figure of every setting ({len(self.columns) + 1} columns). Each figure has its 95 % "
                 "interval beside it, as (low to high); click a column's heading to sort by it, again to reverse.")
        return section("settings", f"The settings, best first by {escaped(self.sort_words)}",
                       f"{report_table.lead_html(self.rows, self.units)}\n"
                       f"{legend}\n"
                       f"<details class=\"every\" id=\"figures\"><summary>Every figure of every setting, in a table "
                       f"that sorts</summary>\n<p>{escaped(every)}</p>\n"
                       f"{report_table.table_html(self.rows, self.units)}</details>")

    def legend_words(self):
        """(column, what it means) for the lead table's legend."""
        evening = self.evening()
        return [
            ("expected_per_hour", f"expected per hour: {percent(-edge.HOUSE_EDGE)} of what the setting stakes an hour, "
                                  "lost to the wheel's edge: the mean of the result per hour without the luck of the "
                                  "spins."),
            ("per_hour", "result per hour: the sessions' results over their hours on the table's clock."),
            ("ruin_rate", f"ruin rate: the share of sessions {figures.ENDING_WORDS['Lost']} "
                          f"({figures.LOSS_RULE(figures.FLOOR)})."),
            ("broke", f"broke: the share of evenings{evening} that end below the loss limit."),
            ("frontier", f"frontier: no other setting is shown better than it on {criteria(self.rows)}."),
            ("contender", "contender: not shown worse than the best."),
            ("shown_better", "shown better: its interval against the best lies wholly on the better side."),
        ]

    def evening(self):
        """" of K sessions", the length of the sweep's evenings where the summary tells it."""
        column = next((c for c in self.columns.values() if c.top is not None), None)
        shares = None if column is None else report_table.chart_values(self.rows[0].get(column.name))
        return f" of {len(shares)} sessions" if shares else ""

    def contenders(self):
        rows = list(zip(self.rows, self.labels))
        named = [named for row, named in rows if row.get("contender") and not is_baseline(row)]
        better = [named for row, named in rows if row.get("shown_better")]
        if self.settings == 1:
            said = "<p>One setting: there is none to compare it with.</p>"
        else:
            listed = "".join(f"<li>{escaped(name)}</li>" for name in named)
            said = (f"<p>{len(named)} of {self.settings} settings are contenders: not shown worse than the best on "
                    "the sessions both played, session i against session i. Together they hold the truly best "
                    f"setting with 95 % confidence at the least.</p>\n<ul class=\"contenders\">{listed}</ul>")
        if self.baselines:
            level = [named for row, named in rows if row.get("contender") and is_baseline(row)]
            said += (f"\n<p>The baselines are played beside the settings, never chosen as the best: "
                     f"{len(level)} of {self.baselines} not shown worse than it"
                     + (f" ({escaped('; '.join(level))})" if level else "") + ".</p>")
        if better:
            said += (f"\n<p>Shown better than the best, its interval wholly on the better side: "
                     f"{escaped('; '.join(better))}.</p>")
        return section("contenders", "The best and the contenders", said + "\n" + self.replay())

    def replay(self):
        """The best's figures on the sweep's sessions beside those of its second run."""
        best = self.best
        heading = f"<p>The best by {escaped(self.sort_words)}: <strong>{escaped(self.best_label)}"
        if best is None or best["figures"] is None:
            return heading + "</strong>; it was not played again.</p>"
        shown = [column for name, column in self.columns.items() if name in best["figures"]]
        swept, fresh = self.swept_words(), self.fresh_words()
        lines = []
        for column in shown:
            cells = "".join(f"<td class=\"number\">{value_html(column, found)}</td>"
                            for found in (self.best_row, best["figures"]))
            lines.append(f"<tr><th scope=\"row\">{escaped(column.heading)}{unit_html(column)}</th>{cells}</tr>")
        table = (f"<div class=\"scroll\"><table class=\"replay\"><thead><tr><th scope=\"col\">figure</th>"
                 f"<th scope=\"col\">{escaped(swept)}</th><th scope=\"col\">{escaped(fresh)}</th></tr></thead>"
                 f"<tbody>{''.join(lines)}</tbody></table></div>")
        return f"{heading}</strong>, played again on {escaped(fresh)}:</p>\n{table}"

    def swept_words(self):
        seeds = self.manifest["seeds"]
        if seeds.get("history") is not None:
            return f"the sweep's spins from {seeds['history']['first']}"
        return f"the sweep's seeds {seeds['first']} to {seeds['last']}"

    def fresh_words(self):
        seeds = self.best["seeds"]
        if seeds.get("history") is not None:
            return f"fresh spins from {seeds['history']['first']}"
        return f"fresh seeds {seeds['first']} to {seeds['last']}"

    # --- the edge and the winner's curse -------------------------------------------------------

    def edge(self):
        keyed = [(None, types.SimpleNamespace(per_staked=figures.Figure(
            row.get("per_staked"), row.get("per_staked_low"), row.get("per_staked_high")))) for row in self.rows]
        words = (f"Every bet on the layout returns 36/37 of its stake on average, whatever the progression or the "
                 f"groups: the single-zero wheel keeps 1/{edge.POCKETS} = {percent(-edge.HOUSE_EDGE)} of what is "
                 "staked, and every setting loses about that much of what it stakes. The strategy decides how much "
                 "is staked and when, never how much of each stake the wheel keeps.")
        return section("edge", "The wheel's edge",
                       f"<p>{escaped(words)}</p>\n<p><strong>{escaped(edge.agreement_line(keyed))}.</strong></p>")

    def curse(self):
        column = self.columns.get(self.sort_column)
        best = self.best
        if best is None or best["figures"] is None or column is None:
            said = ("The best of many settings looks better on the sessions that picked it than it is; a second run "
                    "on fresh ones is the figure to trust, and this comparison has none.")
        else:
            swept, fresh = (figure_words(column, found) for found in (self.best_row, best["figures"]))
            both = (f"its {self.sort_words} is {swept} on {self.swept_words()}, and {fresh} on "
                    f"{self.fresh_words()}")
            count = self.settings
            if count == 1:
                said = f"The one setting was not chosen among others, so no luck of the choice flatters it: {both}."
            else:
                said = (f"The best of {count} settings looks better on the sessions that picked it than it is "
                        f"(the winner's curse): {both}, which played no part in choosing it. The second figure is the "
                        "one to trust.")
        return section("curse", "The winner's curse", f"<p>{escaped(said)}</p>")

    # --- pictures and files --------------------------------------------------------------------

    def pictures(self, pictures):
        """Each picture (name, its bytes or why it was not read) inlined, those not read named."""
        shown, missing = [], []
        for name, data in pictures:
            if isinstance(data, str):
                missing.append(f"<li><code>{escaped(name)}</code>: {escaped(data)}</li>")
                continue
            words = caption(pathlib.PurePath(name))
            encoded = base64.b64encode(data).decode("ascii")
            # a click opens the picture full size over the page; the link, the file beside the page
            shown.append(f"<figure><button type=\"button\" class=\"zoom\" title=\"Open full size\">"
                         f"<img src=\"data:image/png;base64,{encoded}\" alt=\"{escaped(words)}\"></button>"
                         f"<figcaption>{escaped(words)} (<a href=\"{escaped(link(name))}\">{escaped(name)}</a>)"
                         "</figcaption></figure>")
        said = "<p>A click on a picture opens it full size; another, or Escape, closes it.</p>\n" if shown else ""
        if missing:
            said += (f"<p class=\"missing\">Missing: {len(missing)} picture(s) the record names, not shown:</p>\n"
                     f"<ul class=\"missing\">{''.join(missing)}</ul>\n")
        return section("pictures", "Pictures",
                       said + ("\n".join(shown) or ("" if missing else "<p>This comparison drew no picture.</p>")))

    def files(self):
        known = summary_files.by_kind()
        entries = [(name, known[kind].described) for kind, name in sweep.summary_files(self.manifest).items()
                   if kind in known]
        entries.append((self.manifest_path.name, "the sweep's record: the command, the build, each setting's file"))
        items = "".join(f"<li><a href=\"{escaped(link(name))}\">{escaped(name)}</a>: {words}</li>"
                        for name, words in entries)
        return section("files", "Files", f"<p>Beside this page, in its folder:</p>\n<ul>{items}</ul>")


def section(anchor, heading, body):
    return f"<section id=\"{anchor}\">\n<h2>{heading}</h2>\n{body}\n</section>"


def shared(settings):
    """What every setting of the grid shares, as words."""
    names = list(settings[0])
    same = [name for name in names if all(setting.get(name) == settings[0][name] for setting in settings)]
    words = [report_table.described(name, settings[0][name]) for name in same if name not in ("casino", "table")]
    place = " / ".join(settings[0][name] for name in ("casino", "table") if name in same)
    return ", ".join(words + ([f"at {place}"] if place else [])) or "no option is the same in all"


def figure_words(column, found):
    """A figure with its unit and interval, for a sentence."""
    shown, interval = cell_text(column, found)
    return " ".join(part for part in (shown, column.unit, interval) if part)


def finished(summary):
    written = datetime.datetime.fromtimestamp(summary.stat().st_mtime).astimezone()
    return written.strftime("%Y-%m-%d %H:%M:%S %z")


