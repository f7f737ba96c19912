"""The functions Sorvane binds as it loads, in binding order (the strategy's entry points
and lets_bet aside)."""

FUNCTIONS = [
    "read_data_from_file",
    "process_data",
    "get_group",
    "increment_groups",
    "winning_numbers_per_group",
    "winning_numbers",
    "amount_per_number",
    "amount_on_zero",
    "bet_amount_per_step",
    "profit_on_step",
]
