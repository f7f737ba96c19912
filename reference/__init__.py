"""Plain Python readings of the strategy's rules: the yardstick that tests and
benchmarks hold the Sorvane module to. Not part of the installed package.

groups     the eight wheel groups and the numbers they cover
stakes     what a bet stakes and pays at a step, in base units (the progressions' rules
           are sorvane_tools/rules.py)
simulator  the offline run, the win percentage and the base unit search
session    the entry decision and the live session, run in the module's namespace
"""
