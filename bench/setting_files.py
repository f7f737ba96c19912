"""What proving a setting's file on load costs: writes SETTINGS files of SESSIONS made-up
sessions each with Sweep.save, then times Sweep.load on them against reading and parsing the
same files alone (what loading took before the files proved themselves).

    .venv/bin/python bench/setting_files.py [--settings N] [--sessions N] [--repeat N]
"""

import argparse
import dataclasses
import json
import os
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "sorvane_tools" / "table" / "host"), str(ROOT)]

from sorvane_tools.cli import sessions, sweep  # noqa: E402
from timing import best_of  # noqa: E402


def made_up(count):
    return [sessions.Outcome(index=i, seed=1 + i, result=("Won", "Lost")[i % 2], balance=100.0 + i % 7,
                             tracked=100.0 + i % 7, rounds=40 + i % 13, bets=30 + i % 11, duration="0:12:30",
                             seconds=750.5 + i, drawdown=12.5, largest_stake=8.0, staked=321.0)
            for i in range(count)]


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--settings", type=int, default=2000)
    options.add_argument("--sessions", type=int, default=100)
    options.add_argument("--repeat", type=int, default=3)
    args = options.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        swept = sweep.Sweep(pathlib.Path(folder), 1, args.sessions, "bench")
        everything = [sessions.Settings(base_unit=1 + n) for n in range(args.settings)]
        outcomes = made_up(args.sessions)
        for settings in everything:
            swept.save(settings, outcomes)

        def parsed():  # the load of before, which checked the identity only
            for settings in everything:
                with open(os.path.join(swept.folder, swept.file(settings)), "rb") as file:
                    kept = json.loads(file.read())
                if (kept["setting"] != sweep.plain(settings) or kept["fields"] != sweep.FIELDS
                        or kept["seeds"] != swept.seeds() or kept["version"] != swept.version
                        or len(kept["rows"]) != swept.sessions):
                    raise AssertionError(settings)
                [sessions.Outcome(*values) for values in kept["rows"]]

        def loaded():
            for settings in everything:
                assert swept.load(settings) is not None

        print(f"{args.settings} setting files of {args.sessions} session(s), best of {args.repeat}:")
        print(f"read and parsed             {best_of(args.repeat, parsed):7.3f} s")
        print(f"loaded and proved (load)    {best_of(args.repeat, loaded):7.3f} s")
        assert dataclasses.astuple(swept.load(everything[0])[0][0]) == dataclasses.astuple(outcomes[0])


if __name__ == "__main__":
    main()
