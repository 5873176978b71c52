#!/usr/bin/env python3
"""Figures of the Windows release beside the Linux build: the sizes of the
stripped executables, the NSIS installer and the MSI package, and the cold
start of `native.app.orvo --version` (median of RUNS runs, each a new
process), the Windows executable under Wine, the Linux one natively.

Under Wine the figure is taken twice: with the prefix's Wine server already
running (the cost of starting the program itself, what a browser's second
start costs on a machine running Wine), and for the very first start, which
includes starting the server and its services (one run, it is seconds).

Usage: bench/host/windows_release.py [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR] [RUNS]
       (defaults build-windows, build, 20)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

windows_build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-windows")
linux_build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"


def version():
    with open(os.path.join(windows_build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                return line.strip().split("=", 1)[1]
    raise SystemExit("no project version in %s" % windows_build)


def mib(path):
    return "%8.2f MiB  %s" % (os.path.getsize(path) / 2**20, path)


def timed(cmd, env=None):
    start = time.perf_counter()
    r = subprocess.run(cmd, env=env, capture_output=True, timeout=300)
    elapsed = time.perf_counter() - start
    if r.returncode != 0 or b"native.app.orvo" not in r.stdout:
        raise SystemExit("%s failed: %r %r" % (cmd, r.stdout[-200:], r.stderr[-200:]))
    return elapsed


def main():
    v = version()
    windows_exe = os.path.join(windows_build, "release", "native.app.orvo.exe")
    linux_exe = os.path.join(linux_build, "src", "host", "native.app.orvo")
    work = tempfile.mkdtemp(prefix="orvo-bench-windows-")
    try:
        linux_stripped = os.path.join(work, "native.app.orvo")
        shutil.copyfile(linux_exe, linux_stripped)
        os.chmod(linux_stripped, 0o755)
        subprocess.run(["strip", linux_stripped], check=True)

        print("Sizes")
        print("  Windows executable (stripped, signed) " + mib(windows_exe))
        print("  NSIS installer                        " + mib(os.path.join(windows_build, "native.app.orvo-%s-setup.exe" % v)))
        print("  MSI package                           " + mib(os.path.join(windows_build, "native.app.orvo-%s.msi" % v)))
        print("  Linux executable (stripped)           " + mib(linux_stripped))
        print("  (the Linux executable links its libraries as shared system libraries; the Windows one holds them)")

        env = dict(os.environ, WINEPREFIX=os.path.join(work, "wine"), WINEDEBUG="-all",
                   HOME=os.path.join(work, "home"))
        os.makedirs(env["HOME"])
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=300)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=300)
        first = timed([WINE, windows_exe, "--version"], env)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=300)
        subprocess.run([WINESERVER, "-p"], env=env, timeout=60)
        try:
            # The services the first program of a server starts live on with
            # it: started here with no pipe of ours for them to hold open.
            subprocess.run([WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            wine_runs = [timed([WINE, windows_exe, "--version"], env) for _ in range(runs)]
        finally:
            subprocess.run([WINESERVER, "-k"], env=env, capture_output=True)
        linux_runs = [timed([linux_stripped, "--version"]) for _ in range(runs)]

        print("\nCold start of --version (median of %d runs)" % runs)
        print("  Windows executable under Wine, server running  %8.1f ms" % (1000 * statistics.median(wine_runs)))
        print("  Windows executable under Wine, first start     %8.1f ms (one run, server started with it)" %
              (1000 * first))
        print("  Linux executable                               %8.1f ms" % (1000 * statistics.median(linux_runs)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
