"""What a large grid costs beside its sessions: figures of few sessions taken fast but exactly,
and the refusal's estimate counting the settings' own work."""

import argparse
import random

import numpy
import pytest

from sorvane_tools.cli import compare, figures


def test_a_quantile_of_few_sessions_is_numpys_to_the_last_bit():
    draw = random.Random(2)
    for _ in range(3000):
        n = draw.randint(1, 67)
        values = sorted(draw.choice([draw.uniform(0, 1e4), float(draw.randint(0, 90)), 1e-9 * draw.random()])
                        for _ in range(n))
        q = draw.choice([0.5, 0.9, 0.95, 0.0, 1.0, draw.random()])
        found, = figures.order_figures(values, (q,))
        assert repr(found.value) == repr(float(numpy.quantile(values, q))), (values, q)


@pytest.mark.parametrize("settings, sessions, says", [
    (12_000, 1, "about 18 s on 6 process(es) (5 s of sessions, 13 s for the settings'"),
    (200_000, 1, "(1 min of sessions, 2 min for the settings' files, figures and pictures)"),
    (12_000, 1000, "about 1 h 24 min on 6 process(es) (1 h 23 min of sessions, 13 s"),
])
def test_the_refusal_counts_the_settings_work_beside_the_sessions(monkeypatch, settings, sessions, says):
    monkeypatch.setattr(compare, "cores", lambda: 15)
    said = compare.too_large(settings, argparse.Namespace(jobs=6, sessions=sessions))
    assert says in said and said.startswith(f"the grid has {settings:,} settings")
