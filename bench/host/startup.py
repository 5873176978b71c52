#!/usr/bin/env python3
"""Times cold start to first reply: the built host answering a refused
message, against a trivial program that echoes one frame with the same shared
libraries loaded (the host's resolved libraries, preloaded). Prints both
medians and their ratio.

Usage: bench/host/startup.py [BUILD_DIR] [RUNS]
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
host = os.path.join(os.path.abspath(build), "src", "host", "native.app.orvo")
echo = os.path.join(os.path.abspath(build), "bench", "host", "echo_frame")
body = b"null"
frame = struct.pack("<I", len(body)) + body


def host_libraries():
    out = subprocess.run(["ldd", host], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split("=>")
        if len(parts) == 2 and parts[1].strip().startswith("/"):
            libs.append(parts[1].split()[0])
    return libs


libs = host_libraries()
echo_env = dict(os.environ, LD_PRELOAD=" ".join(libs))


def once(program, cwd):
    env = echo_env if program == echo else None
    start = time.perf_counter()
    p = subprocess.run([program], input=frame, capture_output=True, cwd=cwd, env=env)
    elapsed = time.perf_counter() - start
    if len(p.stdout) < 4:
        sys.exit(f"{program} gave no reply")
    return elapsed


with tempfile.TemporaryDirectory() as cwd:
    for program in (host, echo):  # warm the page cache
        for _ in range(5):
            once(program, cwd)
    host_t, echo_t = [], []
    for _ in range(runs):  # interleaved so drift affects both alike
        host_t.append(once(host, cwd))
        echo_t.append(once(echo, cwd))

h = statistics.median(host_t) * 1000
e = statistics.median(echo_t) * 1000
print(f"runs: {runs}, shared libraries loaded by both: {len(libs)}")
print(f"host cold start to refusal reply, median: {h:.2f} ms")
print(f"echo baseline (same libraries), median:   {e:.2f} ms")
print(f"ratio: {h / e:.2f} (goal <= 1.30)")
