"""Headless stand-in for pyautogui: only the screen-size query the strategy uses."""


def size():
    return (1920, 1080)
