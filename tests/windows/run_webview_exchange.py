#!/usr/bin/env python3
"""The shipped velorin.exe under Wine, with the stand-in WebView2 Runtime (standin/) in place of
the real one: the program makes its web view through Microsoft's real loader, the stand-in records
every call and plays the exchange of tests/windows/exchange/ (what a page and a user would do).
Once the exchange is done, the test closes the main window from its title bar, as a user would,
and the program must exit with status 0. Then the record is checked: the engine environment, the
settings and their order, what is registered before the first navigation, and the answers to the
exchange's requests and messages, as the core decides them.

Cases (CASES): `main_window` as above; `failing_setting` and `failing_navigation`, where the
stand-in fails one call of the host (a required setting, the first navigation) and the program must
stop with the fatal-stop report naming it and exit status 101; `old_runtime`, where the stand-in
offers only the oldest settings and environment interfaces: the optional settings are skipped, the
controller is made without options, and the program runs and closes as usual.

Runs inside an X server (ctest starts it through xvfb-run) with openbox as window manager. The
record, the exchange as played and a screenshot are kept in the artifacts folder."""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_x_session import Failure, run_main, tool, visible_windows, wait_for_window_manager  # noqa: E402

TITLE = "Velorin"
MESSAGE_SHIM = ("Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
                "window.chrome.webview.postMessage(s) }) });")
BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
# The main window's settings, in the order the core gives them (webhost/webview_record.cpp):
# no user agent and no accelerator-key setting for it.
MAIN_WINDOW_SETTINGS = [
    ("put_IsStatusBarEnabled", False),
    ("put_AreDefaultContextMenusEnabled", True),
    ("put_IsZoomControlEnabled", False),
    ("put_AreDevToolsEnabled", False),
    ("put_IsScriptEnabled", True),
    ("put_IsGeneralAutofillEnabled", True),
    ("put_IsPinchZoomEnabled", False),
    ("put_IsSwipeNavigationEnabled", False),
    ("put_IsNonClientRegionSupportEnabled", True),
]
# Request filters: every resource context, every kind of source.
FILTERS = ["http://velorin.*", "http://ipc.*"]
# The events the main window's web view handles, and those it leaves to the engine.
EVENTS_HANDLED = ["ContentLoading", "NavigationCompleted", "NavigationStarting", "NewWindowRequested",
                  "ProcessFailed", "WindowCloseRequested"]
EVENTS_NOT_HANDLED = ["DocumentTitleChanged", "DownloadStarting", "PermissionRequested"]
EXIT_FATAL = 101
FATAL_PREFIX = "Failed to setup app: "
# COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
FOCUS_PROGRAMMATIC = 0


@dataclass
class Case:
    """One run of the program against the stand-in. `exchange` is a file of exchange/; `fatal` is
    the failing call the program must stop on (exit status 101), else the exchange is played to
    its end and the user closes the window (exit status 0)."""
    exchange: str
    settings: list
    fatal: str | None = None
    navigates: bool = True
    controller_options: bool = True


CASES = {
    "main_window": Case("main_window.json", MAIN_WINDOW_SETTINGS),
    # A required setting fails: nothing after it is written, and the page is never loaded.
    "failing_setting": Case("failing_setting.json", MAIN_WINDOW_SETTINGS[:5],
                            fatal="put_IsScriptEnabled failed (HRESULT 0x80070005)", navigates=False),
    "failing_navigation": Case("failing_navigation.json", MAIN_WINDOW_SETTINGS,
                               fatal="Navigate failed (HRESULT 0x80004005)"),
    # A runtime with only the first settings and environment interfaces: the optional settings are
    # skipped, the controller is made without options, and the program runs as usual.
    "old_runtime": Case("old_runtime.json", MAIN_WINDOW_SETTINGS[:5], controller_options=False),
}


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


def read_record(path: Path) -> list:
    if not path.exists():
        return []
    # Only whole lines: the stand-in may be writing the last one.
    return [json.loads(line) for line in path.read_text(encoding="utf-8").split("\n")[:-1] if line]


class Checks:
    """Collects every failed expectation, so one run reports all of them."""

    def __init__(self):
        self.failures = []

    def expect(self, condition, text):
        if not condition:
            self.failures.append(text)
        return condition

    def equal(self, got, want, what):
        return self.expect(got == want, f"{what}: got {got!r}, expected {want!r}")


def calls(record, obj=None, method=None):
    return [line for line in record if "method" in line and (obj is None or line["object"] == obj)
            and (method is None or line["method"] == method)]


def check_environment(record, checks, target_version):
    created = calls(record, "loader", "CreateWebViewEnvironmentWithOptionsInternal")
    if not checks.equal(len(created), 1, "environments created"):
        return
    args = created[0]["args"]
    options = args.get("options") or {}
    checks.equal(options.get("additional_browser_arguments"), BROWSER_ARGUMENTS, "engine arguments")
    checks.expect(isinstance(options.get("language"), str) and options["language"],
                  f"the engine language is {options.get('language')!r}")
    checks.equal(options.get("target_compatible_browser_version"), target_version, "target engine version")
    checks.equal(options.get("scroll_bar_style"), 0, "scroll-bar style")
    checks.equal(options.get("are_browser_extensions_enabled"), False, "browser extensions")
    folder = args.get("user_data_folder") or ""
    checks.expect(folder.replace("/", "\\").rstrip("\\").endswith("com.marrowby.velorin"),
                  f"the browsing-data folder is {folder!r}")


def check_setup(record, checks, endpoint, settings_wanted, captures=True):
    """What the host registers on the main window's web view before its first navigation."""
    created = [line for line in record if line.get("standin") == "controller_created"]
    if not checks.equal(len(created), 1, "web views created"):
        return
    webview, controller = created[0]["webview"], created[0]["controller"]

    checks.equal(settings_written(record), settings_wanted, "settings written, in order")

    ours = calls(record, webview)
    navigations = [i for i, c in enumerate(ours) if c["method"] == "Navigate"]
    if not checks.expect(navigations, "the web view never navigated"):
        return
    checks.equal(ours[navigations[0]]["args"]["uri"], endpoint, "the first navigation")
    before = ours[:navigations[0]]

    def position(predicate, what):
        found = [i for i, c in enumerate(before) if predicate(c)]
        checks.expect(found, f"{what} is not registered before the first navigation")
        return found[0] if found else None

    scripts = [i for i, c in enumerate(before) if c["method"] == "AddScriptToExecuteOnDocumentCreated"]
    shim = position(lambda c: c["method"] == "AddScriptToExecuteOnDocumentCreated"
                    and c["args"]["script"] == MESSAGE_SHIM, "the message shim")
    messages = position(lambda c: c["method"] == "add_WebMessageReceived", "the web-message handler")
    filters = []
    for pattern in FILTERS:
        filters.append(position(lambda c, p=pattern: c["method"] == "AddWebResourceRequestedFilterWithRequestSourceKinds"
                                and c["args"] == {"uri": p, "context": "all", "source_kinds": "all"},
                                f"the request filter {pattern} (all contexts, all sources)"))
    bridge = [i for i in scripts if i != shim]
    checks.expect(bridge, "no bridge script is registered before the first navigation")
    checks.expect(shim is not None and scripts and scripts[0] == shim, "the message shim is not the first script")
    # The two filters may come in either order; both between the message handler and the scripts.
    order = [shim, messages, bridge[0] if bridge else None]
    if None not in order and None not in filters:
        order[2:2] = [min(filters), max(filters)]
        checks.expect(order == sorted(order), "not in the order shim, message handler, filters "
                                              f"{FILTERS}, bridge scripts: {order}")
    checks.expect(any(c["method"] == "add_WebResourceRequested" for c in before),
                  "no request handler before the first navigation")
    if captures:
        captured = [line for line in record if line.get("standin") == "capture"]
        checks.expect(captured and all(c["found"] for c in captured), "the invoke key is in no registered script")

    bounds = calls(record, controller, "put_Bounds")
    checks.expect(bounds and bounds[-1]["args"]["right"] > bounds[-1]["args"]["left"]
                  and bounds[-1]["args"]["bottom"] > bounds[-1]["args"]["top"],
                  f"the web view was given no area: {[b['args'] for b in bounds]}")


def check_window(record, checks, case):
    """How the main window's web view is made and shown, around its first navigation."""
    created = [line for line in record if line.get("standin") == "controller_created"]
    if not created:
        return
    webview, controller = created[0]["webview"], created[0]["controller"]
    environment = calls(record, "environment#1")
    made = [c for c in environment if c["method"].startswith("CreateCoreWebView2Controller")]
    if case.controller_options:
        checks.equal([c["method"] for c in made], ["CreateCoreWebView2ControllerOptions",
                                                   "CreateCoreWebView2ControllerWithOptions"],
                     "the controller's creation")
        options = made[0]["args"]["options"] if made else None
        checks.equal([c["args"] for c in calls(record, options, "put_IsInPrivateModeEnabled")], [{"value": False}],
                     "private mode on the controller options")
        checks.expect(len(made) < 2 or made[1]["args"]["options"] == options,
                      f"the controller was made with other options than those set: {made}")
    else:
        checks.equal([c["method"] for c in made], ["CreateCoreWebView2Controller"],
                     "the controller's creation on a runtime without controller options")
    checks.equal([c["args"] for c in calls(record, controller, "put_AllowExternalDrop")], [{"value": False}],
                 "external drops on the web view")
    schemes = [c["args"]["value"] for c in record if c.get("object", "").startswith("profile#")
               and c.get("method") == "put_PreferredColorScheme"]
    # COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT or _DARK: the window's theme, never "auto".
    checks.expect(len(schemes) == 1 and schemes[0] in (1, 2), f"preferred colour schemes set: {schemes}")

    handled = {c["method"][len("add_"):] for c in calls(record, webview) if c["method"].startswith("add_")}
    for event in EVENTS_HANDLED:
        checks.expect(event in handled, f"no handler for {event}")
    for event in EVENTS_NOT_HANDLED:
        checks.expect(event not in handled, f"a handler for {event}, which the main window leaves to the engine")

    navigations = calls(record, webview, "Navigate")
    if not navigations:
        return
    after = [c for c in record if c.get("object") == controller and c["seq"] > navigations[0]["seq"]]
    shown = [i for i, c in enumerate(after) if c["method"] == "put_IsVisible" and c["args"] == {"value": True}]
    focused = [i for i, c in enumerate(after) if c["method"] == "MoveFocus"
               and c["args"] == {"reason": FOCUS_PROGRAMMATIC}]
    checks.expect(shown, "the web view is not made visible after the first navigation")
    checks.expect(focused, "the web view is not given the focus (programmatic) after the first navigation")
    checks.expect(not shown or not focused or shown[0] < focused[0], "the web view is focused before it is visible")


def check_fatal_stop(record, checks, case, exchange, status, report, endpoint):
    """The program stops on the failing call: its fatal-stop report and exit status 101, and no
    page is played."""
    checks.equal(status, EXIT_FATAL, "exit status")
    # "velorin: fatal error in thread 'main' at <where>: Failed to setup app: <what>", once.
    lines = [line for line in report.splitlines() if FATAL_PREFIX in line]
    checks.equal([line[line.index(FATAL_PREFIX):] for line in lines], [FATAL_PREFIX + case.fatal],
                 "the fatal-stop report")
    checks.expect(all(line.startswith("velorin: fatal error in thread 'main'") for line in lines),
                  f"the fatal-stop report is not the fatal-error line: {lines}")
    # The call the exchange made fail, once.
    failed = [c for c in record if "method" in c and "hresult" in c]
    checks.equal([(c["method"], c["hresult"]) for c in failed],
                 [(exchange["fail"]["method"], exchange["fail"]["hresult"])], "calls the stand-in failed")
    navigations = [c for c in record if c.get("method") in ("Navigate", "NavigateToString",
                                                             "NavigateWithWebResourceRequest")]
    checks.equal([c["args"].get("uri") for c in navigations], [endpoint] if case.navigates else [],
                 "navigations asked for")
    checks.expect(not [line for line in record if line.get("standin") == "navigation"],
                  "the stand-in played a navigation")


def settings_written(record):
    return [(c["method"], c["args"].get("value")) for c in record
            if c.get("object", "").startswith("settings#") and c.get("method", "").startswith("put_")]


def check_standin_lines(record, checks):
    """What the stand-in noted: it read the exchange, and saw no call from another thread and no
    failing handler."""
    read = [line for line in record if line.get("standin") == "exchange"]
    checks.expect(read and read[0].get("loaded") and "error" not in read[0], f"the stand-in read the exchange: {read}")
    off_thread = [c for c in record if c.get("off_main_thread")]
    checks.expect(not off_thread, f"calls from another thread than the UI thread: {off_thread[:5]}")
    failed_handlers = [c for c in record if c.get("standin") == "handler_failed"]
    checks.expect(not failed_handlers, f"handlers that failed: {failed_handlers}")


def check_step(step, result, record, page, checks):
    label = step["label"]
    want = step.get("expect")
    if want is None:
        return
    response = result.get("response") or {}
    for key in ("matched", "answered", "handled", "new_window", "cancelled", "source_after"):
        if key in want:
            checks.equal(result.get(key), want[key], f"{label}: {key}")
    if "response" in want:
        checks.equal(result.get("response"), want["response"], f"{label}: response")
    if "status" in want:
        checks.equal(response.get("status"), want["status"], f"{label}: status")
    body = base64.b64decode(response.get("body_base64", ""))
    if "body_file" in want:
        checks.expect(body == page, f"{label}: {len(body)} bytes that are not the embedded page "
                                    f"({len(page)} bytes): {body[:120]!r}")
    if "body_json" in want:
        try:
            value = json.loads(body)
        except ValueError:
            value = f"<not JSON: {body[:200]!r}>"
        checks.equal(value, want["body_json"], f"{label}: body")
    if "body_text" in want:
        checks.equal(body.decode("utf-8", "replace"), want["body_text"], f"{label}: body")
    for name, value in want.get("headers_include", []):
        values = [v for n, v in response.get("headers", []) if n.lower() == name.lower()]
        checks.expect(value in values, f"{label}: header {name} is {values}, expected {value!r} "
                                       f"among the headers {response.get('headers')}")
    if "bounds" in want:
        # The web view follows the window's new client area.
        start = result.get("_start_seq", 0)
        bounds = [c["args"] for c in record if c.get("method") == "put_Bounds" and start < c["seq"] < result["seq"]]
        sizes = [[b["right"] - b["left"], b["bottom"] - b["top"]] for b in bounds]
        checks.expect(sizes and sizes[-1] == want["bounds"], f"{label}: the web view's bounds became {sizes}, "
                                                             f"expected {want['bounds']} last")
    if "reloads" in want:
        start = result.get("_start_seq", 0)
        reloads = [c for c in record if c.get("method") == "Reload" and c["object"].startswith("webview#")
                   and start < c["seq"] < result["seq"]]
        checks.equal(len(reloads), want["reloads"], f"{label}: reloads")
    if "closes_webview" in want:
        closed = any(c.get("method") == "Close" and c["object"].startswith("controller#")
                     and c["seq"] > result.get("_start_seq", 0) for c in record)
        checks.equal(closed, want["closes_webview"], f"{label}: the web view was closed")
    start = result.get("_start_seq", 0)
    timed_out = any(line.get("standin") == "timeout" and start < line["seq"] < result["seq"] for line in record)
    checks.equal(timed_out, want.get("times_out", False), f"{label}: waited for its timeout")
    for name in want.get("headers_absent", []):
        checks.expect(not any(n.lower() == name.lower() for n, _ in response.get("headers", [])),
                      f"{label}: header {name} is there: {response.get('headers')}")
    if "scripts" in want or "scripts_absent" in want:
        # The scripts the host evaluated while the step was played (other scripts, such as page
        # events, may come in between).
        start, end = result.get("_start_seq", 0), result["seq"]
        scripts = [c["args"]["script"] for c in record if c.get("method") == "ExecuteScript"
                   and start < c["seq"] < end]
        for text in want.get("scripts", []):
            checks.expect(any(text in s for s in scripts), f"{label}: no evaluated script has {text!r}: {scripts}")
        for text in want.get("scripts_absent", []):
            checks.expect(not any(text in s for s in scripts), f"{label}: a script has {text!r}: {scripts}")


def check_exchange(record, steps, page, stderr, checks):
    results = [line for line in record if line.get("standin") == "step"]
    checks.equal(len(results), len(steps), "steps played")
    previous = 0
    for step, result in zip(steps, results):
        result["_start_seq"] = previous
        previous = result["seq"]
        checks.equal(result.get("label"), step["label"], f"step {result.get('index')}")
        check_step(step, result, record, page, checks)
    # A step's `stderr_line` is written once for it: as many times as steps name it.
    wanted = [step["expect"]["stderr_line"] for step in steps if "stderr_line" in step.get("expect", {})]
    for line in sorted(set(wanted)):
        checks.equal(stderr.splitlines().count(line), wanted.count(line), f"standard error lines {line!r}")


def run(args):
    case = CASES[args.case]
    artifacts = Path(args.artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    record_path = artifacts / "record.jsonl"
    record_path.unlink(missing_ok=True)
    origin = args.endpoint.rstrip("/")
    exchange_text = ((Path(__file__).parent / "exchange" / case.exchange).read_text(encoding="utf-8")
                     .replace("@ENDPOINT_ORIGIN@", origin).replace("@ENDPOINT@", args.endpoint))
    exchange = json.loads(exchange_text)
    exchange_path = artifacts / "exchange.json"
    exchange_path.write_text(exchange_text, encoding="utf-8")
    page = Path(args.page).read_bytes()
    target_version = args.target_version

    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = windows_path(Path(args.runtime))
    env["VELORIN_STANDIN_RECORD"] = windows_path(record_path)
    env["VELORIN_STANDIN_EXCHANGE"] = windows_path(exchange_path)

    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stdout_path, stderr_path = artifacts / "stdout.txt", artifacts / "stderr.txt"
    program = None
    checks = Checks()
    try:
        wait_for_window_manager()
        exe = Path(args.exe).resolve()
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            program = subprocess.Popen([args.wine, str(exe)], cwd=exe.parent, env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)

        def stderr_text():
            return stderr_path.read_text(errors="replace")

        if case.fatal:
            # The program stops by itself, with no exchange played.
            deadline = time.monotonic() + args.timeout
            while program.poll() is None:
                if time.monotonic() > deadline:
                    raise Failure(f"still running after {args.timeout} s; windows on screen: "
                                  f"{tool('wmctrl', '-l').stdout}\nstderr:\n{stderr_text()}")
                time.sleep(0.1)
            record = read_record(record_path)
            check_environment(record, checks, target_version)
            checks.equal(settings_written(record), case.settings, "settings written, in order")
            check_fatal_stop(record, checks, case, exchange, program.returncode, stderr_text(), args.endpoint)
            check_standin_lines(record, checks)
            if checks.failures:
                print(f"stderr of the program:\n{stderr_text()}")
                raise Failure(f"{len(checks.failures)} expectations failed:\n  " + "\n  ".join(checks.failures))
            return

        # 1. The exchange is played to its end. While a step with `resize_to` waits, the window is
        # resized, as a user would drag its border.
        resizes = {i: step["resize_to"] for i, step in enumerate(exchange["steps"]) if "resize_to" in step}
        deadline = time.monotonic() + args.timeout
        while True:
            record = read_record(record_path)
            if record and record[-1].get("done"):
                break
            played = {line["index"] for line in record if line.get("standin") == "step"}
            for index in [i for i in resizes if i - 1 in played]:
                width, height = resizes.pop(index)
                for window in visible_windows(TITLE):
                    tool("xdotool", "windowsize", "--sync", str(window), str(width), str(height))
            if program.poll() is not None:
                raise Failure(f"exited with {program.returncode} before the exchange was done "
                              f"({len(record)} record lines):\n{stderr_text()}")
            if time.monotonic() > deadline:
                raise Failure(f"the exchange was not done after {args.timeout} s; the record ends with "
                              f"{json.dumps(record[-3:])}")
            time.sleep(0.25)
        if "error" in record[-1]:
            raise Failure(f"the stand-in could not play the exchange: {record[-1]['error']}")

        windows = visible_windows(TITLE)
        checks.equal(len(windows), 1, "main windows on screen")
        screenshot = artifacts / "main_window.png"
        tool("import", "-window", "root", str(screenshot))
        print(f"screenshot: {screenshot}")

        # 2. The user closes the main window from its title bar.
        tool("wmctrl", "-c", TITLE, check=True)
        deadline = time.monotonic() + args.timeout
        while program.poll() is None:
            if time.monotonic() > deadline:
                raise Failure(f"still running {args.timeout} s after the main window was closed")
            time.sleep(0.1)
        checks.equal(program.returncode, 0, "exit status")
        record = read_record(record_path)

        # 3. What the record says.
        check_environment(record, checks, target_version)
        check_setup(record, checks, args.endpoint, case.settings, captures=bool(exchange.get("captures")))
        check_window(record, checks, case)
        check_exchange(record, exchange["steps"], page, stderr_text(), checks)
        # Every step was answered in time, or was expected to wait for its timeout; a timer of a
        # step that was answered long ago fires into nothing.
        timeouts = [line for line in record if line.get("standin") == "timeout"]
        expected_timeouts = sum(1 for step in exchange["steps"] if step.get("expect", {}).get("times_out"))
        checks.equal(len(timeouts), expected_timeouts, "timeouts in the record")
        check_standin_lines(record, checks)
        controllers = {c["controller"] for c in record if c.get("standin") == "controller_created"}
        for controller in controllers:
            checks.expect(calls(record, controller, "Close"), f"{controller} was never closed")
        unimplemented = sorted({f"{c['args']['interface']}::{c['method']}" for c in record
                                if c.get("args", {}).get("not_implemented")})
        if unimplemented:
            print("called but not implemented by the stand-in: " + ", ".join(unimplemented))
        if checks.failures:
            print(f"stderr of the program:\n{stderr_text()}")
            raise Failure(f"{len(checks.failures)} expectations failed:\n  " + "\n  ".join(checks.failures))
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        wm.terminate()
        wm.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="velorin.exe, with WebView2Loader.dll beside it")
    parser.add_argument("--runtime", required=True, help="the stand-in runtime folder")
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("--page", required=True, help="the embedded index.html as the build generated it")
    parser.add_argument("--target-version", required=True,
                        help="the SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION: the least runtime the program accepts")
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    parser.add_argument("--timeout", type=float, default=90.0)
    return run_main(run, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
