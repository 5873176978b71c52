#!/usr/bin/env python3
"""Signing ahead on worker threads against the sequential road, side by side.

The sign and transmit commands run on 20 batches x 50 events of about 2 KB
(the events of sign_batches.py and transmit_batches.py) through the built
host against the local HR and eSocial simulators, with a software RSA-2048
key from a PKCS#12 folder, once with ORVO_SIGN_WORKERS=0 (the sequential
road) and once with the default (one worker per core). Each configuration
runs RUNS times, alternating, and the run with the least wall time is kept.

Printed for each: wall time, events per second and their ratio to the
one-core signer's rate (xml_sign_bench's sign + validate + serialise of one
event, CPU time, best of three; goals: sign >= 1.0x, transmit >= 0.8x), the
host's CPU time per event and its ratio to the sequential road's (goal:
within 10 %), and the host's peak memory. Last, the sign command on 10, 20
and 40 batches of 50 events on both roads: what signing ahead adds to the
peak memory should not grow with the number of batches.

The eSocial simulator does not verify event signatures here (see
transmit_batches.py); the HR simulator's request log stays off disk.

Usage: bench/commands/sign_ahead.py [BUILD_DIR] [RUNS]
"""
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "local"))
sys.path.insert(0, os.path.join(HERE, "..", "security"))
import orvo_local as local  # noqa: E402
from openssl_speed import benchmark_rates  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
ROOT, SLUG = "11222333", "acme"
TOKEN = local.token_for(SLUG)
PER_BATCH = 50


def fixture(command, batches):
    xml, lotes = local.make_batches(ROOT, batches, PER_BATCH, local.admission_content())
    auth = {"token": TOKEN, "tenant_id": SLUG}
    if command == "assinar_eventos_1.5":
        # The sign command asks the HR back-end to generate the text.
        pending = [{"Id": lote, "Status": "PENDENTE",
                    "EventosPendentesXmlDTO": [{"Id": k, "CodigoEvento": i, "TipoEvento": "evtNaoPeriodico",
                                                "Status": "PENDENTE"} for k, i in eventos]}
                   for lote, eventos in lotes]
        return {"auth": auth, "lotes": pending, "xml_gerado": xml}
    return {"auth": auth, "lotes": local.generated_batches(xml, lotes)}


def run_once(work, name, command, batches, workers, cert_env, ca_pem):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    data = local.prepare_data_folder(folder, ["evtAdmissao"])
    with local.EsocialSimulator(folder, ca_pem, fixture={"verify_signatures": False}) as esocial, \
            local.HrSimulator(fixture(command, batches), folder, record=False) as hr:
        env = local.host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=60000)
        if workers is not None:
            env["ORVO_SIGN_WORKERS"] = str(workers)
        msg = {"command_id": "bench-" + name, "command_type": command, "token": TOKEN}
        reply, wall, rss, cpu = local.run_host(host, msg, env, folder)
    if not reply.get("success"):
        sys.exit("%s (%s): the host replied %s" % (command, name, str(reply)[:600]))
    return {"wall": wall, "rss": rss, "cpu": cpu, "events": batches * PER_BATCH,
            "esocial_wait": esocial_wait(os.path.join(folder, "native.app.orvo.log"))}


def esocial_wait(log_path):
    """Seconds in the submissions, as the host's log times them: from each
    submission's start (the batch document built and checked, then sent) to
    eSocial's answer read."""
    stamp = re.compile(r"^\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d\.\d+)\]")
    total, start = 0.0, None
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = stamp.match(line)
            if not m:
                continue
            t = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
            if "Inicio TEnvioLote" in line:
                start = t
            elif "Lote enviado:" in line and start is not None:
                total, start = total + t - start, None
    return total


def best_of(work, cert_env, ca_pem, configs, batches=20):
    """configs: [(label, command, workers)]; runs them alternating, keeps the
    least wall time of each."""
    best = {}
    for r in range(runs):
        for label, command, workers in configs:
            res = run_once(work, "%s-%d" % (label, r), command, batches, workers, cert_env, ca_pem)
            if label not in best or res["wall"] < best[label]["wall"]:
                best[label] = res
    return best


def main():
    signer = max(benchmark_rates(os.path.join(build, "bench", "security", "xml_sign_bench"))["BM_AssinarValidarEvento"]
                 for _ in range(3))
    print("one-core signer (sign + validate + serialise, CPU time): %.1f events/s" % signer)
    print("cores: %d; events: 20 batches x %d; best of %d run(s) by wall time" % (os.cpu_count(), PER_BATCH, runs))
    with tempfile.TemporaryDirectory() as work:
        cert_env, ca_pem = local.make_pki(work)
        configs = [(c + "-" + w, command, workers)
                   for c, command, goal in (("sign", "assinar_eventos_1.5", 1.0),
                                            ("transmit", "transmitir_eventos_1.5", 0.8))
                   for w, workers in (("seq", 0), ("ahead", None))]
        best = best_of(work, cert_env, ca_pem, configs)
        print()
        print("%-9s %-11s %8s %9s %14s %14s %10s %9s" % ("command", "road", "wall s", "events/s", "x signer",
                                                         "CPU ms/event", "x seq CPU", "peak MiB"))
        for c, goal in (("sign", 1.0), ("transmit", 0.8)):
            seq = best[c + "-seq"]
            for w in ("seq", "ahead"):
                r = best[c + "-" + w]
                rate = r["events"] / r["wall"]
                cpu_ms = 1000.0 * r["cpu"] / r["events"]
                cpu_ratio = r["cpu"] / seq["cpu"]
                mark = ""
                if w == "ahead":
                    mark = "  goal >= %.1fx: %s; CPU within 10%%: %s" % (
                        goal, "met" if rate / signer >= goal else "NOT met", "met" if cpu_ratio <= 1.10 else "NOT met")
                print("%-9s %-11s %8.2f %9.1f %13.2fx %14.3f %9.2fx %9.1f%s" % (
                    c, "sequential" if w == "seq" else "ahead", r["wall"], rate, rate / signer, cpu_ms, cpu_ratio,
                    r["rss"] / 1024.0, mark))
        for w in ("seq", "ahead"):
            r = best["transmit-" + w]
            print("transmit, %s: %.2f s of the wall time in the 19 submissions (batch built and checked, then "
                  "the eSocial simulator's answer), %.2f s for everything else" % ("sequential" if w == "seq" else "ahead", r["esocial_wait"],
                                       r["wall"] - r["esocial_wait"]))
        print()
        print("sign command, peak memory by number of batches of %d events (the batches themselves are held "
              "whole on both roads):" % PER_BATCH)
        for batches in (10, 20, 40):
            seq = run_once(work, "mem-seq-%d" % batches, "assinar_eventos_1.5", batches, 0, cert_env, ca_pem)
            ahead = run_once(work, "mem-ahead-%d" % batches, "assinar_eventos_1.5", batches, None, cert_env, ca_pem)
            print("  %3d batches: sequential %.1f MiB, ahead %.1f MiB, difference %+.1f MiB" % (
                batches, seq["rss"] / 1024.0, ahead["rss"] / 1024.0, (ahead["rss"] - seq["rss"]) / 1024.0))

if __name__ == "__main__":
    main()
