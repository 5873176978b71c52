#!/usr/bin/env python3
"""Trust store benchmark: the host's CPU time for one connecting run when its
TLS clients verify servers with the system trust bundle file, against the
same run with OpenSSL's hashed trust folder, printed side by side with the
saving per run.

The run is the query command as the browser starts it (one host process per
message): it fetches a batch from the HR simulator, asks the eSocial
simulator for the batch's result and hands the batch back, so both of the
host's HTTPS clients connect. A batch is transmitted once first, to have a
protocol to query. Both simulators' authorities come from ORVO_CA_FILE in
either mode, as in a private deployment; only where the system trust comes
from changes:

  bundle: SSL_CERT_DIR names an empty folder, so the host keeps libcurl's
          defaults and every connection parses the whole bundle file;
  folder: SSL_CERT_DIR unset, so the host uses OpenSSL's default folder
          (hash links) and reads only the issuers a handshake looks up.

The runs of the two modes alternate, so a change in the machine's load falls
on both alike; the figures are medians of the host's user + system CPU time.
When strace is installed, one extra run per mode counts how often the host
opens the bundle file.

Usage: bench/host/trust_store.py [BUILD_DIR] [RUNS]   (RUNS per mode, default 30)
"""
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
# The folder mode is OpenSSL's default folder, whatever the caller's shell says.
os.environ.pop("SSL_CERT_DIR", None)
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"  # libcurl's built-in trust file on Debian
root = "11222333"
slug = "acme"
token = local.token_for(slug)


def count_certificates(path):
    with open(path, encoding="ascii", errors="replace") as f:
        return f.read().count("-----BEGIN CERTIFICATE-----")


def hash_entries(folder):
    names = os.listdir(folder) if os.path.isdir(folder) else []
    return sum(1 for n in names if len(n) == 10 and n.endswith(".0"))


def query(env, folder, protocolo, n):
    message = {"command_id": "bench-trust-%d" % n, "command_type": "consultar_protocolo_1.5", "token": token,
               "protocolo": protocolo}
    reply, _, _, cpu = local.run_host(host, message, env, folder)
    if not reply.get("success"):
        sys.exit("query: the host replied %s" % json.dumps(reply, ensure_ascii=False)[:600])
    return cpu


def bundle_opens(env, folder, protocolo):
    """Times the host opened the bundle file during one query run, by strace."""
    log = os.path.join(folder, "strace.log")
    message = json.dumps({"command_id": "bench-trust-strace", "command_type": "consultar_protocolo_1.5",
                          "token": token, "protocolo": protocolo}).encode()
    full_env = dict(os.environ)
    for name in ("ORVO_PICKER",) + local.PROXY_VARIABLES:
        full_env.pop(name, None)
    full_env.update(env)
    subprocess.run(["strace", "-f", "-e", "trace=openat", "-o", log, host], cwd=folder, env=full_env,
                   input=len(message).to_bytes(4, "little") + message, stdout=subprocess.DEVNULL, check=True)
    with open(log) as f:
        return sum(1 for line in f if BUNDLE in line)


with tempfile.TemporaryDirectory() as work:
    default_folder = ssl.get_default_verify_paths().openssl_capath
    print("system trust: bundle %s (%d certificates); folder %s (%d hash links)"
          % (BUNDLE, count_certificates(BUNDLE), default_folder, hash_entries(default_folder)))
    cert_env, ca_pem = local.make_pki(work)
    folder = os.path.join(work, "run")
    os.makedirs(folder)
    empty = os.path.join(work, "sem-hash")
    os.makedirs(empty)
    data = local.prepare_data_folder(folder, ["evtAdmissao"])
    xml, lotes = local.make_batches(root, 1, 5, local.admission_content())
    fixture = {"auth": {"token": token, "tenant_id": slug}, "lotes": local.generated_batches(xml, lotes)}
    with local.EsocialSimulator(folder, ca_pem, fixture={"verify_signatures": False}) as esocial, \
            local.HrSimulator(fixture, folder) as hr:
        env = local.host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=60000)
        reply, _, _, _ = local.run_host(host, {"command_id": "bench-trust-transmitir",
                                               "command_type": "transmitir_eventos_1.5", "token": token}, env, folder)
        if not reply.get("success"):
            sys.exit("transmission: the host replied %s" % json.dumps(reply, ensure_ascii=False)[:600])
        protocolo = next(lote["NumeroProtocolo"] for lote in hr.state() if lote.get("NumeroProtocolo"))
        modes = {"bundle": dict(env, SSL_CERT_DIR=empty), "folder": dict(env)}
        handshakes_before = len(esocial.handshakes())
        hr_before = len(hr.requests())
        cpu = {name: [] for name in modes}
        for name in modes:  # warm the page cache
            query(modes[name], folder, protocolo, 0)
        for i in range(runs):
            for name, mode_env in modes.items():
                cpu[name].append(query(mode_env, folder, protocolo, i + 1))
        hr_connections = len({q["connection"] for q in hr.requests()[hr_before:]})
        esocial_connections = len(esocial.handshakes()) - handshakes_before
        opens = {name: bundle_opens(mode_env, folder, protocolo) for name, mode_env in modes.items()} \
            if shutil.which("strace") else None

    query_runs = 2 * (runs + 1)
    per_run = (hr_connections + esocial_connections) / query_runs
    print("run: the query command (HR back-end and eSocial simulators), %d runs per mode, alternating;"
          " %.1f TLS connections per run (HR %.1f, eSocial %.1f)"
          % (runs, per_run, hr_connections / query_runs, esocial_connections / query_runs))
    print()
    print("%-34s %12s %12s" % ("host CPU time per run (ms)", "bundle", "folder"))
    for label, f in (("median", statistics.median), ("least", min), ("mean", statistics.mean)):
        print("%-34s %12.1f %12.1f" % (label, f(cpu["bundle"]) * 1000.0, f(cpu["folder"]) * 1000.0))
    if opens is not None:
        print("%-34s %12d %12d" % ("bundle file opened (one run)", opens["bundle"], opens["folder"]))
    saving = (statistics.median(cpu["bundle"]) - statistics.median(cpu["folder"])) * 1000.0
    print()
    print("saving per run (medians): %.1f ms of CPU, %.0f%% of the run; %.1f ms per TLS connection"
          % (saving, saving / (statistics.median(cpu["bundle"]) * 1000.0) * 100.0, saving / per_run))
