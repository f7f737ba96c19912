"""A short showcase of the Sorvane module's parts: the groups, the stakes, the page installer and a
live session on scripted host answers. The main job is the sorvane command (demo.sh runs it)."""

import contextlib
import io
import pathlib
import shutil
import sys
import textwrap

import sorvane_tools

sorvane_tools.put_host_first()

import Sorvane  # noqa: E402
from sorvane_tools.progressions import PROGRESSIONS  # noqa: E402

LABELS = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]
WIDTH = min(shutil.get_terminal_size().columns, 100)


def say(text, indent="  ", again="    "):
    """A line of the showcase, wrapped to the terminal."""
    print(textwrap.fill(text, WIDTH, initial_indent=indent, subsequent_indent=again, break_on_hyphens=False))


def calls_in_lines(calls):
    """The calls joined by " · ", as many on a line as fit; a call wider than a line is cut at spaces."""
    items = [call + " ·" for call in calls[:-1]] + calls[-1:]
    lines, line = [], ""
    for item in items:
        if line and len(line) + 1 + len(item) > WIDTH:
            lines.append(line)
            line = ""
        line = f"{line} {item}" if line else ("  " if not lines else "    ") + item
    lines.append(line)
    return [piece for text in lines for piece in textwrap.wrap(text, WIDTH, subsequent_indent="      ",
                                                                break_on_hyphens=False)]


def show_groups():
    print("The wheel in eight groups (low/high, odd/even, red/black):")
    for label in LABELS:
        numbers = Sorvane.winning_numbers_per_group(label)
        print(f"  {label}: {', '.join(map(str, numbers))}")
    print()


def show_stakes():
    say("Stakes in base units at steps 1 to 4: per number / on zero / total / paid back by a win", indent="",
        again="")
    for groups in (["HER"], ["LOR", "HOB"], ["LOR", "LEB", "HOR"]):
        for word, prog in ((p.rule, p.name) for p in PROGRESSIONS):
            cells = []
            for step in range(1, 5):
                per = Sorvane.amount_per_number(step, groups, prog)
                zero = Sorvane.amount_on_zero(step, groups, prog)
                total = Sorvane.bet_amount_per_step(step, groups, prog)
                win = Sorvane.profit_on_step(Sorvane.winning_numbers(groups)[0], groups, step, prog)
                cells.append(f"{per}/{zero}/{total}/{win}")
            say(f"{'+'.join(groups):12} {word:9} {'  '.join(cells)}", again=" " * 26)
    print()


def show_session():
    """A short live session on scripted host answers, with a fake clock: what the host was asked to do."""
    import types

    asked = []  # (function, shown arguments, answer)
    results = iter([1, 3, 12, 14, 29, 7])
    lights = iter([True, False])
    paused = []
    answers = {
        "max_bets": lambda casino, table: [100],
        "is_light": lambda casino, table: next(lights),
        "can_I_bet": lambda casino, table: True,
        "bet_time_closed": lambda casino, table: True,
        "result_check": lambda casino, table, n: next(results),
        "get_base_units": lambda casino, table, currency: [0.5, 1, 5],
        "optimize_bet_placement": lambda *args: "Old way",
        "find_best_combination": lambda casino, table, currency, amount, version: {amount: 1} if amount else {},
        "format_time": lambda seconds: f"{seconds} s",
    }
    passed_through = {"demo casino", "demo table", "EUR", "v1"}

    class Table:
        def __getattr__(self, name):
            def call(*args, **kwargs):
                answer = answers[name](*args) if name in answers else None
                shown = [a for a in args if not (isinstance(a, str) and a in passed_through)]
                asked.append((name, shown, kwargs, answer))
                return answer

            return call

    clock = types.SimpleNamespace(time=lambda: 1000.0 + sum(paused), sleep=paused.append)
    saved = {name: getattr(Sorvane, name) for name in ("Tarvix", "time", "pyautogui")}
    Sorvane.Tarvix, Sorvane.time = Table(), clock
    Sorvane.pyautogui = types.SimpleNamespace(size=lambda: (1920, 1080))
    say("A live session on scripted host answers: base unit 1, balance 100, goal +10, loss limit 50, "
        "waiting for 2 groups, doubling progression. The host was asked, in order:", indent="", again="")
    try:
        with contextlib.redirect_stdout(io.StringIO()):  # "Loading ...", "Done!"
            Sorvane.Sorvane_Strategy(
                "demo casino", "demo table", "EUR", 1, 100, 10, 50, [2, "Sorvane Martingale"], "player@mail.example",
                "v1", False,
            )
    finally:
        for name, value in saved.items():
            setattr(Sorvane, name, value)

    line = []
    for i, (name, shown, kwargs, answer) in enumerate(asked):
        if line and line[-1][0] == name and name in ("click_on_number", "click_at", "speak_message"):
            line[-1][1].append(shown)
        else:
            line.append((name, [shown], kwargs, answer))
        following = asked[i + 1][0] if i + 1 < len(asked) else None
        if name in ("is_light", "click_at_undo") or (name == "result_check" and following != "get_base_units") or (
            following is None
        ):
            words = []
            for fn, calls, kw, ans in line:
                word = fn
                if fn == "click_on_number":
                    word += f" ×{len(calls)} ({' '.join(str(c[0]) for c in calls)})"
                elif len(calls) > 1:
                    word += f" ×{len(calls)}"
                elif calls[0]:
                    word += "(" + ", ".join(map(repr, calls[0])) + ")"
                if kw:
                    word += " " + ", ".join(f"{k}={v!r}" for k, v in kw.items())
                if fn == "result_check":
                    word += f" -> {ans}"
                words.append(word)
            for text in calls_in_lines(words):
                print(text)
            line = []
    print(f"  (paused {sum(paused):.2f} s in all, on a fake clock)")
    print()


def show_installer():
    """Installs the strategy into a copy of our sample host pages and shows what changed."""
    import difflib
    import importlib.util
    import shutil
    import subprocess
    import tempfile

    pages = pathlib.Path(__file__).resolve().parent / "tests" / "pages" / "host"
    with tempfile.TemporaryDirectory() as folder:
        for page in ("index.html", "scripts.js"):
            shutil.copy(pages / page, folder)
        shutil.copy(importlib.util.find_spec("Add_strategy_Sorvane").origin, folder)
        subprocess.run([sys.executable, "-c", f"import sys; sys.path.insert(0, {folder!r}); import Add_strategy_Sorvane"],
                       check=True)
        print("The page installer, on a copy of a sample host page pair:")
        for page in ("index.html", "scripts.js"):
            before = (pages / page).read_text().splitlines()
            after = (pathlib.Path(folder) / page).read_text().splitlines()
            added = [line for line in difflib.ndiff(before, after) if line.startswith("+ ")]
            print(f"  {page}: {len(added)} lines added, starting with")
            for line in added[:4]:
                line = line[2:].strip()
                print(f"    {line if len(line) <= WIDTH - 4 else line[:WIDTH - 5] + '…'}")
    print()


if __name__ == "__main__":
    show_groups()
    show_stakes()
    show_installer()
    show_session()
