"""Desktop sessions for running the real program: a private X server with a real window manager
and a session bus, a loopback web server that records what it is asked, and the bookkeeping that
makes sure nothing started here outlives the run.

Used by the end-to-end tests (run_e2e.py) and the cold-start benchmark (bench/cold_start.py).
Python standard library only; the X tools come from Debian (xvfb, openbox, x11-utils, xdotool,
wmctrl, imagemagick, dbus).
"""

from __future__ import annotations

import contextlib
import http.server
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
import uuid
from dataclasses import dataclass, field
from pathlib import Path

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080

# Space the window manager keeps free along the screen edges, as panels would. It makes the work
# area differ from the monitor, on every side and by odd amounts, so that a program that centres
# on the monitor instead of the work area, or rounds the halves differently, is caught.
WM_MARGINS = {"top": 31, "bottom": 45, "left": 77, "right": 12}
WORK_AREA = (
    WM_MARGINS["left"],
    WM_MARGINS["top"],
    SCREEN_WIDTH - WM_MARGINS["left"] - WM_MARGINS["right"],
    SCREEN_HEIGHT - WM_MARGINS["top"] - WM_MARGINS["bottom"],
)

OPENBOX_CONFIG = f"""<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins>
    <top>{WM_MARGINS["top"]}</top><bottom>{WM_MARGINS["bottom"]}</bottom>
    <left>{WM_MARGINS["left"]}</left><right>{WM_MARGINS["right"]}</right>
  </margins>
  <desktops><number>1</number></desktops>
</openbox_config>
"""

# Every process started here carries this variable with the session's own token, so that the
# final sweep also finds descendants that left their process group (daemons of the desktop).
# The program does not read it.
SESSION_MARKER = "E2E_HARNESS_SESSION"

# Variables worth passing through from the caller's environment (sanitizer builds).
PASS_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH")


class Failure(Exception):
    """A check of the program failed (not a fault of the harness)."""


def wait_until(predicate, timeout: float, what: str, interval: float = 0.05):
    """Polls `predicate` until it returns something truthy; raises Failure after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def run_tool(args: list[str], env: dict[str, str], timeout: float = 10.0,
             check: bool = True) -> subprocess.CompletedProcess:
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed with status {result.returncode}: "
                      f"{result.stderr.strip()}")
    return result


# ---- processes ---------------------------------------------------------------------------------

def process_table() -> dict[int, int]:
    """pid -> parent pid of every process visible in /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name is in parentheses and may itself contain spaces or parentheses.
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = int(fields[1])
    return table


def descendants(root: int, table: dict[int, int] | None = None) -> list[int]:
    """`root` and every live process below it."""
    table = process_table() if table is None else table
    children: dict[int, list[int]] = {}
    for pid, ppid in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def is_alive(pid: int) -> bool:
    """True while `pid` runs; a zombie (exited, not yet reaped) counts as gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


class Process:
    """A child process in a process group of its own, with its output kept in files."""

    def __init__(self, name: str, args: list[str], env: dict[str, str], log_dir: Path,
                 pass_fds: tuple[int, ...] = ()):
        self.name = name
        # If the harness itself is killed (a test timeout), its children go with it: the kernel
        # sends them SIGKILL when their parent dies. setpriv execs, so the pid stays the same.
        if shutil.which("setpriv"):
            args = ["setpriv", "--pdeathsig", "KILL", "--", *args]
        self.stdout_path = log_dir / f"{name}.stdout"
        self.stderr_path = log_dir / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=err, start_new_session=True, pass_fds=pass_fds)
        self.pid = self.popen.pid

    def poll(self) -> int | None:
        return self.popen.poll()

    def wait(self, timeout: float) -> int | None:
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def stop(self, grace: float = 3.0) -> None:
        """Ends the process and everything in its process group: politely, then for good."""
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(self.pid, sig)
            if self.popen.poll() is None:
                with contextlib.suppress(subprocess.TimeoutExpired):
                    self.popen.wait(wait)
            if self.popen.poll() is not None and not self._group_alive():
                return

    def _group_alive(self) -> bool:
        try:
            os.killpg(self.pid, 0)
        except (ProcessLookupError, PermissionError):
            return False
        # Zombies of the group still answer signal 0; only live members count.
        for pid in process_table():
            try:
                if os.getpgid(pid) == self.pid and is_alive(pid):
                    return True
            except OSError:
                pass
        return False


# ---- the loopback web server -------------------------------------------------------------------

# Colours of the test page, to recognise it on screen: its border and its background.
PAGE_BORDER = (0x2C, 0x7A, 0x7B)
PAGE_BACKGROUND = (0xF4, 0xF1, 0xEA)

# The page the endpoint serves. It reports what it found (stored value, cookie, its own address
# and viewport) and then stores this run's token, so that the next run can report it back.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velorin test page</title>
<style>
  html, body {{ margin: 0; height: 100%; font: 20px sans-serif; }}
  body {{ background: #f4f1ea; border: 4px solid #2c7a7b; box-sizing: border-box; padding: 16px; }}
</style></head>
<body>
<h1>Velorin end-to-end test page</h1>
<p>Run token: <code id="token"></code></p>
<script>
const token = {token};
document.getElementById("token").textContent = token;
const seen = {{
  href: location.href,
  stored: localStorage.getItem("velorin-e2e") ?? "",
  cookie: document.cookie,
  width: String(innerWidth),
  height: String(innerHeight),
}};
localStorage.setItem("velorin-e2e", token);
document.cookie = "velorin_e2e=" + token + "; max-age=31536000; path=/; SameSite=Lax";
seen.written = token;
fetch("/report?" + new URLSearchParams(seen), {{ cache: "no-store" }});
</script>
</body></html>
"""


@dataclass
class Request:
    time: float  # time.monotonic() when the request line arrived
    method: str
    path: str
    headers: dict[str, str]


@dataclass
class Report:
    time: float
    values: dict[str, str]


@dataclass
class ServerLog:
    requests: list[Request] = field(default_factory=list)
    reports: list[Report] = field(default_factory=list)


class LoopbackServer:
    """HTTP server on 127.0.0.1:<port> in a thread of its own; serves the test page at / and
    takes the page's reports at /report. `page` is a format string with the run's token as
    {token} (a JSON string), so literal braces are doubled. `pages` adds further pages by path,
    written the same way; {port} is the server's port."""

    def __init__(self, port: int, page: str = PAGE, pages: dict[str, str] | None = None,
                 page_headers: dict[str, dict[str, str]] | None = None):
        self.token = uuid.uuid4().hex
        self.page = page
        self.pages = dict(pages or {})
        self.page_headers = dict(page_headers or {})
        self.port = port
        self.log = ServerLog()
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                now = time.monotonic()
                url = urllib.parse.urlsplit(self.path)
                with server._lock:
                    headers = {k.lower(): v for k, v in self.headers.items()}
                    server.log.requests.append(Request(now, "GET", self.path, headers))
                    token = server.token
                if url.path == "/" or url.path in server.pages:
                    page = server.page if url.path == "/" else server.pages[url.path]
                    body = page.format(token=json.dumps(token), port=server.port).encode()
                    kind = "text/javascript" if url.path.endswith(".js") else "text/html"
                    self._answer(200, kind + "; charset=utf-8", body,
                                 server.page_headers.get(url.path, {}))
                elif url.path == "/report":
                    values = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
                    with server._lock:
                        server.log.reports.append(Report(now, values))
                    self._answer(204, None, b"")
                else:
                    self._answer(404, "text/plain", b"not found")

            def _answer(self, status: int, content_type: str | None, body: bytes,
                        headers: dict[str, str] | None = None):
                self.send_response(status)
                if content_type:
                    self.send_header("Content-Type", content_type)
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                # Every run must ask the network again, not the engine's cache.
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, format, *args):  # noqa: A002 - signature of the base class
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        try:
            self._httpd = Server(("127.0.0.1", port), Handler)
        except OSError as error:
            raise RuntimeError(f"cannot listen on 127.0.0.1:{port} ({error}); is another test "
                               "server running?") from error
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="loopback-server",
                                        daemon=True)
        self._thread.start()

    def new_run(self) -> str:
        """Forgets what was recorded and draws the token the next page load will store."""
        with self._lock:
            self.log = ServerLog()
            self.token = uuid.uuid4().hex
            return self.token

    def requests(self) -> list[Request]:
        with self._lock:
            return list(self.log.requests)

    def reports(self) -> list[Report]:
        with self._lock:
            return list(self.log.reports)

    def wait_for_request(self, path: str, timeout: float) -> Request:
        def find():
            return next((r for r in self.requests() if r.path == path), None)
        return wait_until(find, timeout, f"the request GET {path}")

    def wait_for_report(self, timeout: float) -> Report:
        return wait_until(lambda: next(iter(self.reports()), None), timeout, "the page's report")

    def describe(self) -> str:
        lines = [f"  {r.method} {r.path}" for r in self.requests()]
        return "server saw:\n" + ("\n".join(lines) if lines else "  (no requests)")

    def close(self) -> None:
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(5)


# ---- the X session -----------------------------------------------------------------------------

class XSession:
    """Xvfb (1920x1080x24) on a display number it picks itself, a session bus, and openbox."""

    def __init__(self, work_dir: Path):
        self.work_dir = work_dir
        self.token = uuid.uuid4().hex
        self.display = ""
        self._processes: list[Process] = []
        self._home = work_dir / "session-home"
        self._runtime = work_dir / "runtime"

    # Environment ------------------------------------------------------------------------------

    def env(self, home: Path | None = None, display: bool = True) -> dict[str, str]:
        """A clean environment: nothing of the caller's desktop leaks in. `home` is a profile
        folder of its own (HOME and the XDG folders below it)."""
        home = home or self._home
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(home),
            "XDG_DATA_HOME": str(home / ".local" / "share"),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_RUNTIME_DIR": str(self._runtime),
            SESSION_MARKER: self.token,
        }
        if display:
            env["DISPLAY"] = self.display
            env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self._runtime / 'bus'}"
        for name in PASS_THROUGH:
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    # Start and stop ---------------------------------------------------------------------------

    def __enter__(self) -> "XSession":
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _start(self) -> None:
        self._home.mkdir(parents=True, exist_ok=True)
        self._runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
        for tool in ("Xvfb", "openbox", "dbus-daemon", "xprop"):
            if not shutil.which(tool):
                raise RuntimeError(f"{tool} is not installed")

        # -displayfd: the server takes the first free display number itself and writes it to
        # the pipe once it accepts connections, so there is neither a race nor a guess.
        read_end, write_end = os.pipe()
        try:
            self._processes.append(Process(
                "xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                         f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                self.env(display=False), self.work_dir, pass_fds=(write_end,)))
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display number")
                chunk = os.read(read_end, 32)
                if not chunk:
                    raise RuntimeError("Xvfb exited: " + self._processes[0].stderr().strip())
                number += chunk
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = ":" + number.decode().strip()

        # A session bus, as every desktop has one. Without it GLib would start one of its own
        # through dbus-launch, which outlives the program.
        bus = self._runtime / "bus"
        self._processes.append(Process(
            "dbus", ["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"],
            self.env(display=False), self.work_dir))
        wait_until(bus.exists, 10, "the session bus")

        config = self.work_dir / "openbox-rc.xml"
        config.write_text(OPENBOX_CONFIG)
        self._processes.append(Process(
            "openbox", ["openbox", "--sm-disable", "--config-file", str(config)], self.env(),
            self.work_dir))
        wait_until(lambda: self.work_area() == WORK_AREA, 20,
                   "openbox to manage the screen and publish the work area")

    def close(self) -> None:
        for process in reversed(self._processes):
            process.stop()
        self._processes.clear()
        sweep_marked(self.token)

    # Queries --------------------------------------------------------------------------------

    def x(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        return run_tool(list(args), self.env(), check=check)

    def root_property(self, name: str) -> list[int] | None:
        # "NAME = 1, 2, 3" for numbers, "NAME: window id # 0x2a" for windows, "NAME:  not found."
        out = self.x("xprop", "-root", "-notype", name, check=False).stdout.strip()
        if not out.startswith(name) or "not found" in out:
            return None
        values = out[len(name):].lstrip(" =:")
        return [int(v, 0) for v in re.findall(r"0x[0-9a-fA-F]+|\d+", values)]

    def work_area(self) -> tuple[int, int, int, int] | None:
        """The current desktop's work area from _NET_WORKAREA."""
        if not self.root_property("_NET_SUPPORTING_WM_CHECK"):
            return None
        area = self.root_property("_NET_WORKAREA")
        desktop = (self.root_property("_NET_CURRENT_DESKTOP") or [0])[0]
        if not area or len(area) < 4 * (desktop + 1):
            return None
        return tuple(area[4 * desktop: 4 * desktop + 4])

    def windows_named(self, title: str, visible_only: bool = True) -> list[int]:
        args = ["xdotool", "search"]
        if visible_only:
            args.append("--onlyvisible")
        args += ["--name", f"^{re.escape(title)}$"]
        out = self.x(*args, check=False).stdout
        return [int(w) for w in out.split()]

    def windows_of(self, pid: int, visible_only: bool = False) -> list[int]:
        """Top-level windows whose _NET_WM_PID is `pid`."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else [])
        out = self.x(*args, "--pid", str(pid), check=False).stdout
        return [int(w) for w in out.split()]

    def window_property(self, window: int, name: str) -> str:
        return self.x("xprop", "-id", str(window), name, check=False).stdout.strip()

    def screenshot(self, path: Path) -> None:
        self.x("import", "-window", "root", str(path))

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour on screen at (x, y)."""
        out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                              "rgb:-"], env=self.env(), capture_output=True, timeout=10)
        if out.returncode != 0 or len(out.stdout) != 3:
            raise Failure(f"cannot read the screen at {x},{y}: {out.stderr.decode().strip()}")
        return tuple(out.stdout)


class WindowWatch:
    """Records the windows created on the screen while it is open, however briefly they lived.

    xev watches the root window for CreateNotify. Two probe windows of our own bracket the
    interval: the first proves that the watcher is listening before the interval starts, the
    second that every earlier event has been written when it ends. What was created in between
    belongs to the program that ran in between (nothing else runs on this screen; the window
    manager creates frames only for windows it manages)."""

    _CREATED = re.compile(r"CreateNotify event,.*\n\s*parent (0x[0-9a-f]+), window (0x[0-9a-f]+)")

    _count = 0

    def __init__(self, session: "XSession"):
        WindowWatch._count += 1
        self._name = f"window-watch-{WindowWatch._count}"
        self._session = session
        self._watcher: Process | None = None
        self._offset = 0
        self._probes = 0

    def __enter__(self) -> "WindowWatch":
        self._watcher = Process(self._name, ["xev", "-root", "-event", "substructure"],
                                self._session.env(), self._session.work_dir)
        # xev says nothing once it listens: show probes until one is reported.
        deadline = time.monotonic() + 20
        while not self._probe(timeout=1.0):
            if time.monotonic() > deadline:
                raise RuntimeError("the window watcher (xev) reports nothing")
        # Let the probe's own destruction pass before the interval starts.
        time.sleep(0.3)
        self._offset = len(self._watcher.stdout())
        return self

    def __exit__(self, *exc) -> None:
        if self._watcher:
            self._watcher.stop()

    def created(self) -> list[str]:
        """Ids of the windows created since the watch began (ends the interval)."""
        probe = self._probe(timeout=10.0)
        if not probe:
            raise RuntimeError("the window watcher (xev) stopped reporting")
        text = self._watcher.stdout()[self._offset:]
        ids = [m.group(2) for m in self._CREATED.finditer(text)]
        # The server hands a departed client's ids to the next one: the program's first window
        # may carry the same id as the probe. The probe is the last window we made.
        return ids[:len(ids) - 1 - ids[::-1].index(probe)]

    def _probe(self, timeout: float) -> str | None:
        """Shows a window of our own; returns its id once the watcher has reported it."""
        self._probes += 1
        probe = Process(f"{self._name}-probe-{self._probes}", ["xev", "-name", "e2e-probe"],
                        self._session.env(), self._session.work_dir)
        try:
            # xev writes "Outer window is 0x..., inner window is 0x..." first.
            outer = wait_until(lambda: re.search(r"Outer window is (0x[0-9a-f]+)",
                                                 probe.stdout()), 10, "the probe window")
            window = outer.group(1)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if any(m.group(2) == window for m in
                       self._CREATED.finditer(self._watcher.stdout())):
                    return window
                time.sleep(0.02)
            return None
        finally:
            probe.stop()


def sweep_marked(token: str) -> list[int]:
    """Kills whatever still carries this session's marker, wherever it was reparented to."""
    needle = f"{SESSION_MARKER}={token}".encode()
    killed = []
    for pid in process_table():
        if pid == os.getpid():
            continue
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes()
        except OSError:
            continue
        if needle in environ.split(b"\0") and is_alive(pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)
    return killed


def exit_on_sigterm() -> None:
    """Turns SIGTERM into SystemExit, so that clean-up code runs when a test is stopped."""
    def stop(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, stop)


@contextlib.contextmanager
def work_directory(prefix: str):
    path = Path(tempfile.mkdtemp(prefix=prefix))
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)
