#!/usr/bin/env python3
"""Runs a command in the current X display with openbox managing its windows and a Wine server of
its own, and exits with the command's status. Wine needs a window manager to acknowledge
unmapping: without one, every DestroyWindow waits for a timeout."""

import os
import subprocess
import sys
import time

from wine_x_session import own_wine_server


def main():
    if len(sys.argv) < 2 or not os.environ.get("DISPLAY"):
        print("usage (inside an X server): run_with_window_manager.py <command> [args...]", file=sys.stderr)
        return 2
    with own_wine_server():
        return run_with_openbox(sys.argv[1:])


def run_with_openbox(command):
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout:
            if time.monotonic() > deadline:
                print("openbox did not start", file=sys.stderr)
                return 1
            time.sleep(0.1)
        return subprocess.run(command).returncode
    finally:
        wm.terminate()
        wm.wait()


if __name__ == "__main__":
    sys.exit(main())
