#!/usr/bin/env python3
"""Transmit command benchmark: 20 batches x 50 events (about 2 KB each) held
by the local HR simulator with their text generated, signed and sent through
the built host to the local eSocial simulator (TLS 1.2 with the employer's
certificate as client certificate), then handed back. The certificate comes
from a PKCS#12 folder and then from a SoftHSM2 token.

For each source it prints wall time, events per second, the host's CPU time
per event next to the sign command's on the same events (goal: at most 1.3
times), the host's peak memory and the simulators' CPU time. TLS handshakes
are counted from the eSocial simulator's handshake log.

In the timed runs the eSocial simulator checks each batch against its schema
(xmllint) and each event's Id, but not the event signatures: it would run
xmlsec1 once per event inside each answer, and the wall time would measure
that instead of the agent (eSocial answers a submission with a protocol and
gives the events' results later, through the query). A last transmit run with the token checks every
signature (xmlsec1) and counts the token's signatures with OpenSC's PKCS#11
spy in front of SoftHSM2 (goal: events + 1 per run, one per event and one
for the TLS handshake); the spy's logging costs the host CPU time, so that
run is not one of the timed ones.

The eSocial simulator keeps its request log (each SOAP request and answer,
one JSON line each) and its handshake log on disk in every run. The HR
simulator's request log stays off disk.

Usage: bench/commands/transmit_batches.py [BUILD_DIR] [BATCHES] [EVENTS] [RUNS]
  RUNS (default 3): each timed run is repeated this many times, sign and
  transmit alternating, and the run with the least host CPU time is kept, as
  the figures of a shared machine vary from run to run.
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
batches = int(sys.argv[2]) if len(sys.argv) > 2 else 20
per_batch = int(sys.argv[3]) if len(sys.argv) > 3 else 50
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
root = "11222333"
slug = "acme"
token = local.token_for(slug)
events = batches * per_batch
# About 2 KB per event, like a real admission event (the same as sign_batches.py).
XML, LOTES = local.make_batches(root, batches, per_batch, local.admission_content())


def sign_fixture():
    """Batches waiting for their text: the sign command asks the HR back-end
    to generate it (xml_gerado), as sign_batches.py does."""
    lotes = [{"Id": lote, "Status": "PENDENTE",
              "EventosPendentesXmlDTO": [{"Id": k, "CodigoEvento": i, "TipoEvento": "evtNaoPeriodico",
                                          "Status": "PENDENTE"} for k, i in eventos]}
             for lote, eventos in LOTES]
    return {"auth": {"token": token, "tenant_id": slug}, "lotes": lotes, "xml_gerado": XML}


def transmit_fixture():
    """The same events with their text already generated (COM_XML), not signed."""
    return {"auth": {"token": token, "tenant_id": slug}, "lotes": local.generated_batches(XML, LOTES)}


def run_once(work, name, command, cert_env, ca_pem, verify_signatures=False):
    """One host run in a fresh folder with fresh simulators; returns its figures."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    data = local.prepare_data_folder(folder, ["evtAdmissao"])
    fixture = sign_fixture() if command == "assinar_eventos_1.5" else transmit_fixture()
    with local.EsocialSimulator(folder, ca_pem, fixture={"verify_signatures": verify_signatures}) as esocial, \
            local.HrSimulator(fixture, folder, record=False) as hr:
        # Room for the simulator's per-event xmlsec1 runs on a busy machine.
        env = local.host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=60000)
        msg = {"command_id": "bench-" + name, "command_type": command, "token": token}
        hr_before = local.process_cpu_seconds(hr.proc.pid)
        es_before = local.process_cpu_seconds(esocial.proc.pid, children=True)
        reply, wall, rss, cpu = local.run_host(host, msg, env, folder)
        result = {"reply": reply, "wall": wall, "rss": rss, "cpu": cpu,
                  "hr_cpu": local.process_cpu_seconds(hr.proc.pid) - hr_before,
                  "esocial_cpu": local.process_cpu_seconds(esocial.proc.pid, children=True) - es_before,
                  "handshakes": esocial.handshakes(), "requests": esocial.requests(), "lotes": hr.state()}
    if not reply.get("success"):
        print("%s (%s): the host replied %s" % (command, name, json.dumps(reply, ensure_ascii=False)[:600]))
        sys.exit(1)
    return result


def alternate(work, name, cert_env, ca_pem):
    """Sign and transmit runs alternating; the least host CPU time of each."""
    signs, transmits = [], []
    for i in range(runs):
        signs.append(run_once(work, "%s-assinar-%d" % (name, i + 1), "assinar_eventos_1.5", cert_env, ca_pem))
        transmits.append(run_once(work, "%s-transmitir-%d" % (name, i + 1), "transmitir_eventos_1.5", cert_env,
                                  ca_pem))
    return min(signs, key=lambda r: r["cpu"]), min(transmits, key=lambda r: r["cpu"])


def sent_events(result):
    """(events sent, events the simulator accepted, batches sent) from its request log."""
    sent = accepted = lotes = 0
    for q in result["requests"]:
        if q.get("operation") != "EnviarLoteEventos":
            continue
        lotes += 1
        for e in q.get("eventos") or []:
            sent += 1
            accepted += 1 if e.get("cdResposta") == 201 else 0
    return sent, accepted, lotes


def report(title, sign, transmit):
    print()
    print(title)
    reply = transmit["reply"]
    print("  reply: %s %s" % (reply["message"], reply["description"][:120]))
    sent, accepted, lotes_sent = sent_events(transmit)
    statuses = {}
    for lote in transmit["lotes"]:
        statuses[lote["Status"]] = statuses.get(lote["Status"], 0) + 1
    with_protocol = sum(1 for lote in transmit["lotes"] if lote.get("NumeroProtocolo"))
    print("  batches sent: %d, events sent: %d, accepted by the simulator (schema and Id checked): %d"
          % (lotes_sent, sent, accepted))
    print("  batches handed back: %s, with a protocol: %d"
          % (", ".join("%d %s" % (n, s) for s, n in sorted(statuses.items())), with_protocol))
    print("  wall time: %.2f s" % transmit["wall"])
    print("  events per second: %.1f" % (events / transmit["wall"]))
    per_event = transmit["cpu"] / events * 1000.0
    sign_per_event = sign["cpu"] / events * 1000.0
    ratio = per_event / sign_per_event
    print("  host CPU time: %.2f s, %.3f ms per event" % (transmit["cpu"], per_event))
    print("  sign command on the same events: host CPU time %.2f s, %.3f ms per event (wall %.2f s)"
          % (sign["cpu"], sign_per_event, sign["wall"]))
    print("  transmit / sign CPU per event: %.2fx (goal <= 1.3x: %s)" % (ratio, "met" if ratio <= 1.3 else "NOT met"))
    ok = [h for h in transmit["handshakes"] if h.get("ok")]
    print("  TLS handshakes with the eSocial simulator: %d (%d refused)" % (len(ok), len(transmit["handshakes"]) - len(ok)))
    print("  host peak memory (max RSS): %.1f MiB (sign command: %.1f MiB)" % (transmit["rss"] / 1024.0,
                                                                                sign["rss"] / 1024.0))
    print("  eSocial simulator CPU time during the run, its xmllint runs included: %.2f s"
          % transmit["esocial_cpu"])
    print("  HR simulator CPU time during the run: %.2f s" % transmit["hr_cpu"])


with tempfile.TemporaryDirectory() as work:
    pfx_env, ca_pem = local.make_pki(work)
    token_env = local.make_token(work)
    print("events: %d (%d batches x %d), event size: %d bytes; best of %d run(s) by host CPU time"
          % (events, batches, per_batch, len(XML["E1"]), runs))

    sign, transmit = alternate(work, "pfx", pfx_env, ca_pem)
    report("Certificate from a PKCS#12 file:", sign, transmit)

    sign, transmit = alternate(work, "token", token_env, ca_pem)
    report("Certificate from a SoftHSM2 token:", sign, transmit)

    spy_log = os.path.join(work, "pkcs11-spy.log")
    counted = run_once(work, "token-spy", "transmitir_eventos_1.5", local.with_pkcs11_spy(token_env, spy_log), ca_pem,
                       verify_signatures=True)
    calls = local.count_pkcs11_calls(spy_log)
    signatures = calls.get("C_Sign", 0) + calls.get("C_SignFinal", 0)
    ok = sum(1 for h in counted["handshakes"] if h.get("ok"))
    sent, accepted, lotes_sent = sent_events(counted)
    print()
    print("Token calls, counted by OpenSC's PKCS#11 spy in front of SoftHSM2 (a separate transmit run, every")
    print("event signature checked by the eSocial simulator with xmlsec1):")
    print("  reply: %s, TLS handshakes with the eSocial simulator: %d" % (counted["reply"]["message"], ok))
    print("  batches sent: %d, events sent: %d, accepted by the simulator (signature, schema and Id checked): %d"
          % (lotes_sent, sent, accepted))
    print("  wall time: %.2f s, eSocial simulator CPU time, its xmlsec1/xmllint runs included: %.2f s"
          % (counted["wall"], counted["esocial_cpu"]))
    print("  signatures (C_Sign %d, C_SignFinal %d): %d for %d events; goal events + 1 = %d: %s"
          % (calls.get("C_Sign", 0), calls.get("C_SignFinal", 0), signatures, events, events + 1,
             "met" if signatures <= events + 1 else "%d above" % (signatures - (events + 1))))
    print("  C_SignInit %d, C_Login %d, C_OpenSession %d, C_FindObjectsInit %d"
          % (calls.get("C_SignInit", 0), calls.get("C_Login", 0), calls.get("C_OpenSession", 0),
             calls.get("C_FindObjectsInit", 0)))
    print("  spy log: %.1f MiB; host CPU time with the spy: %.2f s" % (os.path.getsize(spy_log) / 1048576.0,
                                                                        counted["cpu"]))
