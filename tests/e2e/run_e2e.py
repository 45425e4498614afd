#!/usr/bin/env python3
"""End-to-end tests of the Linux program: the real binary with the real web engine, in a private
X server with a real window manager, against a loopback web server.

    run_e2e.py --case <name> --program <velorin-e2e> --bad-url-program <velorin-bad-url>
               --port <port> [--artifacts <dir>] [--keep]

The test build of the program (velorin-e2e) differs from the product only in its endpoint,
http://127.0.0.1:<port>/. Each run gets a profile folder of its own: HOME and XDG_DATA_HOME are
the platform's own way to say where a user's data lives, not a hook of the program.
"""

from __future__ import annotations

import argparse
import re
import shutil
import sys
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from e2e_session import (PAGE, PAGE_BACKGROUND, PAGE_BORDER, WORK_AREA, Failure,  # noqa: E402
                         LoopbackServer, Process, WindowWatch, XSession, descendants, is_alive,
                         exit_on_sigterm, wait_until, work_directory)

TITLE = "Velorin"
INNER_SIZE = (1200, 820)
MIN_SIZE = (960, 600)
APP_IDENTIFIER = "com.marrowby.velorin"
CONTEXT_FAILURE_NOTICE = "velorin: the generated application context failed during its creation"
FATAL_STATUS = 101

# Generous: the first start of the web engine in a fresh profile is slow on a loaded machine.
LOAD_TIMEOUT = 45.0
CLOSE_TIMEOUT = 5.0


class Case:
    def __init__(self, args: argparse.Namespace, work: Path):
        self.args = args
        self.work = work
        self.started: list[Process] = []
        self.session: XSession | None = None
        self.server: LoopbackServer | None = None
        self._runs = 0

    # Pieces a case asks for ----------------------------------------------------------------

    def x_session(self) -> XSession:
        self.session = XSession(self.work)
        self.session.__enter__()
        return self.session

    def loopback_server(self, page: str = PAGE) -> LoopbackServer:
        self.server = LoopbackServer(self.args.port, page)
        return self.server

    def profile(self, name: str) -> Path:
        path = self.work / "profiles" / name
        path.mkdir(parents=True, exist_ok=True)
        return path

    def start(self, program: str, home: Path, display: bool = True,
              extra_env: dict[str, str] | None = None) -> Process:
        """Starts `program` without arguments in a clean environment with the user folders
        under `home`; with display=False neither DISPLAY nor WAYLAND_DISPLAY is set."""
        self._runs += 1
        assert self.session is not None
        env = self.session.env(home, display=display)
        env.update(extra_env or {})
        process = Process(f"program-{self._runs}", [program], env, self.work)
        self.started.append(process)
        return process

    def close(self) -> None:
        for process in self.started:
            process.stop()
        if self.server:
            self.server.close()
        if self.session:
            self.session.close()

    def diagnostics(self) -> str:
        parts = []
        for process in self.started:
            status = process.poll()
            parts.append(f"--- {process.name} (status {status}) stderr:\n"
                         f"{process.stderr().rstrip()}")
        if self.server:
            parts.append(self.server.describe())
        return "\n".join(parts)

    # Shared steps ---------------------------------------------------------------------------

    def main_window(self, process: Process) -> int:
        """The program's one visible top-level window (its title is checked by the caller)."""
        def find():
            if process.poll() is not None:
                raise Failure(f"the program exited with status {process.poll()} before "
                              "showing its window")
            return self.session.windows_of(process.pid, visible_only=True)
        windows = wait_until(find, LOAD_TIMEOUT, "the program's window to appear")
        check(len(windows) == 1, f"expected one visible window, found {len(windows)}")
        return windows[0]

    def close_through_window_manager(self, process: Process) -> None:
        """A genuine close request: wmctrl asks openbox (_NET_CLOSE_WINDOW), which sends
        WM_DELETE_WINDOW to the program, exactly as the title bar's close button does."""
        self.session.x("wmctrl", "-c", TITLE)
        status = process.wait(CLOSE_TIMEOUT)
        check(status is not None, f"the program still runs {CLOSE_TIMEOUT:g} s after the close "
                                  "request")
        check(status == 0, f"the program ended with status {status} after the close request, "
                           "expected 0")


def check(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


def endpoint_url(port: int) -> str:
    return f"http://127.0.0.1:{port}/"


# ---- cases -----------------------------------------------------------------------------------

def case_endpoint(case: Case) -> None:
    """The main window's web view asks the service endpoint for its first document."""
    case.x_session()
    server = case.loopback_server()
    token = server.new_run()
    process = case.start(case.args.program, case.profile("endpoint"))

    first = wait_until(lambda: next(iter(server.requests()), None), LOAD_TIMEOUT,
                       "the first request from the program")
    check((first.method, first.path) == ("GET", "/"),
          f"the first request was {first.method} {first.path}, expected GET /")
    check(first.headers.get("host") == f"127.0.0.1:{case.args.port}",
          f"the endpoint request went to host {first.headers.get('host')!r}")

    # The document really loaded and ran in the window: its script reports back.
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("href") == endpoint_url(case.args.port),
          f"the page reports its address as {report.get('href')!r}")
    check(report.get("written") == token, "the page that reported is not this run's page")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


def case_window(case: Case) -> None:
    """Title, client size, size limits and centring of the main window on the work area."""
    session = case.x_session()
    server = case.loopback_server()
    server.new_run()
    process = case.start(case.args.program, case.profile("window"))
    window = case.main_window(process)
    report = server.wait_for_report(LOAD_TIMEOUT).values

    def geometry():
        info = session.x("xwininfo", "-id", str(window)).stdout
        values = {key: int(re.search(rf"{label}:\s*(-?\d+)", info).group(1)) for key, label in (
            ("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
            ("width", "Width"), ("height", "Height"))}
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)",
                      session.window_property(window, "_NET_FRAME_EXTENTS"))
        extents = tuple(int(v) for v in m.groups()) if m else None
        return values, extents

    # The window manager frames and places the window after it is mapped: wait until the
    # geometry stops changing before comparing it.
    readings: list = []

    def settled():
        readings.append(geometry())
        last = readings[-4:]
        return len(last) == 4 and last[0][1] is not None and all(r == last[0] for r in last)
    wait_until(settled, 10, "the window's geometry to settle", interval=0.1)
    values, (left, right, top, bottom) = readings[-1]

    # Everything below is checked and reported together.
    failures: list[str] = []

    def expect(condition: bool, message: str) -> None:
        if not condition:
            failures.append(message)

    name = session.window_property(window, "WM_NAME")
    net_name = session.window_property(window, "_NET_WM_NAME")
    expect(name.endswith(f'= "{TITLE}"'), f"WM_NAME is {name!r}")
    expect(net_name.endswith(f'= "{TITLE}"'), f"_NET_WM_NAME is {net_name!r}")

    expect((values["width"], values["height"]) == INNER_SIZE,
           f"client area is {values['width']} x {values['height']}, expected "
           f"{INNER_SIZE[0]} x {INNER_SIZE[1]}")
    expect((report.get("width"), report.get("height")) == tuple(map(str, INNER_SIZE)),
           f"the page's viewport is {report.get('width')} x {report.get('height')}, expected the "
           "whole client area")

    hints = session.window_property(window, "WM_NORMAL_HINTS")
    m = re.search(r"minimum size:\s*(\d+) by (\d+)", hints)
    expect(m is not None and (int(m.group(1)), int(m.group(2))) == MIN_SIZE,
           f"WM_NORMAL_HINTS should say minimum size {MIN_SIZE[0]} by {MIN_SIZE[1]}:\n{hints}")

    # Centred on the work area with the outer frame counted, except the bottom border.
    area = session.work_area()
    expect(area == WORK_AREA, f"work area is {area}, expected {WORK_AREA}")
    wa_x, wa_y, wa_w, wa_h = area
    expected = (wa_x + (wa_w - (INNER_SIZE[0] + left + right)) // 2,
                wa_y + (wa_h - (INNER_SIZE[1] + top)) // 2)
    outer = (values["x"] - left, values["y"] - top)
    expect(outer == expected,
           f"frame's top-left corner is at {outer}, expected {expected} (work area {area}, frame "
           f"extents left {left} right {right} top {top} bottom {bottom})")

    # The window carries the program's own icon pixels (_NET_WM_ICON: width, height, then ARGB
    # per pixel, for each size), with a 32 x 32 image among them: transparent corners, opaque
    # indigo inside.
    raw = session.x("xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                    "_NET_WM_ICON", check=False).stdout
    numbers = [int(v, 0) for v in re.findall(r"0x[0-9a-fA-F]+|\d+", raw.split("=", 1)[1])] \
        if "=" in raw else []
    icons = {}
    i = 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        icons[(w, h)] = numbers[i + 2:i + 2 + w * h]
        i += 2 + w * h
    expect((32, 32) in icons, f"_NET_WM_ICON should hold a 32 x 32 image, has {sorted(icons)}")
    if (32, 32) in icons:
        px = icons[(32, 32)]
        corners = [px[0], px[31], px[31 * 32], px[32 * 32 - 1]]
        expect(all(c >> 24 == 0 for c in corners), f"icon corners should be transparent: {corners}")
        expect(px[16 * 32 + 2] == 0xFF6366F1,
               f"icon pixel (2, 16) should be opaque indigo, is {px[16 * 32 + 2]:#010x}")

    # The page is drawn in the client area: its border along the edges, its background within.
    # The page reports before its first paint, so give the engine a moment.
    def painted():
        x, y, w, h = values["x"], values["y"], values["width"], values["height"]
        return (session.pixel(x + 1, y + 1) == PAGE_BORDER and
                session.pixel(x + w // 2, y + h // 2) == PAGE_BACKGROUND and
                session.pixel(x + w - 2, y + h - 2) == PAGE_BORDER)
    try:
        wait_until(painted, 15, "the test page to be drawn in the window", interval=0.2)
    except Failure as failure:
        failures.append(str(failure))
    shot = Path(case.args.artifacts) / "e2e-window.png"
    session.screenshot(shot)
    print(f"screenshot: {shot}")

    check(not failures, "\n".join(failures))


def case_close(case: Case) -> None:
    """A close request through the window manager ends the program with status 0, leaving
    neither a window nor a web engine process behind."""
    session = case.x_session()
    server = case.loopback_server()
    server.new_run()
    process = case.start(case.args.program, case.profile("close"))
    case.main_window(process)
    server.wait_for_report(LOAD_TIMEOUT)
    engine = [pid for pid in descendants(process.pid) if pid != process.pid]
    check(engine, "the program runs no web engine processes")

    case.close_through_window_manager(process)
    check(not session.windows_named(TITLE, visible_only=False),
          "a window titled Velorin is still there after the program ended")
    wait_until(lambda: not any(is_alive(pid) for pid in engine), CLOSE_TIMEOUT,
               "the web engine processes to end with the program")


def case_storage(case: Case) -> None:
    """Local storage and cookies written in one run are there in the next run with the same
    user folders, kept in the program's browsing-data folder."""
    case.x_session()
    server = case.loopback_server()
    home = case.profile("storage")
    data_home = Path(case.session.env(home)["XDG_DATA_HOME"])

    first_token = server.new_run()
    first = case.start(case.args.program, home)
    case.main_window(first)
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("stored") == "" and "velorin_e2e=" not in report.get("cookie", "x"),
          f"a fresh profile already holds data: {report}")
    check(report.get("written") == first_token, "the first run's page did not store its token")
    case.close_through_window_manager(first)

    data_dir = data_home / APP_IDENTIFIER
    check(data_dir.is_dir() and any(data_dir.iterdir()),
          f"nothing was written to the browsing-data folder {data_dir}")

    server.new_run()
    second = case.start(case.args.program, home)
    case.main_window(second)
    endpoint = server.wait_for_request("/", LOAD_TIMEOUT)
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("stored") == first_token,
          f"local storage after restart holds {report.get('stored')!r}, expected the first "
          f"run's {first_token!r}")
    check(f"velorin_e2e={first_token}" in report.get("cookie", ""),
          f"the page's cookies after restart are {report.get('cookie')!r}")
    check(f"velorin_e2e={first_token}" in endpoint.headers.get("cookie", ""),
          f"the endpoint request after restart carried the cookies "
          f"{endpoint.headers.get('cookie')!r}")
    case.close_through_window_manager(second)


def case_bad_url(case: Case) -> None:
    """A window address that is not a URL stops start-up in the context thread: a report from
    that thread, the notice of the main thread, status 101 and no window."""
    session = case.x_session()
    server = case.loopback_server()
    with WindowWatch(session) as watch:
        process = case.start(case.args.bad_url_program, case.profile("bad-url"))
        status = process.wait(20)
        check(status is not None, "velorin-bad-url is still running after 20 s")
        created = watch.created()

    check(status == FATAL_STATUS, f"exit status {status}, expected {FATAL_STATUS}")
    lines = process.stderr().splitlines()
    check(len(lines) == 2, f"expected a report and a notice on stderr, got {len(lines)} "
                           f"line(s):\n" + "\n".join(lines))
    report, notice = lines
    m = re.match(r"velorin: fatal error in thread '([^']*)' at \S+:\d+:\d+: .+", report)
    check(m is not None, f"the first line is not a fatal-error report: {report!r}")
    check(m.group(1) != "main", f"the report comes from the main thread: {report!r}")
    check(notice == CONTEXT_FAILURE_NOTICE, f"the last line is {notice!r}")
    check(not created, f"the program created windows: {created}")
    check(not server.requests(), "the program loaded something: " + server.describe())
    check(process.stdout() == "", f"unexpected output on stdout: {process.stdout()!r}")


# The endpoint page of the local-scheme case: it asks the local origin for a file, once as a
# cross-origin read and once without reading (no-cors), and a scheme nobody registered as a
# control, then reports each outcome.
LOCAL_SCHEME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin local scheme test</title></head>
<body><script>
const token = {token};
async function outcome(address, options) {{
  try {{
    const response = await fetch(address, {{ cache: "no-store", ...options }});
    return "answer " + response.type + " " + response.status;
  }} catch (error) {{
    return "refused " + error.name;
  }}
}}
(async () => {{
  const seen = {{ written: token }};
  seen.read = await outcome("velorin://localhost/x", {{}});
  seen.get = await outcome("velorin://localhost/x", {{ mode: "no-cors" }});
  seen.post = await outcome("velorin://localhost/x", {{ mode: "no-cors", method: "POST", body: "abc" }});
  seen.unregistered = await outcome("velorin-none://localhost/x", {{ mode: "no-cors" }});
  fetch("/report?" + new URLSearchParams(seen), {{ cache: "no-store" }});
}})();
</script></body></html>
"""


def case_local_scheme(case: Case) -> None:
    """The web view serves the local scheme: a page of the endpoint gets answers to its requests
    there (as opaque responses, any method), but may not read them, since the answers allow
    only the local origin; a scheme that nobody registered gets no answer at all."""
    case.x_session()
    server = case.loopback_server(LOCAL_SCHEME_PAGE)
    token = server.new_run()
    process = case.start(case.args.program, case.profile("local-scheme"))
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("written") == token, "the page that reported is not this run's page")
    expected = {
        "read": "refused TypeError",
        "get": "answer opaque 0",
        "post": "answer opaque 0",
        "unregistered": "refused TypeError",
    }
    seen = {key: report.get(key) for key in expected}
    check(seen == expected, f"the page saw {seen}, expected {expected}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


# The endpoint page of the local-page case: on its first visit in this tab it sends the web view
# to the local origin's root once loaded; on the next visit it reports.
LOCAL_PAGE_ROUND_TRIP = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin local page test</title></head>
<body><script>
const token = {token};
const visits = Number(sessionStorage.getItem("velorin-visits") || "0") + 1;
sessionStorage.setItem("velorin-visits", String(visits));
if (visits === 1) {{
  // After the load event, so that the navigation adds a history entry instead of replacing one.
  addEventListener("load", () => setTimeout(() => {{ location.href = "velorin://localhost/"; }}, 0));
}} else {{
  const seen = {{ written: token, visits: String(visits), href: location.href,
                 history: String(history.length) }};
  fetch("/report?" + new URLSearchParams(seen), {{ cache: "no-store" }});
}}
</script></body></html>
"""


def case_local_page(case: Case) -> None:
    """The local origin's root answers the embedded connecting page, whose script replaces it
    with the service endpoint: the endpoint is asked for again, and the history holds two
    entries of the endpoint and none of the local page."""
    case.x_session()
    server = case.loopback_server(LOCAL_PAGE_ROUND_TRIP)
    token = server.new_run()
    process = case.start(case.args.program, case.profile("local-page"))
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("written") == token, "the page that reported is not this run's page")
    pages = [r for r in server.requests() if r.path == "/"]
    check(len(pages) == 2, f"the endpoint was asked for {len(pages)} time(s), expected twice "
                           "(first start, then from the connecting page)\n" + server.describe())
    check(report.get("visits") == "2" and report.get("href") == endpoint_url(case.args.port),
          f"the report came from {report.get('href')!r} on visit {report.get('visits')!r}")
    check(report.get("history") == "2",
          f"history holds {report.get('history')!r} entries, expected 2: the connecting page "
          "must replace itself")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


def free_display_number() -> int:
    """A display number no X server serves (for the 'no server behind DISPLAY' variant)."""
    for number in range(600, 1000):
        if not Path(f"/tmp/.X{number}-lock").exists() and \
                not Path(f"/tmp/.X11-unix/X{number}").exists():
            return number
    raise RuntimeError("no free display number")


def case_no_display(case: Case) -> None:
    """Without a display the program says so in one line and exits 101, with nothing else."""
    variants = [
        ("DISPLAY and WAYLAND_DISPLAY unset", {}),
        ("DISPLAY names a display without a server", {"DISPLAY": f":{free_display_number()}"}),
        ("WAYLAND_DISPLAY names a missing socket", {"WAYLAND_DISPLAY": "velorin-e2e-none"}),
    ]
    # No X server is started: the session only provides the folders.
    case.session = XSession(case.work)
    failures = []
    for label, extra in variants:
        process = case.start(case.args.program, case.profile("no-display"), display=False,
                             extra_env=extra)
        status = process.wait(30)
        lines = process.stderr().splitlines()
        problems = []
        if status is None:
            problems.append("still running after 30 s")
        elif status != FATAL_STATUS:
            problems.append(f"exit status {status}, expected {FATAL_STATUS}")
        if len(lines) != 1:
            problems.append(f"{len(lines)} lines on stderr, expected exactly one")
        elif not re.match(r"velorin: fatal error in thread 'main' at \S+: .*display", lines[0],
                          re.IGNORECASE):
            problems.append(f"the line does not report the missing display: {lines[0]!r}")
        if process.stdout():
            problems.append(f"output on stdout: {process.stdout()!r}")
        if problems:
            failures.append(f"{label}: " + "; ".join(problems) + "\n  stderr:\n    " +
                            "\n    ".join(lines))
    check(not failures, "\n".join(failures))


CASES = {
    "endpoint": case_endpoint,
    "window": case_window,
    "close": case_close,
    "storage": case_storage,
    "bad-url": case_bad_url,
    "no-display": case_no_display,
    "local-scheme": case_local_scheme,
    "local-page": case_local_page,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--program", required=True, help="the velorin-e2e test build")
    parser.add_argument("--bad-url-program", required=True, help="the velorin-bad-url test build")
    parser.add_argument("--port", type=int, required=True, help="port of the e2e endpoint")
    parser.add_argument("--artifacts", default=".", help="folder for screenshots")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    Path(args.artifacts).mkdir(parents=True, exist_ok=True)
    exit_on_sigterm()

    with work_directory(f"velorin-e2e-{args.case}-") as work:
        case = Case(args, work)
        try:
            CASES[args.case](case)
        except Failure as failure:
            print(f"FAIL {args.case}: {failure}\n{case.diagnostics()}", file=sys.stderr)
            return 1
        except Exception:
            print(f"ERROR {args.case}: harness failure\n{traceback.format_exc()}"
                  f"{case.diagnostics()}", file=sys.stderr)
            return 2
        finally:
            case.close()
            if args.keep:
                kept = Path(args.artifacts) / f"e2e-{args.case}-work"
                shutil.rmtree(kept, ignore_errors=True)
                shutil.copytree(work, kept, symlinks=True, ignore_dangling_symlinks=True,
                                dirs_exist_ok=True)
        print(f"PASS {args.case}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
