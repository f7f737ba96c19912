"""Headless stand-in for pyautogui (which cannot load without a display): only the
screen-size query the strategy makes, answered by the current simulated table."""

from old_table import in_use


def size():
    return in_use.current().screen
