"""A simulated live roulette table for the Sorvane strategy to play on.

One Table (engine) is one seeded wheel with its betting layout, its own balance, a clock
(clock) and the host's answers and records. The thin host modules in host/ (`Tarvix`,
`Live_Graph`, `Percentages`, `pyautogui`) delegate every call to the table made current
with use() (in_use). Money on the table is kept in whole cents and shown as Decimal (money);
the chips and planners are in chips, the CSV rows and reports in storage, the balance graph
in graph, the spin source in spins. Users import all of it from sorvane_tools.simtable.

The round cycle, on the virtual clock: betting is open for `window` seconds, then the wheel
spins for `spin_time` seconds, then the round is settled (the chips on the layout win or are
lost, the layout is cleared) and the next round's betting opens at once. Time passes only
through the clock's sleep() and through the table's own waits, so a session runs at full
speed.
"""
