#!/usr/bin/env python3
"""Query command benchmark: 20 batches x 50 events (about 2 KB each) are
transmitted once through the built host (transmit command, certificate from a
PKCS#12 folder) to the local eSocial simulator, which issues one protocol per
batch and decides each event's result there and then. The built host is then
run once per protocol with the query command, as the browser does (one host
process per message): it fetches the batch from the HR simulator, asks the
eSocial simulator for the batch's result and hands the batch back with its
events' status, receipt and occurrences (AtualizarLote).

It prints the host's CPU time per event for the query (the 20 runs added up,
divided by the events) next to the transmit command's on the same events
(goal: the query below the transmit), the HR hand-back bytes per event (the
AtualizarLote request bodies, from the HR simulator's request log), the
host's peak memory over the query runs and the wall time.

The HR simulator marks the events of a batch that eSocial received ENVIADO
when the transmit command hands it back, as the back-end does; the query
updates events in that state. Both simulators run from the transmission to
the last query.

The eSocial simulator checks each batch against its schema and each event's
Id, not the event signatures (see transmit_batches.py: its xmlsec1 runs would
fall inside the transmission's wall time, and the query does not sign).

Usage: bench/commands/query_batches.py [BUILD_DIR] [PROTOCOLS] [EVENTS] [RUNS]
  PROTOCOLS (default 20): batches transmitted, hence queries;
  EVENTS (default 50): events per batch;
  RUNS (default 3): the whole (transmission, then one query per protocol) is
  repeated this many times with fresh simulators, and for each command the
  repetition with the least host CPU time is kept, as the figures of a shared
  machine vary from run to run.
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "local"))
import orvo_local as local  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
protocols = int(sys.argv[2]) if len(sys.argv) > 2 else 20
per_batch = int(sys.argv[3]) if len(sys.argv) > 3 else 50
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
host = os.path.join(build, "src", "host", "native.app.orvo")
if not os.access(host, os.X_OK):
    sys.exit("host not built: %s" % host)
root = "11222333"
slug = "acme"
token = local.token_for(slug)
auth = {"token": token, "tenant_id": slug}
events = protocols * per_batch
# About 2 KB per event, the same events as transmit_batches.py.
XML, LOTES = local.make_batches(root, protocols, per_batch, local.admission_content())


def fail(what, reply):
    print("%s: the host replied %s" % (what, json.dumps(reply, ensure_ascii=False)[:600]))
    sys.exit(1)


def utf8_len(text):
    return len(text.encode("utf-8"))


def repetition(work, name, cert_env, ca_pem):
    """One transmission of every batch, then one query run per protocol, with
    fresh simulators; returns the figures of both commands."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    data = local.prepare_data_folder(folder, ["evtAdmissao"])
    fixture = {"auth": auth, "lotes": local.generated_batches(XML, LOTES)}
    with local.EsocialSimulator(folder, ca_pem, fixture={"verify_signatures": False}) as esocial, \
            local.HrSimulator(fixture, folder) as hr:
        env = local.host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=60000)
        message = {"command_id": "bench-%s-transmitir" % name, "command_type": "transmitir_eventos_1.5",
                   "token": token}
        reply, wall, rss, cpu = local.run_host(host, message, env, folder)
        if not reply.get("success"):
            fail("transmitir_eventos_1.5 (%s)" % name, reply)
        transmit = {"reply": reply, "wall": wall, "rss": rss, "cpu": cpu,
                    "handback_bytes": sum(utf8_len(q["body"]) for q in hr.requests()
                                          if q["operation"] == "ProcessarLoteEnviado")}
        sent = hr.state()
        issued = [lote["NumeroProtocolo"] for lote in sent if lote.get("NumeroProtocolo")]
        waiting = sum(1 for lote in sent for e in lote["EventosPendentesXmlDTO"] if e["Status"] == "ENVIADO")
        if len(issued) != protocols or waiting != events:
            print("transmission (%s): %d protocol(s) for %d batches, %d of %d events ENVIADO on the HR simulator"
                  % (name, len(issued), protocols, waiting, events))
            sys.exit(1)

        query = {"cpu": 0.0, "wall": 0.0, "rss": 0, "runs": [], "replies": []}
        for n, protocolo in enumerate(issued, 1):
            message = {"command_id": "bench-%s-consultar-%d" % (name, n),
                       "command_type": "consultar_protocolo_1.5", "token": token, "protocolo": protocolo}
            reply, wall, rss, cpu = local.run_host(host, message, env, folder)
            if not reply.get("success"):
                fail("consultar_protocolo_1.5 (%s, protocol %s)" % (name, protocolo), reply)
            query["replies"].append(reply["message"])
            query["runs"].append(cpu)
            query["cpu"] += cpu
            query["wall"] += wall
            query["rss"] = max(query["rss"], rss)
        query["reply"] = reply
        query["bodies"] = [q["body"] for q in hr.requests() if q["operation"] == "AtualizarLote"]
        query["lotes"] = hr.state()
        query["answers"] = [q for q in esocial.requests() if q.get("operation") == "ConsultarLoteEventos"]
    return transmit, query


def count(values):
    out = {}
    for v in values:
        out[v] = out.get(v, 0) + 1
    return ", ".join("%d %s" % (n, k) for k, n in sorted(out.items(), key=lambda kv: str(kv[0])))


def handback_parts(bodies):
    """Bytes of the hand-back bodies by what they carry: the event texts, the
    batch text, the answer document (batch) and the events' parts of it."""
    parts = {"event texts": 0, "batch text": 0, "answer document": 0, "events' answers": 0}
    size = lambda v: utf8_len(json.dumps(v, ensure_ascii=False)) if v is not None else 0  # noqa: E731
    for body in bodies:
        lote = json.loads(body)["EsocialLoteXmlDTO"]
        parts["batch text"] += size(lote.get("Xml"))
        parts["answer document"] += size(lote.get("XmlRetornoConsulta"))
        for evento in lote.get("EventosPendentesXmlDTO") or []:
            parts["event texts"] += size(evento.get("Xml"))
            parts["events' answers"] += size(evento.get("XmlRetornoConsulta"))
    return parts


with tempfile.TemporaryDirectory() as work:
    pfx_env, ca_pem = local.make_pki(work)
    print("events: %d (%d protocols x %d events), event size: %d bytes; certificate from a PKCS#12 file;"
          % (events, protocols, per_batch, len(XML["E1"])))
    print("best of %d run(s) by host CPU time" % runs)
    results = [repetition(work, "rep-%d" % (i + 1), pfx_env, ca_pem) for i in range(runs)]
    transmit = min((t for t, _ in results), key=lambda r: r["cpu"])
    query = min((q for _, q in results), key=lambda r: r["cpu"])

    print()
    print("Transmission (set-up: one host run sends every batch):")
    print("  reply: %s %s" % (transmit["reply"]["message"], transmit["reply"]["description"][:120]))
    transmit_per_event = transmit["cpu"] / events * 1000.0
    print("  host CPU time: %.2f s, %.3f ms per event; wall time %.2f s; peak memory %.1f MiB"
          % (transmit["cpu"], transmit_per_event, transmit["wall"], transmit["rss"] / 1024.0))
    print("  HR hand-back (ProcessarLoteEnviado bodies): %.0f bytes per event" % (transmit["handback_bytes"] / events))

    print()
    print("Query, one host run per protocol (%d runs):" % len(query["runs"]))
    print("  replies: %s; last: %s" % (count(query["replies"]), query["reply"]["description"][:120]))
    answered = [e["cdResposta"] for q in query["answers"] for e in q.get("eventos") or []]
    print("  eSocial queries: %d (batch answers: %s), events in the answers: %d (%s)"
          % (len(query["answers"]), count(q.get("cdResposta") for q in query["answers"]), len(answered),
             count(answered)))
    eventos = [e for lote in query["lotes"] for e in lote["EventosPendentesXmlDTO"]]
    print("  batches on the HR simulator: %s; events: %s, with a receipt number: %d"
          % (count(lote["Status"] for lote in query["lotes"]), count(e["Status"] for e in eventos),
             sum(1 for e in eventos if e.get("NumeroRecibo"))))
    per_event = query["cpu"] / events * 1000.0
    ratio = per_event / transmit_per_event
    print("  host CPU time: %.2f s over the runs, %.3f ms per event (per run: mean %.1f ms, least %.1f, most %.1f)"
          % (query["cpu"], per_event, query["cpu"] / len(query["runs"]) * 1000.0, min(query["runs"]) * 1000.0,
             max(query["runs"]) * 1000.0))
    print("  transmit command on the same events: %.3f ms per event" % transmit_per_event)
    print("  query / transmit CPU per event: %.2fx (goal < 1x: %s)" % (ratio, "met" if ratio < 1.0 else "NOT met"))
    handback = sum(utf8_len(b) for b in query["bodies"])
    print("  HR hand-back (AtualizarLote bodies): %d bodies, %d bytes, %.0f bytes per event"
          % (len(query["bodies"]), handback, handback / events))
    print("    of which, as JSON strings: %s" % ", ".join("%s %.0f" % (k, v / events)
                                                        for k, v in handback_parts(query["bodies"]).items())
          + " bytes per event")
    print("  host peak memory (max RSS of the query runs): %.1f MiB" % (query["rss"] / 1024.0))
    print("  wall time: %.2f s for the %d runs (%.0f ms per run)"
          % (query["wall"], len(query["runs"]), query["wall"] / len(query["runs"]) * 1000.0))
