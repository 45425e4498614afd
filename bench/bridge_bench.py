#!/usr/bin/env python3
"""Bridge round trip: Velorin against the least a host can do.

A page of the endpoint (a remote origin, served by this script's loopback server) calls
`plugin:window|title`, which the host refuses to that origin, and measures (bench/bridge_page.html):

  * sequential - one call at a time: the round trip of each call from performance.now() (median
                 and 99th percentile), and calls per second;
  * concurrent - a fixed number of calls in flight at once: calls per second;
  * load-N     - N calls made at once, all in flight before the first answer (2,000, 10,000 and
                 20,000 by default): calls per second, which stays flat as N grows only if
                 nothing on the way walks or shifts a structure that grows with the calls pending.

It does so over both transports: at / over the ipc custom scheme, then at /strict, which is served
with a Content-Security-Policy that blocks the ipc scheme, so that the first call's request fails
and every later one goes through the message channel (the warm-up calls are not measured). Both
pages are cross-origin isolated, which gives performance.now() a 20 us step instead of 1 ms.

The two programs are

  * velorin - the e2e test build of the program (its endpoint is this script's server), which
    decodes every call and refuses it through its call decision;
  * floor   - bench_bridge_floor (bench/bridge_floor.c), a bare GTK + WebKitGTK window that runs
    the same page scripts (rendered by velorin_page_scripts_dump, with a fixed invoke key) behind
    the plainest `window.ipc` shim, and answers every call with the same refusal, fixed, without
    decoding or deciding anything.

The machine is shared, and its load drifts over seconds. So both programs are started together
(each with a fresh profile, in one private X session with a real window manager) and take turns:
the script hands out bursts of calls through /turn, velorin's and the floor's burst of the same
kind back to back (which goes first alternates), while the other page only polls /turn now and
then. Each pair of bursts gives one ratio. Around every burst the script also reads the processor
time that the active program's processes used (the program itself, its web process, the rest).

It prints a table (per transport and mode: median and p99 latency, calls per second, CPU per call,
and velorin / floor) and always exits 0: it measures, it does not judge; it says whether each
ratio of calls per second reaches the goal.

    bridge_bench.py --velorin build/e2e/tests/velorin-e2e --floor build/e2e/bench/bench_bridge_floor \
        --page-scripts-dump build/e2e/tests/velorin_page_scripts_dump
"""

from __future__ import annotations

import argparse
import json
import math
import os
import secrets
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from e2e_session import (Failure, LoopbackServer, Process, XSession, descendants,  # noqa: E402
                         exit_on_sigterm, work_directory)

COMMAND = "plugin:window|title"
REFUSAL = f"Command {COMMAND} not allowed by ACL"
GOAL = 0.9
# With thousands of calls in flight the message channel is to take at most twice the floor's time.
CHANNEL_LOAD_GOAL = 0.5


def goal(path: str, mode: str) -> float:
    return CHANNEL_LOAD_GOAL if path == "/strict" and mode.startswith("load-") else GOAL
# Both pages are cross-origin isolated: only then does the engine give performance.now() a step
# finer than 1 ms, which single calls need. The ipc answers are CORS answers, which isolation
# accepts.
ISOLATION = {"Cross-Origin-Opener-Policy": "same-origin",
             "Cross-Origin-Embedder-Policy": "require-corp"}
# Only the page's own origin may be fetched: the ipc scheme is blocked.
STRICT_POLICY = "default-src 'self' 'unsafe-inline'; connect-src 'self'"
# The floor's first script in every document, before the page scripts: `window.ipc.postMessage`
# straight to the engine's script message handler "ipc", in the page's own world. It is the least
# a host can do; whatever Velorin puts in between (its relay out of a private world) is its cost.
MESSAGE_SHIM = ("Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> "
                "window.webkit.messageHandlers.ipc.postMessage(s) }) });")

TRANSPORTS = (("/", "custom scheme"), ("/strict", "message channel"))
PROGRAMS = ("velorin", "floor")
MODES = ("sequential", "concurrent")
# Processor time is split by process: the program itself (where the host answers), the engine's
# web process (the page and its scripts) and everything else below the program (the network
# process).
ROLES = ("program", "web", "other")


@dataclass
class Burst:
    program: str
    path: str
    mode: str
    count: int
    ms: float  # wall-clock time of the calls, from the page
    cpu_us: dict[str, float]  # processor time per call, by role and "tree"
    times_ms: list[float] = field(default_factory=list)  # sequential: each call's round trip
    send_ms: float = 0.0  # loads: the page's time to hand all calls over

    @property
    def per_second(self) -> float:
        return self.count * 1000 / self.ms


def cpu_ms(pid: int) -> float:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return 0.0
    fields = stat[stat.rindex(")") + 2:].split()
    # utime and stime, fields 14 and 15 of proc(5), in clock ticks.
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def tree_cpu(root: int) -> dict[str, float]:
    """Processor time (ms) the program and its descendants have used so far, by role."""
    out = dict.fromkeys(ROLES, 0.0)
    for pid in descendants(root):
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        role = "program" if pid == root else "web" if name.startswith("WebKitWebProces") else "other"
        out[role] += cpu_ms(pid)
    return out


def web_process_maps(root: int) -> str:
    """How many memory maps each web process of the program holds, against the kernel's limit:
    the engine's allocator spins without end once a process reaches it (docs/RELIABILITY.md, "An
    engine limit: memory maps")."""
    counts = []
    for pid in descendants(root):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                counts.append(str(len(Path(f"/proc/{pid}/maps").read_text().splitlines())))
        except OSError:
            continue
    limit = Path("/proc/sys/vm/max_map_count").read_text().strip()
    return f"web process memory maps {', '.join(counts) or 'none'} (limit {limit})"


def bridge_names() -> dict:
    return json.loads((ROOT / "bridge" / "names.json").read_text())["names"]


def page_text(names: dict, args: argparse.Namespace) -> str:
    config = {"names": names, "command": COMMAND, "refusal": REFUSAL, "warmup": args.warmup,
              "sequential": args.sequential, "concurrent": args.concurrent,
              "inFlight": args.in_flight, "pollMs": args.poll_ms}
    html = (Path(__file__).resolve().parent / "bridge_page.html").read_text()
    # The server fills in {token} and {port}: every other brace is literal.
    html = html.replace("{", "{{").replace("}", "}}")
    return html.replace("BENCH_CONFIG", json.dumps(config).replace("{", "{{").replace("}", "}}"))


def floor_scripts(dump: str, work: Path) -> Path:
    """The document-start scripts of the floor, as the host renders them for its window "main",
    written NUL-separated."""
    request = {"invokeKey": secrets.token_hex(16), "osName": "linux", "windowLabel": "main",
               "webviewLabel": "main"}
    out = subprocess.run([dump, json.dumps(request)], capture_output=True, text=True, check=True,
                         timeout=30)
    texts = [MESSAGE_SHIM] + [script["text"] for script in json.loads(out.stdout)]
    if any("\0" in text for text in texts):
        raise RuntimeError("a page script contains a NUL byte")
    path = work / "floor-scripts"
    path.write_bytes("\0".join(texts).encode())
    return path


def open_server(port: int, page: str, wait: float) -> LoopbackServer:
    """The endpoint's server; waits a while for the port if an e2e test holds it."""
    deadline = time.monotonic() + wait
    while True:
        try:
            server = LoopbackServer(port, page, pages={"/strict": page, "/turn": "none"},
                                    page_headers={"/": ISOLATION, "/strict": {
                                        **ISOLATION, "Content-Security-Policy": STRICT_POLICY}})
            return server
        except RuntimeError as error:
            if time.monotonic() >= deadline:
                raise
            print(f"waiting for the port: {error}", flush=True)
            time.sleep(5)


class Turns:
    """Hands out turns to the pages and collects their reports."""

    def __init__(self, server: LoopbackServer, processes: dict[str, Process], timeout: float):
        self.server = server
        self.processes = processes
        self.timeout = timeout
        self.seen = 0
        self.reports: list[dict[str, str]] = []
        self.next_id = 0

    def set(self, text: str) -> None:
        self.server.pages["/turn"] = text

    def wait_for(self, match, what: str) -> dict[str, str]:
        deadline = time.monotonic() + self.timeout
        while True:
            reports = self.server.reports()
            for report in reports[self.seen:]:
                if "error" in report.values:
                    raise Failure(f"{report.values.get('program')} at "
                                  f"{report.values.get('page')}: {report.values['error']}")
                self.reports.append(report.values)
            self.seen = len(reports)
            found = next((r for r in self.reports if match(r)), None)
            if found:
                self.reports.remove(found)
                return found
            for name, process in self.processes.items():
                if process.poll() is not None:
                    raise Failure(f"{name} exited with status {process.poll()} waiting for {what}:"
                                  f"\n{process.stderr()[-2000:]}")
            if time.monotonic() > deadline:
                # What each program said, for a wait that never ends: a program that hangs is a
                # finding of its own, not only a failed measurement.
                said = "".join(f"\n--- {name}: {web_process_maps(process.pid)}; standard error "
                               f"(end):\n{process.stderr()[-2000:]}"
                               for name, process in self.processes.items())
                raise Failure(f"timed out waiting for {what}; last /turn "
                              f"{self.server.pages.get('/turn')!r}{said}")
            time.sleep(0.002)

    def ready(self, path: str) -> dict[str, dict]:
        out = {}
        for name in PROGRAMS:
            values = self.wait_for(lambda r: r.get("program") == name and r.get("page") == path
                                   and "ready" in r, f"{name} to be ready at {path}")
            out[name] = json.loads(values["ready"])
        return out

    def burst(self, name: str, path: str, mode: str) -> Burst:
        self.next_id += 1
        burst_id = str(self.next_id)
        root = self.processes[name].pid
        before = tree_cpu(root)
        self.set(f"{path} {name} {mode} {burst_id}")
        values = self.wait_for(lambda r: r.get("burst") == burst_id, f"{name}'s burst {burst_id}")
        after = tree_cpu(root)
        result = json.loads(values["result"])
        # Under the strict policy the first request of the document is blocked, and then every
        # call goes through the message channel; a load's document makes all its calls before
        # the first refusal, so each of them is blocked once.
        expected = 0 if path != "/strict" else result["count"] if mode.startswith("load-") else 1
        if result["violations"] != expected:
            raise Failure(f"{name} at {path}: {result['violations']} blocked requests, expected "
                          f"{expected}: the calls did not take the transport meant")
        count = result["count"]
        cpu = {role: (after[role] - before[role]) * 1000 / count for role in ROLES}
        cpu["tree"] = sum(cpu.values())
        times = [t / 100 for t in result.get("times", [])]
        return Burst(name, path, mode, count, result["ms"], cpu, times, result.get("sendMs", 0.0))


def load_average() -> float:
    return float(Path("/proc/loadavg").read_text().split()[0])


def quantile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    # Nearest rank.
    return ordered[min(len(ordered) - 1, max(0, math.ceil(q * len(ordered)) - 1))]


def spread(values: list[float], digits: int) -> str:
    if not values:
        return "-"
    if len(values) < 4:
        return f"{statistics.median(values):.{digits}f}"
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.{digits}f} [{q[0]:.{digits}f} .. {q[2]:.{digits}f}]"


def run_start(session: XSession, server: LoopbackServer, programs: dict[str, list[str]],
              work: Path, start: int, args: argparse.Namespace) -> list[Burst]:
    """Starts both programs, lets them take turns on both pages, and stops them."""
    server.new_run()
    server.pages["/turn"] = "none"
    processes: dict[str, Process] = {}
    bursts: list[Burst] = []
    try:
        # The window that comes second is on top and has the focus; which one that is alternates
        # from start to start (an even number of starts balances it).
        for name in PROGRAMS if start % 2 == 0 else PROGRAMS[::-1]:
            profile = work / f"profile-{start}-{name}" / "home"
            profile.mkdir(parents=True)
            processes[name] = Process(f"{name}-{start}", programs[name], session.env(profile),
                                      profile.parent)
        turns = Turns(server, processes, args.timeout)
        for path, transport in TRANSPORTS:
            ready = turns.ready(path)
            for name, values in ready.items():
                if not values["crossOriginIsolated"] or values["clockStep"] > 0.05:
                    print(f"note: {name} at {path} has a clock step of "
                          f"{values['clockStep']} ms", flush=True)
            for pair in range(args.pairs):
                for mode in MODES:
                    order = PROGRAMS if (pair + MODES.index(mode)) % 2 == 0 else PROGRAMS[::-1]
                    got = {name: turns.burst(name, path, mode) for name in order}
                    v, f = got["velorin"], got["floor"]
                    print(f"start {start + 1} {transport:15} {mode:10} pair {pair + 1:2}: "
                          f"velorin {v.per_second:6.0f}/s {v.cpu_us['tree']:5.0f} us CPU, "
                          f"floor {f.per_second:6.0f}/s {f.cpu_us['tree']:5.0f} us CPU, "
                          f"ratio {v.per_second / f.per_second:.3f}  (load {load_average():.1f})",
                          flush=True)
                    bursts += [v, f]
            for pair in range(args.load_pairs):
                for index, count in enumerate(args.loads):
                    mode = f"load-{count}"
                    order = PROGRAMS if (pair + index) % 2 == 0 else PROGRAMS[::-1]
                    got = {name: turns.burst(name, path, mode) for name in order}
                    v, f = got["velorin"], got["floor"]
                    print(f"start {start + 1} {transport:15} {mode:10} pair {pair + 1:2}: "
                          f"velorin {v.ms / 1000:6.2f} s (sent in {v.send_ms / 1000:5.2f} s) "
                          f"{v.cpu_us['tree']:5.0f} us CPU, "
                          f"floor {f.ms / 1000:6.2f} s (sent in {f.send_ms / 1000:5.2f} s) "
                          f"{f.cpu_us['tree']:5.0f} us CPU, "
                          f"ratio {v.per_second / f.per_second:.3f}  (load {load_average():.1f})",
                          flush=True)
                    bursts += [v, f]
            # Onwards to the next page, or done.
            turns.set("/strict next" if path == "/" else "done")
        # Let the pages see that they are done before their programs go.
        time.sleep(3 * args.poll_ms / 1000)
    finally:
        for process in processes.values():
            process.stop()
    if counts := processes["floor"].stdout().strip():
        print(f"start {start + 1} floor answered: {counts}", flush=True)
    return bursts


def print_table(args: argparse.Namespace, bursts: list[Burst], loads: list[float]) -> None:
    if args.floor_for_velorin:
        print("\nA/A run: the column \"velorin\" is a second floor.")
    print(f"\n{args.starts} start(s) of both programs; per transport {args.warmup} warm-up calls, "
          f"then {args.pairs} pairs of bursts per mode and start: {args.sequential} calls one at a "
          f"time, {args.concurrent} with {args.in_flight} in flight; load average "
          f"{min(loads):.1f} to {max(loads):.1f}")
    if args.loads and args.load_pairs:
        print(f"Loads: {args.load_pairs} pair(s) of bursts per load and start, each burst making "
              f"all of its calls at once ({', '.join(f'{n:,}' for n in args.loads)}).")
    print("Latency: every sequential call's round trip from performance.now(), pooled. Calls/s: "
          "median [quartiles] of the bursts,\nand for velorin / floor of the pairs of bursts (run "
          "back to back). CPU: processor time per call of the program,\nits web process and the "
          "whole tree, pooled over the bursts. Other ratios: of the pooled figures.\n")
    header = (f"{'transport':15} {'mode':10} {'measure':16} {'velorin':>22} {'floor':>22} "
              f"{'velorin / floor':>22}")
    print(header)
    print("-" * (len(header) + 10))
    verdicts = []
    for path, transport in TRANSPORTS:
        for mode in MODES + tuple(f"load-{n}" for n in args.loads):
            series = {name: [b for b in bursts if b.program == name and b.path == path
                             and b.mode == mode] for name in PROGRAMS}
            if not series["velorin"] or not series["floor"]:
                continue
            pairs = list(zip(series["velorin"], series["floor"]))

            def row(measure: str, get, digits: int, verdict: bool = False) -> None:
                values = {name: [get(b) for b in series[name]] for name in PROGRAMS}
                ratios = [get(v) / get(f) for v, f in pairs if get(f)]
                text = (f"{transport:15} {mode:10} {measure:16} "
                        f"{spread(values['velorin'], digits):>22} "
                        f"{spread(values['floor'], digits):>22} {spread(ratios, 3):>22}")
                if verdict:
                    ratio = statistics.median(ratios)
                    wanted = goal(path, mode)
                    met = "meets" if ratio >= wanted else "misses"
                    text += f"  {met} {wanted:g}"
                    verdicts.append(f"{transport}, {mode}: {ratio:.3f} {met} the goal of "
                                    f"{wanted:g}")
                print(text)

            if mode == "sequential":
                pooled = {name: [t for b in series[name] for t in b.times_ms] for name in PROGRAMS}
                for measure, q in (("latency median", 0.5), ("latency p99", 0.99)):
                    figures = {name: quantile(pooled[name], q) for name in PROGRAMS}
                    print(f"{transport:15} {mode:10} {measure + ' ms':16} "
                          f"{figures['velorin']:>22.3f} {figures['floor']:>22.3f} "
                          f"{figures['velorin'] / figures['floor']:>22.3f}")
            if mode.startswith("load-"):
                row("seconds", lambda b: b.ms / 1000, 2)
                row("sent in s", lambda b: b.send_ms / 1000, 2)
            row("calls/s", lambda b: b.per_second, 0, verdict=True)
            for role in ("program", "web", "tree"):
                pooled = {name: sum(b.cpu_us[role] * b.count for b in series[name]) /
                          sum(b.count for b in series[name]) for name in PROGRAMS}
                print(f"{transport:15} {mode:10} {'CPU us: ' + role:16} "
                      f"{pooled['velorin']:>22.0f} {pooled['floor']:>22.0f} "
                      f"{pooled['velorin'] / pooled['floor']:>22.3f}")
        print()
    print("calls per second, velorin / floor (median of the pairs):")
    for line in verdicts:
        print("  " + line)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velorin", required=True, help="the velorin-e2e test build")
    parser.add_argument("--floor", required=True, help="the bench_bridge_floor program")
    parser.add_argument("--page-scripts-dump", required=True,
                        help="velorin_page_scripts_dump, which renders the page scripts")
    parser.add_argument("--port", type=int, default=47831, help="port of the e2e endpoint")
    parser.add_argument("--starts", type=int, default=2,
                        help="starts of both programs (best even: see run_start)")
    parser.add_argument("--pairs", type=int, default=10,
                        help="pairs of bursts per transport, mode and start")
    parser.add_argument("--warmup", type=int, default=300, help="unmeasured calls per page")
    parser.add_argument("--sequential", type=int, default=1000,
                        help="calls per sequential burst, one at a time")
    parser.add_argument("--concurrent", type=int, default=2000,
                        help="calls per concurrent burst, --in-flight at once")
    parser.add_argument("--in-flight", type=int, default=16)
    parser.add_argument("--loads", type=lambda text: [int(n) for n in text.split(",") if n],
                        default=[2000, 10000, 20000],
                        help="comma-separated sizes of the load bursts, each made all at once "
                             "(empty: none)")
    parser.add_argument("--load-pairs", type=int, default=1,
                        help="pairs of bursts per load, transport and start")
    parser.add_argument("--poll-ms", type=int, default=50,
                        help="how often a page that waits for its turn asks for it")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds to wait for any one report")
    parser.add_argument("--json", help="also write every burst's figures to this file")
    parser.add_argument("--floor-for-velorin", action="store_true",
                        help="an A/A run: a second floor takes Velorin's place, to show what the "
                             "method gives for two equal hosts")
    args = parser.parse_args()
    exit_on_sigterm()

    names = bridge_names()
    page = page_text(names, args)
    bursts: list[Burst] = []
    loads = [load_average()]
    with work_directory("velorin-bridge-bench-") as work, XSession(work) as session:
        def floor_as(name: str) -> list[str]:
            return [args.floor, f"http://127.0.0.1:{args.port}/?program={name}",
                    str(floor_scripts(args.page_scripts_dump, work)),
                    names["responseStatusHeader"], names["bridgeGlobal"], json.dumps(REFUSAL)]
        programs = {
            "velorin": floor_as("velorin") if args.floor_for_velorin else [args.velorin],
            "floor": floor_as("floor"),
        }
        server = open_server(args.port, page, wait=300)
        try:
            for start in range(args.starts):
                bursts += run_start(session, server, programs, work, start, args)
                loads.append(load_average())
        finally:
            server.close()

    if args.json:
        Path(args.json).write_text(json.dumps([b.__dict__ for b in bursts]))
    print_table(args, bursts, loads)
    return 0


if __name__ == "__main__":
    sys.exit(main())
