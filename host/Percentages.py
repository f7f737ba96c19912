"""Stand-in for the host's random spins: one seeded draw per call."""

import random

_rng = random.Random(2026)


def seed(value):
    _rng.seed(value)


def spin_wheel():
    return _rng.randint(0, 36)
