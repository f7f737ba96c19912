"""What reading compare's options from a TOML file costs: the parse of a grid's command line
against the same grid in a --config file (read, decoded, each value checked, the command line
parsed twice), and against the command line parsing without the --config option at all.
Every way must give the same arguments. Then a list of LONG base units, in the file and on the
command line, and the same with a last value refused: each value is checked once.

    .venv/bin/python bench/settings_file.py [--repeat N] [--parses N]
"""

import argparse
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

from sorvane_tools.cli import main as command  # noqa: E402
from timing import best_of, machine, positive  # noqa: E402

LINE = ["--base-unit", "1,2,5", "--groups", "1,2,3", "--progression", "martingale,dalembert", "--sessions", "500",
        "--seed", "7", "--sort", "win-rate", "--estimate"]
FILE = """base-unit = [1, 2, 5]
groups = [1, 2, 3]
progression = ["martingale", "dalembert"]
sessions = 500
seed = 7
sort = "win-rate"
estimate = true
"""


def without_the_file_option():
    """compare's parser as it was before it took --config: no reading first."""
    top = command.parser()
    compare = top._subparsers._group_actions[0].choices["compare"]
    compare._completed()  # which sets it
    compare.read_first = None
    return top


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--repeat", type=positive, default=5)
    options.add_argument("--parses", type=positive, default=200)
    args = options.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        grid = pathlib.Path(folder) / "grid.toml"
        grid.write_text(FILE)
        ways = {
            "command line, no reading first": (without_the_file_option, LINE),
            "command line": (command.parser, LINE),
            "--config file": (command.parser, ["--config", str(grid)]),
        }
        found = {name: vars(make().parse_args(["compare", *argv])) for name, (make, argv) in ways.items()}
        for name in found:
            found[name].pop("config"), found[name].pop("config_file"), found[name].pop("config_keys")
        assert len({repr(sorted(f.items())) for f in found.values()}) == 1, found
        print(f"{args.parses} parses of compare's options, best of {args.repeat}, the ways taking turns "
              f"({machine()}):")
        parsers = {name: make() for name, (make, _) in ways.items()}  # built once: the parse alone is timed
        best = dict.fromkeys(ways, float("inf"))
        for _ in range(args.repeat):
            for name, (_, argv) in ways.items():
                def parse_all(parser=parsers[name], argv=["compare", *argv]):
                    for _ in range(args.parses):
                        parser.parse_args(argv)

                best[name] = min(best[name], best_of(1, parse_all))
        for name, seconds in best.items():
            print(f"  {name:32} {seconds / args.parses * 1000:.3f} ms a parse")
        long_lists(pathlib.Path(folder), args.repeat)


LONG = 20_000


def long_lists(folder, repeat):
    units = [str(n) for n in range(1, LONG + 1)]
    print(f"A list of {LONG} base units, best of {repeat}:")
    for refused, last in (("taken", []), ("its last value refused", ["0"])):
        listed = units[:LONG - len(last)] + last
        (folder / "long.toml").write_text(f"base-unit = [{', '.join(listed)}]\n")
        for name, argv in (("--config file", ["--config", str(folder / "long.toml")]),
                           ("command line", ["--base-unit", ",".join(listed)])):
            def parse(argv=["compare", *argv]):
                try:
                    command.parser().parse_args(argv)
                except command.UsageError:
                    pass

            print(f"  {name:14} {refused:24} {best_of(repeat, parse):.3f} s")


if __name__ == "__main__":
    main()
