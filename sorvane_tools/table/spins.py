"""The table's random spins (Percentages.spin_wheel): a C-level callable drawing wheel
numbers in blocks, so that an estimate is bound by the strategy, not by its spin source."""

import itertools
import random

_SPIN_BLOCK = 1 << 16
_MOD_37 = bytes(b % 37 for b in range(256))
_ABOVE_222 = bytes(range(222, 256))  # 222 = 6 * 37: the bytes below it fall evenly
_NEVER = object()


def spin_source(seed, on_block=None, block=_SPIN_BLOCK):
    """The spin source of Table(seed=seed), drawing the same numbers. on_block, when given,
    is called with no arguments before each block of draws: one Python call per block, for
    a progress display that costs the draws next to nothing. block is the bytes drawn per
    block, a multiple of 4 (the generator's word) so that any size gives the same numbers;
    a byte gives a wheel number unless it is 222 or more."""
    if block <= 0 or block % 4:
        raise ValueError(f"a block is a positive multiple of 4 bytes, not {block!r}")
    return _spin_source(seed, on_block, block)


def _spin_source(seed, on_block=None, block=_SPIN_BLOCK):
    ticks = itertools.repeat(None) if on_block is None else iter(on_block, _NEVER)
    return itertools.chain.from_iterable(_blocks(seed, ticks, block)).__next__


def _blocks(seed, ticks, block):
    # The generator is seeded at its first draw: most tables never draw a spin.
    rng = random.Random(None if seed is None else f"Percentages {seed!r}")
    for _ in ticks:
        yield rng.randbytes(block).translate(_MOD_37, _ABOVE_222)
