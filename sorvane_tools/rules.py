"""The wheel's and the bet's rules, written once for the Python side: what the simulated table
pays, and the strategy's rules as the plain readings in reference/ play them. The module's own
are strategy/wheel.hpp, strategy/settlement.hpp and strategy/progressions.hpp."""

from .progressions import BY_WORD, PROGRESSIONS

PAYOUT = 36  # a winning number, zero included, pays its chips back this many times, stake included
BLACK = frozenset({2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35})
BLACK_PAYOUT = 2  # a chip on black, when black wins
POCKETS = 37  # a single-zero wheel
# What the table keeps of every chip it settles, on average: a number pays PAYOUT on one pocket in
# POCKETS, black BLACK_PAYOUT on 18, both 36/37 of the chip. Whatever a player stakes and whenever he
# stops, his expected result is this times his expected stake (Wald's identity).
HOUSE_EDGE = (PAYOUT - POCKETS) / POCKETS  # -1/37

ZERO = 0  # in no group
# A bet on more labels than this covers zero too, with this many chips fewer on it than on a number.
LABELS_WITHOUT_ZERO = 1

HITS_TO_BET = 2  # a group is bet once it has hit exactly this many times
MOST_LABELS_BET = 3  # a loss that leaves more labels bet empties the bet and raises the step

# A progression's stake at step s, over its stake at step 1, by its rule.
GROWTH = {"doubling": lambda step: 2 ** (step - 1), "linear": lambda step: step}
# What a name that is none of the others' plays.
FALLBACK = BY_WORD["dalembert"]


def paid_back(layout, result):
    """What the chips of `layout` (spot -> amount) pay back, their own value included, when
    `result` wins: those on the number, zero's included, and those on black for a black number."""
    return PAYOUT * layout.get(result, 0) + (BLACK_PAYOUT * layout.get("black", 0) if result in BLACK else 0)


def factor(step, prog):
    """The factor at `step` of the progression named `prog`, compared with each other
    progression's name in the table's order."""
    for progression in PROGRESSIONS:
        if progression is not FALLBACK and prog == progression.name:
            return GROWTH[progression.rule](step)
    return GROWTH[FALLBACK.rule](step)


# The step rules.
def step_at_peak():
    """After a win back at the peak: the progression starts over."""
    return 1


def step_raised(step):
    """After a loss that empties the bet, and in the simulator after a win below the peak."""
    return step + 1


def step_lowered(step):
    """In the live session, after a win below the peak."""
    return step - 1 if step > 2 else step
