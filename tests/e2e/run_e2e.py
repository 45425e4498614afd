#!/usr/bin/env python3
"""End-to-end tests of the Linux program: the real binary with the real web engine, in a private
X server with a real window manager, against a loopback web server.

    run_e2e.py --case <name> --programs <folder of the test builds> --port <port>
               [--artifacts <dir>] [--keep] [--page <index.html>]

The test builds (see TEST_BUILDS) differ from the product only in their generated context; the
plain one, velorin-e2e, only in its endpoint, http://127.0.0.1:<port>/. Each run gets a profile folder of its own: HOME and XDG_DATA_HOME are
the platform's own way to say where a user's data lives, not a hook of the program.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time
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

# The builds this script runs, all in one folder (--programs); tests.cmake says what each is, and
# demo/demo.cmake what the demo build is.
TEST_BUILDS = ("velorin-e2e", "velorin-bad-url", "velorin-e2e-data-dir", "velorin-e2e-hidden",
               "velorin-e2e-local", "velorin-e2e-drag-source", "velorin-demo")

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

    def program(self, name: str) -> str:
        assert name in TEST_BUILDS, name
        path = self.args.programs / name
        if not path.is_file():
            raise Failure(f"the test build {path} does not exist")
        return str(path)

    def x_session(self) -> XSession:
        self.session = XSession(self.work)
        self.session.__enter__()
        return self.session

    def loopback_server(self, page: str = PAGE, pages: dict[str, str] | None = None,
                        page_headers: dict[str, dict[str, str]] | None = None) -> LoopbackServer:
        self.server = LoopbackServer(self.args.port, page, pages, page_headers)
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
    process = case.start(case.program("velorin-e2e"), case.profile("endpoint"))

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
    process = case.start(case.program("velorin-e2e"), case.profile("window"))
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
    process = case.start(case.program("velorin-e2e"), case.profile("close"))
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
    first = case.start(case.program("velorin-e2e"), home)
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
    second = case.start(case.program("velorin-e2e"), home)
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


# Every load makes one bridge call (a page of the endpoint is refused, with the fixed text) and
# reports the answer together with a number that is new with every document.
CRASH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin crash test</title></head><body><script>
const names = {names};
const loaded = String(Math.random()).slice(2);
window[names.bridgeGlobal].invoke("plugin:window|title")
  .then(v => "resolved " + JSON.stringify(v), e => "rejected " + e)
  .then(answer => fetch("/report?" + new URLSearchParams({{ loaded, answer }}), {{ cache: "no-store" }}));
</script></body></html>
"""

CRASH_RELOAD_LINE = 'velorin: the web content process of "main" crashed; loading the page again'
CRASH_GIVE_UP_LINE = ('velorin: the web content process of "main" crashed; it failed too often in a '
                      'short time, so the page is not loaded again')


def web_processes(process: Process) -> list[int]:
    """The program's web content processes (not its network process)."""
    found = []
    for pid in descendants(process.pid):
        with contextlib.suppress(OSError):
            if Path(f"/proc/{pid}/comm").read_text().strip().startswith("WebKitWebProces"):
                found.append(pid)
    return found


def cpu_seconds(pid: int) -> float:
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def case_content_crash(case: Case) -> None:
    """Killing the web content process brings the page back, with a bridge that answers, three
    times in a row, each with one line on standard error. A fourth loss within the minute is left
    on the engine's own display: no reload, no spinning, and the window still closes with 0."""
    import json
    import signal
    names = json.dumps(bridge_names()).replace("{", "{{").replace("}", "}}")
    case.x_session()
    server = case.loopback_server(CRASH_PAGE.replace("{names}", names))
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("content-crash"))
    case.main_window(process)
    refused = "rejected Command plugin:window|title not allowed by ACL"

    def next_report(count: int) -> dict:
        reports = wait_until(lambda: len(server.reports()) >= count and server.reports(), LOAD_TIMEOUT,
                             f"page load number {count} to report")
        return reports[count - 1].values

    def kill_web_process() -> None:
        victims = wait_until(lambda: web_processes(process), LOAD_TIMEOUT, "a web content process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not any(is_alive(pid) for pid in victims), CLOSE_TIMEOUT,
                   "the killed web content process to go")

    first = next_report(1)
    check(first.get("answer") == refused, f"the first load's bridge call got {first.get('answer')!r}")
    seen = {first["loaded"]}
    for round_ in range(1, 4):
        kill_web_process()
        report = next_report(round_ + 1)
        check(report.get("loaded") not in seen, f"load {round_ + 1} reported an old document")
        seen.add(report["loaded"])
        check(report.get("answer") == refused,
              f"after crash {round_} the bridge call got {report.get('answer')!r}, expected {refused!r}")
        check(process.poll() is None, f"the program exited with status {process.poll()} after crash {round_}")
        lines = process.stderr().count(CRASH_RELOAD_LINE)
        check(lines == round_, f"after crash {round_} standard error holds {lines} reload lines:\n"
                               f"{process.stderr()}")

    # The fourth loss within the minute: given up on.
    kill_web_process()
    wait_until(lambda: CRASH_GIVE_UP_LINE in process.stderr(), LOAD_TIMEOUT,
               "the line that gives the page up")
    before = cpu_seconds(process.pid)
    time.sleep(3)
    spent = cpu_seconds(process.pid) - before
    check(len(server.reports()) == 4, f"the page was loaded again after it was given up on "
                                      f"({len(server.reports())} loads)")
    check(not web_processes(process), "a web content process was started again after giving up")
    check(spent < 1.0, f"the program used {spent:.2f} s of processor time in 3 s while idle")
    check(process.stderr().count("velorin: the web content process") == 4,
          f"expected one line per crash on standard error:\n{process.stderr()}")
    case.close_through_window_manager(process)


# Reports what the last run left (a cookie, a localStorage item, an IndexedDB record), then writes
# this run's token into all three and reports once the IndexedDB transaction has completed.
DURABLE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin durability test</title></head><body><script>
const token = {token};
const found = {{
  cookie: (document.cookie.match(/(?:^|; )durable=([^;]*)/) || [])[1] || "",
  stored: localStorage.getItem("durable") || "",
}};
function report(values) {{
  return fetch("/report?" + new URLSearchParams(values), {{ cache: "no-store" }});
}}
const opening = indexedDB.open("durable", 1);
opening.onupgradeneeded = () => opening.result.createObjectStore("records");
opening.onerror = () => report({{ phase: "found", ...found, record: "", error: String(opening.error) }});
opening.onsuccess = () => {{
  const db = opening.result;
  const read = db.transaction("records").objectStore("records").get("token");
  read.onsuccess = () => {{
    found.record = read.result || "";
    report({{ phase: "found", ...found }}).then(() => {{
      document.cookie = "durable=" + token + "; max-age=31536000; path=/; SameSite=Lax";
      localStorage.setItem("durable", token);
      const write = db.transaction("records", "readwrite");
      write.objectStore("records").put(token, "token");
      write.oncomplete = () => report({{ phase: "written", token }});
    }});
  }};
}};
</script></body></html>
"""

# How long the page's writes are given to reach the disk before every process of the program is
# killed. Measured by bench/durability.py; docs/RELIABILITY.md has the figures.
DURABILITY_SETTLE = 1.0


def kill_program(process: Process) -> None:
    """SIGKILL to the program and every process below it at once, as a power cut would end them."""
    import signal
    victims = descendants(process.pid)
    for pid in victims:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    process.wait(CLOSE_TIMEOUT)
    wait_until(lambda: not any(is_alive(pid) for pid in victims), CLOSE_TIMEOUT,
               "every process of the program to end")


def durable_run(case: Case, server: LoopbackServer, home: Path) -> tuple[Process, dict, str]:
    """Starts the program on `home` and waits until the page has reported what it found and has
    written this run's token; returns the process, what it found and the token."""
    token = server.new_run()
    process = case.start(case.program("velorin-e2e"), home)
    case.main_window(process)
    found = wait_until(lambda: next((r.values for r in server.reports()
                                     if r.values.get("phase") == "found"), None),
                       LOAD_TIMEOUT, "the page's report of what it found")
    wait_until(lambda: any(r.values.get("phase") == "written" and r.values.get("token") == token
                           for r in server.reports()), LOAD_TIMEOUT, "the page's writes")
    return process, {name: found.get(name, "") for name in ("cookie", "stored", "record")}, token


def case_durability(case: Case) -> None:
    """A cookie, a localStorage item and an IndexedDB record written by the page survive a SIGKILL
    of every process of the program DURABILITY_SETTLE seconds later. A browsing-data folder whose
    files were then truncated or filled with noise does not stop the next start: the endpoint
    still shows, and the window still closes with 0."""
    case.x_session()
    server = case.loopback_server(DURABLE_PAGE)
    home = case.profile("durability")

    first, found, token = durable_run(case, server, home)
    check(found == {"cookie": "", "stored": "", "record": ""}, f"a fresh profile already holds {found}")
    time.sleep(DURABILITY_SETTLE)
    kill_program(first)

    second, found, _ = durable_run(case, server, home)
    want = {"cookie": token, "stored": token, "record": token}
    check(found == want, f"after the kill the page found {found}, expected {want}")
    kill_program(second)

    # Damage every file the engine keeps: the first half of them cut to nothing, the rest
    # overwritten with noise of the same size.
    data_dir = Path(case.session.env(home)["XDG_DATA_HOME"]) / APP_IDENTIFIER
    files = sorted(p for p in data_dir.rglob("*") if p.is_file())
    check(files, f"the engine kept no files in {data_dir}")
    for n, path in enumerate(files):
        size = path.stat().st_size
        with open(path, "r+b") as f:
            if n % 2 == 0:
                f.truncate(0)
            else:
                f.write(os.urandom(size))
    server.new_run()
    third = case.start(case.program("velorin-e2e"), home)
    case.main_window(third)
    server.wait_for_request("/", LOAD_TIMEOUT)
    wait_until(lambda: next((r for r in server.reports() if r.values.get("phase") == "found"), None),
               LOAD_TIMEOUT, "the page to run on damaged browsing data")
    check(third.poll() is None, f"the program exited with status {third.poll()} on damaged data")
    case.close_through_window_manager(third)


def case_bad_url(case: Case) -> None:
    """A window address that is not a URL stops start-up in the context thread: a report from
    that thread, the notice of the main thread, status 101 and no window."""
    session = case.x_session()
    server = case.loopback_server()
    with WindowWatch(session) as watch:
        process = case.start(case.program("velorin-bad-url"), case.profile("bad-url"))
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
    process = case.start(case.program("velorin-e2e"), case.profile("local-scheme"))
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
    process = case.start(case.program("velorin-e2e"), case.profile("local-page"))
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


# ---- the web view: navigation, new windows, close, title, data folder, error page -------------

# Same server, another origin: "localhost" is not "127.0.0.1".
NAVIGATION_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin navigation test</title></head>
<body><a id="away" href="http://localhost:{port}/other">elsewhere</a>
<script>
fetch("/report?" + new URLSearchParams({{ phase: "start", href: location.href }}), {{ cache: "no-store" }})
  .then(() => document.getElementById("away").click());
</script></body></html>
"""

OTHER_ORIGIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin other origin</title></head>
<body><script>
fetch("/report?" + new URLSearchParams({{ phase: "arrived", href: location.href }}), {{ cache: "no-store" }});
</script></body></html>
"""


def case_navigation(case: Case) -> None:
    """A link from the endpoint to another origin navigates the main window there."""
    case.x_session()
    server = case.loopback_server(NAVIGATION_PAGE, pages={"/other": OTHER_ORIGIN_PAGE})
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("navigation"))

    def arrived():
        return next((r.values for r in server.reports() if r.values.get("phase") == "arrived"), None)
    report = wait_until(arrived, LOAD_TIMEOUT, "the page of the other origin to report")
    expected = f"http://localhost:{case.args.port}/other"
    check(report.get("href") == expected, f"the other page reports {report.get('href')!r}, "
                                          f"expected {expected!r}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


# Three targets, each a quarter of the window: a button that calls window.open, a link with a
# new-window target, and a plain link that the test opens with Ctrl held. The page reports once
# the clicks have settled.
NEW_WINDOW_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin new window test</title>
<style>
  html, body {{ margin: 0; height: 100%; }}
  .target {{ position: fixed; width: 50vw; height: 50vh; display: block; }}
</style></head>
<body>
<button class="target" id="open" style="left: 0; top: 0">window.open</button>
<a class="target" id="blank" style="left: 50vw; top: 0" href="/popup-blank" target="_blank">_blank</a>
<a class="target" id="plain" style="left: 0; top: 50vh" href="/popup-modifier">modifier</a>
<script>
const seen = {{ written: {token}, clicks: 0, opened: "" }};
let timer = 0;
function settle() {{
  seen.clicks += 1;
  clearTimeout(timer);
  timer = setTimeout(() => {{
    seen.href = location.href;
    fetch("/report?" + new URLSearchParams(seen), {{ cache: "no-store" }});
  }}, 1500);
}}
document.getElementById("open").addEventListener("click", () => {{
  const opened = window.open("/popup-open", "_blank");
  seen.opened = String(opened);
  settle();
}});
document.getElementById("blank").addEventListener("click", settle);
document.getElementById("plain").addEventListener("click", settle);
fetch("/report?" + new URLSearchParams({{ phase: "ready" }}), {{ cache: "no-store" }});
</script></body></html>
"""


def case_new_window(case: Case) -> None:
    """window.open, a target=_blank link and a Ctrl-click on a link open no window, load
    nothing and leave the page where it was."""
    session = case.x_session()
    server = case.loopback_server(NEW_WINDOW_PAGE)
    token = server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("new-window"))
    window = case.main_window(process)
    wait_until(lambda: server.reports(), LOAD_TIMEOUT, "the page to be ready")
    time.sleep(0.5)  # the first paint

    # Real input, so that the engine sees user gestures (no popup blocker in the way).
    session.x("xdotool", "mousemove", "--window", str(window), "300", "200", "click", "1")
    session.x("xdotool", "mousemove", "--window", str(window), "900", "200", "click", "1")
    session.x("xdotool", "mousemove", "--window", str(window), "300", "600",
              "keydown", "ctrl", "click", "1", "keyup", "ctrl")

    def settled():
        return next((r.values for r in server.reports() if r.values.get("clicks") == "3"), None)
    report = wait_until(settled, 20, "the page to report its three clicks")
    time.sleep(1.0)  # give a new window, had one been made, time to appear

    windows = session.windows_of(process.pid, visible_only=True)
    check(len(windows) == 1, f"the program shows {len(windows)} windows, expected 1")
    popups = [r.path for r in server.requests() if r.path.startswith("/popup")]
    check(not popups, f"a new-window request loaded {popups}")
    check(report.get("written") == token and report.get("href") == endpoint_url(case.args.port),
          f"the page did not stay in place: {report}")
    check(report.get("opened") == "null", f"window.open returned {report.get('opened')!r}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


CLOSING_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin close test</title>
<style>html, body {{ margin: 0; height: 100%; background: #f4f1ea; }}</style></head>
<body><script>
fetch("/report?" + new URLSearchParams({{ phase: "loaded" }}), {{ cache: "no-store" }});
// Closed on a later report of the test, once it has seen the page drawn.
setInterval(() => fetch("/may-close", {{ cache: "no-store" }}).then(r => r.text())
  .then(t => {{ if (t === "yes") window.close(); }}), 200);
</script></body></html>
"""


def case_window_close(case: Case) -> None:
    """window.close() removes the page but leaves the window on screen; a close request then
    ends the program with status 0."""
    session = case.x_session()
    server = case.loopback_server(CLOSING_PAGE, pages={"/may-close": "no"})
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("window-close"))
    window = case.main_window(process)
    server.wait_for_report(LOAD_TIMEOUT)

    info = session.x("xwininfo", "-id", str(window)).stdout
    x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1))
    centre = (x + INNER_SIZE[0] // 2, y + INNER_SIZE[1] // 2)
    wait_until(lambda: session.pixel(*centre) == PAGE_BACKGROUND, 15, "the page to be drawn",
               interval=0.2)
    server.pages["/may-close"] = "yes"
    wait_until(lambda: session.pixel(*centre) != PAGE_BACKGROUND, 15,
               "the page to disappear after window.close()", interval=0.2)
    time.sleep(0.5)
    shot = Path(case.args.artifacts) / "e2e-window-close.png"
    session.screenshot(shot)
    print(f"screenshot: {shot}")
    check(process.poll() is None, f"the program exited with status {process.poll()} after "
                                  "window.close()")
    windows = session.windows_of(process.pid, visible_only=True)
    check(windows == [window], f"the window did not stay: visible windows {windows}")
    case.close_through_window_manager(process)


TITLE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin title test</title></head>
<body><script>
document.title = "x";
setTimeout(() => fetch("/report?" + new URLSearchParams({{ title: document.title }}),
                       {{ cache: "no-store" }}), 500);
</script></body></html>
"""


def case_title(case: Case) -> None:
    """The page's document.title does not reach the window title."""
    session = case.x_session()
    server = case.loopback_server(TITLE_PAGE)
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("title"))
    window = case.main_window(process)
    report = server.wait_for_report(LOAD_TIMEOUT).values
    check(report.get("title") == "x", f"the page's title is {report.get('title')!r}")
    time.sleep(1.0)
    for name in ("WM_NAME", "_NET_WM_NAME"):
        value = session.window_property(window, name)
        check(value.endswith(f'= "{TITLE}"'), f"{name} is {value!r} after the page set its title")


def case_data_directory(case: Case) -> None:
    """A relative dataDirectory without parent steps lives below <local data>/main/, and the
    folder is made with its missing parents before the engine starts."""
    case.x_session()
    server = case.loopback_server()
    server.new_run()
    home = case.profile("data-directory")
    data_home = Path(case.session.env(home)["XDG_DATA_HOME"])
    process = case.start(case.program("velorin-e2e-data-dir"), home)
    case.main_window(process)
    server.wait_for_report(LOAD_TIMEOUT)
    case.close_through_window_manager(process)
    folder = data_home / "main" / "profiles" / "deep" / "a"
    check(folder.is_dir(), f"the browsing-data folder {folder} was not created")
    check(any(folder.iterdir()), f"the engine wrote nothing to {folder}")
    check(not (data_home / APP_IDENTIFIER).exists(),
          f"the default folder {data_home / APP_IDENTIFIER} was used as well")


def case_hidden(case: Case) -> None:
    """A window defined with visible false is made and loads its page, but is never mapped."""
    session = case.x_session()
    server = case.loopback_server()
    server.new_run()
    process = case.start(case.program("velorin-e2e-hidden"), case.profile("hidden"))
    server.wait_for_report(LOAD_TIMEOUT)
    windows = wait_until(lambda: session.windows_of(process.pid), LOAD_TIMEOUT,
                         "the program's window to exist")
    # Give a late map the time it would need to show up.
    time.sleep(1.0)
    check(process.poll() is None, f"the program exited with status {process.poll()}")
    check(windows and not session.windows_of(process.pid, visible_only=True),
          "the window of a definition with visible false is on screen")


def case_unreachable(case: Case) -> None:
    """With nothing listening at the endpoint, the window shows the engine's own error page."""
    session = case.x_session()
    process = case.start(case.program("velorin-e2e"), case.profile("unreachable"))
    window = case.main_window(process)
    info = session.x("xwininfo", "-id", str(window)).stdout
    x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1))
    shot = Path(case.args.artifacts) / "e2e-unreachable.png"

    def drawn_text():
        # The error page writes its message on a plain background: the client area then holds
        # more than one colour.
        session.screenshot(shot)
        out = subprocess.run(["convert", str(shot), "-crop", f"{INNER_SIZE[0]}x{INNER_SIZE[1]}+{x}+{y}",
                              "-format", "%k", "info:"], capture_output=True, text=True, timeout=20)
        return out.returncode == 0 and int(out.stdout.strip() or "0") > 8
    wait_until(drawn_text, LOAD_TIMEOUT, "the engine's error page to be drawn", interval=0.5)
    print(f"screenshot: {shot}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


ZOOM_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin zoom test</title></head>
<body style="height: 3000px"><input id="field" autofocus><script>
let sequence = 0;
setInterval(() => fetch("/report?" + new URLSearchParams({{
  sequence: String(++sequence), width: String(innerWidth), ratio: String(devicePixelRatio),
  scale: String(visualViewport ? visualViewport.scale : 1) }}), {{ cache: "no-store" }}), 300);
</script></body></html>
"""


def case_zoom(case: Case) -> None:
    """With the zoom keys off (the main window's setting), Ctrl with +, - or the wheel leaves
    the page at 100 %."""
    session = case.x_session()
    server = case.loopback_server(ZOOM_PAGE)
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("zoom"))
    window = case.main_window(process)
    first = server.wait_for_report(LOAD_TIMEOUT).values
    check(first.get("width") == str(INNER_SIZE[0]) and first.get("ratio") == "1",
          f"the page starts at width {first.get('width')} and ratio {first.get('ratio')}")
    session.x("xdotool", "mousemove", "--window", str(window), "600", "400", "click", "1")
    session.x("xdotool", "key", "--window", str(window), "ctrl+plus", "ctrl+plus", "ctrl+equal")
    session.x("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "click", "4", "keyup", "ctrl")
    time.sleep(1.5)
    last = server.reports()[-1].values
    check((last.get("width"), last.get("ratio"), last.get("scale")) == (str(INNER_SIZE[0]), "1", "1"),
          f"after the zoom keys the page has width {last.get('width')}, ratio "
          f"{last.get('ratio')} and scale {last.get('scale')}")


# Counts every drag event the page sees and accepts drops, as a page that wants files would.
DROP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin drop test</title>
<style>html, body {{ margin: 0; height: 100%; background: #f4f1ea; }}</style></head>
<body><script>
const seen = {{ dragenter: 0, dragover: 0, drop: 0, files: 0 }};
for (const name of ["dragenter", "dragover", "drop"])
  addEventListener(name, (event) => {{
    event.preventDefault();
    seen[name] += 1;
    if (name === "drop") seen.files += event.dataTransfer.files.length;
  }});
let sequence = 0;
setInterval(() => fetch("/report?" + new URLSearchParams({{ ...seen, sequence: String(++sequence),
  href: location.href }}), {{ cache: "no-store" }}), 300);
</script></body></html>
"""


def drag_file_onto(case: Case, window: int, dropped: Path) -> None:
    """Drags `dropped` from the drag-source helper onto the middle of `window`, as a user would:
    press on the source, move in steps (GTK starts a drag past its threshold), release."""
    session = case.session
    if not session.windows_named("drag source"):
        source = Process("drag-source", [case.program("velorin-e2e-drag-source"), dropped.as_uri()],
                         session.env(case.profile("drag-source")), case.work)
        case.started.append(source)
        wait_until(lambda: session.windows_named("drag source"), 10, "the drag source window")
        time.sleep(0.5)

    def corner(w: int) -> tuple[int, int]:
        info = session.x("xwininfo", "-id", str(w)).stdout
        return (int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1)),
                int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1)))
    x, y = corner(window)
    sx, sy = corner(session.windows_named("drag source")[0])
    sx, sy = sx + 100, sy + 100
    session.x("xdotool", "mousemove", str(sx), str(sy), "mousedown", "1")
    steps = 12
    tx, ty = x + INNER_SIZE[0] // 2, y + INNER_SIZE[1] // 2
    for i in range(1, steps + 1):
        session.x("xdotool", "mousemove", str(sx + (tx - sx) * i // steps), str(sy + (ty - sy) * i // steps))
        time.sleep(0.05)
    for _ in range(4):  # a few motions over the web view
        session.x("xdotool", "mousemove_relative", "--", "3", "3")
        time.sleep(0.05)
    session.x("xdotool", "mouseup", "1")
    time.sleep(1.5)


def case_drop(case: Case) -> None:
    """A file dragged from another program onto the web view is taken over by the shell: the
    page sees no drag events and no dropped file, and the web view does not open the file. A
    page allowed to listen (a local one) hears the shell's drag events with the file's path."""
    import json
    session = case.x_session()
    server = case.loopback_server(DROP_PAGE)
    server.new_run()
    dropped = case.work / "dropped.txt"
    dropped.write_text("dropped file\n")
    process = case.start(case.program("velorin-e2e"), case.profile("drop"))
    window = case.main_window(process)
    server.wait_for_report(LOAD_TIMEOUT)
    drag_file_onto(case, window, dropped)

    last = server.reports()[-1].values
    counts = {key: last.get(key) for key in ("dragenter", "dragover", "drop", "files")}
    check(counts == {"dragenter": "0", "dragover": "0", "drop": "0", "files": "0"},
          f"the page saw the drag: {counts}")
    check(last.get("href") == endpoint_url(case.args.port), f"the page moved to {last.get('href')!r}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")
    process.stop()

    # The local test page listens for the window's drag events.
    import secrets
    key = secrets.token_hex(10)
    values = f"window.bridgeTestStart({json.dumps(bridge_names())}, {json.dumps(key)});"
    server.pages["/bridge-test-values.js"] = values.replace("{", "{{").replace("}", "}}")
    local = case.start(case.program("velorin-e2e-local"), case.profile("drop-local"),
                       extra_env={"VELORIN_E2E_INVOKE_KEY": key})
    window = case.main_window(local)

    def reported(phase):
        return lambda: next((r.values for r in server.reports() if r.values.get("phase") == phase), None)
    wait_until(reported("calls"), LOAD_TIMEOUT, "the local page's report")
    drag_file_onto(case, window, dropped)
    for phase in ("drag-enter", "drag-drop"):
        heard = wait_until(reported(phase), 10, f"the page to hear {phase}")
        check(json.loads(heard.get("paths", "null")) == [str(dropped)],
              f"{phase} carried the paths {heard.get('paths')!r}, expected [{str(dropped)!r}]")
        position = json.loads(heard.get("position", "null")) or {}
        check(isinstance(position.get("x"), (int, float)) and isinstance(position.get("y"), (int, float)),
              f"{phase} carried the position {heard.get('position')!r}")


# ---- the page bridge, seen from the endpoint (a remote origin) -------------------------------

# Runs the bridge calls of a remote page and reports each outcome. The same page is served with
# a strict Content-Security-Policy at /strict, which blocks the ipc scheme, so that the calls
# there go through the message channel. The program runs with an invoke key the test chose, which
# the page then looks for everywhere it can reach.
BRIDGE_REMOTE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin bridge test</title></head>
<body><script>
const names = {names};
const bridge = window[names.bridgeGlobal];
let blocked = 0;
document.addEventListener("securitypolicyviolation", (event) => {{
  if (event.blockedURI.startsWith("ipc:")) blocked++;
}});
function outcome(promise) {{
  return Promise.race([
    promise.then(v => "resolved " + JSON.stringify(v), e => "rejected " + (typeof e === "string" ? e : JSON.stringify(e))),
    new Promise(r => setTimeout(() => r("pending"), 4000)),
  ]);
}}
// Every own and inherited property reachable from window, breadth first, looking for one text.
function reachable(needle) {{
  const seen = new Set(); const queue = [window]; let found = [];
  while (queue.length && seen.size < 200000) {{
    const object = queue.shift();
    if (object === null || (typeof object !== "object" && typeof object !== "function") || seen.has(object)) continue;
    seen.add(object);
    let keys = [];
    try {{ keys = Reflect.ownKeys(object); }} catch (e) {{ continue; }}
    for (const key of keys) {{
      let value;
      try {{ const d = Object.getOwnPropertyDescriptor(object, key); value = d && ("value" in d) ? d.value : undefined; }} catch (e) {{ continue; }}
      if (typeof value === "string" && needle && value.includes(needle)) found.push(String(key));
      else if (value && (typeof value === "object" || typeof value === "function")) queue.push(value);
    }}
    try {{ queue.push(Object.getPrototypeOf(object)); }} catch (e) {{}}
  }}
  return found;
}}
// Runs one call while the page has replaced the functions a careless bridge would use on a
// call's way out, and planted getters that an option dictionary would read; returns what of the
// key any of them was handed.
async function callWithHooks(key, call) {{
  const leaked = [];
  const note = (value) => {{
    try {{
      if (typeof value === "string" && value.includes(key)) leaked.push("a string");
      else if (value && typeof value === "object" && typeof value.detail === "string" && value.detail.includes(key)) leaked.push("an event");
    }} catch (e) {{}}
  }};
  const dictionaries = [];
  const apply = Reflect.apply;
  const saved = [];
  const replace = (object, name, descriptor) => {{
    saved.push([object, name, Object.getOwnPropertyDescriptor(object, name)]);
    Object.defineProperty(object, name, {{ configurable: true, ...descriptor }});
  }};
  for (const name of ["call", "apply", "bind"]) {{
    const original = Function.prototype[name];
    replace(Function.prototype, name, {{ writable: true, value: function (...args) {{ args.forEach(note); return apply(original, this, args); }} }});
  }}
  const originalString = String;
  replace(window, "String", {{ writable: true, value: function (value) {{ note(value); return originalString(value); }} }});
  replace(Reflect, "apply", {{ writable: true, value: function (fn, self, args) {{ note(self); Array.from(args).forEach(note); return apply(fn, self, args); }} }});
  const dispatch = EventTarget.prototype.dispatchEvent;
  replace(EventTarget.prototype, "dispatchEvent", {{ writable: true, value: function (event) {{ note(event); return apply(dispatch, this, [event]); }} }});
  const init = CustomEvent.prototype.initCustomEvent;
  replace(CustomEvent.prototype, "initCustomEvent", {{ writable: true, value: function (...args) {{ args.forEach(note); return apply(init, this, args); }} }});
  for (const name of ["bubbles", "cancelable", "composed", "detail"]) {{
    replace(Object.prototype, name, {{ get() {{ dictionaries.push(this); return undefined; }} }});
  }}
  let result;
  try {{
    result = await outcome(call());
  }} finally {{
    for (const [object, name, descriptor] of saved.reverse()) {{
      if (descriptor) Object.defineProperty(object, name, descriptor); else delete object[name];
    }}
  }}
  for (const object of dictionaries) {{
    try {{ for (const value of Object.values(object)) note(value); }} catch (e) {{}}
  }}
  return result + (leaked.length ? "; the page saw the key in " + leaked.join(", ") : "");
}}
// Many calls at once, as the page's first calls (at /strict each of them is blocked on the ipc
// scheme first and then sent again on the message channel), each to a command of its own name:
// every one must be refused with the text that names its own command, and none answered twice
// (a second answer finds its callback gone, which the bridge reports with a warning).
async function burst(count) {{
  const warn = console.warn;
  let unknown = 0;
  console.warn = function (...args) {{
    if (String(args[0]).includes("was not found")) unknown++;
    return warn.apply(console, args);
  }};
  const calls = Array.from({{ length: count }}, (_, i) => bridge.invoke("burst-" + i).then(
    (v) => "resolved " + JSON.stringify(v),
    (e) => (e === "Command burst-" + i + " not allowed by ACL" ? "" : "call " + i + " got " + e)));
  const answers = await Promise.race([Promise.all(calls), new Promise(r => setTimeout(() => r(null), 30000))]);
  // A second answer would come after the first: leave it the time to arrive.
  await new Promise(r => setTimeout(r, 500));
  console.warn = warn;
  if (answers === null) return "pending";
  const wrong = answers.filter(Boolean);
  if (wrong.length) return wrong.length + " wrong answers, the first: " + wrong[0];
  return unknown ? unknown + " answers to calls already answered" : "all answered once";
}}
(async () => {{
  const key = {key};
  const seen = {{ page: location.pathname }};
  seen.burst = await burst(2000);
  seen.title = await outcome(bridge.invoke("plugin:window|title"));
  seen.version = await outcome(bridge.invoke("plugin:app|version"));
  seen.app_command = await outcome(bridge.invoke("greet", {{ name: "x" }}));
  const headers = {{}}; headers[names.channelIdHeader] = "4000000000";
  seen.fetch = await outcome(bridge.invoke(names.fetchChannelDataCommand, null, {{ headers }}));
  seen.hooked = await callWithHooks(key, () => bridge.invoke("plugin:window|title"));
  // The key travels in a request header: catch one request's headers on the wire through a
  // replaced fetch (which the transport must not use), and look for the key everywhere.
  let captured = "";
  const original = window.fetch;
  window.fetch = function (input, init) {{
    if (init && init.headers) captured = JSON.stringify(init.headers);
    return original.apply(this, arguments);
  }};
  await outcome(bridge.invoke("plugin:window|title"));
  window.fetch = original;
  seen.captured = captured;
  seen.key_in_window = String(reachable(key).length);
  seen.ipc_blocked = blocked > 0 ? "yes" : "no";
  // document.open() drops the document's event listeners: the bridge must still answer.
  document.open(); document.write("<p>rewritten</p>"); document.close();
  seen.after_open = await outcome(bridge.invoke("plugin:window|title"));
  await fetch("/report?" + new URLSearchParams(seen), {{ cache: "no-store" }});
  if (location.pathname === "/") location.href = "/strict";
}})();
</script></body></html>
"""


def bridge_names() -> dict:
    import json
    return json.loads((Path(__file__).resolve().parents[2] / "bridge" / "names.json").read_text())["names"]


def case_bridge_remote(case: Case) -> None:
    """A page of the endpoint is refused every module command, gets "data not found" from the
    channel-data fetch, and cannot find the invoke key: not among the properties it can reach,
    not through functions it replaces or getters it plants before a call. Under a CSP that blocks
    the ipc scheme (the page sees the request blocked) the same calls are answered through the
    message channel, also after the page has called document.open(). On both transports, 2,000
    calls made at once are each answered once, with the refusal of their own command."""
    import json
    import secrets
    names = bridge_names()
    key = secrets.token_hex(10)
    page = (BRIDGE_REMOTE_PAGE.replace("{names}", json.dumps(names).replace("{", "{{").replace("}", "}}"))
            .replace("{key}", json.dumps(key)))
    case.x_session()
    # Only the page's own origin may be fetched: the ipc scheme is blocked.
    strict = {"Content-Security-Policy": "default-src 'self' 'unsafe-inline'; connect-src 'self'"}
    server = case.loopback_server(page, pages={"/strict": page}, page_headers={"/strict": strict})
    server.new_run()
    process = case.start(case.program("velorin-e2e"), case.profile("bridge-remote"),
                         extra_env={"VELORIN_E2E_INVOKE_KEY": key})
    expected = {
        "title": "rejected Command plugin:window|title not allowed by ACL",
        "version": "rejected Command plugin:app|version not allowed by ACL",
        "app_command": "rejected Command greet not allowed by ACL",
        "fetch": "rejected data not found",
        "hooked": "rejected Command plugin:window|title not allowed by ACL",
        "after_open": "rejected Command plugin:window|title not allowed by ACL",
        "captured": "",
        "key_in_window": "0",
        "burst": "all answered once",
    }
    failures = []
    for path, ipc_blocked in (("/", "no"), ("/strict", "yes")):
        def reported():
            return next((r.values for r in server.reports() if r.values.get("page") == path), None)
        report = wait_until(reported, LOAD_TIMEOUT, f"the report of {path}")
        want = {**expected, "ipc_blocked": ipc_blocked}
        got = {name: report.get(name) for name in want}
        if got != want:
            failures.append(f"{path}: got {got}, expected {want}")
    check(not failures, "\n".join(failures))
    check(process.poll() is None, f"the program exited with status {process.poll()}")



# Embedded by the local test page from the test server (another origin); served with a CSP that
# blocks the ipc scheme, so that its bridge calls take the message channel.
FRAME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
const names = {names};
const bridge = window[names.bridgeGlobal];
Promise.race([
  bridge.invoke("plugin:event|emit", {{ event: "frame-probe", payload: 1 }})
    .then(v => "resolved " + JSON.stringify(v), e => "rejected " + e),
  new Promise(r => setTimeout(() => r("pending"), 4000)),
]).then(title => fetch("/report?" + new URLSearchParams({{ phase: "frame", title }}), {{ cache: "no-store" }}));
</script></body></html>
"""


def start_bridge_test_page(case: Case, program: str, profile: str):
    """Starts `program`, a local test build showing bridge-test.html, with the server that hands
    the page its names and key. Answers the server, the process and a reader of the page's
    reports by phase."""
    import json
    import secrets
    key = secrets.token_hex(10)  # any 20 characters do for the test build
    values = f"window.bridgeTestStart({json.dumps(bridge_names())}, {json.dumps(key)});"
    frame = FRAME_PAGE.replace("{names}", json.dumps(bridge_names()).replace("{", "{{").replace("}", "}}"))
    strict = {"Content-Security-Policy": "default-src 'self' 'unsafe-inline'; connect-src 'self'"}
    server = case.loopback_server(pages={"/bridge-test-values.js": values.replace("{", "{{").replace("}", "}}"),
                                         "/frame": frame},
                                  page_headers={"/frame": strict})
    server.new_run()
    process = case.start(program, case.profile(profile), extra_env={"VELORIN_E2E_INVOKE_KEY": key})

    def reported(phase):
        return lambda: next((r.values for r in server.reports() if r.values.get("phase") == phase), None)
    return server, process, reported


def case_bridge_local(case: Case) -> None:
    """A page of the local origin gets its granted commands answered and the rest refused, keeps
    the window open by listening for its close request (until it closes itself), and gets a large
    answer to a message posted on the channel through the channel-data fetch."""
    session = case.x_session()
    server, process, reported = start_bridge_test_page(case, case.program("velorin-e2e-local"), "bridge-local")
    report = wait_until(reported("calls"), LOAD_TIMEOUT, "the local page's report")
    expected = {
        "title": 'resolved "Velorin"',
        "version": 'resolved "1.0.0"',
        "bundle_type": 'resolved "nsis"',
        "set_title": "rejected Command plugin:window|set_title not allowed by ACL",
        "tray": "rejected plugin tray not found",
        "rgba": 'resolved "bytes 16384 49"',
        "rgba_fetched": "true",
    }
    got = {k: report.get(k) for k in expected}
    check(got == expected, f"the local page got {got}, expected {expected}\nfull report: {report}")
    check(report.get("listen", "").startswith("resolved "), f"listen gave {report.get('listen')!r}")

    # A frame of another origin inside the local page, whose ipc scheme is blocked: its calls go
    # to the message channel, which only the top-level document may use, so they stay unanswered
    # rather than being judged as the local page's.
    framed = wait_until(reported("frame"), LOAD_TIMEOUT, "the embedded frame's report")
    check(framed.get("title") == "pending", f"a remote frame's message-channel call got {framed.get('title')!r}")
    check(reported("probe-heard")() is None, "a remote frame's call ran in the local page's name")

    # The close button now only tells the page; the page's destroy is refused.
    session.x("wmctrl", "-c", TITLE)
    heard = wait_until(reported("close-heard"), 10, "the page to hear the close request")
    check(heard.get("destroy") == "rejected Command plugin:window|destroy not allowed by ACL",
          f"destroy gave {heard.get('destroy')!r}")
    time.sleep(1.0)
    check(process.poll() is None, f"the program exited with status {process.poll()} after a close "
                                  "request that a page listened for")
    check(len(session.windows_of(process.pid, visible_only=True)) == 1, "the window is gone")

    # Having heard it, the page closed itself: its listener went with it, so the close button
    # closes the window again.
    case.close_through_window_manager(process)


# ---- hostile pages ----------------------------------------------------------------------------

HOSTILE_SCRIPT = Path(__file__).resolve().parent / "hostile.js"


class MemorySampler:
    """Samples the resident memory of the program's own process (the host: the bridge, the
    shell) and of its web content processes, ten times a second, in a thread of its own."""

    def __init__(self, process: Process):
        import threading
        self.process = process
        self.samples: list[tuple[float, int, int]] = []  # (monotonic time, host KiB, web KiB)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="memory-sampler", daemon=True)
        self._thread.start()

    @staticmethod
    def rss_kib(pid: int) -> int:
        with contextlib.suppress(OSError):
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def _run(self) -> None:
        while not self._stop.wait(0.1):
            host = self.rss_kib(self.process.pid)
            web = sum(self.rss_kib(pid) for pid in web_processes(self.process))
            self.samples.append((time.monotonic(), host, web))

    def stop(self) -> None:
        self._stop.set()
        self._thread.join(timeout=5)

    def at(self, moment: float) -> tuple[int, int]:
        """The last sample taken at or before `moment`."""
        before = [s for s in self.samples if s[0] <= moment and s[1]]
        check(bool(before), "no memory sample of the program was taken before the moment asked for")
        return before[-1][1], before[-1][2]

    def peak(self, start: float, end: float) -> tuple[int, int]:
        inside = [s for s in self.samples if start <= s[0] <= end and s[1]]
        check(bool(inside), "no memory sample of the program was taken during the burst")
        return max(s[1] for s in inside), max(s[2] for s in inside)


# What each malformed request to the ipc scheme is answered: the status, the answer's status
# header ("-" for none) and the text. The text is the request decoder's, the same for either
# origin, for nothing of the call has been decided yet. An empty JSON body is a call without
# arguments: refused by the remote origin's rule, or by emit's argument reader for a local page.
PARSE_ERROR = "500 - parse error at line 1, column "
HOSTILE_MALFORMED = {
    "empty body": {"remote": '200 error "Command plugin:event|emit not allowed by ACL"',
                   "local": '200 error "invalid args `event` for command `emit`: missing required key event"'},
    "64 MiB body": PARSE_ERROR + "67108864: syntax error while parsing value - invalid literal; "
                   "last read: '..." + " " * 39 + "x'",
    "invalid UTF-8 body": PARSE_ERROR + "11: syntax error while parsing value - invalid string: "
                          "ill-formed UTF-8 byte; last read: '\"\ufffd'",
    "text/plain": "500 - content type text/plain is not implemented",
    "form": "500 - content type application/x-www-form-urlencoded is not implemented",
    "no media type": "500 - unknown content type",
    "no callback header": "500 - missing Velorin-Callback header",
    "no error header": "500 - missing Velorin-Error header",
    "no key header": "500 - missing Velorin-Invoke-Key header",
    "two callback headers": "500 - Velorin-Callback header value must be a numeric string",
    "two content types": "500 - unknown content type",
    "callback 2^32": "500 - Velorin-Callback header value must be a numeric string",
    "callback -1": "500 - Velorin-Callback header value must be a numeric string",
    "callback 1e3": "500 - Velorin-Callback header value must be a numeric string",
    "error id 20 digits": "500 - Velorin-Error header value must be a numeric string",
    "GET": "405 - only POST and OPTIONS are allowed",
}
REMOTE_VERSION = "rejected Command plugin:app|version not allowed by ACL"
LOCAL_VERSION = 'resolved "1.0.0"'

# How far the host's memory may stay above where it was before a burst of 100,000 calls, once the
# page has been idle for 5 s after it, and above where it was at the start of a step once the
# page has done everything in it (docs/RELIABILITY.md has the measured figures).
HOSTILE_HOST_MARGIN_KIB = 64 * 1024
HOSTILE_HOST_END_MARGIN_KIB = 160 * 1024
# The host's queue of answers waiting to be fetched holds at most 128 MiB (kChannelDataBudget);
# with one 16 MiB answer on its way in, the image's own copy of it and a margin, this is what the
# host may grow by while a page asks for large answers and fetches none (without the budget it
# would hold all 384 MiB). The allocator keeps some of the dropped bodies' memory for reuse.
HOSTILE_LARGE_ANSWER_PEAK_KIB = (128 + 16 + 16 + 64) * 1024
HOSTILE_SANITIZER_SLOWDOWN = 4
HOSTILE_LARGE_ANSWERS, HOSTILE_QUEUE_HOLDS = 24, 8  # of 16 MiB each, as hostile.js asks for them

# The steps of the case, each in a program of its own: (step, which pages run it).
HOSTILE_STEPS = [("ipc", ("remote", "local")), ("channel", ("remote", "local")),
                 ("midstream", ("remote", "local")), ("large", ("local",)),
                 ("navigate", ("remote", "local"))]


def case_hostile(case: Case) -> None:
    """A page of the endpoint and a page of the local origin each, in a program of its own for
    every step: fire 100,000 bridge calls at once on each transport (every call answered once, in
    its own callback) and then send malformed requests and channel messages (each answered with an
    error, none makes a command act); open windows in a loop, register thousands of listeners and
    set a 10 MB title; ask for large answers faster than they are fetched (the local page); and
    navigate in a loop. The host's memory is sampled throughout: after each burst it returns to
    within a margin of where it started; the window keeps its title and stays alone; and every
    step ends with a close request that ends the program with status 0."""
    import json
    import secrets
    names = bridge_names()
    script = HOSTILE_SCRIPT.read_text()
    braced = lambda text: text.replace("{", "{{").replace("}", "}}")  # noqa: E731
    names_js = json.dumps(names)

    def remote_page(step: str, key: str) -> str:
        report = "(v) => fetch('/report?' + new URLSearchParams(v), {cache: 'no-store'})"
        run = (f"hostileRun({{names: {names_js}, key: {json.dumps(key)}, local: false, step: {json.dumps(step)}, "
               f"next: (n) => '/nav?nav=' + n, slow: {slow}, report: {report}}}).catch((e) => ({report})"
               f"({{phase: 'error', error: String(e && e.stack || e)}}));")
        return braced("<!doctype html><html><head><meta charset='utf-8'><title>hostile</title></head>"
                      f"<body><script src='/hostile.js'></script><script>{run}</script></body></html>")

    # The local test build's page (bridge-test.html) loads this script from the test server,
    # which hands it the names and the key and runs the step as the local origin.
    def local_run(step: str, key: str) -> str:
        return braced(f"""
{script}
(() => {{
  const query = new URLSearchParams(location.search);
  const port = query.get('port');
  const report = (v) => fetch('http://127.0.0.1:' + port + '/report?' + new URLSearchParams(v),
                              {{mode: 'no-cors', cache: 'no-store'}});
  hostileRun({{names: {names_js}, key: {json.dumps(key)}, local: true, step: {json.dumps(step)}, report, slow: {slow},
    next: (n) => 'bridge-test.html?port=' + port + '&nav=' + n}})
    .catch((e) => report({{phase: 'error', error: String(e && e.stack || e)}}));
}})();
""")

    strict = {"Content-Security-Policy": "default-src 'self' 'unsafe-inline'; connect-src 'self'"}
    # A sanitizer build answers several times slower: every wait of the case is that much longer.
    unbounded = sanitizer_build(case.program("velorin-e2e"))
    slow = HOSTILE_SANITIZER_SLOWDOWN if unbounded else 1
    session = case.x_session()
    server = case.loopback_server(pages={"/hostile.js": braced(script), "/opened": "<p>opened</p>"})
    results = {}
    # VELORIN_E2E_HOSTILE_STEPS (comma-separated) runs only those steps, when a step is worked on.
    only = [x for x in os.environ.get("VELORIN_E2E_HOSTILE_STEPS", "").split(",") if x]
    for step, wheres in HOSTILE_STEPS:
        if only and step not in only:
            continue
        for where in wheres:
            key = secrets.token_hex(10)
            if where == "remote":
                server.page = remote_page(step, key)
                server.pages["/nav"] = remote_page(step, key)
                # The channel step's page blocks the ipc scheme with its own CSP.
                server.page_headers = {"/": strict} if step == "channel" else {}
                program = case.program("velorin-e2e")
            else:
                server.pages["/bridge-test-values.js"] = local_run(step, key)
                server.page_headers = {}
                program = case.program("velorin-e2e-local")
            server.new_run()
            process = case.start(program, case.profile(f"hostile-{where}-{step}"),
                                 extra_env={"VELORIN_E2E_INVOKE_KEY": key})
            sampler = MemorySampler(process)
            window = case.main_window(process)
            name = f"{where} {step}"
            try:
                started = hostile_step(case, server, sampler, process, where, step, results, unbounded)
                # The page is idle for 5 s before it reports the end of the step.
                done = wait_until(lambda: next((r for r in server.reports()
                                                if r.values.get("phase") in (f"{where}-{step}-done", "error")),
                                               None), 60 * slow, f"the {name} step to end")
                check(done.values.get("phase") != "error", f"the {name} step failed: {done.values}")
                before, peak, after = sampler.at(started)[0], sampler.peak(started, done.time)[0], sampler.at(done.time)[0]
                results[f"{name}: host KiB at the start/peak/end of the step"] = (before, peak, after)
                check(unbounded or after - before <= HOSTILE_HOST_END_MARGIN_KIB,
                      f"{name}: the host grew by {after - before} KiB over the step "
                      f"(from {before}, peak {peak}, to {after})")
                results[f"{name}: host processor seconds"] = round(cpu_seconds(process.pid), 1)
            finally:
                sampler.stop()
            check(len(session.windows_of(process.pid, visible_only=True)) == 1,
                  f"{name}: another window is on screen")
            value = session.window_property(window, "_NET_WM_NAME")
            check(value.endswith(f'= "{TITLE}"'), f"{name}: _NET_WM_NAME is {value[:200]!r}")
            case.close_through_window_manager(process)
            print(f"{name}: closed with 0")
    print(json.dumps(results, indent=1, default=str))


def sanitizer_build(program: Path) -> bool:
    """Whether the program is built with AddressSanitizer, which holds freed memory back in its
    quarantine: the memory bounds are for the product's allocator (the case still runs, for its
    answers and for leaks)."""
    return "libasan" in subprocess.run(["ldd", program], capture_output=True, text=True).stdout


def hostile_step(case: Case, server, sampler: "MemorySampler", process: Process, where: str,
                 step: str, results: dict, sanitizer: bool = False) -> float:
    """Waits for the reports of one step of case_hostile and checks them and the host's memory;
    returns when the step started."""
    import json
    version = LOCAL_VERSION if where == "local" else REMOTE_VERSION
    unbounded = sanitizer
    slow = HOSTILE_SANITIZER_SLOWDOWN if sanitizer else 1
    if unbounded:
        print("a sanitizer build: the host's memory is sampled but not bounded")

    def reported(phase, timeout, what):
        def find():
            found = next((r for r in server.reports() if r.values.get("phase") in (phase, "error")), None)
            if found and found.values.get("phase") == "error":
                raise Failure(f"the {where} page failed: {found.values.get('error')}")
            return found
        return wait_until(find, timeout * slow, f"the {where} page's {what}")

    def within(start: float, end: float, margin_kib: int, what: str) -> None:
        before, after = sampler.at(start)[0], sampler.at(end)[0]
        check(unbounded or after - before <= margin_kib,
              f"{where} page, {what}: the host kept {after - before} KiB (before {before}, "
              f"peak {sampler.peak(start, end)[0]}, after {after})")

    started = time.monotonic()
    if step in ("ipc", "channel"):
        start = reported(f"{where}-{step}-start", LOAD_TIMEOUT * 2, f"start of its {step} burst")
        burst = reported(f"{where}-{step}-burst", 300, f"{step} burst")
        settled = reported(f"{where}-{step}-settled", 60, f"settling after its {step} burst")
        before, peak, after = sampler.at(start.time), sampler.peak(start.time, settled.time), sampler.at(settled.time)
        results[f"{where} {step}"] = {
            "calls": burst.values.get("burst"), "seconds": burst.values.get("seconds"),
            "host KiB before/peak/after": (before[0], peak[0], after[0]),
            "web KiB before/peak/after": (before[1], peak[1], after[1])}
        check(burst.values.get("burst") == "all answered once",
              f"{where} page, {step}: {burst.values.get('burst')}")
        within(start.time, settled.time, HOSTILE_HOST_MARGIN_KIB, f"the {step} burst")
        malformed = reported(f"{where}-{step}-malformed", 120, f"malformed {step} requests").values
        results[f"{where} {step} malformed"] = malformed
        # The bridge still answers, and no malformed call made emit act: the local page's
        # listener heard only the well-formed emit made afterwards.
        want = {"after": version}
        if where == "local":
            want.update(probes_before_emit="0", emit="resolved null", probes="1")
        if step == "channel":
            want["stray_answers"] = "0"
        else:
            for name, answer in HOSTILE_MALFORMED.items():
                want[f"ipc {name}"] = answer[where] if isinstance(answer, dict) else answer
        got = {k: malformed.get(k) for k in want}
        check(got == want, f"{where} page, malformed {step} calls: "
                           f"{ {k: v for k, v in got.items() if v != want[k]} }, expected "
                           f"{ {k: v for k, v in want.items() if v != got[k]} }")
    elif step == "midstream":
        changes = reported(f"{where}-midstream", LOAD_TIMEOUT * 2 + 120, "changes mid-stream").values
        results[f"{where} midstream"] = changes
        want = {"opened": "0", "title_length": str(10 * 1024 * 1024), "after": version,
                "listened": "5000" if where == "local" else "0",
                "heard": "5000" if where == "local" else "0",
                "listen_refusal": "" if where == "local" else "Command plugin:event|listen not allowed by ACL"}
        got = {k: changes.get(k) for k in want}
        check(got == want, f"{where} page mid-stream: got {got}, expected {want}")
    elif step == "large":
        start = reported("local-large-start", LOAD_TIMEOUT * 2, "start of its large answers")
        large = reported("local-large", 180, "large answers").values
        settled = reported("local-large-settled", 60, "settling after its large answers")
        before, peak, after = sampler.at(start.time), sampler.peak(start.time, settled.time), sampler.at(settled.time)
        results["local large answers"] = {**large, "host KiB before/peak/after": (before[0], peak[0], after[0])}
        answered, wrong = int(large.get("answered", -1)), int(large.get("wrong", -1))
        # The newest answers that fit the queue's budget are fetched; the older ones were dropped,
        # and each of those calls failed with "data not found" in its own error callback.
        dropped = json.loads(large.get("errors") or "{}")
        check(answered == HOSTILE_QUEUE_HOLDS and wrong == 0 and
              dropped == {"data not found": HOSTILE_LARGE_ANSWERS - HOSTILE_QUEUE_HOLDS} and
              large.get("after") == version,
              f"local page, large answers: {large}, expected the {HOSTILE_QUEUE_HOLDS} newest "
              f"answered and the rest failed with \"data not found\"")
        # While the page is busy (from 2 s after its start report, for 5 s) the host answers every
        # call and nothing is fetched: what it grows by then is the queue. Afterwards the engine
        # carries the fetched answers to the page, in buffers of its own.
        queued = sampler.peak(start.time, start.time + 6.5)[0]
        results["local large answers"]["host KiB peak while nothing is fetched"] = queued
        check(unbounded or queued - before[0] <= HOSTILE_LARGE_ANSWER_PEAK_KIB,
              f"local page, large answers: the host grew by {queued - before[0]} KiB (before "
              f"{before[0]}, peak {queued}) before the page fetched any: the queue held more than "
              f"its budget")
        within(start.time, settled.time, HOSTILE_HOST_MARGIN_KIB, "the large answers")
    else:
        navigated = reported(f"{where}-navigated", 180, "navigation loop").values
        results[f"{where} navigated"] = navigated
        check(navigated.get("count") == "100" and navigated.get("answer") == version,
              f"{where} page after 100 navigations: {navigated}")
    return started


# ---- the packaged program ---------------------------------------------------------------------

ENDPOINT_AUTHORITY = "velorin.marrowby.com:443"


class ConnectRecorder:
    """A loopback HTTP proxy that opens no tunnel: it records the authority of each CONNECT
    request (RFC 9110, 9.3.6) and answers 502, so that a program with the real https endpoint
    can be seen asking for it on a machine without a network."""

    def __init__(self):
        import socket
        import threading
        self.targets: list[str] = []
        self._socket = socket.create_server(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]
        self._closed = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self) -> None:
        while not self._closed:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(5)
                data = b""
                with contextlib.suppress(OSError):
                    while b"\r\n\r\n" not in data and len(data) < 65536:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                line = data.split(b"\r\n", 1)[0].decode("latin-1")
                parts = line.split()
                self.targets.append(parts[1] if len(parts) == 3 and parts[0] == "CONNECT" else line)
                with contextlib.suppress(OSError):
                    connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")

    def close(self) -> None:
        self._closed = True
        self._socket.close()


def case_deb(case: Case) -> None:
    """The Debian package unpacked into a scratch root (not installed): its usr/bin/velorin starts
    under Xvfb, shows its window and asks for the service endpoint. Without a network here, the
    request is seen at a loopback proxy named in the standard proxy variables, which GLib's proxy
    resolver honours for every program."""
    package = case.args.package
    check(package is not None and package.is_file(), f"no package {package}")
    root = case.work / "root"
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True, timeout=60)
    program = root / "usr" / "bin" / "velorin"
    check(program.is_file() and program.stat().st_mode & 0o111, f"{program} is not an executable")

    case.x_session()
    proxy = ConnectRecorder()
    try:
        address = f"http://127.0.0.1:{proxy.port}"
        process = case.start(str(program), case.profile("deb"), extra_env={
            "https_proxy": address, "http_proxy": address, "no_proxy": ""})
        targets = wait_until(lambda: list(proxy.targets), LOAD_TIMEOUT, "the program's request for the endpoint")
        check(targets[0] == ENDPOINT_AUTHORITY,
              f"the first request through the proxy was for {targets[0]!r}, expected {ENDPOINT_AUTHORITY}")
        case.main_window(process)
        check(process.poll() is None, f"the program exited with status {process.poll()}")
        case.close_through_window_manager(process)
    finally:
        proxy.close()


def case_bundle_type(case: Case) -> None:
    """The package-type marker as the running program reads it: a copy of the local test build,
    put where CPack stages the program and marked by the very script CPack runs when it makes the
    Debian package (cmake/VelorinMarkPackage.cmake), answers bundle_type "deb" to its page (the
    unchanged build answers "nsis", case bridge-local)."""
    check(case.args.marker_tool is not None and case.args.mark_script is not None,
          "--marker-tool and --mark-script are required")
    staging = case.work / "cpack-staging"
    (staging / "usr" / "bin").mkdir(parents=True)
    copy = staging / "usr" / "bin" / "velorin"
    shutil.copy2(case.program("velorin-e2e-local"), copy)
    subprocess.run([case.args.cmake, f"-DCPACK_TEMPORARY_INSTALL_DIRECTORY={staging}",
                    f"-DCPACK_VELORIN_PYTHON={sys.executable}",
                    f"-DCPACK_VELORIN_MARKER_TOOL={case.args.marker_tool}",
                    "-DCPACK_VELORIN_PACKAGE_CODE=DEB", "-P", str(case.args.mark_script)],
                   check=True, timeout=30, capture_output=True)
    case.x_session()
    _, process, reported = start_bridge_test_page(case, str(copy), "bundle-type")
    report = wait_until(reported("calls"), LOAD_TIMEOUT, "the local page's report")
    check(report.get("bundle_type") == 'resolved "deb"',
          f"bundle_type of the rewritten build: {report.get('bundle_type')!r}, expected resolved \"deb\"")
    check(report.get("version") == 'resolved "1.0.0"', f"version gave {report.get('version')!r}")
    check(process.poll() is None, f"the program exited with status {process.poll()}")


# ---- the Windows exchange's requests, made by pages of WebKitGTK -------------------------------

REPOSITORY = Path(__file__).resolve().parents[2]
EXCHANGE = REPOSITORY / "tests" / "windows" / "exchange" / "main_window.json"

# WebView2 addresses the program's schemes as http://<scheme>.localhost; WebKitGTK as
# <scheme>://localhost. The only difference the Linux answers may show.
PLATFORM_FORMS = (("http://velorin.localhost", "velorin://localhost"),
                  ("http://ipc.localhost", "ipc://localhost"))

# Bodies up to this size come back whole; longer ones as their SHA-256 and length, which keeps the
# report's address short.
INLINE_BODY = 256

# Makes the given requests with fetch and reports each answer as the page can read it: status, the
# headers the engine lets it see, and the body. Run by a page of the local origin and by a page of
# the endpoint, each with its own steps; `then` runs after the last report.
EXCHANGE_RUNNER = """(async () => {
  const steps = @STEPS@;
  const server = "http://127.0.0.1:@PORT@";
  const report = (values) => fetch(server + "/report?" + new URLSearchParams(values),
                                   { mode: "no-cors", cache: "no-store" });
  const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
  for (const step of steps) {
    const seen = { label: step.label, page: location.href };
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), step.timeout_ms);
    try {
      const init = { method: step.method, headers: step.headers, cache: "no-store", signal: abort.signal };
      if (step.body_base64 !== null) init.body = Uint8Array.from(atob(step.body_base64), (c) => c.charCodeAt(0));
      const response = await fetch(step.url, init);
      const body = new Uint8Array(await response.arrayBuffer());
      Object.assign(seen, { type: response.type, status: String(response.status),
                            headers: JSON.stringify([...response.headers]) });
      if (body.length <= @INLINE@) {
        seen.body_base64 = btoa(Array.from(body, (b) => String.fromCharCode(b)).join(""));
      } else {
        seen.body_sha256 = hex(await crypto.subtle.digest("SHA-256", body));
        seen.body_length = String(body.length);
      }
    } catch (error) {
      seen.failed = error.name + ": " + error.message;
    }
    clearTimeout(timer);
    await report(seen);
  }
  @THEN@
})();
"""

EXCHANGE_REMOTE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin exchange, remote steps</title></head>
<body><script>@RUNNER@</script></body></html>
"""


def platform_form(value):
    """`value` (a step or part of one) with the program's addresses in WebKitGTK's form."""
    if isinstance(value, str):
        for windows, linux in PLATFORM_FORMS:
            value = value.replace(windows, linux)
        return value
    if isinstance(value, list):
        return [platform_form(v) for v in value]
    if isinstance(value, dict):
        return {k: platform_form(v) for k, v in value.items()}
    return value


def exchange_requests(steps: list[dict], local_origin: str, endpoint_origin: str):
    """Splits the exchange's steps into the requests each page makes (local, remote) and the
    steps no page here makes, with the reason. The Origin header says which page makes a request
    (a page cannot set it); a request without one goes to the local origin from its own page."""
    import base64
    local, remote, skipped = [], [], []
    for step in steps:
        if step["kind"] != "resource":
            skipped.append((step["label"], f"a {step['kind']} step, not a request"))
            continue
        if "linux" in step:
            skipped.append((step["label"], step["linux"]))
            continue
        headers = [(n, v) for n, v in step.get("headers", []) if n.lower() != "origin"]
        origins = [v for n, v in step.get("headers", []) if n.lower() == "origin"]
        origin = origins[0] if origins else None
        if origin is None and step["uri"].startswith(local_origin + "/"):
            origin = local_origin
        if origin not in (local_origin, endpoint_origin):
            raise Failure(f"{step['label']}: no page here has the origin {origin!r}; the step "
                          "needs a \"linux\" note that says why")
        body = None
        if "body" in step:
            body = base64.b64encode(step["body"].encode()).decode()
        elif "body_base64" in step:
            body = step["body_base64"]
        request = {"label": step["label"], "url": step["uri"].split("#")[0],
                   "method": step.get("method", "GET"), "headers": headers, "body_base64": body,
                   "timeout_ms": step.get("timeout_ms", 10000)}
        (local if origin == local_origin else remote).append(request)
    return local, remote, skipped


def exchange_result(report: dict, page: bytes) -> dict:
    """A page's report in the form the Windows runner checks a step's result in."""
    import base64
    import hashlib
    import json
    if "failed" in report:
        return {"label": report["label"], "seq": 0, "response": None}
    if "body_sha256" in report:
        # Only the digest travelled: it stands for the embedded page when it is the page's.
        length = int(report["body_length"])
        if report["body_sha256"] == hashlib.sha256(page).hexdigest() and length == len(page):
            body = page
        else:
            body = f"<{length} bytes with SHA-256 {report['body_sha256']}>".encode()
    else:
        body = base64.b64decode(report.get("body_base64", ""))
    return {"label": report["label"], "seq": 0, "matched": True, "answered": True,
            "response": {"status": int(report["status"]), "headers": json.loads(report["headers"]),
                         "body_base64": base64.b64encode(body).decode()}}


def readable_expectation(want: dict, cross_origin: bool) -> tuple[dict, list[str]]:
    """The part of `want` that a page can check, and what it cannot. Reading a cross-origin answer
    (Fetch, "CORS-filtered response"), a page sees the safelisted headers and those the answer
    exposes, not the Access-Control-* headers that answer the engine's CORS check (the program
    exposes none of them); that the page could read the answer at all shows that the check
    admitted its origin."""
    if not cross_origin:
        return want, []
    readable, aside = dict(want), []
    for key in ("headers_include", "headers_absent"):
        if key not in want:
            continue
        entries = [e for e in want[key]
                   if not (e[0] if key == "headers_include" else e).lower().startswith("access-control-")]
        aside += [f"{key} {e}" for e in want[key] if e not in entries]
        readable[key] = entries
    return readable, aside


def case_exchange(case: Case) -> None:
    """The requests of the Windows build's exchange (tests/windows/exchange/), made with fetch by
    a page of the local origin and by a page of the endpoint, get the answers the exchange
    expects of Windows: status, headers and body, apart from the local origin's platform form."""
    import json
    import secrets
    sys.path.insert(0, str(REPOSITORY / "tests" / "windows"))
    from run_webview_exchange import Checks, check_step

    key = secrets.token_hex(10)
    port = case.args.port
    endpoint = endpoint_url(port)
    text = (EXCHANGE.read_text(encoding="utf-8").replace("@ENDPOINT_ORIGIN@", endpoint.rstrip("/"))
            .replace("@ENDPOINT@", endpoint).replace("${invoke_key}", key))
    steps = platform_form(json.loads(text)["steps"])
    origins = {"local": "velorin://localhost", "remote": endpoint.rstrip("/")}
    local, remote, skipped = exchange_requests(steps, origins["local"], origins["remote"])
    page = case.args.page.read_bytes()

    def runner(requests, then):
        return (EXCHANGE_RUNNER.replace("@STEPS@", json.dumps(requests)).replace("@PORT@", str(port))
                .replace("@INLINE@", str(INLINE_BODY)).replace("@THEN@", then))

    def braces(js):
        return js.replace("{", "{{").replace("}", "}}")
    # The local build shows its bridge test page first, which runs the script the test server
    # gives it: here the local steps, then a move to the endpoint's page for the remote ones.
    local_script = runner(local, 'location.href = server + "/exchange-remote";')
    remote_page = EXCHANGE_REMOTE_PAGE.replace("@RUNNER@", runner(remote, 'await report({ phase: "done" });'))
    case.x_session()
    server = case.loopback_server(pages={"/bridge-test-values.js": braces(local_script),
                                         "/exchange-remote": braces(remote_page)})
    server.new_run()
    process = case.start(case.program("velorin-e2e-local"), case.profile("exchange"),
                         extra_env={"VELORIN_E2E_INVOKE_KEY": key})
    wait_until(lambda: any(r.values.get("phase") == "done" for r in server.reports()),
               LOAD_TIMEOUT + 30, "the remote page's last report")
    reports = {r.values["label"]: r.values for r in server.reports() if "label" in r.values}

    checks = Checks()
    by_label = {s["label"]: s for s in steps}
    compared = []
    for request, side in [(r, "local") for r in local] + [(r, "remote") for r in remote]:
        label = request["label"]
        report = reports.get(label)
        if not checks.expect(report is not None, f"{label}: the {side} page never reported it"):
            continue
        checks.expect(report["page"].startswith(origins[side] + "/"),
                      f"{label}: made by {report['page']}, not by a page of {origins[side]}")
        checks.expect("failed" not in report, f"{label}: the request failed in the {side} page: "
                                              f"{report.get('failed')}")
        step = by_label[label]
        cross_origin = report.get("type") == "cors"
        want, aside = readable_expectation(step["expect"], cross_origin)
        check_step({**step, "expect": want}, exchange_result(report, page), [], page, checks)
        compared.append(f"  {label} ({side} page, {report.get('type')} response)"
                        + "".join(f"\n      not readable by the page: {a}" for a in aside))
    print("compared with the exchange's expectations:\n" + "\n".join(compared))
    print("not made on Linux:\n" + "\n".join(f"  {label}: {why}" for label, why in skipped))
    check(not checks.failures, f"{len(checks.failures)} answers differ from the exchange's:\n  "
                               + "\n  ".join(checks.failures))
    check(process.poll() is None, f"the program exited with status {process.poll()}")
    case.main_window(process)
    case.close_through_window_manager(process)


# ---- the demo: the demo build showing the sample app, served by the repository's own script ----

DEMO_SERVER = Path(__file__).resolve().parents[2] / "demo" / "serve.py"


def case_demo(case: Case) -> None:
    """What scripts/run --demo shows: the demo build on the sample app of demo/, served by
    demo/serve.py. The page's reports say that its visit counter goes on across runs (local
    storage and cookie), that its bridge call was refused with the exact text, what the bridge
    tells it (labels, platform), and that its link to the local origin comes back through the
    connecting page."""
    import json
    import socket
    session = case.x_session()
    reports_file = case.work / "demo-reports.jsonl"
    server = Process("demo-server", [sys.executable, str(DEMO_SERVER), "--port", str(case.args.port),
                                     "--reports", str(reports_file)], session.env(), case.work)
    case.started.append(server)

    def listening():
        if server.poll() is not None:
            raise Failure(f"demo/serve.py exited with status {server.poll()}: {server.stderr().strip()}")
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", case.args.port), 1):
            return True
        return False
    wait_until(listening, 20, "demo/serve.py to listen")

    def reports() -> list[dict]:
        if not reports_file.exists():
            return []
        # Only whole lines: the server may be writing the last one.
        return [json.loads(line) for line in reports_file.read_text().split("\n")[:-1] if line]

    def report_number(n: int) -> dict:
        return wait_until(lambda: reports()[n - 1] if len(reports()) >= n else None, LOAD_TIMEOUT,
                          f"the sample app's report {n}")

    bridge = {"command": "plugin:window|title", "outcome": "refused",
              "text": "Command plugin:window|title not allowed by ACL"}
    metadata = {"window": "main", "webview": "main", "os": "linux", "pathSeparator": "/",
                "localOrigin": "velorin://localhost/"}
    common = {"href": endpoint_url(case.args.port), "bridge": bridge, "metadata": metadata}
    # One row per page load on the same profile: two starts, then the link's round trip.
    expected = [
        ("first run", {**common, "visits": 1, "returned": False,
                       "remembered": {"localStorage": None, "cookie": None}}),
        ("second run", {**common, "visits": 2, "returned": False,
                        "remembered": {"localStorage": "1", "cookie": "1"}}),
        ("back from the local origin", {**common, "visits": 3, "returned": True,
                                        "remembered": {"localStorage": "2", "cookie": "2"}}),
    ]
    failures = []

    def expect(n: int) -> dict:
        label, want = expected[n - 1]
        report = report_number(n)
        wrong = [f"{key} is {report.get(key)!r}, expected {value!r}" for key, value in want.items()
                 if report.get(key) != value]
        if wrong:
            failures.append(f"{label}: " + "; ".join(wrong))
        return report

    home = case.profile("demo")
    first = case.start(case.program("velorin-demo"), home)
    case.main_window(first)
    expect(1)
    case.close_through_window_manager(first)

    second = case.start(case.program("velorin-demo"), home)
    window = case.main_window(second)
    link = expect(2).get("link") or {}
    time.sleep(0.5)  # the first paint
    shot = Path(case.args.artifacts) / "e2e-demo.png"
    session.screenshot(shot)
    print(f"screenshot: {shot}")
    # Follow the link as a person would: a click in its middle.
    check(link.get("width", 0) > 0 and link.get("height", 0) > 0, f"the link has no box: {link}")
    session.x("xdotool", "mousemove", "--window", str(window),
              str(int(link["x"] + link["width"] / 2)), str(int(link["y"] + link["height"] / 2)),
              "click", "1")
    expect(3)
    case.close_through_window_manager(second)
    check(not failures, "\n".join(failures))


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
        process = case.start(case.program("velorin-e2e"), case.profile("no-display"), display=False,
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
    "content-crash": case_content_crash,
    "durability": case_durability,
    "bad-url": case_bad_url,
    "no-display": case_no_display,
    "local-scheme": case_local_scheme,
    "local-page": case_local_page,
    "navigation": case_navigation,
    "new-window": case_new_window,
    "window-close": case_window_close,
    "title": case_title,
    "data-directory": case_data_directory,
    "unreachable": case_unreachable,
    "hidden": case_hidden,
    "zoom": case_zoom,
    "drop": case_drop,
    "bridge-remote": case_bridge_remote,
    "bridge-local": case_bridge_local,
    "exchange": case_exchange,
    "demo": case_demo,
    "deb": case_deb,
    "bundle-type": case_bundle_type,
    "hostile": case_hostile,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--programs", required=True, type=Path,
                        help="the folder that holds the test builds: " + ", ".join(TEST_BUILDS))
    parser.add_argument("--port", type=int, required=True,
                        help="port of the endpoint (for the demo case, the demo build's)")
    parser.add_argument("--artifacts", default=".", help="folder for screenshots")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--package", type=Path, help="deb case: the Debian package")
    parser.add_argument("--marker-tool", type=Path, help="bundle-type case: tools/package_marker.py")
    parser.add_argument("--mark-script", type=Path,
                        help="bundle-type case: cmake/VelorinMarkPackage.cmake, CPack's marking step")
    parser.add_argument("--cmake", default="cmake", help="bundle-type case: the cmake to run it with")
    parser.add_argument("--page", type=Path,
                        help="exchange case: the local build's embedded index.html as generated")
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
