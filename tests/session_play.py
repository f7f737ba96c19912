"""One live session against the scripted host (session_host), with lets_bet and
profit_on_step scripted by name, and what the tests read of its calls."""

import copy

import pytest

import Sorvane
from session_host import REPORT_SENDER, ScriptEnd, norm, run, session_args

C, T = "demo casino", "demo table"


def play(tmp_path, script, entries=None, profits=None, function=None, environ=True, **kwargs):
    """One session; `entries` and `profits` script lets_bet and profit_on_step by name."""
    with pytest.MonkeyPatch.context() as patch:
        for name, answers in (("lets_bet", entries), ("profit_on_step", profits)):
            if answers is not None:
                patch.setattr(Sorvane, name, scripted(name, answers))
        host, _ = run(function or Sorvane.Sorvane_Strategy, session_args(**kwargs), script, tmp_path, environ=environ)
    return host


def scripted(name, answers):
    answers = list(answers)

    def answer(*args):
        if not answers:
            raise ScriptEnd(name)
        return copy.deepcopy(answers.pop(0))  # the session grows the groups list it gets

    return answer


def called(host, name):
    return [call[1] for call in host.calls if call[0] == name]


def email(host):
    (call,) = [c for c in host.calls if c[0] == "Tarvix.send_email"]
    return call[1], call[2]


def ended(host, result, balance):
    """The session ended normally and reported `result` at `balance`."""
    assert host.outcome == ("returned", None)
    args, kwargs = email(host)
    assert (args[3], args[7]) == (result, norm(balance))
    assert kwargs == {"from_addr": REPORT_SENDER}


def stakes_after_entries(host):
    """The step and groups of the stake computed right after each entry decision."""
    found, waiting = [], False
    for name, args, *_ in host.calls:
        if name == "lets_bet":
            waiting = True
        elif name == "bet_amount_per_step" and waiting:
            found.append((args[0], args[1]))
            waiting = False
    return found


HER = (["HER"], [0, 0, 0, 0, 0, 0, 0, 2])
THREE = (["LOR", "LEB", "LOB"], [2, 2, 2, 1, 0, 0, 0, 0])
