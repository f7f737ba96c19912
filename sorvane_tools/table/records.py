"""What the table keeps of its rounds: a Spin per settled round, a Refusal per chip, double or
undo it did not take."""

import dataclasses
from decimal import Decimal


@dataclasses.dataclass
class Spin:
    """One settled round."""

    round: int
    result: int
    layout: dict  # spot (a number 0-36, or "black") -> Decimal on it at settlement
    stake: Decimal  # everything that was on the layout
    payout: Decimal  # paid back by the winning chips, their own value included
    balance: Decimal  # the table's balance after settlement
    requests: list  # what the planners were asked during the round's betting
    refused: list  # the Refusals of the round
    read: bool = False  # result_check has given this result


@dataclasses.dataclass
class Refusal:
    """A chip, double or undo the table did not take."""

    round: int
    time: float
    action: str  # "chip", "double" or "undo"
    spot: object  # the number or "black" a chip was meant for; None for double and undo
    chip: object  # the selected chip value, None when no chip was selected
    reason: str
