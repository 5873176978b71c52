#!/usr/bin/env python3
"""Sagres command benchmark: payroll archives of growing size (64 MiB,
256 MiB and 1 GiB by default) of many entries, each downloaded by the built
host from the local HR simulator over HTTPS and unpacked into the Sagres
validator's import folder, as the browser's "descompactar_sagres_validador_1.5"
asks. Beside it, on the same archive: `unzip` into a fresh folder, and a plain
HTTPS download of the archive with `curl` from the same simulator (the part of
the host's time that is the transfer, not the unpacking).

An entry is a payroll text file (1 MiB by default): half lines of the shape a
payroll export has (they deflate well), half bytes that do not compress, so
that the archive's size on disk grows with its contents. Entries sit in one
folder per month and department.

It prints, per archive: its size, entries and unpacked total; the host's wall
time, CPU time and peak memory; unzip's wall time, CPU time and peak memory;
curl's wall time; and whether the host's peak memory stayed flat (within
8 MiB of the smallest archive's) and under 64 MiB. Every run is checked: the
host must reply SUCCESS_DOWNLOAD_FILE, and the folders it and unzip fill must
hold every entry with its size.

Usage: bench/commands/sagres_unzip.py [BUILD_DIR] [SIZES_MIB] [RUNS] [ENTRY_KIB] [WORK_PARENT]
  SIZES_MIB (default 64,256,1024): archive sizes on disk, in MiB;
  RUNS (default 3): runs of each program per archive, the one with the least
  wall time kept (the figures of a shared machine vary from run to run);
  ENTRY_KIB (default 1024): the unpacked size of an entry, in KiB;
  WORK_PARENT (default the system's temporary folder): where the archives and
  folders are written; it needs about 4.5 times the largest archive free.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "64,256,1024").split(",")]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
entry_kib = int(sys.argv[4]) if len(sys.argv) > 4 else 1024
work_parent = sys.argv[5] if len(sys.argv) > 5 else None
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
for tool in ("unzip", "curl"):
    if shutil.which(tool) is None:
        sys.exit("%s not found (scripts/install-deps.sh installs it)" % tool)

MIB = 1024 * 1024
ENTRY_TEXT = entry_kib * 1024 // 2
ENTRY_NOISE = entry_kib * 1024 - ENTRY_TEXT
slug = "prefeitura-bench"
token = local.token_for(slug)
PROTOCOLO = "1234/2024-05"


def payroll_lines(rng, size):
    lines, total, n = [], 0, 0
    while total < size:
        n += 1
        line = "%06d;SERVIDOR %06d;%02d;%d,%02d;%d,%02d;ATIVO\n" % (
            n, rng.randrange(10 ** 6), rng.randrange(1, 13), rng.randrange(1000, 30000), rng.randrange(100),
            rng.randrange(0, 5000), rng.randrange(100))
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("ascii")[:size]


def make_archive(path, size_mib):
    """Writes entries until the archive reaches size_mib; returns {name: size}."""
    rng = random.Random(size_mib)
    entries = {}
    with open(path, "wb") as f, zipfile.ZipFile(f, "w", zipfile.ZIP_DEFLATED) as z:
        n = 0
        while f.tell() < size_mib * MIB:
            n += 1
            name = "%02d/departamento_%03d/folha_%05d.txt" % (n % 12 + 1, n % 40, n)
            data = payroll_lines(rng, ENTRY_TEXT) + rng.randbytes(ENTRY_NOISE)
            z.writestr(name, data)
            entries[name] = len(data)
    return entries


def check_folder(folder, entries):
    for name, size in entries.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.getsize(path) != size:
            return "%s missing or of the wrong size" % name
    found = sum(len(files) for _, _, files in os.walk(folder))
    if found != len(entries):
        return "%d files for %d entries" % (found, len(entries))
    return None


def best(results):
    return min(results, key=lambda r: r["wall"])


def measure(work, size_mib):
    archive = os.path.join(work, "folha-%d.zip" % size_mib)
    entries = make_archive(archive, size_mib)
    figures = {"archive": os.path.getsize(archive), "entries": len(entries), "unpacked": sum(entries.values())}
    sagres_root = os.path.join(work, "drive_c")
    folha = os.path.join(sagres_root, "ValidadorSagres2024", "1234", "importacao", "5", "folha")
    fixture = {"auth": {"token": token, "tenant_id": slug}, "arquivos": {"bench": {"path": archive}}}
    host_runs, unzip_runs, curl_runs = [], [], []
    with local.HrSimulator(fixture, work, record=False) as hr:
        env = {"ORVO_HR_URL": hr.url, "ORVO_CA_FILE": hr.ca_file, "ORVO_SAGRES_ROOT": sagres_root,
               "ORVO_DOCUMENTS_DIR": work, "ORVO_STATE_DIR": os.path.join(work, "estado"),
               "ORVO_SETTINGS": os.path.join(work, "none.json")}
        message = {"command_id": "bench", "command_type": "descompactar_sagres_validador_1.5", "token": token,
                   "protocolo": PROTOCOLO}
        download = os.path.join(work, "download.zip")
        curl = ["curl", "--silent", "--show-error", "--fail", "--noproxy", "*", "--cacert", hr.ca_file,
                "-H", "Authorization: Bearer " + token, "-H", "tenant_id: " + slug,
                "-H", "Content-Type: application/json", "--data", '{"ArquivoId":"bench"}',
                "-o", download, hr.url + "/SfArquivoService/DownloadFileSagres/"]
        for _ in range(runs):
            shutil.rmtree(sagres_root, ignore_errors=True)
            os.makedirs(folha)
            reply, wall, rss, cpu = local.run_host(host, message, env, work)
            if reply.get("message") != "SUCCESS_DOWNLOAD_FILE":
                sys.exit("host (%d MiB): replied %s %s" % (size_mib, reply.get("message"), reply.get("description")))
            wrong = check_folder(folha, entries)
            if wrong:
                sys.exit("host (%d MiB): %s" % (size_mib, wrong))
            host_runs.append({"wall": wall, "rss": rss, "cpu": cpu})

            code, wall, _, _ = local.run_measured(curl, work)
            if code != 0 or os.path.getsize(download) != figures["archive"]:
                sys.exit("curl (%d MiB): exit %d" % (size_mib, code))
            curl_runs.append({"wall": wall})
            os.remove(download)
    shutil.rmtree(sagres_root, ignore_errors=True)

    target = os.path.join(work, "unzip")
    for _ in range(runs):
        shutil.rmtree(target, ignore_errors=True)
        code, wall, rss, cpu = local.run_measured(["unzip", "-q", "-o", archive, "-d", target], work)
        if code != 0:
            sys.exit("unzip (%d MiB): exit %d" % (size_mib, code))
        wrong = check_folder(target, entries)
        if wrong:
            sys.exit("unzip (%d MiB): %s" % (size_mib, wrong))
        unzip_runs.append({"wall": wall, "rss": rss, "cpu": cpu})
    shutil.rmtree(target, ignore_errors=True)
    os.remove(archive)
    figures.update(host=best(host_runs), unzip=best(unzip_runs), curl=best(curl_runs))
    return figures


with tempfile.TemporaryDirectory(dir=work_parent) as work:
    print("archives of %s MiB; entries of %d KiB (half payroll lines, half incompressible bytes); "
          "best of %d run(s) by wall time" % (", ".join(str(s) for s in sizes), entry_kib, runs))
    print("host: download over HTTPS from the HR simulator, then unpacking; unzip: the same archive from disk; "
          "curl: the same download alone")
    print()
    print("%9s %8s %10s | %8s %8s %9s | %8s %8s %9s | %8s" % (
        "archive", "entries", "unpacked", "host s", "CPU s", "peak MiB", "unzip s", "CPU s", "peak MiB", "curl s"))
    results = []
    for size in sizes:
        f = measure(work, size)
        results.append(f)
        print("%5.0f MiB %8d %6.0f MiB | %8.2f %8.2f %9.1f | %8.2f %8.2f %9.1f | %8.2f" % (
            f["archive"] / MIB, f["entries"], f["unpacked"] / MIB,
            f["host"]["wall"], f["host"]["cpu"], f["host"]["rss"] / 1024.0,
            f["unzip"]["wall"], f["unzip"]["cpu"], f["unzip"]["rss"] / 1024.0, f["curl"]["wall"]), flush=True)
    peaks = [r["host"]["rss"] / 1024.0 for r in results]
    flat = max(peaks) - min(peaks) <= 8.0
    print()
    print("host peak memory: %.1f to %.1f MiB over the archives (goal: flat and under 64 MiB: %s)"
          % (min(peaks), max(peaks), "met" if flat and max(peaks) < 64.0 else "NOT met"))
    last = results[-1]
    print("largest archive: host %.2fx unzip's wall time; host less the plain download: %.2f s against unzip's %.2f s"
          % (last["host"]["wall"] / last["unzip"]["wall"], last["host"]["wall"] - last["curl"]["wall"],
             last["unzip"]["wall"]))
