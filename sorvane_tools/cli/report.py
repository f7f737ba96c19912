"""sorvane report: one page for a compare folder, to read and to share, that holds all of it: what
was compared, every setting's figures in a table that sorts, the best and its second run, the
wheel's edge, the pictures and links to the files. The page needs nothing beyond itself: its
pictures are inlined, its style and script are in it, and it loads nothing."""

import base64
import datetime
import html
import importlib.resources
import pathlib
import types

from . import arguments, columns, edge, figures, paired, report_table, selection, sweep
from .arguments import UsageError
from .report_table import cell_text, is_baseline, link, unit_html, value_html

DESCRIPTION = ("Writes DIR/report.html, one self-contained page of the comparison in DIR (a folder that sorvane "
               "compare wrote): what was compared, every setting's figures with their intervals in a table sorted "
               "by clicking its headers, the best and its second run on fresh seeds, the wheel's edge, every "
               "picture and links to the folder's files. The page loads nothing from anywhere.")

PAGE = "report.html"  # beside summary.csv; beside summary-2.csv, a later run's in the folder, report-2.html
PNG = b"\x89PNG\r\n\x1a\n"
# what each of the comparison's pictures shows, by its name (a second run's is rates-2.png)
CAPTIONS = {
    "balance-paths": "The balance round by round: the median and the mean, 10 to 90 % of the sessions shaded",
    "rates": "The win rate and the ruin rate of each setting, with their intervals",
    "heatmaps": "The figures over the two options with the most values, a cell a setting",
    "per-hour-ruin": "Result per hour against ruin rate, a point a setting, the contenders marked",
    "frontier": "Win rate against expected cost per hour, a point a setting, the frontier joined",
}
SECURITY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'"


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
    written between its summary and its record)."""
    from .. import files

    try:
        manifest_path, manifest = sweep.located_manifest(folder)
        rows = sweep.read_summary(folder)
    except sweep.Unreadable as error:
        raise UsageError(str(error)) from None
    if not rows:
        raise UsageError(f"{folder}: its summary holds no setting")
    summary = folder / manifest["summary"][0]
    if pictures is None and manifest["pictures"] is not None:
        pictures = [folder / name for name in manifest["pictures"]]
    elif pictures is None:  # a record written before it named its pictures
        pictures = pictures_of(folder, summary, manifest_path)
    page = Page(manifest_path, manifest, rows, summary)
    return files.write_bytes(folder / page_name(summary), page.html(pictures).encode("utf-8"))


def page_name(summary):
    """The page of the run whose summary is `summary`: a run that found the folder taken writes
    summary-2.csv, and its page must not replace the earlier run's."""
    stem, suffix = pathlib.Path(PAGE).stem, pathlib.Path(PAGE).suffix
    return stem + summary.stem.removeprefix("summary") + suffix


def pictures_of(folder, summary, manifest_path):
    """The folder's pictures of the run that wrote `summary`: drawn after it, before its record."""
    start, end = summary.stat().st_mtime_ns, manifest_path.stat().st_mtime_ns
    found = [(path.stat().st_mtime_ns, path.name, path) for path in folder.glob("*.png") if path.is_file()]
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


class Page:
    """The page of one finished comparison: its record, its summary's rows and where they lie."""

    def __init__(self, manifest_path, manifest, rows, summary):
        self.manifest_path, self.manifest, self.rows, self.summary = manifest_path, manifest, rows, summary
        self.labels = report_table.labels(rows)
        # the best's row: the first, unless a baseline sorts before it
        self.first = next((index for index, row in enumerate(rows) if row.get("best")), 0)
        self.baselines = sum(map(is_baseline, rows))
        self.settings = len(manifest["settings"]) - self.baselines  # the strategy's, among which the best is
        self.best = manifest["best"]
        self.sort = self.best["by"] if self.best is not None else "per-hour"
        self.figure, self.sort_words, _ = figures.SORTS[self.sort]
        self.sort_column = figures.IN_FILES.get(self.figure, (self.figure, 1))[0]
        self.units = {"vs_best": columns.unit_of_figure(self.figure)}
        self.columns = {column.name: column for column in report_table.shown_columns(rows, self.units)}

    def html(self, pictures):
        count = self.settings
        title = f"Comparison of {count} setting{'s' if count != 1 else ''}"
        if self.baselines:
            title += f" and {self.baselines} baseline{'s' if self.baselines != 1 else ''}"
        sections = [self.compared(), self.table(), self.contenders(), self.edge(), self.curse(),
                    self.pictures(pictures), self.files()]
        return (f"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                f"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                f"<meta http-equiv=\"Content-Security-Policy\" content=\"{SECURITY}\">\n"
                f"<title>{title} · Sorvane</title>\n<style>\n{asset('report.css')}</style>\n</head>\n<body>\n<main>\n"
                f"<h1>{title}</h1>\n<p class=\"lead\">{escaped(self.lead())}</p>\n"
                + "\n".join(sections) + f"\n</main>\n<script>\n{asset('report.js')}</script>\n</body>\n</html>\n")

    def lead(self):
        best = self.labels[self.first]
        return (f"Every setting played the same sessions; sorted by {self.sort_words}, the best is {best}. Every "
                f"setting loses about 1/{edge.POCKETS} = {percent(-edge.HOUSE_EDGE)} of what it stakes.")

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
        stages = 1
        if any("sessions" in entry for entry in self.manifest["settings"]):  # a selection's
            stages = len(selection.stage_sizes(self.manifest["seeds"]["sessions"]))
        words = (f"Every setting of the summary, best first by {self.sort_words}. Each figure has its 95 % interval "
                 "beside it, as (low to high); click a column's heading to sort by it, again to reverse. "
                 + paired.words(self.sort, len(self.rows), stages) + ".")
        return section("figures", "The figures of every setting",
                       f"<p>{escaped(words)}</p>\n{report_table.table_html(self.rows, self.units)}")

    def contenders(self):
        rows = list(zip(self.rows, self.labels))
        named = [named for row, named in rows if row.get("contender") and not is_baseline(row)]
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
        return section("contenders", "The best and the contenders", said + "\n" + self.replay())

    def replay(self):
        """The best's figures on the sweep's sessions beside those of its second run."""
        best = self.best
        heading = f"<p>The best by {escaped(self.sort_words)}: <strong>{escaped(self.labels[self.first])}"
        if best is None or best["figures"] is None:
            return heading + "</strong>; it was not played again.</p>"
        shown = [column for name, column in self.columns.items() if name in best["figures"]]
        swept, fresh = self.swept_words(), self.fresh_words()
        lines = []
        for column in shown:
            cells = "".join(f"<td class=\"number\">{value_html(column, found)}</td>"
                            for found in (self.rows[self.first], best["figures"]))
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
            swept, fresh = (figure_words(column, found) for found in (self.rows[self.first], best["figures"]))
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
        shown = []
        for path in pictures:
            data = pathlib.Path(path).read_bytes()
            if not data.startswith(PNG):
                continue
            words = caption(pathlib.Path(path))
            encoded = base64.b64encode(data).decode("ascii")
            shown.append(f"<figure><img src=\"data:image/png;base64,{encoded}\" alt=\"{escaped(words)}\">"
                         f"<figcaption>{escaped(words)} ({escaped(pathlib.Path(path).name)})</figcaption></figure>")
        return section("pictures", "Pictures", "\n".join(shown) or "<p>This comparison drew no picture.</p>")

    def files(self):
        csv, parquet, sessions = self.manifest["summary"][:3]
        entries = [(csv, "the summary, a row a setting (CSV)"), (parquet, "the summary with each column's unit "
                   "(Parquet)"), (sessions, "every session of every setting (Parquet)"),
                   (self.manifest_path.name, "the sweep's record: the command, the build, each setting's file")]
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


