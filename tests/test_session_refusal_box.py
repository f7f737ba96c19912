"""The refusal box is real: a fresh interpreter under a virtual screen shows
the error box with the real tkinter, and ends with status 0 once it is closed."""

import json
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import Sorvane

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOST = ROOT / "sorvane_tools" / "table" / "host"
BUILD = pathlib.Path(Sorvane.__file__).resolve().parent

# Reads, from another Tk interpreter on the same screen, the title and text of
# every message box shown (Tk's own `send`).
READ_BOXES = """
import json, tkinter
root = tkinter.Tk()
root.withdraw()
boxes = []
for interp in root.tk.call("winfo", "interps"):
    try:
        if root.tk.call("send", interp, "winfo exists .__tk__messagebox") == "1":
            boxes.append([root.tk.call("send", interp, "wm title .__tk__messagebox"),
                          root.tk.call("send", interp, ".__tk__messagebox.msg cget -text")])
    except tkinter.TclError:
        pass
root.destroy()
print(json.dumps(boxes))
"""


@pytest.fixture
def screen(virtual_screen):
    if shutil.which("xdotool") is None:
        pytest.skip("xdotool is not installed (Debian: xdotool)")
    return virtual_screen


@pytest.mark.parametrize(
    "casino, table, message",
    [
        ("Stake_us", "demo table", "This strategy doesn't work on Live88 tables yet. "),
        ("demo casino", "Roulette Pragmatic Classic", "This strategy doesn't work on Pragmatic tables yet. "),
    ],
)
def test_refusal_box_is_shown_and_the_process_ends_with_status_0(screen, casino, table, message):
    tools = {k: v for k, v in screen.items() if k != "LD_PRELOAD"}
    session = subprocess.Popen(
        [
            sys.executable,
            "-c",
            textwrap.dedent(
                f"""
                import sys
                sys.path[:0] = [{str(HOST)!r}, {str(ROOT)!r}, {str(BUILD)!r}]
                import Sorvane, tkinter
                assert Sorvane.tk is tkinter
                Sorvane.Sorvane_Strategy({casino!r}, {table!r}, "EUR", 1, 100, 10, 50, [2, "Sorvane Martingale"],
                                         "player@mail.example", "v1", False)
                print("returned")
                """
            ),
        ],
        env=screen,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        found = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Sorvane$"],
            env=tools,
            capture_output=True,
            text=True,
            timeout=60,
        )
        window = found.stdout.split()[0]
        boxes = subprocess.run(
            [sys.executable, "-c", READ_BOXES], env=screen, capture_output=True, text=True, timeout=60
        )
        assert json.loads(boxes.stdout) == [["Sorvane", message]], boxes.stderr
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"], env=tools, check=True, timeout=60)
        out, err = session.communicate(timeout=60)
    finally:
        if session.poll() is None:
            session.kill()
            session.wait()
    assert session.returncode == 0, err
    # The process ended inside the call: it never returned.
    assert out.splitlines() == ["Loading ...", "Done!"]
