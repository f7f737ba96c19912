"""The entry point of the sorvane command: the parser, the subcommands and how a run ends.

The module that runs a subcommand is imported once the command line has chosen it, so that
`sorvane --help` and each subcommand load only what they use."""

import importlib
import os
import sys

from .. import put_host_first
from . import arguments, signals
from .arguments import COMMANDS, CommandParser, Parser, UsageError

PROG = "sorvane"
NAMES = list(COMMANDS)
# numpy starts a thread per core when it is first imported; a picture has no use for them
BLAS_THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")


def parser():
    top = Parser(prog=PROG, description="The Sorvane strategy on a simulated live roulette table: play sessions, "
                 "estimate the chance to reach the goal, choose a base unit, compare settings, install the strategy's "
                 "pages.")
    top.add_argument("--version", action=arguments.Version, help="the package's version and its build, then exit")
    commands = top.add_subparsers(dest="command", metavar="COMMAND", parser_class=CommandParser)
    for name, (line, description, add_options) in COMMANDS.items():
        commands.add_parser(name, help=line, description=description, command=name, add_options=add_options)
    return top


def main(argv=None):
    try:
        return _command(argv)
    finally:
        signals.settle()  # the ending is said: no signal takes it away, up to the process's exit


def _command(argv):
    """The command's run, which ends in one line and its status, whatever ends it: once that
    ending is decided, the first thing each path does is `signals.settled = True`, a plain store
    that no signal can come before (a call could let one in)."""
    if not any(name in os.environ for name in BLAS_THREADS):  # else the user's choice stands
        for name in BLAS_THREADS:
            os.environ.setdefault(name, "1")
    put_host_first()
    signals.stop_on_signals()
    top = parser()
    name = PROG
    try:
        args = top.parse_args(argv)
        if args.command is None:
            raise UsageError(f"choose a command: {', '.join(NAMES[:-1])} or {NAMES[-1]} (see {PROG} --help)")
        name = f"{PROG} {args.command}"
        from . import resolve

        resolve.settle(args)
        if getattr(args, "out", None) is not None:
            arguments.check_out(args.out)
        status = importlib.import_module(f"{__package__}.{args.command.replace('-', '_')}").run(args)
        signals.settled = True
        return status
    except UsageError as error:
        signals.settled = True
        argv = sys.argv[1:] if argv is None else argv
        command = next((a for a in argv if a in NAMES), None)
        print(f"{PROG}{' ' + command if command else ''}: error: {error}", file=sys.stderr)
        return 2
    except BrokenPipeError:  # the reader went away (| head): nothing more to say
        signals.settled = True
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (KeyboardInterrupt, signals.Stopped) as stop:
        signals.settled = True
        word, status = signals.ending(stop)
        kept = getattr(stop, "kept", None)
        print(f"{name}: {word}{'; ' + kept if kept else ''}", file=sys.stderr)
        return status
    except Exception as error:  # one line, never a traceback
        signals.settled = True
        text = str(error) or type(error).__name__
        print(f"{name}: error: {type(error).__name__}: {text}", file=sys.stderr)
        return 1
