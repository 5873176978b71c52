#!/usr/bin/env python3
"""Query answer reading: the time to read a batch query answer of 2,000,
8,000 and 32,000 events (each with two occurrences and a receipt) as the
query reads it (query_answer_bench), its growth from one size to the next
(4x the events; linear reading grows about 4x), and the seconds per 1,000
events. With --positional, the positional reading that an answer which is not
XML still gets is measured as well, up to the first size past 60 s.

Each size is run three times and the fastest run kept, as the figures of a
shared machine vary from run to run.

usage: query_answer_growth.py [BUILD_DIR] [--positional] [SIZES]
  SIZES: comma-separated event counts (default 2000,8000,32000)
"""
import os
import subprocess
import sys


def run(program, events, positional):
    best = None
    for _ in range(1 if positional else 3):
        args = [program, str(events)] + (["--positional"] if positional else [])
        out = subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True, timeout=900).stdout.split()
        if out[4] != "ok":
            raise SystemExit("%d events: the reading is incomplete" % events)
        seconds = float(out[1])
        best = seconds if best is None else min(best, seconds)
    return best, int(out[2])


def report(title, program, sizes, positional):
    print(title)
    print("%8s %10s %10s %12s %8s" % ("events", "answer MB", "seconds", "s/1000 ev", "growth"))
    previous = None
    for events in sizes:
        seconds, size = run(program, events, positional)
        growth = "" if previous is None else "%7.1fx" % (seconds / previous if previous > 0 else float("inf"))
        print("%8d %10.1f %10.3f %12.4f %8s" % (events, size / 1e6, seconds, 1000 * seconds / events, growth))
        previous = seconds
        if positional and seconds > 60:
            print("  (larger sizes skipped)")
            break


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0] if args else "build")
    sizes = [int(s) for s in (args[1] if len(args) > 1 else "2000,8000,32000").split(",")]
    program = os.path.join(build, "bench", "webservices", "query_answer_bench")
    if not os.access(program, os.X_OK):
        raise SystemExit("not built: %s" % program)
    report("As the query reads a well-formed answer:", program, sizes, False)
    if "--positional" in sys.argv:
        report("Positional reading (an answer that is not XML):", program, sizes, True)


if __name__ == "__main__":
    main()
