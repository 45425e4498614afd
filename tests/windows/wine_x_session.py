"""What the Wine runners share: X clients that find and wait for windows, the window manager's
arrival, a Wine server of the test's own, and a main that needs a display and turns a Failure into
exit status 1."""

import contextlib
import os
import shutil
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


def stop_wine_server() -> None:
    """Stops the prefix's Wine server and every Wine process of it, and waits until it is gone."""
    wineserver = shutil.which("wineserver")
    if not wineserver:
        return
    for option in ("-k", "-w"):
        try:
            subprocess.run([wineserver, option], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure(f"wineserver {option} did not return within 60 s") from None


@contextlib.contextmanager
def own_wine_server():
    """Each Wine test has an X server of its own, but the prefix, and with it the Wine server, is
    shared. A server that outlives its test (a process of the test may keep it alive) keeps the
    desktop and monitors of that test's X screen, which is gone or of another size; a test that
    starts against it sees the wrong monitors. So the test stops any server it finds, letting its
    first Wine program start one on its own screen, and stops that before its X server goes away.
    (A server kept for the whole test would spare the start of one per program, but the services
    it keeps would hold the pipes through which the test reads a program's output.)"""
    stop_wine_server()
    try:
        yield
    finally:
        stop_wine_server()


def run_main(run, args) -> int:
    if not os.environ.get("DISPLAY"):
        print("needs an X display (run it through xvfb-run)", file=sys.stderr)
        return 2
    try:
        with own_wine_server():
            run(args)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("ok")
    return 0
