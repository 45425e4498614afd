"""What the Wine runners share: X clients that find and wait for windows, the window manager's
arrival, and a main that needs a display and turns a Failure into exit status 1."""

import os
import subprocess
import sys
import time


class Failure(Exception):
    pass


def tool(*args, check=False):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=20, check=check)


def visible_windows(title):
    found = tool("xdotool", "search", "--onlyvisible", "--name", f"^{title}$")
    return [int(w) for w in found.stdout.split()]


def wait_for_window_manager(timeout=30.0):
    # Generous: on a loaded machine openbox can take many seconds to claim the screen.
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
            return
        time.sleep(0.1)
    raise Failure("openbox did not start")


def run_main(run, args) -> int:
    if not os.environ.get("DISPLAY"):
        print("needs an X display (run it through xvfb-run)", file=sys.stderr)
        return 2
    try:
        run(args)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("ok")
    return 0
