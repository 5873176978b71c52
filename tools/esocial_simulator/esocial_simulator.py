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
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
import xml.parsers.expat
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
# eSocial's published communication package (schemas and service
# descriptions), kept byte for byte in the repository.
CONTRACT_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "fixtures", "esocial-schemas",
                            "comunicacao")
DEFAULT_SCHEMA = os.path.join(CONTRACT_DIR, "EnvioLoteEventos-v1_1_1.xsd")
QUERY_SCHEMA = "ConsultaLoteEventos-v1_0_0.xsd"
ANSWER_SCHEMAS = {"retornoEnvio": "RetornoEnvioLoteEventos-v1_1_0.xsd",
                  "retornoProcessamento": "RetornoProcessamentoLote-v1_3_0.xsd",
                  "retornoEvento": "RetornoEvento-v1_2_1.xsd"}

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
WSDLS = {ENVIAR: "WsEnviarLoteEventos-v1_1_0.wsdl", CONSULTAR: "WsConsultarLoteEventos-v1_1_0.wsdl"}
NS_WSDL = "http://schemas.xmlsoap.org/wsdl/"
NS_WSDL_SOAP = "http://schemas.xmlsoap.org/wsdl/soap/"
NS_XSD = "http://www.w3.org/2001/XMLSchema"

# Prefixes of the answers written with prefixes, all declared on the envelope.
PREFIXES = {"servico": "sv", "retornoEnvio": "re", "retornoProcessamento": "rp", "retornoEvento": "ev"}
NAMESPACES = {"retornoEnvio": NS_RETORNO_ENVIO, "retornoProcessamento": NS_RETORNO_PROCESSAMENTO,
              "retornoEvento": NS_RETORNO_EVENTO}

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


class Writer:
    """Writes the elements of one answer document, unprefixed (each document
    declares its namespace on its eSocial element) or with a prefix on every
    element (the namespaces declared on the envelope); text with accents as
    UTF-8 or as numeric character references."""

    def __init__(self, prefixed=False, references=False):
        self.prefixed = prefixed
        self.references = references

    def text(self, value):
        out = escape(str(value))
        return out.encode("ascii", "xmlcharrefreplace").decode("ascii") if self.references else out

    def attr(self, value):
        return self.text(value).replace('"', "&quot;")

    def name(self, doc, local):
        return "%s:%s" % (PREFIXES[doc], local) if self.prefixed else local

    def open(self, doc, local, attrs=""):
        return "<%s%s>" % (self.name(doc, local), attrs)

    def close(self, doc, local):
        return "</%s>" % self.name(doc, local)

    def group(self, doc, local, content, attrs=""):
        return self.open(doc, local, attrs) + content + self.close(doc, local)

    def element(self, doc, local, value):
        return self.group(doc, local, self.text(value))

    def esocial(self, doc, content):
        """The eSocial element of a document of namespace `doc`."""
        xmlns = "" if self.prefixed else ' xmlns="%s"' % NAMESPACES[doc]
        return self.group(doc, "eSocial", content, xmlns)

    def ocorrencias(self, doc, items, tipo_first=False):
        if not items:
            return ""
        out = []
        for o in items:
            fields = [self.element(doc, "codigo", o.get("codigo", OC_SCRIPT)),
                      self.element(doc, "descricao", o.get("descricao", ""))]
            tipo = self.element(doc, "tipo", o.get("tipo", 1))
            fields = [tipo] + fields if tipo_first else fields + [tipo]
            if o.get("localizacao"):
                fields.append(self.element(doc, "localizacao", o["localizacao"]))
            out.append(self.group(doc, "ocorrencia", "".join(fields)))
        return self.group(doc, "ocorrencias", "".join(out))

    def status(self, doc, code, desc, ocorrencias, tempo=None):
        return self.group(doc, "status", self.element(doc, "cdResposta", code) +
                          self.element(doc, "descResposta", desc) +
                          (self.element(doc, "tempoEstimadoConclusao", tempo) if tempo is not None else "") +
                          self.ocorrencias(doc, ocorrencias))

    def inscricao(self, doc, local, ide):
        if not ide.get("tpInsc") or not ide.get("nrInsc"):
            return ""  # unknown (a query of an unknown protocol): the group is left out
        return self.group(doc, local, self.element(doc, "tpInsc", ide["tpInsc"]) +
                          self.element(doc, "nrInsc", ide["nrInsc"]))

    def envelope(self, body, preamble=False):
        declarations = ""
        if self.prefixed:
            declarations = "".join(' xmlns:%s="%s"' % (PREFIXES[doc], ns) for doc, ns in NAMESPACES.items())
        text = '<s:Envelope xmlns:s="%s"%s><s:Body>%s</s:Body></s:Envelope>' % (SOAP11, declarations, body)
        if preamble:
            text = '\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n' + text
        return text.encode("utf-8")

    def response(self, operation, document, preamble=False):
        """The operation's Response and Result elements around the answer document."""
        ns = NS_SERVICO_ENVIO if operation == ENVIAR else NS_SERVICO_CONSULTA
        if self.prefixed:
            p = PREFIXES["servico"]
            body = '<%s:%sResponse xmlns:%s="%s"><%s:%sResult>%s</%s:%sResult></%s:%sResponse>' % (
                p, operation, p, ns, p, operation, document, p, operation, p, operation)
        else:
            body = '<%sResponse xmlns="%s"><%sResult>%s</%sResult></%sResponse>' % (
                operation, ns, operation, document, operation, operation)
        return self.envelope(body, preamble)


def attr(value):
    return escape(str(value), {'"': "&quot;"})


def soap_envelope(body):
    return ('<s:Envelope xmlns:s="%s"><s:Body>%s</s:Body></s:Envelope>' % (SOAP11, body)).encode("utf-8")


def soap_fault(code, text):
    return soap_envelope('<s:Fault><faultcode>%s</faultcode><faultstring xml:lang="pt-BR">%s</faultstring>'
                         '</s:Fault>' % (escape(code), escape(text)))


# XML reading -------------------------------------------------------------

def read_wsdl(path):
    """What a service description fixes of its request: the namespace and
    name of the operation element, the name of its one child, the SOAP
    action."""
    root = ET.parse(path).getroot()
    schema = root.find("{%s}types/{%s}schema" % (NS_WSDL, NS_XSD))
    namespace = schema.get("targetNamespace")
    part = root.find("{%s}message/{%s}part" % (NS_WSDL, NS_WSDL))
    operation = part.get("element").rpartition(":")[2]
    declared = next(e for e in schema.findall("{%s}element" % NS_XSD) if e.get("name") == operation)
    child = declared.find(".//{%s}element" % NS_XSD).get("name")
    action = root.find(".//{%s}operation" % NS_WSDL_SOAP).get("soapAction")
    return {"namespace": namespace, "operation": operation, "child": child, "action": action}


def read_envelope(raw, operation, contract):
    """The request document inside the SOAP body, as the exact bytes sent.
    The body must hold the operation element and its child in the service
    description's namespace, and the child one document."""
    stack = []
    found = {"body_children": 0, "operation_children": 0, "documents": 0}
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    expected_operation = (contract["namespace"], contract["operation"])
    expected_child = (contract["namespace"], contract["child"])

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
            found["operation"] = (ns, local)
            found["body_children"] += 1
        if depth == 3 and stack[1] == (SOAP11, "Body"):
            found["inner"] = (ns, local)
            found["operation_children"] += 1
        if depth == 4 and stack[1] == (SOAP11, "Body"):
            found["documents"] += 1
            if "start" not in found:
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
    def named(pair):
        return "{%s}%s" % pair if pair else "nothing"

    if not found.get("body"):
        raise SoapFault("s:Client", "the envelope has no Body")
    if found.get("operation") != expected_operation or found["body_children"] != 1:
        raise SoapFault("s:Client", "the body does not hold %s alone (found %s)" % (
            named(expected_operation), named(found.get("operation"))))
    if found.get("inner") != expected_child or found["operation_children"] != 1:
        raise SoapFault("s:Client", "%s does not hold %s alone (found %s)" % (
            contract["operation"], named(expected_child), named(found.get("inner"))))
    if found["documents"] != 1:
        raise SoapFault("s:Client", "%s does not hold one document" % contract["child"])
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
        if depth == 1 and local == "envioLoteEventos":
            lote["grupo"] = attrs.get("grupo")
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

ID_EVENTO = re.compile(r"^ID\d[0-9A-Z]{12}\d{21}$")


def rule_errors(lote):
    """What eSocial refuses in a batch beyond its published schema (which
    takes any group number, any count of events and any XML Id): the group
    1 to 3, 1 to 50 events, each Id "ID", the registration type, 12 characters
    0-9 or A-Z of the registration number and 21 digits."""
    errors = []
    if lote.get("grupo") not in ("1", "2", "3"):
        errors.append("grupo %s fora de 1 a 3" % lote.get("grupo"))
    if not 1 <= len(lote["eventos"]) <= 50:
        errors.append("%d eventos no lote (de 1 a 50)" % len(lote["eventos"]))
    errors += ["Id de evento fora do formato: %s" % ev["Id"] for ev in lote["eventos"] if not ID_EVENTO.match(ev["Id"])]
    return errors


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
        self.contract_dir = os.path.abspath(args.contract_dir or CONTRACT_DIR)
        self.query_schema = os.path.join(self.contract_dir, QUERY_SCHEMA)
        self.contracts = {op: read_wsdl(os.path.join(self.contract_dir, name)) for op, name in WSDLS.items()}
        self.prefixed = bool(fixture.get("prefixos", False))
        self.references = bool(fixture.get("referencias_numericas", False))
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
        self.next_resultado = 0
        self.lotes = {}

    def issue(self):
        with self.lock:
            n = self.next_protocolo
            self.next_protocolo += 1
            return "1.2.%s.%019d" % (datetime.datetime.now(BRT).strftime("%Y%m"), n)

    def resultado(self):
        """Id of an event's result document, unique in this run."""
        with self.lock:
            self.next_resultado += 1
            return "ID9%019d" % self.next_resultado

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
            document = read_envelope(raw, operation, self.server.settings.contracts[operation])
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
        expected = self.server.settings.contracts[operation]["action"]
        if action != '"%s"' % expected:
            raise SoapFault("s:Client", "The SOAP action %s is not known to this endpoint; expected \"%s\"" % (
                action if action is not None else "(none)", expected))
        content_type = self.headers.get("Content-Type") or ""
        parts = [p.strip() for p in content_type.split(";")]
        params = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
        charset = params.get("charset", "utf-8").strip('"').lower()
        if parts[0].lower() != "text/xml" or charset != "utf-8":
            raise SoapFault("s:Client", "Cannot process the message because the content type '%s' was not the "
                            "expected type 'text/xml; charset=utf-8'" % content_type)

    # Submission ----------------------------------------------------------

    def writer(self, step):
        settings = self.server.settings
        return Writer(step.get("prefixos", settings.prefixed), step.get("referencias_numericas", settings.references))

    def enviar(self, document, step):
        settings = self.server.settings
        lote = read_lote(document)
        recepcao = step.get("dhRecepcao") or now_text()
        ocorrencias = []
        if settings.xmllint:
            for err in schema_errors(settings.xmllint, settings.schema, document):
                ocorrencias.append({"codigo": OC_SCHEMA_LOTE, "descricao": err, "tipo": 1, "localizacao": "lote"})
        if not ocorrencias and not lote["erro"]:
            for err in rule_errors(lote):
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
        w, d = self.writer(step), "retornoEnvio"
        # The reception group requires a protocol: an answer without one has none.
        dados = w.group(d, "dadosRecepcaoLote", w.element(d, "dhRecepcao", recepcao) +
                        w.element(d, "versaoAplicativoRecepcao", settings.versao) +
                        w.element(d, "protocoloEnvio", protocolo)) if protocolo else ""
        retorno = w.group(d, "retornoEnvioLoteEventos", w.inscricao(d, "ideEmpregador", lote["ideEmpregador"]) +
                          w.inscricao(d, "ideTransmissor", lote["ideTransmissor"]) +
                          w.status(d, code, desc, ocorrencias) + dados)
        body = w.response(ENVIAR, w.esocial(d, retorno), step.get("preambulo", False))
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
        return {"Id": ev["Id"], "resultado_id": self.server.store.resultado(),
                "cdResposta": 201 if ok else 401,
                "descResposta": DESCRICOES_EVENTO[201 if ok else 401], "ocorrencias": ocorrencias,
                "nrRecibo": self.server.store.recibo() if ok else None,
                "hash": base64.b64encode(hashlib.sha256(ev["xml"]).digest()).decode() if ok else None}

    # Query ---------------------------------------------------------------

    def consultar(self, document, step):
        settings = self.server.settings
        ns, protocolo = read_protocolo(document)
        errors = schema_errors(settings.xmllint, settings.query_schema, document) if settings.xmllint else []
        store = self.server.store
        with store.lock:
            lote = store.lotes.get(protocolo) if protocolo is not None else None
        recepcao = lote["recepcao"] if lote else None
        if ns != NS_CONSULTA or protocolo is None or errors:
            code, ocorrencias = 501, [{"codigo": OC_PROTOCOLO, "tipo": 1, "localizacao": "consultaLoteEventos",
                                       "descricao": "Requisição fora do leiaute da consulta (%s). %s" % (
                                           ns, " ".join(errors))}]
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
        w, d = self.writer(step), "retornoProcessamento"
        parts = [w.inscricao(d, "ideEmpregador", ide["ideEmpregador"]),
                 w.inscricao(d, "ideTransmissor", ide["ideTransmissor"]),
                 w.status(d, code, desc, ocorrencias, tempo)]
        if lote:
            parts.append(w.group(d, "dadosRecepcaoLote", w.element(d, "dhRecepcao", recepcao) +
                                 w.element(d, "versaoAplicativoRecepcao", settings.versao) +
                                 w.element(d, "protocoloEnvio", protocolo)))
        results = []
        if lote and code in (201, 202):
            parts.append(w.group(d, "dadosProcessamentoLote",
                                 w.element(d, "versaoAplicativoProcessamentoLote", settings.versao)))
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
                eventos.append(self.evento_xml(w, ev, ide, protocolo, recepcao))
            parts.append(w.group(d, "retornoEventos", "".join(eventos)))
        with store.lock:
            if lote:
                lote["consultas"] += 1
        retorno = w.group(d, "retornoProcessamentoLoteEventos", "".join(parts))
        body = w.response(CONSULTAR, w.esocial(d, retorno), step.get("preambulo", False))
        return {"body": body, "cdResposta": code, "protocolo": protocolo, "eventos": results}

    def evento_xml(self, w, ev, ide, protocolo, recepcao):
        """One evento of the query answer: the retornoEvento wrapper around the
        event's own result document, then its totalizers."""
        versao = self.server.settings.versao
        processado = datetime.datetime.fromisoformat(recepcao) + datetime.timedelta(seconds=1)
        d, e = "retornoProcessamento", "retornoEvento"
        recibo = ""
        if ev.get("nrRecibo") and ev["cdResposta"] in (201, 202):
            recibo = w.group(e, "recibo", w.element(e, "nrRecibo", ev["nrRecibo"]) + w.element(e, "hash", ev["hash"]))
        resultado = w.group(e, "retornoEvento", (
            w.inscricao(e, "ideEmpregador", ide["ideEmpregador"]) +
            w.group(e, "recepcao", w.element(e, "tpAmb", 1) +
                    w.element(e, "dhRecepcao", ev.get("dhRecepcao") or recepcao) +
                    w.element(e, "versaoAppRecepcao", versao) + w.element(e, "protocoloEnvioLote", protocolo)) +
            w.group(e, "processamento", w.element(e, "cdResposta", ev["cdResposta"]) +
                    w.element(e, "descResposta", ev["descResposta"]) +
                    w.element(e, "versaoAppProcessamento", versao) +
                    w.element(e, "dhProcessamento",
                              ev.get("dhProcessamento") or processado.isoformat(timespec="milliseconds")) +
                    w.ocorrencias(e, ev["ocorrencias"], tipo_first=True)) + recibo),
            ' Id="%s"' % w.attr(ev["resultado_id"]))
        tot = "".join(w.group(d, "tot", t["xml"], ' tipo="%s"' % w.attr(t["tipo"])) for t in ev.get("tot", []))
        attrs = ' Id="%s"' % w.attr(ev["Id"])
        if "evtDupl" in ev:
            attrs += ' evtDupl="%s"' % ("true" if ev["evtDupl"] else "false")
        return w.group(d, "evento", w.group(d, "retornoEvento", w.esocial(e, resultado)) + tot, attrs)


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
    parser.add_argument("--schema", help="batch schema (default: the published EnvioLoteEventos-v1_1_1.xsd of "
                        "--contract-dir)")
    parser.add_argument("--contract-dir", help="folder of eSocial's published communication schemas and service "
                        "descriptions (default: tests/fixtures/esocial-schemas/comunicacao of this checkout)")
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
