"""The entry point of the sorvane command: the parser, the subcommands and how a run ends, with
every exit status.

A subcommand is the module of this package named after it (install-pages: install_pages), with
its DESCRIPTION, add_options(parser) and run(args), which says whether it did all it was asked
(install-pages: whether it added to the pages, and the installer had nothing to say). It is
imported once the command line has chosen it, so that `sorvane --help` loads none of them and
each subcommand only its own."""

import argparse
import importlib
import os
import sys

from ..host_path import put_host_first
from . import arguments, signals
from .arguments import UsageError

PROG = "sorvane"
# Each command and its line in --help, in the order --help lists them.
COMMANDS = {
    "play": "play live sessions (Sorvane_Strategy)",
    "estimate": "the chance to reach the goal (Sorvane_Percentage)",
    "optimal": "the best base unit of a table (Sorvane_Optimal_Base_Unit)",
    "compare": "compare settings: result per hour, win and ruin rates, drawdowns",
    "report": "one self-contained HTML page of a compare folder",
    "install-pages": "install the strategy into a folder of host pages",
}
NAMES = list(COMMANDS)
# The exit statuses
SUCCESS = 0
FAILURE = 1  # an error not of the input's making, a closed pipe, a lost cluster, a command that did not do all
USAGE = 2  # bad input
SIGNALLED = 128  # plus the signal's number
# numpy starts a thread per core when it is first imported; a picture has no use for them
BLAS_THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


class Version(argparse.Action):
    """--version: the package's version and the build that decides a session's play (the
    strategy module and the table's code, as a sweep records them), read only when asked for."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)

    def __call__(self, parser, namespace, values, option_string=None):
        from . import sweep

        print(f"{parser.prog} {sweep.version()}")
        parser.exit()


def command_module(name):
    """The module of the command `name`."""
    return importlib.import_module(f"{__package__}.{name.replace('-', '_')}")


class CommandParser(Parser):
    """A subcommand's parser, which imports its command and adds its options when it is first
    used: a command line runs one command, and the command list of --help needs none of them."""

    def __init__(self, *args, command=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.command = command
        self._complete = False

    def _completed(self):
        if not self._complete:
            self._complete = True
            chosen = command_module(self.command)
            self.description = chosen.DESCRIPTION
            chosen.add_options(self)
            # the command settles its own options once the whole line is read (resolve.settle)
            self.set_defaults(settle=getattr(chosen, "settle", _settled))

    read_first = None  # (parser, args): what a command reads before its command line (compare --config)

    def parse_known_args(self, args=None, namespace=None):
        self._completed()
        if self.read_first is not None:
            self.read_first(self, args)
        return super().parse_known_args(args, namespace)

    def format_help(self):
        self._completed()
        return super().format_help()


def _settled(args):
    """A command whose options need no settling."""


def parser():
    top = Parser(prog=PROG, description="The Sorvane strategy on a simulated live roulette table: play sessions, "
                 "estimate the chance to reach the goal, choose a base unit, compare settings, install the strategy's "
                 "pages.")
    top.add_argument("--version", action=Version, help="the package's version and its build, then exit")
    commands = top.add_subparsers(dest="command", metavar="COMMAND", parser_class=CommandParser)
    for name, line in COMMANDS.items():
        commands.add_parser(name, help=line, command=name)
    return top


def run(argv=None):
    """The program's entry (the sorvane script, python -m sorvane_tools): main's status as the
    process's. A run stopped by a signal ends at once after the interpreter's exit handlers with
    128 + the signal: the interpreter may have kept a record of the KeyboardInterrupt the command
    caught (one raised while it ran generated code) and would end the process by SIGINT instead."""
    status = main(argv)
    if status > SIGNALLED:
        import atexit

        atexit._run_exitfuncs()
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (OSError, ValueError):  # a reader gone, a stream closed: nothing more to say
                pass
        os._exit(status)
    return status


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
            raise UsageError(f"choose a command: {arguments.either(NAMES)} (see {PROG} --help)")
        name = f"{PROG} {args.command}"
        from . import resolve

        resolve.settle(args)
        if getattr(args, "out", None) is not None:
            arguments.check_out(args.out)
        status = SUCCESS if command_module(args.command).run(args) else FAILURE
        signals.settled = True
        return status
    except UsageError as error:
        signals.settled = True
        argv = sys.argv[1:] if argv is None else argv
        command = next((a for a in argv if a in NAMES), None)
        print(f"{PROG}{' ' + command if command else ''}: error: {error}", file=sys.stderr)
        return USAGE
    except BrokenPipeError:  # the reader went away (| head): nothing more to say
        signals.settled = True
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return FAILURE
    except (KeyboardInterrupt, signals.Stopped) as stop:
        signals.settled = True
        word, signum = signals.ending(stop)
        kept = getattr(stop, "kept", None)
        print(f"{name}: {word}{'; ' + kept if kept else ''}", file=sys.stderr)
        return FAILURE if signum is None else SIGNALLED + signum
    except Exception as error:  # one line, never a traceback, with what the run kept when it says
        signals.settled = True
        text = str(error) or type(error).__name__
        kept = getattr(error, "kept", None)
        print(f"{name}: error: {type(error).__name__}: {text}{'; ' + kept if kept else ''}", file=sys.stderr)
        return FAILURE
