#!/usr/bin/env python3
"""Durability of browsing data across a hard kill: how long after a page's writes every process of
the program may be killed (SIGKILL, as by a power cut) with the writes still there on restart.

For each settling time, a number of trials, each in a fresh profile: the page writes a cookie, a
localStorage item and an IndexedDB record (the record's transaction has completed), the program
waits the settling time, is killed with all its processes, starts again, and the page reports
which of the three it finds. Prints, per settling time and store, how many trials kept it.

    durability.py --programs build/linux/tests --port 47831 [--settle 0.1,0.3,1.0] [--trials 3]
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

import run_e2e  # noqa: E402
from e2e_session import exit_on_sigterm, work_directory  # noqa: E402

STORES = ("cookie", "stored", "record")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--programs", required=True, type=Path, help="the folder with velorin-e2e")
    parser.add_argument("--port", type=int, required=True, help="the port velorin-e2e's endpoint names")
    parser.add_argument("--settle", default="0,0.1,0.2,0.3,0.5,0.75,1.0",
                        help="settling times in seconds, comma-separated")
    parser.add_argument("--trials", type=int, default=3)
    args = parser.parse_args()
    exit_on_sigterm()
    settles = [float(s) for s in args.settle.split(",")]
    kept = {settle: {store: 0 for store in STORES} for settle in settles}

    with work_directory("velorin-durability-") as work:
        case = run_e2e.Case(argparse.Namespace(programs=args.programs, port=args.port), work)
        try:
            case.x_session()
            server = case.loopback_server(run_e2e.DURABLE_PAGE)
            for trial in range(args.trials):
                for settle in settles:
                    home = case.profile(f"{settle}-{trial}")
                    first, _, token = run_e2e.durable_run(case, server, home)
                    time.sleep(settle)
                    run_e2e.kill_program(first)
                    second, found, _ = run_e2e.durable_run(case, server, home)
                    run_e2e.kill_program(second)
                    for store in STORES:
                        kept[settle][store] += found[store] == token
                    print(f"settle {settle:.2f} s, trial {trial + 1}: "
                          + ", ".join(f"{store} {'kept' if found[store] == token else 'lost'}" for store in STORES),
                          flush=True)
        finally:
            case.close()

    print(f"\n| settling time | cookie | localStorage | IndexedDB |  (kept in {args.trials} trials)")
    print("|---:|---:|---:|---:|")
    for settle in settles:
        print(f"| {settle:.2f} s | " + " | ".join(str(kept[settle][store]) for store in STORES) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
