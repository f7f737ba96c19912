"""What the Sorvane strategy does, shown against the stand-in host in host/."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "host"))

import Sorvane  # noqa: E402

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


if __name__ == "__main__":
    show_groups()
    show_stakes()
