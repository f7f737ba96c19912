"""Evenings: K consecutive sessions of a setting played from one bankroll, each session's result
added to it, until it no longer covers the loss limit; how often an evening leaves the player
broke, the bankroll at the end, and the share broke by each session of the evening."""

import dataclasses
import json

from . import figures
from .arguments import UsageError, amount, count

QUANTILES = (0.1, 0.5, 0.9)  # of the bankroll at the end of an evening
ROW_COLUMNS = ["evening", "bankroll"]  # a session's own in play's rows, after the others


def add_options(parser):
    parser.add_argument("--evening", type=count, metavar="K",
                        help="take the sessions as evenings of K in a row from one bankroll (sessions 1 to K, "
                        "K + 1 to 2K, ... in seed order; the sessions left over are in none): each session's "
                        "result is added to the bankroll, and a session starts only while the bankroll covers "
                        "the loss limit. Prints the share of evenings that end broke (below the loss limit) with "
                        "its 95%% interval, the bankroll at the end and the share broke by each session")
    parser.add_argument("--bankroll", type=amount, metavar="B",
                        help="what each evening starts with, at least the loss limit (default: each setting's "
                        "balance); only with --evening")


def check(args, everything):
    """UsageError for an evening the arguments cannot play; `everything`: the settings to play."""
    if args.evening is None:
        if args.bankroll is not None:
            raise UsageError("argument --bankroll: only with --evening")
        return
    if args.sessions is None:
        raise UsageError("argument --evening: only with --sessions")
    if getattr(args, "select", False):
        raise UsageError("argument --evening: not with --select (a setting dropped early plays fewer sessions)")
    if args.sessions < args.evening:
        raise UsageError(f"argument --evening: an evening of {args.evening} sessions needs --sessions "
                         f"{args.evening} at the least, not {args.sessions}")
    if args.bankroll is not None:
        highest = max((settings.max_loss for settings in everything), key=float)
        if float(args.bankroll) < float(highest):
            raise UsageError(f"argument --bankroll: {args.bankroll} is below the loss limit {highest}, "
                             "so no session could start")


def bankroll_of(args, settings):
    return settings.balance if args.bankroll is None else args.bankroll


def cents(money):
    return round(float(money) * 100)


@dataclasses.dataclass(frozen=True)
class Evenings:
    """The evening figures of one setting's sessions."""

    sessions: int  # K, an evening's sessions
    bankroll: object  # what an evening starts with
    loss_limit: object
    evenings: int
    leftover: int  # sessions after the last whole evening, in none
    broke: figures.Figure  # the share of evenings that end below the loss limit, 95% Wilson interval
    ends: tuple  # the bankroll at the end: its QUANTILES
    by_session: tuple  # the share broke after session k, k = 1 to K


class Evening:
    """Session results added in session order, grouped into evenings as they come: no more is
    kept than each finished evening's bankroll. Money is counted in whole cents, so that an
    evening that ends exactly at the loss limit is not taken for one a rounding below it."""

    def __init__(self, sessions, bankroll, loss_limit, total=None):
        self.sessions, self.bankroll, self.loss_limit = sessions, bankroll, loss_limit
        self._start, self._limit = cents(bankroll), cents(loss_limit)
        self._whole = None if total is None else total - total % sessions  # of `total`, those in whole evenings
        self._now = self._start
        self._broke = []  # of the evening under way: broke after each of its sessions so far
        self._ends = []  # cents, a finished evening each
        self._broke_after = [0] * sessions  # finished evenings broke after session k + 1

    def add(self, result):
        """One session's result (its final minus its starting balance)."""
        if self._now >= self._limit:  # else the evening has stopped: it stays as it is
            self._now += cents(result)
        self._broke.append(self._now < self._limit)
        if len(self._broke) == self.sessions:
            self._ends.append(self._now)
            self._broke_after = [total + broke for total, broke in zip(self._broke_after, self._broke)]
            self._now, self._broke = self._start, []

    def broke_each(self):
        """For each finished evening in order, whether it ended broke: what two settings' evenings
        are compared on, evening against evening."""
        return [end < self._limit for end in self._ends]

    def row(self, index, before, result):
        """A session's ROW_COLUMNS: (its evening from 1, the evening's bankroll in cents after it), from
        `before`, the bankroll in cents the session before left (None: not known), and the session's
        result; None for what is not known, and for a session after the last whole evening."""
        if self._whole is not None and index >= self._whole:
            return None, None
        before = self._start if index % self.sessions == 0 else before
        if before is None:
            return index // self.sessions + 1, None
        return index // self.sessions + 1, before + cents(result) if before >= self._limit else before

    def figures(self):
        """Evenings of the finished evenings; the sessions of one under way are the leftover."""
        count = len(self._ends)
        ordered = sorted(end / 100 for end in self._ends)
        return Evenings(
            sessions=self.sessions, bankroll=self.bankroll, loss_limit=self.loss_limit, evenings=count,
            leftover=len(self._broke), broke=figures.proportion(sum(end < self._limit for end in self._ends), count),
            ends=tuple(found.value for found in figures.order_figures(ordered, QUANTILES)),
            by_session=tuple(broke / count for broke in self._broke_after))


def of(results, sessions, bankroll, loss_limit):
    """Evenings of session results in session order."""
    evening = Evening(sessions, bankroll, loss_limit)
    for result in results:
        evening.add(result)
    return evening.figures()


def accumulator(args, settings):
    """The Evening that play --sessions feeds in session order, None without --evening."""
    if args.evening is None:
        return None
    return Evening(args.evening, bankroll_of(args, settings), settings.max_loss, args.sessions)


@dataclasses.dataclass(frozen=True)
class WithEvenings(figures.Figures):
    """A setting's Figures with its Evenings, which no file's figure columns hold (figures.row
    takes the fields of Figures): compare's summary has their own columns only when asked for."""

    evenings: Evenings | None = None


def added(args, shown, settings, sessions):
    """A setting's Figures `shown`, with the Evenings of its sessions (paired.Sessions, or a source
    of their chunks) when args ask for them."""
    if args.evening is None:
        return shown
    results = (result for chunk in sessions.chunks() for result in chunk.results.tolist())
    found = of(results, args.evening, bankroll_of(args, settings), settings.max_loss)
    return WithEvenings(**{field.name: getattr(shown, field.name) for field in dataclasses.fields(figures.Figures)},
                        evenings=found)


def columns(found):
    """The summary's columns of a setting's Evenings; broke_by_session a JSON list, session 1 first."""
    return {"broke": found.broke.value, "broke_low": found.broke.low, "broke_high": found.broke.high,
            **dict(zip(("bankroll_p10", "bankroll_median", "bankroll_p90"), found.ends)),
            "broke_by_session": json.dumps(list(found.by_session))}


def with_columns(rows, keyed):
    """The summary's rows, a setting's each in the order of `keyed` (settings, Figures), with its
    evening columns when its Figures have them."""
    for row, (_, shown) in zip(rows, keyed, strict=True):
        if isinstance(shown, WithEvenings):
            row.update(columns(shown.evenings))
    return rows


def bankroll_words(args, balances):
    """The bankroll an evening starts with, in words; `balances`: those of the settings."""
    if args.bankroll is not None:
        return f"{args.bankroll}"
    found = set(balances)
    return f"{found.pop()} (the balance)" if len(found) == 1 else "each setting's balance"


def leftover_words(found):
    return f"; the last {found.leftover} session(s) are in none" if found.leftover else ""


def table_words(args, keyed):
    """What compare's broke column means, said after the table."""
    k, found = args.evening, keyed[0][1].evenings
    return (f"broke: evenings of {k} sessions from a bankroll of {bankroll_words(args, (s.balance for s, _ in keyed))} "
            f"({found.evenings} a setting: sessions 1 to {k}, {k + 1} to {2 * k}, ...{leftover_words(found)}), each "
            "session's result added to the bankroll, that end with it below the loss limit, where no further "
            "session could start; 95% Wilson interval")


def play_lines(found):
    """What play --sessions says of its evenings, after its figures."""
    broke, (p10, median, p90) = found.broke, found.ends
    yield (f"Evenings: {found.evenings} of {found.sessions} sessions from a bankroll of {found.bankroll}: broke "
           f"{broke.value:.1%} (95% Wilson interval {broke.low:.1%} to {broke.high:.1%}), the bankroll below the "
           f"loss limit {found.loss_limit} at the end{leftover_words(found)}")
    yield f"Bankroll at the end: 10% {p10:.2f}, median {median:.2f}, 90% {p90:.2f}"
    yield "Broke by session: " + ", ".join(f"{k}: {share:.1%}" for k, share in enumerate(found.by_session, 1))


def words(args):
    """The evening's options as the recorded command line gives them."""
    found = [] if args.evening is None else ["--evening", str(args.evening)]
    return found + ([] if args.bankroll is None else ["--bankroll", str(args.bankroll)])
