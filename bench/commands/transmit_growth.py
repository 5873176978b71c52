#!/usr/bin/env python3
"""Transmit growth benchmark: one batch of N events (about 2 KB each, text
generated, not signed) held by the local HR simulator, signed and sent
through the built host to the local eSocial simulator and handed back, for
growing N. The certificate comes from a PKCS#12 folder.

eSocial takes at most 50 events per batch; to see how the road grows with
the size of one batch, the host's copy of the batch schema is widened to any
number of events (the simulator still checks its own and refuses the batch,
which the host records and hands back like any answer).

For each size it prints wall time, the host's CPU time and peak memory, and
against the size before: how much the size grew and how much the host's CPU
time grew. A road linear in the batch's size grows its time about as much as
its size (x2 per doubling); a quadratic one about its square (x4).

Usage: bench/commands/transmit_growth.py [BUILD_DIR] [SIZES]
  SIZES: comma-separated event counts (default 2000,4000,8000).
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "2000,4000,8000").split(",")]
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
root = "11222333"
slug = "acme"
token = local.token_for(slug)


def run(work, size, cert_env, ca_pem):
    xml, lotes = local.make_batches(root, 1, size, local.admission_content())
    folder = os.path.join(work, "n%d" % size)
    os.makedirs(folder)
    data = local.prepare_data_folder(folder, ["evtAdmissao"])
    schema = os.path.join(data, "Schemas", "EnvioLoteEventos-v1_1_1.xsd")
    with open(schema, encoding="utf-8") as f:
        text = f.read()
    with open(schema, "w", encoding="utf-8") as f:
        f.write(text.replace('maxOccurs="50"', 'maxOccurs="unbounded"'))
    fixture = {"auth": {"token": token, "tenant_id": slug}, "lotes": local.generated_batches(xml, lotes)}
    with local.EsocialSimulator(folder, ca_pem, fixture={"verify_signatures": False}) as esocial, \
            local.HrSimulator(fixture, folder, record=False) as hr:
        env = local.host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=600000)
        msg = {"command_id": "growth-%d" % size, "command_type": "transmitir_eventos_1.5", "token": token}
        reply, wall, rss, cpu = local.run_host(host, msg, env, folder)
    if not reply.get("success"):
        sys.exit("transmit of %d events: the host replied %s" % (size, str(reply)[:600]))
    return wall, cpu, rss


def main():
    with tempfile.TemporaryDirectory(prefix="orvo-growth-") as work:
        cert_env, ca_pem = local.make_pki(work)
        print("%8s %10s %10s %10s %12s %12s" % ("events", "wall s", "host cpu s", "peak MiB", "size growth",
                                                 "cpu growth"))
        before = None
        for size in sizes:
            wall, cpu, rss = run(work, size, cert_env, ca_pem)
            growth = ("x%.2f" % (size / before[0]), "x%.2f" % (cpu / before[1])) if before else ("", "")
            print("%8d %10.2f %10.2f %10.1f %12s %12s" % (size, wall, cpu, rss / 1024.0, growth[0], growth[1]))
            sys.stdout.flush()
            before = (size, cpu)


main()
