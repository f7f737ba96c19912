"""What the Sorvane strategy does, shown on the simulated table of sorvane_tools."""

import contextlib
import io
import pathlib
import sys

import sorvane_tools

sorvane_tools.put_host_first()

import Sorvane  # noqa: E402
from sorvane_tools import simtable  # noqa: E402

LABELS = ["LOR", "LEB", "LOB", "LER", "HOR", "HEB", "HOB", "HER"]


def show_groups():
    print("The wheel in eight groups (low/high, odd/even, red/black):")
    for label in LABELS:
        numbers = Sorvane.winning_numbers_per_group(label)
        print(f"  {label}: {', '.join(map(str, numbers))}")
    print()


def show_stakes():
    print("Stakes in base units: per number / on zero / total / paid back by a win")
    for groups in (["HER"], ["LOR", "HOB"], ["LOR", "LEB", "HOR"]):
        for prog in ("Sorvane Martingale", "Sorvane DAlembert"):
            cells = []
            for step in range(1, 5):
                per = Sorvane.amount_per_number(step, groups, prog)
                zero = Sorvane.amount_on_zero(step, groups, prog)
                total = Sorvane.bet_amount_per_step(step, groups, prog)
                win = Sorvane.profit_on_step(Sorvane.winning_numbers(groups)[0], groups, step, prog)
                cells.append(f"{per}/{zero}/{total}/{win}")
            print(f"  {'+'.join(groups):12} {prog:19} steps 1-4: {'  '.join(cells)}")
    print()


def show_analysis():
    import Tarvix

    simtable.use(simtable.Table(seed=7, casino="demo casino", name="demo table", currency="EUR"))
    chips = Tarvix.get_base_units("demo casino", "demo table", "EUR")
    balance, goal, max_loss = 100, 10, 50
    print(f"Offline analysis: balance {balance}, goal +{goal}, loss limit {max_loss}, random spins")
    runs = [Sorvane.Sorvane_Simulator(1, balance, goal, max_loss) for _ in range(20)]
    print(f"  20 single runs at base unit 1: {' '.join(runs)}")
    print(f"  win percentage at base unit 1: {Sorvane.Sorvane_Percentage(1, balance, goal, max_loss)} %")
    print(f"  win percentage by base unit of the table's chips {chips}:")
    for unit in chips:
        eligible = unit <= goal and unit <= balance and unit <= max_loss
        if not eligible:
            print(f"    {unit:>5}  (not allowed by the goal, balance or loss limit)")
            continue
        with contextlib.redirect_stdout(io.StringIO()):  # the bars say it instead
            percent = Sorvane.Sorvane_Percentage(unit, balance, goal, max_loss)
        print(f"    {unit:>5}  {'#' * round(percent / 2):<50} {percent:6.2f} %")
    best, percent = Sorvane.Sorvane_Optimal_Base_Unit("demo casino", "demo table", "EUR", balance, goal, max_loss)
    print(f"  best base unit: {best} ({percent} %)")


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
                print(f"    {line[2:].strip()}")
    print()


if __name__ == "__main__":
    show_groups()
    show_stakes()
    show_installer()
    show_analysis()
