#!/usr/bin/env python3
"""velorin.exe under Wine on a machine without the WebView2 Runtime (every Wine prefix): the
program shows the missing-runtime dialog once, and when the user dismisses it, it exits with
status 101 after the fatal-stop report.

Cases:
  return  the user presses Return: the dialog's only button, OK, ends it.
  link    the user tabs to the download link and presses Return: the shell is asked to open the
          address (Wine's shell hands it to `xdg-open`, which the test replaces with a recorder)
          and the dialog stays; then the user closes it from its title bar, which a task dialog
          only allows when it was made cancellable.
  no-loader  velorin.exe alone in a folder, without the WebView2Loader.dll it is shipped with: the
          same dialog, dismissed with Return, and the same exit.

Runs inside an X server (ctest starts it through xvfb-run) with openbox as window manager, so that
the dialog can be focused and given real key presses (XTEST, as a keyboard would). A screenshot of
the dialog is kept in the artifacts folder."""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_x_session import Failure, run_main, tool, visible_windows, wait_for_window_manager  # noqa: E402

DIALOG_TITLE = "Error"
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
FATAL_MESSAGE = ("Failed to setup app: runtime error: Could not find the webview runtime, "
                 "make sure it is installed")
EXIT_FATAL = 101


def run(args):
    artifacts = Path(args.artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    # No prompts to install Wine's .NET or HTML engines into a fresh prefix.
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")

    # Whatever the shell is asked to open lands in a file instead of a browser.
    opened = artifacts / f"{args.case}.opened.txt"
    opened.unlink(missing_ok=True)
    fake_bin = artifacts / "bin"
    fake_bin.mkdir(exist_ok=True)
    recorder = fake_bin / "xdg-open"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{opened}"\n')
    recorder.chmod(0o755)
    env["PATH"] = f"{fake_bin}{os.pathsep}{env.get('PATH', '')}"

    exe = Path(args.exe).resolve()
    if args.case == "no-loader":
        alone = artifacts / "no-loader-program"
        shutil.rmtree(alone, ignore_errors=True)
        alone.mkdir()
        exe = Path(shutil.copy2(exe, alone / exe.name))
        if (alone / "WebView2Loader.dll").exists():
            raise Failure("the loader is beside the copied program")

    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stdout_path, stderr_path = artifacts / f"{args.case}.stdout.txt", artifacts / f"{args.case}.stderr.txt"
    program = None
    try:
        wait_for_window_manager()
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            # Wine's own server outlives the program; it must not hold the pipes of the test runner.
            program = subprocess.Popen([args.wine, str(exe)], cwd=exe.parent,
                                       env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)

        def stderr_text():
            return stderr_path.read_text(errors="replace")

        # 1. The dialog appears, and nothing else: the main window is never made without an engine.
        deadline = time.monotonic() + args.timeout
        dialogs = []
        while not dialogs:
            if program.poll() is not None:
                raise Failure(f"exited with {program.returncode} before any dialog appeared:\n{stderr_text()}")
            if time.monotonic() > deadline:
                raise Failure("no dialog titled 'Error' appeared")
            time.sleep(0.25)
            dialogs = visible_windows(DIALOG_TITLE)
        if len(dialogs) != 1:
            raise Failure(f"{len(dialogs)} dialogs at once: {dialogs}")
        dialog = dialogs[0]
        if visible_windows("Velorin"):
            raise Failure("the main window is on screen although no web view can be made")

        time.sleep(1.0)  # let it paint
        screenshot = artifacts / f"{args.case}.png"
        tool("import", "-window", "root", str(screenshot), check=True)
        print(f"screenshot: {screenshot}")

        # 2. The user acts on it.
        tool("xdotool", "windowactivate", "--sync", str(dialog))
        if args.case in ("return", "no-loader"):
            tool("xdotool", "key", "--clearmodifiers", "Return", check=True)
        else:
            tool("xdotool", "key", "--clearmodifiers", "Tab", "Return", check=True)
            deadline = time.monotonic() + args.timeout
            while not (opened.exists() and opened.read_text().strip()):
                if program.poll() is not None:
                    raise Failure(f"exited with {program.returncode} when the link was activated")
                if time.monotonic() > deadline:
                    raise Failure("activating the link opened nothing")
                time.sleep(0.1)
            time.sleep(0.5)
            if opened.read_text().splitlines() != [DOWNLOAD_URL]:
                raise Failure(f"the shell was asked to open {opened.read_text()!r}")
            if visible_windows(DIALOG_TITLE) != [dialog]:
                raise Failure("the dialog did not stay open after the link was followed")
            # The title bar's close button, through the window manager.
            tool("wmctrl", "-c", DIALOG_TITLE, check=True)

        # 3. No second dialog, and the process ends with the fatal status.
        deadline = time.monotonic() + args.timeout
        while program.poll() is None:
            others = [w for w in visible_windows(DIALOG_TITLE) if w != dialog]
            if others:
                raise Failure(f"a second dialog appeared: {others}")
            if time.monotonic() > deadline:
                raise Failure(f"still running {args.timeout} s after the dialog was dismissed; dialogs: "
                              f"{visible_windows(DIALOG_TITLE)}")
            time.sleep(0.1)
        status = program.returncode
        report = stderr_text()
        print(f"exit status {status}; stderr:\n{report}")
        if status != EXIT_FATAL:
            raise Failure(f"exit status {status}, expected {EXIT_FATAL}")
        if FATAL_MESSAGE not in report:
            raise Failure("the fatal-stop report is missing from stderr")
        if report.count(FATAL_MESSAGE) != 1:
            raise Failure("the fatal-stop report appears more than once")
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        wm.terminate()
        wm.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--case", choices=["return", "link", "no-loader"], required=True)
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    parser.add_argument("--timeout", type=float, default=60.0)
    return run_main(run, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
