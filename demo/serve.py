#!/usr/bin/env python3
"""Serves the sample web application that `scripts/run --demo` shows in Velorin.

    demo/serve.py --port <port> [--reports <file>]

Listens on 127.0.0.1 only. Serves the files of demo/app/ and the bridge's global names (from
bridge/names.json, as /bridge-names.js), and takes the page's report of what it saw at
POST /report: one line on standard output for a person, and with --reports one JSON line
appended to that file for a script. Python standard library only.
"""

from __future__ import annotations

import argparse
import http.server
import json
import signal
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent
APP = ROOT / "app"
NAMES = ROOT.parent / "bridge" / "names.json"

# Everything the sample app consists of; nothing else is served.
FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/demo.css": ("demo.css", "text/css; charset=utf-8"),
    "/demo.js": ("demo.js", "text/javascript; charset=utf-8"),
}

# A page's report is small; anything larger is not from it.
MAX_REPORT = 16 * 1024


def bridge_names_script() -> bytes:
    """The bridge's global names for the page, from the one file that defines them."""
    names = json.loads(NAMES.read_text(encoding="utf-8"))["names"]
    return f"window.BRIDGE_NAMES = Object.freeze({json.dumps(names)});\n".encode()


def describe(report: dict) -> str:
    """One line about a report, for the person who started the demo."""
    visit = report.get("visits", "?")
    bridge = report.get("bridge", {})
    return (f"The page reports visit {visit}; the bridge call {bridge.get('command', '?')} was "
            f"{bridge.get('outcome', '?')}: {json.dumps(bridge.get('text', ''), ensure_ascii=False)}")


def make_handler(reports: Path | None):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "VelorinDemo"

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path in FILES:
                name, kind = FILES[path]
                self._answer(200, kind, (APP / name).read_bytes())
            elif path == "/bridge-names.js":
                self._answer(200, "text/javascript; charset=utf-8", bridge_names_script())
            else:
                self._answer(404, "text/plain; charset=utf-8", b"not found\n")

        def do_POST(self):
            if self.path != "/report":
                self._answer(404, "text/plain; charset=utf-8", b"not found\n")
                return
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                length = -1
            if not 0 <= length <= MAX_REPORT:
                self._answer(413, "text/plain; charset=utf-8", b"a report is a small JSON object\n")
                return
            try:
                report = json.loads(self.rfile.read(length))
                if not isinstance(report, dict):
                    raise ValueError("not an object")
            except ValueError:
                self._answer(400, "text/plain; charset=utf-8", b"a report is a small JSON object\n")
                return
            print(describe(report), flush=True)
            if reports:
                with reports.open("a", encoding="utf-8") as out:
                    out.write(json.dumps(report, ensure_ascii=False) + "\n")
            self._answer(204, None, b"")

        def _answer(self, status: int, kind: str | None, body: bytes):
            self.send_response(status)
            if kind:
                self.send_header("Content-Type", kind)
            # Each visit is a real request: the counter must not come from a cache.
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):  # noqa: A002 - the base class's signature
            pass

    return Handler


def stop_like_ctrl_c(signum, frame):
    """A polite stop (SIGTERM) ends the server the way Ctrl-C does."""
    raise KeyboardInterrupt


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True, help="port on 127.0.0.1")
    parser.add_argument("--reports", type=Path, help="append each page report here as a JSON line")
    args = parser.parse_args()

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    try:
        server = Server(("127.0.0.1", args.port), make_handler(args.reports))
    except OSError as error:
        print(f"demo/serve.py: cannot listen on 127.0.0.1:{args.port}: {error.strerror} "
              "(is another demo running?)", file=sys.stderr)
        return 1
    signal.signal(signal.SIGTERM, stop_like_ctrl_c)
    print(f"Serving the sample app at http://127.0.0.1:{args.port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
