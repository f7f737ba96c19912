"""The sorvane command: play, estimate and choose a base unit on the simulated table, and
install the strategy into a folder of host pages.

main holds the entry point and the parser, arguments what every subcommand is given, and
each subcommand has a module of its own (play, estimate, optimal, install_pages); sessions
plays live sessions, one or many, and progress, stats and pictures serve the subcommands.
"""
