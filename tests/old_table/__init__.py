"""The simulated table as it was before it was made lean, kept unchanged as the reference.

The lean table (sorvane_tools.table) must give exactly the answers, chips, balances, records
and files this one gives: tests/test_table_reference.py plays both on the same seeds and
compares them byte for byte, and bench/table.py times them side by side. Nothing else uses
it; do not change it, and do not make it faster.

`sessions` plays the command's sessions on this table; `host` holds its own stand-ins for the
host modules, which an old session puts in the strategy's namespace while it plays.
"""
