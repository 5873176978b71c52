#!/usr/bin/env python3
"""Local stand-in for the eSocial batch web services, for tests and the demo.

Serves EnviarLoteEventos and ConsultarLoteEventos (SOAP 1.1) over HTTPS on
127.0.0.1 with TLS 1.2 only and a required client certificate; validates each
batch against the batch schema (xmllint), verifies every event's enveloped
signature (xmlsec1), issues protocols and answers queries with per-event
results. Records every request and every TLS handshake and plays scripted
answers and faults. See README.md beside this file.
"""

import argparse
import base64
import datetime
import hashlib
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.parsers.expat
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCHEMA = os.path.join(HERE, "schemas", "EnvioLoteEventos-v1_1_1.xsd")

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
NS_LOTE = "http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1"
NS_SERVICO_ENVIO = "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0"
NS_RETORNO_ENVIO = "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoEnvio/v1_1_0"
NS_CONSULTA = "http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0"
NS_SERVICO_CONSULTA = ("http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/"
                       "retornoProcessamento/v1_1_0")
NS_RETORNO_PROCESSAMENTO = "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoProcessamento/v1_3_0"
NS_RETORNO_EVENTO = "http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1"

ENVIAR = "EnviarLoteEventos"
CONSULTAR = "ConsultarLoteEventos"
PATHS = {
    "/servicos/empregador/enviarloteeventos/WsEnviarLoteEventos.svc": ENVIAR,
    "/servicos/empregador/consultarloteeventos/WsConsultarLoteEventos.svc": CONSULTAR,
}
ACTIONS = {
    ENVIAR: NS_SERVICO_ENVIO + "/ServicoEnviarLoteEventos/EnviarLoteEventos",
    CONSULTAR: NS_SERVICO_CONSULTA + "/ServicoConsultarLoteEventos/ConsultarLoteEventos",
}
# The inner element that carries the request document: the agent wraps both
# requests in loteEventos; the published query contract names it consulta.
INNER = {ENVIAR: ("loteEventos",), CONSULTAR: ("loteEventos", "consulta")}

BRT = datetime.timezone(datetime.timedelta(hours=-3))

# Occurrence codes of this simulator (tipo 1 = error, 2 = warning).
OC_SCHEMA_LOTE = 1001
OC_ASSINATURA = 1002
OC_SCHEMA_EVENTO = 1003
OC_ID_EVENTO = 1004
OC_PROTOCOLO = 1005
OC_ADVERTENCIA = 1006
OC_SCRIPT = 1099

DESCRICOES = {
    101: "Lote aguardando processamento.",
    201: "Lote recebido com sucesso.",
    202: "Lote recebido com advertências.",
    203: "Lote recebido com sucesso, com ressalvas.",
    301: "Erro servidor eSocial.",
    401: "Lote incorreto - erro de preenchimento.",
    402: "Lote incorreto - assinatura inválida.",
    501: "Solicitação de consulta incorreta - erro de preenchimento.",
}
DESCRICOES_EVENTO = {
    201: "Sucesso.",
    202: "Sucesso, com advertências.",
    301: "Erro servidor eSocial.",
    401: "Evento rejeitado.",
}
DESCRICOES_CONSULTA = {
    201: "Lote processado com sucesso.",
    202: "Lote processado com advertências.",
}


class SoapFault(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


def now_text(offset_seconds=0.0):
    moment = datetime.datetime.now(BRT) + datetime.timedelta(seconds=offset_seconds)
    return moment.isoformat(timespec="milliseconds")


def attr(value):
    return escape(str(value), {'"': "&quot;"})


def element(name, value):
    return "<%s>%s</%s>" % (name, escape(str(value)), name)


def ocorrencias_xml(items):
    if not items:
        return ""
    out = ["<ocorrencias>"]
    for o in items:
        out.append("<ocorrencia>%s%s%s%s</ocorrencia>" % (
            element("codigo", o.get("codigo", OC_SCRIPT)), element("descricao", o.get("descricao", "")),
            element("tipo", o.get("tipo", 1)), element("localizacao", o.get("localizacao", ""))))
    out.append("</ocorrencias>")
    return "".join(out)


def status_xml(code, desc, ocorrencias, tempo=None):
    return "<status>%s%s%s%s</status>" % (
        element("cdResposta", code), element("descResposta", desc),
        element("tempoEstimadoConclusao", tempo) if tempo is not None else "", ocorrencias_xml(ocorrencias))


def inscricao_xml(name, ide):
    return "<%s>%s%s</%s>" % (name, element("tpInsc", ide.get("tpInsc", "")),
                              element("nrInsc", ide.get("nrInsc", "")), name)


def soap_envelope(body):
    return ('<s:Envelope xmlns:s="%s"><s:Body>%s</s:Body></s:Envelope>' % (SOAP11, body)).encode("utf-8")


def soap_fault(code, text):
    return soap_envelope('<s:Fault><faultcode>%s</faultcode><faultstring xml:lang="pt-BR">%s</faultstring>'
                         '</s:Fault>' % (escape(code), escape(text)))


# XML reading -------------------------------------------------------------

def read_envelope(raw, operation):
    """The request document inside the SOAP body, as the exact bytes sent."""
    stack = []
    found = {}
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def start(name, attrs):
        ns, _, local = name.rpartition(" ")
        depth = len(stack)
        if depth == 0 and (ns, local) != (SOAP11, "Envelope"):
            if local == "Envelope":
                raise SoapFault("s:VersionMismatch", "envelope namespace is not SOAP 1.1: %s" % ns)
            raise SoapFault("s:Client", "root element is not a SOAP envelope")
        if depth == 1 and (ns, local) == (SOAP11, "Body"):
            found["body"] = True
        if depth == 2 and stack[1] == (SOAP11, "Body"):
            found["operation"] = local
        if depth == 3 and stack[1] == (SOAP11, "Body"):
            found["inner"] = local
        if depth == 4 and stack[1] == (SOAP11, "Body") and "start" not in found:
            found["start"] = parser.CurrentByteIndex
        stack.append((ns, local))

    def end(name):
        stack.pop()
        if len(stack) == 3 and stack[1] == (SOAP11, "Body") and "end" not in found:
            found["end"] = parser.CurrentByteIndex

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        parser.Parse(raw, True)
    except xml.parsers.expat.ExpatError as e:
        raise SoapFault("s:Client", "the message is not well-formed XML: %s" % e)
    if not found.get("body"):
        raise SoapFault("s:Client", "the envelope has no Body")
    if found.get("operation") != operation:
        raise SoapFault("s:Client", "the body does not hold %s (found %s)" % (operation, found.get("operation")))
    if found.get("inner") not in INNER[operation] or "start" not in found:
        raise SoapFault("s:Client", "%s does not hold %s with a document" % (operation, INNER[operation][0]))
    return raw[found["start"]:found["end"]]


def read_lote(document):
    """Employer, transmitter and events of a batch document (well-formed or not)."""
    lote = {"ideEmpregador": {}, "ideTransmissor": {}, "eventos": [], "erro": None}
    stack = []
    text = []
    current = {}
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def start(name, attrs):
        local = name.rpartition(" ")[2]
        depth = len(stack)
        if depth == 3 and local == "evento" and stack[2] == "eventos":
            current.clear()
            current.update({"Id": attrs.get("Id", ""), "start": None, "elemento": None, "id_elemento": None})
        elif depth == 4 and stack[3] == "evento" and current.get("start") is None:
            current["start"] = parser.CurrentByteIndex
            current["raiz_ns"] = name.rpartition(" ")[0]
        elif depth == 5 and stack[3] == "evento" and current.get("elemento") is None:
            current["elemento"] = local
            current["id_elemento"] = attrs.get("Id")
        stack.append(local)
        del text[:]

    def end(name):
        local = stack.pop()
        depth = len(stack)
        if depth == 3 and local == "evento":
            ev = dict(current)
            ev["xml"] = document[ev["start"]:parser.CurrentByteIndex] if ev["start"] is not None else b""
            lote["eventos"].append(ev)
        elif depth == 3 and stack[1] == "envioLoteEventos" and stack[2] in ("ideEmpregador", "ideTransmissor"):
            lote[stack[2]][local] = "".join(text).strip()

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text.append
    try:
        parser.Parse(document, True)
    except xml.parsers.expat.ExpatError as e:
        lote["erro"] = str(e)
    return lote


def read_protocolo(document):
    """(namespace of the root, protocoloEnvio text or None)."""
    stack = []
    text = []
    out = {"ns": None, "protocolo": None}
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def start(name, attrs):
        ns, _, local = name.rpartition(" ")
        if not stack:
            out["ns"] = ns if local == "eSocial" else None
        stack.append(local)
        del text[:]

    def end(name):
        if stack == ["eSocial", "consultaLoteEventos", "protocoloEnvio"]:
            out["protocolo"] = "".join(text)
        stack.pop()

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text.append
    try:
        parser.Parse(document, True)
    except xml.parsers.expat.ExpatError:
        return None, None
    return out["ns"], out["protocolo"]


# Checks through the command-line tools -------------------------------------

def schema_errors(xmllint, schema, document):
    """Validity errors of document against schema, one text per error (empty when valid)."""
    proc = subprocess.run([xmllint, "--noout", "--nonet", "--schema", schema, "-"], input=document,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode == 0:
        return []
    lines = [l.strip() for l in proc.stderr.decode("utf-8", "replace").splitlines()]
    errors = [l[2:] if l.startswith("-:") else l for l in lines
              if l and not l.endswith("fails to validate") and not l.startswith("^")]
    return errors or ["xmllint exit %d" % proc.returncode]


def signature_error(xmlsec1, trusted, event):
    """None when the event's enveloped signature verifies against trusted, else why not."""
    if not event.get("elemento"):
        return "evento sem elemento assinado"
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(event["xml"])
        f.flush()
        proc = subprocess.run([xmlsec1, "--verify", "--trusted-pem", trusted, "--id-attr:Id", event["elemento"],
                               f.name], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode == 0:
        return None
    out = proc.stderr.decode("utf-8", "replace")
    for marker in ("data and digest do not match", "Signature node", "signature verification failed",
                   "certificate verify failed", "certificate has expired", "unable to get local issuer"):
        if marker in out:
            return marker
    detail = [l for l in out.splitlines() if "error=" in l]
    return (detail[-1].rsplit(":", 1)[-1].strip() if detail else "") or "assinatura não confere"


# State ---------------------------------------------------------------------

class Settings:
    def __init__(self, fixture, args):
        self.versao = fixture.get("versao_aplicativo", "1.0.0-sim")
        self.signature_failure = fixture.get("signature_failure", "event")
        if self.signature_failure not in ("event", "batch"):
            raise SystemExit("signature_failure must be \"event\" or \"batch\"")
        self.schema = os.path.abspath(args.schema or DEFAULT_SCHEMA)
        self.event_schemas = args.event_schemas
        self.xmllint = shutil.which("xmllint")
        self.xmlsec1 = shutil.which("xmlsec1")
        self.signature_ca = os.path.abspath(args.signature_ca or args.client_ca)
        self.verify_signatures = fixture.get("verify_signatures", True)


class Store:
    """Issued protocols and the per-event results decided at submission."""

    def __init__(self, first):
        self.lock = threading.Lock()
        self.next_protocolo = int(first)
        self.next_recibo = 1
        self.lotes = {}

    def issue(self):
        with self.lock:
            n = self.next_protocolo
            self.next_protocolo += 1
            return "1.2.%s.%019d" % (datetime.datetime.now(BRT).strftime("%Y%m"), n)

    def recibo(self):
        with self.lock:
            n = self.next_recibo
            self.next_recibo += 1
            return "1.1.%019d" % n


class Script:
    """Scripted answers and faults per operation, consumed one per request."""

    def __init__(self, initial, path):
        self.lock = threading.Lock()
        self.queues = self._queues(initial)
        self.path = path
        self.stamp = None

    @staticmethod
    def _queues(value):
        value = value or {}
        unknown = set(value) - {ENVIAR, CONSULTAR}
        if unknown:
            raise ValueError("unknown operation in script: %s" % ", ".join(sorted(unknown)))
        return {op: list(value.get(op, [])) for op in (ENVIAR, CONSULTAR)}

    def take(self, operation):
        with self.lock:
            self._reload()
            queue = self.queues[operation]
            return queue.pop(0) if queue else {}

    def _reload(self):
        if not self.path or not os.path.exists(self.path):
            return
        st = os.stat(self.path)
        stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        if stamp != self.stamp:
            self.stamp = stamp
            with open(self.path, encoding="utf-8") as f:
                self.queues = self._queues(json.load(f))


class JsonLog:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.count = 0
        self.path = path
        if path:
            open(path, "w").close()

    def add(self, entry):
        with self.lock:
            self.count += 1
            entry["seq"] = self.count
            if self.path:
                with open(self.path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def name_text(name):
    """A certificate name from getpeercert() as "CN=...,O=...", in certificate order."""
    return ",".join("%s=%s" % pair for rdn in name for pair in rdn)


SHORT_NAMES = {"commonName": "CN", "organizationName": "O", "organizationalUnitName": "OU", "countryName": "C",
               "localityName": "L", "stateOrProvinceName": "ST", "serialNumber": "serialNumber"}


def cert_info(sock):
    cert = sock.getpeercert()
    if not cert:
        return None
    der = sock.getpeercert(binary_form=True)
    short = lambda name: tuple(tuple((SHORT_NAMES.get(k, k), v) for k, v in rdn) for rdn in name)
    return {"serial": cert.get("serialNumber", ""), "subject": name_text(short(cert.get("subject", ()))),
            "issuer": name_text(short(cert.get("issuer", ()))), "not_after": cert.get("notAfter", ""),
            "sha256": hashlib.sha256(der).hexdigest() if der else ""}


# HTTP ----------------------------------------------------------------------

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are part of the tests.
        if self.verbose:
            super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60
    server_version = "Microsoft-IIS/10.0"
    sys_version = ""
    connections = [0]
    connections_lock = threading.Lock()

    def setup(self):
        super().setup()
        with Handler.connections_lock:
            Handler.connections[0] += 1
            self.connection_id = Handler.connections[0]
        entry = {"connection": self.connection_id}
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError) as e:
            entry.update({"ok": False, "error": getattr(e, "reason", None) or str(e)})
            self.server.handshakes.add(entry)
            raise
        self.client_cert = cert_info(self.request)
        entry.update({"ok": True, "protocol": self.request.version(), "cipher": self.request.cipher()[0],
                      "client": self.client_cert})
        self.server.handshakes.add(entry)

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("esocial_simulator: %s\n" % (fmt % args))

    def reply(self, status, body=b"", content_type="text/xml; charset=utf-8", close=False):
        self.send_response(status)
        if content_type and body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.reply(405, b"Method not allowed: the services take SOAP POST requests\n", "text/plain; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        operation = PATHS.get(self.path.split("?")[0])
        self.server.arrivals.add({"connection": self.connection_id, "operation": operation,
                                  "body": raw.decode("utf-8", errors="replace")})
        entry = {
            "connection": self.connection_id,
            "method": self.command,
            "path": self.path,
            "operation": operation,
            "soap_action": self.headers.get("SOAPAction"),
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": raw.decode("utf-8", errors="replace"),
            "client": self.client_cert,
        }
        if operation is None:
            return self.answer(entry, 404, b"Not found\n", "text/plain; charset=utf-8")
        step = self.server.script.take(operation)
        if step:
            entry["script"] = step
        time.sleep(float(step.get("delay_ms", 0)) / 1000.0)
        fault = step.get("fault")
        if fault == "drop":
            entry["response_status"] = None
            self.server.recorder.add(entry)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if fault == "soap500":
            return self.answer(entry, 500, soap_fault(step.get("faultcode", "s:Server"),
                                                      step.get("faultstring", "Erro interno do servidor.")))
        if fault == "malformed":
            body = soap_envelope("<%sResponse xmlns=\"%s\"><%sResult><eSocial><retorno" % (
                operation, NS_SERVICO_ENVIO if operation == ENVIAR else NS_SERVICO_CONSULTA, operation))
            return self.answer(entry, 200, body[:len(body) - len("</s:Body></s:Envelope>")], close=step.get("close"))
        if fault == "raw":
            return self.answer(entry, int(step.get("status", 200)), step.get("body", "").encode("utf-8"),
                               step.get("content_type"), close=step.get("close"))
        if fault is not None:
            return self.answer(entry, 500, soap_fault("s:Server", "unknown scripted fault %r" % fault))
        try:
            self.check_headers(operation)
            document = read_envelope(raw, operation)
            if operation == ENVIAR:
                result = self.enviar(document, step)
            else:
                result = self.consultar(document, step)
        except SoapFault as f:
            return self.answer(entry, 500, soap_fault(f.code, f.text))
        entry.update({k: v for k, v in result.items() if k != "body"})
        self.answer(entry, 200, result["body"], close=step.get("close"))

    def answer(self, entry, status, body, content_type="text/xml; charset=utf-8", close=False):
        entry["response_status"] = status
        entry["response"] = body.decode("utf-8", errors="replace")
        self.server.recorder.add(entry)
        self.reply(status, body, content_type, close=bool(close))

    def check_headers(self, operation):
        action = self.headers.get("SOAPAction")
        if action != '"%s"' % ACTIONS[operation]:
            raise SoapFault("s:Client", "The SOAP action %s is not known to this endpoint; expected \"%s\"" % (
                action if action is not None else "(none)", ACTIONS[operation]))
        content_type = self.headers.get("Content-Type") or ""
        parts = [p.strip() for p in content_type.split(";")]
        params = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
        charset = params.get("charset", "utf-8").strip('"').lower()
        if parts[0].lower() != "text/xml" or charset != "utf-8":
            raise SoapFault("s:Client", "Cannot process the message because the content type '%s' was not the "
                            "expected type 'text/xml; charset=utf-8'" % content_type)

    # Submission ----------------------------------------------------------

    def enviar(self, document, step):
        settings = self.server.settings
        lote = read_lote(document)
        recepcao = now_text()
        ocorrencias = []
        if settings.xmllint:
            for err in schema_errors(settings.xmllint, settings.schema, document):
                ocorrencias.append({"codigo": OC_SCHEMA_LOTE, "descricao": err, "tipo": 1, "localizacao": "lote"})
        elif lote["erro"]:
            ocorrencias.append({"codigo": OC_SCHEMA_LOTE, "descricao": lote["erro"], "tipo": 1,
                                "localizacao": "lote"})
        eventos = []
        if not ocorrencias:
            eventos = [self.check_event(ev) for ev in lote["eventos"]]
        code = 401 if ocorrencias else 201
        if not ocorrencias and settings.signature_failure == "batch":
            for ev in eventos:
                ocorrencias += [o for o in ev["ocorrencias"] if o["codigo"] == OC_ASSINATURA]
            if ocorrencias:
                code = 402
        if "answer" in step:
            code = int(step["answer"])
            ocorrencias = step.get("ocorrencias", ocorrencias if code >= 300 else [])
        if code >= 300 and not ocorrencias:
            ocorrencias = [{"codigo": OC_SCRIPT, "descricao": "Ocorrência simulada.", "tipo": 1, "localizacao": ""}]
        desc = step.get("descResposta", DESCRICOES.get(code, "Resposta simulada %d." % code))
        protocolo = None
        if code < 300:
            protocolo = self.server.store.issue()
            with self.server.store.lock:
                self.server.store.lotes[protocolo] = {
                    "ideEmpregador": lote["ideEmpregador"], "ideTransmissor": lote["ideTransmissor"],
                    "recepcao": recepcao, "eventos": eventos, "consultas": 0}
        dados = "<dadosRecepcaoLote>%s%s%s</dadosRecepcaoLote>" % (
            element("dhRecepcao", recepcao), element("versaoAplicativoRecepcao", settings.versao),
            element("protocoloEnvio", protocolo) if protocolo else "")
        retorno = "<retornoEnvioLoteEventos>%s%s%s%s</retornoEnvioLoteEventos>" % (
            inscricao_xml("ideEmpregador", lote["ideEmpregador"]),
            inscricao_xml("ideTransmissor", lote["ideTransmissor"]),
            status_xml(code, desc, ocorrencias), dados)
        body = soap_envelope('<EnviarLoteEventosResponse xmlns="%s"><EnviarLoteEventosResult>'
                             '<eSocial xmlns="%s">%s</eSocial></EnviarLoteEventosResult></EnviarLoteEventosResponse>'
                             % (NS_SERVICO_ENVIO, NS_RETORNO_ENVIO, retorno))
        return {"body": body, "cdResposta": code, "protocolo": protocolo,
                "eventos": [{"Id": ev["Id"], "cdResposta": ev["cdResposta"]} for ev in eventos]}

    def check_event(self, ev):
        """The processing result of one event, decided when the batch arrives."""
        settings = self.server.settings
        ocorrencias = []
        if ev.get("id_elemento") != ev["Id"]:
            ocorrencias.append({"codigo": OC_ID_EVENTO, "tipo": 1, "localizacao": ev["Id"],
                                "descricao": "O Id do evento (%s) difere do Id informado no lote." % ev.get(
                                    "id_elemento")})
        if settings.verify_signatures:
            why = signature_error(settings.xmlsec1, settings.signature_ca, ev)
            if why:
                ocorrencias.append({"codigo": OC_ASSINATURA, "tipo": 1, "localizacao": ev["Id"],
                                    "descricao": "Assinatura do evento inválida: %s." % why})
        if settings.event_schemas and settings.xmllint and ev.get("elemento"):
            xsd = os.path.join(settings.event_schemas, "%s-v_S_01_02_00.xsd" % ev["elemento"])
            errors = (schema_errors(settings.xmllint, xsd, ev["xml"]) if os.path.exists(xsd)
                      else ["schema %s não encontrado" % os.path.basename(xsd)])
            for err in errors:
                ocorrencias.append({"codigo": OC_SCHEMA_EVENTO, "descricao": err, "tipo": 1,
                                    "localizacao": ev["Id"]})
        ok = not ocorrencias
        return {"Id": ev["Id"], "cdResposta": 201 if ok else 401,
                "descResposta": DESCRICOES_EVENTO[201 if ok else 401], "ocorrencias": ocorrencias,
                "nrRecibo": self.server.store.recibo() if ok else None,
                "hash": base64.b64encode(hashlib.sha256(ev["xml"]).digest()).decode() if ok else None}

    # Query ---------------------------------------------------------------

    def consultar(self, document, step):
        settings = self.server.settings
        ns, protocolo = read_protocolo(document)
        store = self.server.store
        with store.lock:
            lote = store.lotes.get(protocolo) if protocolo is not None else None
        recepcao = lote["recepcao"] if lote else None
        if ns != NS_CONSULTA or protocolo is None:
            code, ocorrencias = 501, [{"codigo": OC_PROTOCOLO, "tipo": 1, "localizacao": "consultaLoteEventos",
                                       "descricao": "Requisição fora do leiaute da consulta (%s)." % ns}]
        elif lote is None:
            code, ocorrencias = 501, [{"codigo": OC_PROTOCOLO, "tipo": 1, "localizacao": "protocoloEnvio",
                                       "descricao": "Protocolo %s não encontrado." % protocolo}]
        else:
            code, ocorrencias = 201, []
        if "answer" in step:
            code = int(step["answer"])
            ocorrencias = step.get("ocorrencias", ocorrencias if code >= 300 else [])
        if code >= 300 and not ocorrencias:
            ocorrencias = [{"codigo": OC_SCRIPT, "descricao": "Ocorrência simulada.", "tipo": 1, "localizacao": ""}]
        desc = step.get("descResposta", DESCRICOES_CONSULTA.get(code) or DESCRICOES.get(code) or
                        "Resposta simulada %d." % code)
        tempo = step.get("tempoEstimadoConclusao", 30) if code == 101 else None
        ide = lote or {"ideEmpregador": {}, "ideTransmissor": {}}
        parts = [inscricao_xml("ideEmpregador", ide["ideEmpregador"]),
                 inscricao_xml("ideTransmissor", ide["ideTransmissor"]),
                 status_xml(code, desc, ocorrencias, tempo)]
        if lote:
            parts.append("<dadosRecepcaoLote>%s%s%s</dadosRecepcaoLote>" % (
                element("dhRecepcao", recepcao), element("versaoAplicativoRecepcao", settings.versao),
                element("protocoloEnvio", protocolo)))
        results = []
        if lote and code in (201, 202):
            parts.append("<dadosProcessamentoLote>%s</dadosProcessamentoLote>" % element(
                "versaoAplicativoProcessamentoLote", settings.versao))
            overrides = step.get("eventos", {})
            eventos = []
            for ev in lote["eventos"]:
                override = overrides.get(ev["Id"], {})
                ev = dict(ev, **override)
                if "cdResposta" in override and "descResposta" not in override:
                    ev["descResposta"] = DESCRICOES_EVENTO.get(ev["cdResposta"],
                                                               "Resposta simulada %d." % ev["cdResposta"])
                if code == 202 and ev["cdResposta"] == 201 and ev["Id"] not in overrides:
                    ev["cdResposta"] = 202
                    ev["descResposta"] = "Sucesso, com advertências."
                    ev["ocorrencias"] = [{"codigo": OC_ADVERTENCIA, "tipo": 2, "localizacao": ev["Id"],
                                          "descricao": "Advertência simulada."}]
                results.append({"Id": ev["Id"], "cdResposta": ev["cdResposta"]})
                eventos.append(self.evento_xml(ev, ide, protocolo, recepcao))
            parts.append("<retornoEventos>%s</retornoEventos>" % "".join(eventos))
        with store.lock:
            if lote:
                lote["consultas"] += 1
        retorno = "<retornoProcessamentoLoteEventos>%s</retornoProcessamentoLoteEventos>" % "".join(parts)
        body = soap_envelope('<ConsultarLoteEventosResponse xmlns="%s"><ConsultarLoteEventosResult>'
                             '<eSocial xmlns="%s">%s</eSocial></ConsultarLoteEventosResult>'
                             '</ConsultarLoteEventosResponse>' % (NS_SERVICO_CONSULTA, NS_RETORNO_PROCESSAMENTO,
                                                                   retorno))
        return {"body": body, "cdResposta": code, "protocolo": protocolo, "eventos": results}

    def evento_xml(self, ev, ide, protocolo, recepcao):
        versao = self.server.settings.versao
        processado = datetime.datetime.fromisoformat(recepcao) + datetime.timedelta(seconds=1)
        recibo = ""
        if ev.get("nrRecibo") and ev["cdResposta"] in (201, 202):
            recibo = "<recibo>%s%s</recibo>" % (element("nrRecibo", ev["nrRecibo"]), element("hash", ev["hash"]))
        tot = "".join('<tot tipo="%s">%s</tot>' % (attr(t["tipo"]), t["xml"]) for t in ev.get("tot", []))
        return ('<evento Id="%s"><eSocial xmlns="%s"><retornoEvento>%s'
                '<recepcao>%s%s%s%s</recepcao>'
                '<processamento>%s%s%s%s%s</processamento>%s</retornoEvento></eSocial>%s</evento>') % (
            attr(ev["Id"]), NS_RETORNO_EVENTO,
            inscricao_xml("ideEmpregador", ide["ideEmpregador"]),
            element("tpAmb", 1), element("dhRecepcao", recepcao), element("versaoAppRecepcao", versao),
            element("protocoloEnvioLote", protocolo),
            element("cdResposta", ev["cdResposta"]), element("descResposta", ev["descResposta"]),
            element("versaoAppProcessamento", versao),
            element("dhProcessamento", processado.isoformat(timespec="milliseconds")),
            ocorrencias_xml(ev["ocorrencias"]), recibo, tot)


# TLS material --------------------------------------------------------------

def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def still_valid(cert, seconds):
    return subprocess.run(["openssl", "x509", "-checkend", str(seconds), "-noout", "-in", cert],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def make_ca(tls_dir, name, cn):
    key, pem = os.path.join(tls_dir, name + ".key"), os.path.join(tls_dir, name + ".pem")
    if not (os.path.exists(key) and os.path.exists(pem) and still_valid(pem, 86400)):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days", "3650",
                "-subj", "/C=BR/O=Simulador eSocial/CN=" + cn,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, pem


def ensure_tls(tls_dir, mode):
    """The server's certificate for the mode, its key and the CA that clients trust.

    valid: issued by ca.pem for 127.0.0.1; expired: issued by ca.pem, out of
    date; untrusted: issued by another CA that is not handed out; wrong-name:
    issued by ca.pem for another host name."""
    os.makedirs(tls_dir, exist_ok=True)
    ca_key, ca_pem = make_ca(tls_dir, "ca", "AC Simulador eSocial")
    key = os.path.join(tls_dir, "key.pem")
    if not os.path.exists(key):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key)
    cert = os.path.join(tls_dir, "%s.pem" % {"valid": "cert"}.get(mode, mode))
    if os.path.exists(cert) and (mode == "expired" or still_valid(cert, 86400)):
        return os.path.abspath(cert), os.path.abspath(key), os.path.abspath(ca_pem)
    issuer_key, issuer_pem = ca_key, ca_pem
    if mode == "untrusted":
        issuer_key, issuer_pem = make_ca(tls_dir, "untrusted-ca", "AC Desconhecida")
    san = "DNS:outro-host.invalid" if mode == "wrong-name" else "IP:127.0.0.1,DNS:localhost"
    cn = "outro-host.invalid" if mode == "wrong-name" else "127.0.0.1"
    ext = os.path.join(tls_dir, mode + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature,"
                "keyEncipherment\n" % san)
    csr = os.path.join(tls_dir, mode + ".csr")
    openssl("req", "-new", "-key", key, "-subj", "/C=BR/O=Simulador eSocial/CN=" + cn, "-out", csr)
    # -days -1 ends the validity a day before it starts: out of date at once.
    openssl("x509", "-req", "-in", csr, "-CA", issuer_pem, "-CAkey", issuer_key, "-set_serial",
            str(int.from_bytes(os.urandom(8), "big")), "-days", "-1" if mode == "expired" else "30",
            "-extfile", ext, "-out", cert + ".tmp")
    os.replace(cert + ".tmp", cert)
    return os.path.abspath(cert), os.path.abspath(key), os.path.abspath(ca_pem)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tls-dir", required=True, help="folder of the server's CA, key and certificates "
                        "(made when missing)")
    parser.add_argument("--client-ca", required=True, help="PEM file of the CA that issues client certificates")
    parser.add_argument("--signature-ca", help="PEM file trusted for event signatures (default: --client-ca)")
    parser.add_argument("--fixture", help="JSON settings and initial script")
    parser.add_argument("--server-cert", default="valid", choices=["valid", "expired", "untrusted", "wrong-name"],
                        help="which server certificate to present")
    parser.add_argument("--schema", help="batch schema (default: schemas/EnvioLoteEventos-v1_1_1.xsd beside this "
                        "file)")
    parser.add_argument("--event-schemas", help="folder of <element>-v_S_01_02_00.xsd to validate each event")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--record", help="write every request as one JSON line to this file")
    parser.add_argument("--handshakes", help="write every TLS handshake as one JSON line to this file")
    parser.add_argument("--arrivals", help="write every request as one JSON line to this file as soon as it is read, "
                                           "before any scripted delay")
    parser.add_argument("--script-file", help="JSON script, read again whenever the file changes")
    parser.add_argument("--exit-on-stdin-eof", action="store_true", help="stop when standard input closes")
    parser.add_argument("--verbose", action="store_true", help="log requests on standard error")
    args = parser.parse_args()

    fixture = {}
    if args.fixture:
        with open(args.fixture, encoding="utf-8") as f:
            fixture = json.load(f)
    settings = Settings(fixture, args)
    if not settings.xmlsec1 and settings.verify_signatures:
        raise SystemExit("esocial_simulator: xmlsec1 not found (Debian package xmlsec1)")
    if not settings.xmllint:
        sys.stderr.write("esocial_simulator: xmllint not found (Debian package libxml2-utils): batches are NOT "
                         "validated against the schema, only checked for well-formed XML\n")
    cert, key, ca_file = ensure_tls(args.tls_dir, args.server_cert)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(args.client_ca)

    server = Server(("127.0.0.1", args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.settings = settings
    server.store = Store(fixture.get("protocolo_inicial", 1))
    server.script = Script(fixture.get("script"), args.script_file)
    server.recorder = JsonLog(args.record)
    server.handshakes = JsonLog(args.handshakes)
    server.arrivals = JsonLog(args.arrivals)
    server.verbose = args.verbose

    port = server.server_address[1]
    base = "https://127.0.0.1:%d" % port
    by_operation = {op: path for path, op in PATHS.items()}
    print(json.dumps({"port": port, "url": base, "ca_file": ca_file,
                      "enviar_url": base + by_operation[ENVIAR], "consultar_url": base + by_operation[CONSULTAR],
                      "server_cert": args.server_cert, "schema_validation": bool(settings.xmllint)}), flush=True)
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
