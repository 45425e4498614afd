#!/usr/bin/env python3
"""Cold start: Velorin against a bare GTK + WebKitGTK window.

Both programs are started alternately, each time with a fresh profile (empty HOME and
XDG_DATA_HOME), in one private X session with a real window manager, against one loopback web
server. For every start it measures

  * endpoint   - time from exec to the server's first request for the endpoint (GET /);
  * script     - time from exec until the page's script reported back (the page ran);
  * RSS / PSS  - resident and proportional set size of the whole process tree (the program and
                 the web engine's processes, from /proc) a fixed time after the endpoint request;
  * CPU        - processor time (user + system) the tree has used by then; unlike the wall-clock
                 times it hardly depends on what else the machine is doing.

and prints median and spread per program. The e2e test build of the program is used because its
endpoint is the loopback server; it is otherwise the product.

    cold_start.py --velorin build/e2e/tests/velorin-e2e --bare build/e2e/bench/bench_bare_window
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from e2e_session import (Failure, LoopbackServer, Process, XSession, descendants,  # noqa: E402
                         exit_on_sigterm, work_directory)


@dataclass
class Sample:
    endpoint_ms: float
    script_ms: float
    rss_kib: int
    pss_kib: int
    cpu_ms: float
    processes: int


def status_field(pid: int, name: str) -> int:
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(name + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss(pid: int) -> int:
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ms(pid: int) -> float:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return 0.0
    fields = stat[stat.rindex(")") + 2:].split()
    # utime and stime, fields 14 and 15 of proc(5), in clock ticks.
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def tree_usage(root: int) -> tuple[int, int, float, int]:
    """(RSS KiB, PSS KiB, CPU ms, process count) summed over `root` and its descendants."""
    pids = descendants(root)
    return (sum(status_field(p, "VmRSS") for p in pids), sum(pss(p) for p in pids),
            sum(cpu_ms(p) for p in pids), len(pids))


def measure(session: XSession, server: LoopbackServer, label: str, args: list[str],
            profile: Path, settle: float) -> Sample:
    server.new_run()
    env = session.env(profile)
    start = time.monotonic()
    process = Process(label, args, env, profile.parent)
    try:
        request = server.wait_for_request("/", 60)
        report = server.wait_for_report(60)
        time.sleep(max(0.0, request.time + settle - time.monotonic()))
        if process.poll() is not None:
            raise Failure(f"{label} exited with status {process.poll()}: {process.stderr()}")
        rss, pss_kib, cpu, count = tree_usage(process.pid)
    finally:
        process.stop()
    return Sample((request.time - start) * 1000, (report.time - start) * 1000, rss, pss_kib, cpu,
                  count)


def summary(values: list[float]) -> str:
    med = statistics.median(values)
    q = statistics.quantiles(values, n=4) if len(values) >= 2 else [med, med, med]
    return f"{med:9.1f} [{min(values):8.1f} .. {max(values):8.1f}]  IQR {q[2] - q[0]:7.1f}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velorin", required=True, help="the velorin-e2e test build")
    parser.add_argument("--bare", required=True, help="the bench_bare_window program")
    parser.add_argument("--port", type=int, default=47831, help="port of the e2e endpoint")
    parser.add_argument("--runs", type=int, default=10, help="measured starts per program")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured starts per program first (fills the file cache)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after the endpoint request at which memory is read")
    args = parser.parse_args()
    exit_on_sigterm()

    url = f"http://127.0.0.1:{args.port}/"
    programs = {"velorin": [args.velorin], "bare window": [args.bare, url]}
    samples: dict[str, list[Sample]] = {name: [] for name in programs}

    with work_directory("velorin-cold-start-") as work, XSession(work) as session:
        server = LoopbackServer(args.port)
        try:
            for round_ in range(args.warmup + args.runs):
                # Alternate which program goes first, so neither always follows the other.
                order = list(programs) if round_ % 2 == 0 else list(reversed(programs))
                for name in order:
                    profile = work / f"profile-{round_}-{name.replace(' ', '-')}" / "home"
                    profile.mkdir(parents=True)
                    sample = measure(session, server, name.replace(" ", "-"), programs[name],
                                     profile, args.settle)
                    kind = "warm-up" if round_ < args.warmup else f"run {round_ - args.warmup + 1}"
                    print(f"{kind:8} {name:12} endpoint {sample.endpoint_ms:7.1f} ms  script "
                          f"{sample.script_ms:7.1f} ms  RSS {sample.rss_kib / 1024:6.1f} MiB  PSS "
                          f"{sample.pss_kib / 1024:6.1f} MiB  CPU {sample.cpu_ms:6.0f} ms  "
                          f"({sample.processes} processes)",
                          flush=True)
                    if round_ >= args.warmup:
                        samples[name].append(sample)
        finally:
            server.close()

    print(f"\n{args.runs} starts each, fresh profile per start, memory {args.settle:g} s after the "
          "endpoint request; median [min .. max] and interquartile range")
    rows = (("exec -> GET / (ms)", lambda s: s.endpoint_ms),
            ("exec -> page script (ms)", lambda s: s.script_ms),
            ("tree RSS (MiB)", lambda s: s.rss_kib / 1024),
            ("tree PSS (MiB)", lambda s: s.pss_kib / 1024),
            ("tree CPU time (ms)", lambda s: s.cpu_ms))
    for title, get in rows:
        print(f"\n{title}")
        medians = {}
        for name, values in samples.items():
            series = [get(s) for s in values]
            medians[name] = statistics.median(series)
            print(f"  {name:12} {summary(series)}")
        print(f"  ratio of the medians, velorin / bare window: "
              f"{medians['velorin'] / medians['bare window']:.3f}")
        # Starts of the same round ran next to each other, under much the same load from the
        # rest of the machine: their differences are steadier than either series.
        pairs = [get(v) - get(b) for v, b in zip(samples["velorin"], samples["bare window"])]
        print(f"  velorin - bare window, same round: {summary(pairs)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
