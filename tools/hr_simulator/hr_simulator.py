#!/usr/bin/env python3
"""Local stand-in for the HR back-end's XData services, for tests and the demo.

Serves EsocialLoteService and SfArquivoService over HTTPS on 127.0.0.1 with
state seeded from a JSON fixture, checks the "Authorization" and "tenant_id"
headers, records every request and injects faults per operation. See
README.md beside this file for the fixture, the faults and the control paths.
"""

import argparse
import base64
import copy
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

DTO = "Esocial.Entidades.DTO."
LOTE = DTO + "TEsocialLoteXmlDTO"
EVENTO = DTO + "TEventosPendentesXmlDTO"
LOTE_OCORRENCIA = DTO + "TEsocialLoteOcorrenciaDTO"
EVENTO_OCORRENCIA = DTO + "TEsocialEventoOcorrenciaDTO"

# Field name -> (default, record type of list items or None), in wire order.
FIELDS = {
    LOTE: [
        ("Id", "", None), ("EventosPendentesXmlDTO", [], EVENTO), ("NumeroProtocolo", "", None),
        ("Status", "PENDENTE", None), ("CodigoResposta", None, None), ("Descricao", None, None),
        ("TempoEstimadoConclusao", None, None), ("Ocorrencias", [], LOTE_OCORRENCIA),
        ("Consulting", False, None), ("Xml", "", None), ("XmlRetornoConsulta", None, None),
        ("EmpresaRhId", "", None), ("EmpregadorCTIId", "", None),
    ],
    EVENTO: [
        ("Id", "", None), ("Chave", "evtAdmissao", None), ("TipoEvento", "evtTabela", None),
        ("CodigoEvento", "", None), ("DataHora", "1899-12-30", None), ("TipoOperacao", None, None),
        ("ValidadeInicio", None, None), ("ValidadeFim", None, None), ("VersaoApp", "", None),
        ("Status", "PENDENTE", None), ("Xml", None, None), ("XmlRetornoConsulta", None, None),
        ("ResultadoProcessamento", None, None), ("NumeroRecibo", None, None), ("HashRecibo", None, None),
        ("Ocorrencias", [], EVENTO_OCORRENCIA), ("CreatedAt", "1899-12-30", None),
        ("StatusLote", "PENDENTE", None),
    ],
    LOTE_OCORRENCIA: [
        ("Id", "", None), ("DataHora", "1899-12-30", None), ("TipoEnvio", "LoteTRANSMISSAO", None),
        ("CodigoResposta", 0, None), ("Descricao", "", None), ("Xml", None, None),
    ],
    EVENTO_OCORRENCIA: [
        ("Id", "", None), ("Tipo", 0, None), ("Codigo", 0, None), ("Descricao", "", None),
        ("Localizacao", "", None),
    ],
}

# Operation -> parameter names of its JSON body (None: the body is the record
# itself; []: no body).
OPERATIONS = {
    ("EsocialLoteService", "AtualizarLotes"): ["Lotes", "Consulta"],
    ("EsocialLoteService", "AtualizarLote"): ["EsocialLoteXmlDTO", "Consulta", "Control"],
    ("EsocialLoteService", "GetLotePorProtocolo"): ["IdProtocolo"],
    ("EsocialLoteService", "GetLotesGerados"): [],
    ("EsocialLoteService", "ProcessarLoteEnviado"): None,
    ("EsocialLoteService", "GerarXmlEventosLote"): [],
    ("SfArquivoService", "DownloadFileSagres"): ["ArquivoId"],
}


class BadRequest(Exception):
    pass


def normalise(record, type_name):
    """A stored record with every field of its type, in wire order."""
    known = {name for name, _, _ in FIELDS[type_name]}
    for key in record:
        if key not in known:
            raise BadRequest('Property "%s" does not refer to a known property in type "%s"' % (key, type_name))
    out = {}
    for name, default, item_type in FIELDS[type_name]:
        value = record.get(name, copy.deepcopy(default))
        if item_type is not None:
            value = [normalise(item, item_type) for item in (value or [])]
        out[name] = value
    return out


def decorate(record, type_name, counter):
    """The wire form of a stored record: "$id" numbering and "@xdata.type"."""
    counter[0] += 1
    out = {"$id": counter[0], "@xdata.type": type_name}
    for name, _, item_type in FIELDS[type_name]:
        value = record[name]
        out[name] = [decorate(item, item_type, counter) for item in value] if item_type else value
    return out


def undecorate(value, type_name, seen):
    """A record sent by the client, with "$ref" resolved and "$id"/"@xdata.type" checked and removed."""
    if not isinstance(value, dict):
        raise BadRequest("expected an object of type %s" % type_name)
    if "$ref" in value:
        if value["$ref"] not in seen:
            raise BadRequest("unknown $ref %r" % value["$ref"])
        return seen[value["$ref"]]
    declared = value.get("@xdata.type", type_name)
    if declared != type_name:
        raise BadRequest('Type "%s" does not fit type "%s"' % (declared, type_name))
    record = {}
    if "$id" in value:
        seen[value["$id"]] = record
    items = {name: item_type for name, _, item_type in FIELDS[type_name]}
    for key, item in value.items():
        if key in ("$id", "@xdata.type"):
            continue
        if key not in items:
            raise BadRequest('Property "%s" does not refer to a known property in type "%s"' % (key, type_name))
        if items[key] is not None:
            item = [undecorate(i, items[key], seen) for i in (item or [])]
        record[key] = item
    return normalise(record, type_name)


class State:
    """The back-end's data: batches, generated event XML and files."""

    def __init__(self, fixture, fixture_dir):
        self.lock = threading.Lock()
        self.lotes = [normalise(l, LOTE) for l in fixture.get("lotes", [])]
        self.xml_gerado = dict(fixture.get("xml_gerado", {}))
        self.arquivos = {}
        for key, source in fixture.get("arquivos", {}).items():
            if "path" in source:
                with open(os.path.join(fixture_dir, source["path"]), "rb") as f:
                    self.arquivos[key] = f.read()
            elif "base64" in source:
                self.arquivos[key] = base64.b64decode(source["base64"])
            else:
                self.arquivos[key] = source.get("text", "").encode("utf-8")

    def upsert(self, lote):
        for i, stored in enumerate(self.lotes):
            if stored["Id"] == lote["Id"]:
                self.lotes[i] = lote
                return
        self.lotes.append(lote)


class Faults:
    """Per-operation faults from the fixture, a faults file or the control path."""

    def __init__(self, initial, path):
        self.lock = threading.Lock()
        self.faults = dict(initial)
        self.path = path
        self.stamp = None

    def take(self, operation):
        with self.lock:
            self._reload()
            fault = self.faults.get(operation)
            if fault is None:
                return None
            if "times" in fault:
                fault["times"] -= 1
                if fault["times"] <= 0:
                    del self.faults[operation]
            return fault

    def replace(self, faults):
        with self.lock:
            self.faults = dict(faults)

    def _reload(self):
        if not self.path or not os.path.exists(self.path):
            return
        st = os.stat(self.path)
        stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        if stamp != self.stamp:
            self.stamp = stamp
            with open(self.path, encoding="utf-8") as f:
                self.faults = json.load(f)


class Recorder:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.requests = []
        self.path = path
        if path:
            open(path, "w").close()

    def add(self, entry):
        with self.lock:
            entry["seq"] = len(self.requests) + 1
            self.requests.append(entry)
            if self.path:
                with open(self.path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are part of the tests.
        if self.verbose:
            super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60
    server_version = "HrSimulator"
    sys_version = ""
    connections = [0]
    connections_lock = threading.Lock()

    def setup(self):
        super().setup()
        with Handler.connections_lock:
            Handler.connections[0] += 1
            self.connection_id = Handler.connections[0]

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("hr_simulator: %s\n" % (fmt % args))

    # Responses -----------------------------------------------------------

    def reply(self, status, body=b"", content_type=None, reason=None):
        if status == 204 or status == 304:
            body = b""  # these statuses carry no body on the wire
        self.send_response(status, reason)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def reply_json(self, status, value):
        self.reply(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json")

    def reply_error(self, status, code, message):
        self.reply_json(status, {"error": {"code": code, "message": message}})

    # Requests ------------------------------------------------------------

    def do_GET(self):
        if self.path == "/_control/requests":
            return self.reply_json(200, self.server.recorder.requests)
        if self.path == "/_control/state":
            with self.server.state.lock:
                return self.reply_json(200, {"lotes": self.server.state.lotes})
        self.reply_error(405, "MethodNotAllowed", "Only POST is served")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if self.path.startswith("/_control/"):
            return self.control(raw)
        base = self.server.base_path
        route = self.path[len(base) + 1:] if self.path.startswith(base + "/") else ""
        parts = route.split("/")
        operation = (parts[0], parts[1]) if len(parts) == 3 and parts[2] == "" else None
        self.server.recorder.add({
            "connection": self.connection_id,
            "method": self.command,
            "path": self.path,
            "operation": operation[1] if operation else None,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": raw.decode("utf-8", errors="replace"),
        })
        if operation not in OPERATIONS:
            return self.reply_error(404, "NotFound", "Unknown route %s" % self.path)
        auth = self.server.auth
        if (self.headers.get("Authorization") != "Bearer " + auth.get("token", "")
                or self.headers.get("tenant_id") != auth.get("tenant_id")):
            return self.reply_error(401, "Unauthorized", "Invalid credentials")
        fault = self.server.faults.take(operation[1])
        if fault is not None and not fault.get("after"):
            if self.apply_fault(fault):
                return
        if fault is not None and fault.get("after"):
            # The operation runs (a hand-back is stored), then the fault
            # replaces or holds back its answer.
            answers = []
            self.reply, reply = (lambda *a, **k: answers.append((a, k))), self.reply
            try:
                self.run_operation(operation, raw)
            finally:
                self.reply = reply
            if not self.apply_fault(fault):
                for a, k in answers:
                    self.reply(*a, **k)
            return
        self.run_operation(operation, raw)

    def run_operation(self, operation, raw):
        try:
            params = self.parameters(operation, raw)
            with self.server.state.lock:
                getattr(self, "op_" + operation[1])(params)
                write_state(self.server)
        except BadRequest as e:
            self.reply_error(400, "BadRequest", str(e))

    def apply_fault(self, fault):
        """Waits, then drops or answers as the fault says; True when it answered."""
        time.sleep(float(fault.get("delay", 0)))
        if fault.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return True
        if "status" in fault:
            body = fault.get("body", "")
            if "json" in fault:
                body = json.dumps(fault["json"], ensure_ascii=False)
            self.reply(int(fault["status"]), body.encode("utf-8"), fault.get("content_type"), fault.get("reason"))
            return True
        return False

    def parameters(self, operation, raw):
        names = OPERATIONS[operation]
        if names == []:
            if raw:
                raise BadRequest("this operation takes no body")
            return {}
        if self.headers.get("content-type") != "application/json":
            raise BadRequest("content-type must be application/json")
        try:
            body = json.loads(raw.decode("utf-8"))
        except ValueError as e:
            raise BadRequest("malformed JSON: %s" % e)
        if names is None:
            return {"record": body}
        if not isinstance(body, dict) or list(body) != names:
            raise BadRequest("body must hold exactly %s in this order" % ", ".join(names))
        return body

    def control(self, raw):
        if self.path == "/_control/faults":
            self.server.faults.replace(json.loads(raw.decode("utf-8") or "{}"))
            return self.reply(204)
        self.reply_error(404, "NotFound", "Unknown control path %s" % self.path)

    # Operations ----------------------------------------------------------

    def send_lote(self, lote):
        self.reply_json(200, decorate(lote, LOTE, [0]))

    def op_GerarXmlEventosLote(self, params):
        state = self.server.state
        for lote in state.lotes:
            if lote["Status"] in ("PENDENTE", "GERANDO"):
                for evento in lote["EventosPendentesXmlDTO"]:
                    if evento["Xml"] is None and evento["Id"] in state.xml_gerado:
                        evento["Xml"] = state.xml_gerado[evento["Id"]]
                lote["Status"] = "COM_XML"
        self.reply(204)

    def op_GetLotesGerados(self, params):
        counter = [0]
        value = [decorate(l, LOTE, counter) for l in self.server.state.lotes if l["Status"] == "COM_XML"]
        self.reply_json(200, {"value": value})

    def op_ProcessarLoteEnviado(self, params):
        lote = undecorate(params["record"], LOTE, {})
        # As the back-end does: a batch that eSocial received (it has a
        # protocol and was accepted) has its pending events sent.
        if lote["NumeroProtocolo"] and lote["Status"] in ("ENVIADO", "AGUARDANDO_PROCESSAMENTO"):
            for evento in lote["EventosPendentesXmlDTO"]:
                if evento["Status"] == "PENDENTE":
                    evento["Status"] = "ENVIADO"
        self.server.state.upsert(lote)
        self.reply(204)

    def op_AtualizarLote(self, params):
        self.server.state.upsert(undecorate(params["EsocialLoteXmlDTO"], LOTE, {}))
        self.reply(204)

    def op_AtualizarLotes(self, params):
        seen = {}
        for lote in params["Lotes"]:
            self.server.state.upsert(undecorate(lote, LOTE, seen))
        self.reply(204)

    def op_GetLotePorProtocolo(self, params):
        for lote in self.server.state.lotes:
            if lote["NumeroProtocolo"] == params["IdProtocolo"] and params["IdProtocolo"]:
                return self.send_lote(lote)
        self.reply_error(404, "NotFound", "Lote não encontrado para o protocolo %s" % params["IdProtocolo"])

    def op_DownloadFileSagres(self, params):
        data = self.server.state.arquivos.get(params["ArquivoId"])
        if data is None:
            return self.reply_error(404, "NotFound", "Arquivo %s não encontrado" % params["ArquivoId"])
        self.reply(200, data, "application/octet-stream")


def ensure_certificate(tls_dir):
    """A self-signed certificate for 127.0.0.1, made on first use."""
    cert = os.path.join(tls_dir, "cert.pem")
    key = os.path.join(tls_dir, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        os.makedirs(tls_dir, exist_ok=True)
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=HR simulator",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.abspath(cert), os.path.abspath(key)


def write_state(server):
    """Writes the batches as held now to --state-file (replaced atomically)."""
    path = server.state_file
    if not path:
        return
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump({"lotes": server.state.lotes}, f, ensure_ascii=False)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixture", required=True, help="JSON file with auth, lotes, xml_gerado, arquivos, faults")
    parser.add_argument("--tls-dir", required=True, help="folder of cert.pem/key.pem (made when missing)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--record", help="append every request as one JSON line to this file")
    parser.add_argument("--faults-file", help="JSON faults, read again whenever the file changes")
    parser.add_argument("--state-file", help="file that holds {\"lotes\": [...]} as stored after every operation")
    parser.add_argument("--exit-on-stdin-eof", action="store_true", help="stop when standard input closes")
    parser.add_argument("--verbose", action="store_true", help="log requests on standard error")
    args = parser.parse_args()

    with open(args.fixture, encoding="utf-8") as f:
        fixture = json.load(f)
    cert, key = ensure_certificate(args.tls_dir)

    server = Server(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.base_path = fixture.get("base_path", "/empresa")
    server.auth = fixture.get("auth", {})
    server.state = State(fixture, os.path.dirname(os.path.abspath(args.fixture)))
    server.faults = Faults(fixture.get("faults", {}), args.faults_file)
    server.recorder = Recorder(args.record)
    server.state_file = args.state_file
    write_state(server)
    server.verbose = args.verbose

    port = server.server_address[1]
    print(json.dumps({"port": port, "url": "https://127.0.0.1:%d%s" % (port, server.base_path), "ca_file": cert}),
          flush=True)
    if args.exit_on_stdin_eof:
        def watch():
            sys.stdin.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
