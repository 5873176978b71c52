#!/usr/bin/env python3
"""Self-test of the eSocial simulator: starts it as a process and talks to it
with Python's ssl client, client certificates made here with openssl and
events signed here with xmlsec1.

Run: python3 -m unittest discover -s tools/esocial_simulator -p 'test_*.py' -v
"""

import base64
import hashlib
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "esocial_simulator.py")
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "local"))
import orvo_local  # noqa: E402  (event schemas of the real shape)

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
NS_LOTE = "http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1"
NS_CONSULTA = "http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0"
NS_SERVICO = {"EnviarLoteEventos": "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0",
              "ConsultarLoteEventos": "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/"
                                      "retornoProcessamento/v1_1_0"}
CHILD = {"EnviarLoteEventos": "loteEventos", "ConsultarLoteEventos": "consulta"}
CONTRACT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "fixtures", "esocial-schemas", "comunicacao")
ANSWER_SCHEMAS = {
    "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoEnvio/v1_1_0": "RetornoEnvioLoteEventos-v1_1_0.xsd",
    "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoProcessamento/v1_3_0":
        "RetornoProcessamentoLote-v1_3_0.xsd",
    "http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1": "RetornoEvento-v1_2_1.xsd",
}
ENVIAR_PATH = "/servicos/empregador/enviarloteeventos/WsEnviarLoteEventos.svc"
CONSULTAR_PATH = "/servicos/empregador/consultarloteeventos/WsConsultarLoteEventos.svc"
ENVIAR_ACTION = ('"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0'
                 '/ServicoEnviarLoteEventos/EnviarLoteEventos"')
CONSULTAR_ACTION = ('"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/'
                    'retornoProcessamento/v1_1_0/ServicoConsultarLoteEventos/ConsultarLoteEventos"')
PROTOCOLO = re.compile(r"^1\.2\.\d{6}\.\d{19}$")
DH = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-03:00$")
HAS_XMLLINT = shutil.which("xmllint") is not None
NO_XMLLINT = "xmllint (Debian package libxml2-utils) is not installed: the batch schema is not checked"

SIGNATURE_TEMPLATE = (
    '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
    '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
    '<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
    '<Reference URI="#%s"><Transforms>'
    '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
    '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>'
    '<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference>'
    '</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>')


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Pki:
    """A client CA with an employer certificate, and an outsider CA with one."""

    def __init__(self, folder):
        self.folder = folder
        self.ca_key, self.ca = self.ca_pair("ca", "AC TESTE LOCAL")
        self.cert, self.key = self.issue("empresa", "EMPRESA TESTE LTDA:11222333000181", "0x1A2B3C4D",
                                         self.ca, self.ca_key)
        other_key, other = self.ca_pair("outra-ca", "AC DESCONHECIDA")
        self.outsider, self.outsider_key = self.issue("intruso", "INTRUSO LTDA:99888777000166", "0x77",
                                                      other, other_key)

    def path(self, name):
        return os.path.join(self.folder, name)

    def ca_pair(self, name, cn):
        key, pem = self.path(name + ".key"), self.path(name + ".pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days", "30",
            "-subj", "/C=BR/O=ICP-Brasil/CN=" + cn)
        return key, pem

    def issue(self, name, cn, serial, ca, ca_key):
        key, csr, pem = self.path(name + ".key"), self.path(name + ".csr"), self.path(name + ".pem")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/C=BR/O=ICP-Brasil/CN=" + cn)
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", serial, "-days", "30",
            "-out", pem)
        return pem, key

    def sign(self, xml, element, cert=None, key=None):
        """xml (an event without signature) signed like the agent signs: enveloped, RSA-SHA256."""
        ident = re.search(r' Id="([^"]+)"', xml).group(1)
        template = xml.replace("</eSocial>", SIGNATURE_TEMPLATE % ident + "</eSocial>")
        src, out = self.path("tmpl.xml"), self.path("signed.xml")
        with open(src, "w", encoding="utf-8") as f:
            f.write(template)
        run("xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (key or self.key, cert or self.cert),
            "--id-attr:Id", element, "--output", out, src)
        with open(out, encoding="utf-8") as f:
            text = f.read()
        return re.sub(r"^<\?xml[^>]*\?>\s*", "", text).strip()


def event_id(seq):
    return "ID1%s%s%05d" % ("11222333000000", "20261213120000", seq)


def event(element, ident, content=""):
    return ('<eSocial xmlns="http://www.esocial.gov.br/schema/evt/%s/v_S_01_02_00"><%s Id="%s">'
            "<ideEvento><tpAmb>1</tpAmb></ideEvento>%s</%s></eSocial>" % (element, element, ident, content, element))


def lote(events, grupo=1, nr_empregador="11222333", ns=NS_LOTE):
    """A batch document as the agent writes it: (Id, signed event text) pairs."""
    body = "".join('<evento Id="%s"> %s</evento>' % (ident, xml) for ident, xml in events)
    return ('<eSocial xmlns="%s"><envioLoteEventos grupo="%d"><ideEmpregador><tpInsc>1</tpInsc><nrInsc>%s</nrInsc>'
            '</ideEmpregador><ideTransmissor><tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc></ideTransmissor>'
            '<eventos>%s</eventos></envioLoteEventos></eSocial>' % (ns, grupo, nr_empregador, body))


def envelope(operation, document, soap_ns=SOAP11, inner=None, v1=None):
    """The request as the service description gives it (v1 bound to the
    operation's namespace), or departing from it by `inner` or `v1`."""
    inner = inner or CHILD[operation]
    return ('<soap:Envelope  xmlns:soap="%s"  xmlns:v1="%s"><soap:Body><v1:%s><v1:%s>%s</v1:%s></v1:%s>'
            '</soap:Body></soap:Envelope>' % (soap_ns, v1 or NS_SERVICO[operation], operation, inner, document, inner,
                                              operation))


def consulta(protocolo, ns=NS_CONSULTA):
    return ('<?xml version="1.0" encoding="UTF-8"?>' + envelope(
        "ConsultarLoteEventos", '<eSocial xmlns="%s"><consultaLoteEventos><protocoloEnvio>%s</protocoloEnvio>'
        '</consultaLoteEventos></eSocial>' % (ns, protocolo)))


def local(tag):
    return tag.rpartition("}")[2]


def find(node, path):
    """The first descendant chain of local names in path ("a/b/c"), or None."""
    for name in path.split("/"):
        node = next((n for n in node.iter() if local(n.tag) == name and n is not node), None)
        if node is None:
            return None
    return node


def text(node, path):
    found = find(node, path)
    return found.text if found is not None else None


def ocorrencias(node):
    return [{local(c.tag): c.text for c in o} for o in node.iter() if local(o.tag) == "ocorrencia"]


class Simulator:
    """The simulator as a process with its logs in a fresh folder."""

    def __init__(self, pki, fixture=None, args=()):
        self.dir = tempfile.mkdtemp(prefix="esocial-sim-")
        self.pki = pki
        cmd = [sys.executable, SIMULATOR, "--tls-dir", os.path.join(self.dir, "tls"), "--client-ca", pki.ca,
               "--record", self.file("requests.jsonl"), "--handshakes", self.file("handshakes.jsonl"),
               "--script-file", self.file("script.json"), "--exit-on-stdin-eof"] + list(args)
        if fixture is not None:
            with open(self.file("fixture.json"), "w", encoding="utf-8") as f:
                json.dump(fixture, f)
            cmd += ["--fixture", self.file("fixture.json")]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("simulator did not start")
        self.info = json.loads(line)
        self.port = self.info["port"]

    def file(self, name):
        return os.path.join(self.dir, name)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def lines(self, name):
        if not os.path.exists(self.file(name)):
            return []
        with open(self.file(name), encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]

    def requests(self):
        return self.lines("requests.jsonl")

    def handshakes(self):
        return self.lines("handshakes.jsonl")

    def script(self, value):
        tmp = self.file("script.json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(value, f)
        os.replace(tmp, self.file("script.json"))

    def context(self, cert=True, version=ssl.TLSVersion.TLSv1_2, verify=True, cert_pair=None):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        if version < ssl.TLSVersion.TLSv1_2:
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")  # else OpenSSL itself would not offer it
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            ctx.minimum_version = version
            ctx.maximum_version = version
        if verify:
            ctx.load_verify_locations(self.info["ca_file"])
        else:
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
        if cert:
            ctx.load_cert_chain(*(cert_pair or (self.pki.cert, self.pki.key)))
        return ctx

    def connection(self, timeout=30, **kwargs):
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context(**kwargs), timeout=timeout)

    def post(self, path, body, action, content_type="text/xml; charset=utf-8", conn=None, timeout=30):
        own = conn is None
        conn = conn or self.connection(timeout=timeout)
        headers = {"Content-Type": content_type, "Accept-Charset": "utf-8"}
        if action is not None:
            headers["SOAPAction"] = action
        try:
            conn.request("POST", path, body=body.encode("utf-8"), headers=headers)
            resp = conn.getresponse()
            return resp.status, resp.read().decode("utf-8")
        finally:
            if own:
                conn.close()

    def enviar(self, document, **kwargs):
        return self.post(ENVIAR_PATH, envelope("EnviarLoteEventos", document), ENVIAR_ACTION, **kwargs)

    def consultar(self, protocolo, **kwargs):
        return self.post(CONSULTAR_PATH, consulta(protocolo), CONSULTAR_ACTION, **kwargs)


def schema_errors(document, schema):
    """xmllint's complaints about document (bytes) against one of the published
    schemas; empty when valid."""
    proc = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", os.path.join(CONTRACT, schema), "-"],
                          input=document, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return "" if proc.returncode == 0 else proc.stderr.decode("utf-8", "replace")


def assert_official(result):
    """The answer document inside the Result element, and every per-event
    result document inside it, valid against eSocial's published schemas."""
    documents = [c for c in result if local(c.tag) == "eSocial"]
    if len(documents) != 1:
        raise AssertionError("the result holds %d eSocial documents" % len(documents))
    checked = [documents[0]] + [e for e in documents[0].iter() if local(e.tag) == "eSocial" and e is not documents[0]
                                and local(next(iter(e)).tag) == "retornoEvento"]
    for doc in checked:
        ns = doc.tag[1:].partition("}")[0]
        if ns not in ANSWER_SCHEMAS:
            raise AssertionError("answer document of namespace %r" % ns)
        if HAS_XMLLINT:
            errors = schema_errors(ET.tostring(doc), ANSWER_SCHEMAS[ns])
            if errors:
                raise AssertionError("%s: %s" % (ANSWER_SCHEMAS[ns], errors))


def retorno(body, result="EnviarLoteEventosResult"):
    """The answer document of body, checked against the published schemas."""
    root = ET.fromstring(body.lstrip("\ufeff"))
    node = find(root, result)
    if node is None:
        raise AssertionError("no %s in %s" % (result, body[:300]))
    assert_official(node)
    return node


class SimulatorTest(unittest.TestCase):
    fixture = None
    args = ()

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="esocial-pki-")
        cls.pki = Pki(cls.work)
        cls.signed = [cls.pki.sign(event("evtAdmissao", event_id(i)), "evtAdmissao") for i in (1, 2)]
        cls.sim = Simulator(cls.pki, cls.fixture, cls.args)

    @classmethod
    def tearDownClass(cls):
        cls.sim.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.sim.script({})

    def send_ok(self, events=None):
        events = events or [(event_id(1), self.signed[0]), (event_id(2), self.signed[1])]
        status, body = self.sim.enviar(lote(events))
        self.assertEqual(status, 200, body)
        ret = retorno(body)
        self.assertEqual(text(ret, "status/cdResposta"), "201", body)
        return text(ret, "dadosRecepcaoLote/protocoloEnvio")

    def query(self, protocolo, expected_status=200):
        status, body = self.sim.consultar(protocolo)
        self.assertEqual(status, expected_status, body)
        return retorno(body, "ConsultarLoteEventosResult")

    def events_of(self, ret):
        return {e.get("Id"): e for e in ret.iter() if local(e.tag) == "evento"}


class TlsTest(SimulatorTest):
    def test_tls12_with_client_certificate_is_recorded(self):
        with socket.create_connection(("127.0.0.1", self.sim.port)) as raw:
            with self.sim.context().wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                self.assertEqual(tls.version(), "TLSv1.2")
                tls.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                self.assertIn(b"405", tls.recv(100))
        shake = self.sim.handshakes()[-1]
        self.assertTrue(shake["ok"])
        self.assertEqual(shake["protocol"], "TLSv1.2")
        self.assertEqual(shake["client"]["serial"], "1A2B3C4D")
        self.assertIn("CN=EMPRESA TESTE LTDA:11222333000181", shake["client"]["subject"])

    def test_refused_handshakes(self):
        cases = {
            "no client certificate": dict(cert=False),
            "client certificate of another CA": dict(cert_pair=(self.pki.outsider, self.pki.outsider_key)),
            "TLS 1.1": dict(version=ssl.TLSVersion.TLSv1_1),
            "TLS 1.3": dict(version=ssl.TLSVersion.TLSv1_3),
        }
        requests = len(self.sim.requests())
        for name, kwargs in cases.items():
            with self.subTest(name):
                before = len(self.sim.handshakes())
                conn = self.sim.connection(**kwargs)
                with self.assertRaises((ssl.SSLError, ConnectionError)):
                    self.sim.enviar(lote([(event_id(1), self.signed[0])]), conn=conn)
                conn.close()
                for _ in range(50):  # the server logs its side after the client has seen the alert
                    shakes = self.sim.handshakes()[before:]
                    if shakes:
                        break
                    time.sleep(0.05)
                self.assertEqual([s["ok"] for s in shakes], [False], shakes)
        self.assertEqual(len(self.sim.requests()), requests)  # nothing got through to HTTP

    def test_keep_alive_serves_several_batches_on_one_handshake(self):
        before = len([h for h in self.sim.handshakes() if h["ok"]])
        conn = self.sim.connection()
        protocols = []
        for _ in range(3):
            status, body = self.sim.enviar(lote([(event_id(1), self.signed[0])]), conn=conn)
            self.assertEqual(status, 200, body)
            protocols.append(text(retorno(body), "protocoloEnvio"))
        conn.close()
        ok = [h for h in self.sim.handshakes() if h["ok"]][before:]
        self.assertEqual(len(ok), 1)
        last = self.sim.requests()[-3:]
        self.assertEqual({r["connection"] for r in last}, {ok[0]["connection"]})
        self.assertEqual(len(set(protocols)), 3, protocols)


class ServerCertificateTest(unittest.TestCase):
    """Each --server-cert mode fails a verifying client with its own reason and
    still answers a client that accepts any server certificate."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="esocial-pki-")
        cls.pki = Pki(cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_modes(self):
        cases = {"valid": None, "expired": "certificate has expired", "untrusted": "unable to get local issuer",
                 "wrong-name": "IP address mismatch"}
        for mode, reason in cases.items():
            with self.subTest(mode):
                sim = Simulator(self.pki, args=["--server-cert", mode])
                try:
                    if reason is None:
                        status, _ = sim.post(ENVIAR_PATH, "x", ENVIAR_ACTION)
                        self.assertEqual(status, 500)
                    else:
                        with self.assertRaises(ssl.SSLCertVerificationError) as caught:
                            sim.post(ENVIAR_PATH, "x", ENVIAR_ACTION)
                        self.assertIn(reason, str(caught.exception))
                    conn = sim.connection(verify=False)
                    status, body = sim.post(ENVIAR_PATH, "x", ENVIAR_ACTION, conn=conn)
                    conn.close()
                    self.assertEqual(status, 500, body)
                finally:
                    sim.close()


class EnviarTest(SimulatorTest):
    def test_signed_batch_gets_protocol_and_is_recorded(self):
        status, body = self.sim.enviar(lote([(event_id(1), self.signed[0]), (event_id(2), self.signed[1])]))
        self.assertEqual(status, 200, body)
        self.assertIn('<EnviarLoteEventosResponse xmlns="http://www.esocial.gov.br/servicos/empregador/lote/'
                      'eventos/envio/v1_1_0"><EnviarLoteEventosResult><eSocial xmlns="http://www.esocial.gov.br/'
                      'schema/lote/eventos/envio/retornoEnvio/v1_1_0"><retornoEnvioLoteEventos>', body)
        ret = retorno(body)
        self.assertEqual(text(ret, "status/cdResposta"), "201")
        self.assertIsNone(find(ret, "status/ocorrencias"))
        self.assertEqual(text(ret, "ideEmpregador/nrInsc"), "11222333")
        self.assertEqual(text(ret, "ideTransmissor/nrInsc"), "11222333000181")
        self.assertRegex(text(ret, "dadosRecepcaoLote/dhRecepcao"), DH)
        self.assertTrue(text(ret, "dadosRecepcaoLote/versaoAplicativoRecepcao"))
        protocolo = text(ret, "dadosRecepcaoLote/protocoloEnvio")
        self.assertRegex(protocolo, PROTOCOLO)
        self.assertNotEqual(self.send_ok(), protocolo)

        record = self.sim.requests()[-2]
        self.assertEqual(record["path"], ENVIAR_PATH)
        self.assertEqual(record["operation"], "EnviarLoteEventos")
        self.assertEqual(record["soap_action"], ENVIAR_ACTION)
        self.assertIn(["SOAPAction", ENVIAR_ACTION], record["headers"])
        self.assertEqual(record["client"]["serial"], "1A2B3C4D")
        self.assertIn(self.signed[0], record["body"])
        self.assertEqual((record["response_status"], record["cdResposta"], record["protocolo"]),
                         (200, 201, protocolo))

    def test_wrong_headers_or_envelope_get_soap_fault(self):
        doc = lote([(event_id(1), self.signed[0])])
        good = envelope("EnviarLoteEventos", doc)
        cases = [
            ("no SOAPAction", good, None, "text/xml; charset=utf-8", "s:Client"),
            ("SOAPAction without quotes", good, ENVIAR_ACTION.strip('"'), "text/xml; charset=utf-8", "s:Client"),
            ("query action on the submission path", good, CONSULTAR_ACTION, "text/xml; charset=utf-8", "s:Client"),
            ("SOAP 1.2 media type", good, ENVIAR_ACTION, "application/soap+xml; charset=utf-8", "s:Client"),
            ("other charset", good, ENVIAR_ACTION, "text/xml; charset=iso-8859-1", "s:Client"),
            ("SOAP 1.2 envelope", envelope("EnviarLoteEventos", doc, soap_ns=SOAP12), ENVIAR_ACTION,
             "text/xml; charset=utf-8", "s:VersionMismatch"),
            ("not well-formed", good[:-20], ENVIAR_ACTION, "text/xml; charset=utf-8", "s:Client"),
            ("query operation in the body", envelope("ConsultarLoteEventos", doc), ENVIAR_ACTION,
             "text/xml; charset=utf-8", "s:Client"),
            ("v1 bound to the batch namespace", envelope("EnviarLoteEventos", doc, v1=NS_LOTE), ENVIAR_ACTION,
             "text/xml; charset=utf-8", "s:Client"),
            ("operation's child of another name", envelope("EnviarLoteEventos", doc, inner="consulta"),
             ENVIAR_ACTION, "text/xml; charset=utf-8", "s:Client"),
            ("two documents", envelope("EnviarLoteEventos", doc + doc), ENVIAR_ACTION, "text/xml; charset=utf-8",
             "s:Client"),
            ("a second element in the body", good.replace("</soap:Body>", "<v1:outro/></soap:Body>"),
             ENVIAR_ACTION, "text/xml; charset=utf-8", "s:Client"),
            ("query under loteEventos", envelope("ConsultarLoteEventos", doc, inner="loteEventos"),
             CONSULTAR_ACTION, "text/xml; charset=utf-8", "s:Client"),
        ]
        for name, body, action, content_type, faultcode in cases:
            with self.subTest(name):
                path = CONSULTAR_PATH if action == CONSULTAR_ACTION and "query under" in name else ENVIAR_PATH
                status, answer = self.sim.post(path, body, action, content_type)
                self.assertEqual(status, 500, answer)
                fault = find(ET.fromstring(answer), "Fault")
                self.assertEqual(text(fault, "faultcode"), faultcode)
                self.assertTrue(text(fault, "faultstring"))
                self.assertEqual(self.sim.requests()[-1]["response_status"], 500)

    @unittest.skipUnless(HAS_XMLLINT, NO_XMLLINT)
    def test_schema_invalid_batches_get_401_without_protocol(self):
        one = [(event_id(1), self.signed[0])]
        cases = {
            "no events": lote([]),
            "group 7": lote(one, grupo=7),
            "employer number of 5 digits": lote(one, nr_empregador="12345"),
            "employer registration type 3": lote(one).replace("<tpInsc>1</tpInsc>", "<tpInsc>3</tpInsc>", 1),
            "51 events": lote([(event_id(i), self.signed[0]) for i in range(1, 52)]),
            "other batch namespace": lote(one, ns="http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_0"),
            "evento Id not of the ID form": lote([("X1", self.signed[0])]),
            "same Id twice": lote([(event_id(1), self.signed[0]), (event_id(1), self.signed[0])]),
        }
        for name, doc in cases.items():
            with self.subTest(name):
                status, body = self.sim.enviar(doc)
                self.assertEqual(status, 200, body)
                ret = retorno(body)
                self.assertEqual(text(ret, "status/cdResposta"), "401")
                occ = ocorrencias(ret)
                self.assertTrue(occ)
                self.assertTrue(all(o["codigo"] == "1001" and o["tipo"] == "1" and o["descricao"] for o in occ), occ)
                self.assertIsNone(find(ret, "protocoloEnvio"))
                # Without a protocol the reception group, which requires one, is left out.
                self.assertIsNone(find(ret, "dadosRecepcaoLote"))

    def test_event_failures_are_reported_at_query(self):
        tampered = self.signed[1].replace("<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>")
        outsider = self.pki.sign(event("evtAdmissao", event_id(3)), "evtAdmissao", self.pki.outsider,
                                 self.pki.outsider_key)
        unsigned = event("evtAdmissao", event_id(4))
        protocolo = self.send_ok([(event_id(1), self.signed[0]), (event_id(2), tampered), (event_id(3), outsider),
                                  (event_id(4), unsigned), (event_id(5), self.signed[0])])
        ret = self.query(protocolo)
        self.assertEqual(text(ret, "status/cdResposta"), "201")
        self.assertEqual(text(ret, "dadosRecepcaoLote/protocoloEnvio"), protocolo)
        eventos = self.events_of(ret)
        self.assertEqual(list(eventos), [event_id(i) for i in range(1, 6)])

        good = eventos[event_id(1)]
        self.assertEqual(text(good, "processamento/cdResposta"), "201")
        self.assertRegex(text(good, "dhProcessamento"), DH)
        self.assertEqual(text(good, "recepcao/protocoloEnvioLote"), protocolo)
        self.assertEqual(text(good, "recibo/hash"),
                         base64.b64encode(hashlib.sha256(self.signed[0].encode()).digest()).decode())
        self.assertTrue(text(good, "recibo/nrRecibo"))
        for ident, code in ((event_id(2), "1002"), (event_id(3), "1002"), (event_id(4), "1002"),
                            (event_id(5), "1004")):
            with self.subTest(ident):
                bad = eventos[ident]
                self.assertEqual(text(bad, "processamento/cdResposta"), "401")
                self.assertIsNone(find(bad, "recibo"))
                self.assertEqual([(o["codigo"], o["localizacao"]) for o in ocorrencias(bad)], [(code, ident)])

    def test_scripted_submission_answers(self):
        cases = [
            ({"answer": 101}, "101", True, []),
            ({"answer": 202, "ocorrencias": [{"codigo": 7, "descricao": "Aviso", "tipo": 2, "localizacao": "x"}]},
             "202", True, [{"codigo": "7", "descricao": "Aviso", "tipo": "2", "localizacao": "x"}]),
            ({"answer": 203, "descResposta": "Texto próprio"}, "203", True, []),
            ({"answer": 401}, "401", False, [{"codigo": "1099", "descricao": "Ocorrência simulada.", "tipo": "1"}]),
        ]
        for step, code, has_protocol, occ in cases:
            with self.subTest(step):
                self.sim.script({"EnviarLoteEventos": [step]})
                status, body = self.sim.enviar(lote([(event_id(1), self.signed[0])]))
                self.assertEqual(status, 200, body)
                ret = retorno(body)
                self.assertEqual(text(ret, "status/cdResposta"), code)
                self.assertEqual(text(ret, "protocoloEnvio") is not None, has_protocol)
                self.assertEqual(ocorrencias(ret), occ)
                if "descResposta" in step:
                    self.assertEqual(text(ret, "descResposta"), step["descResposta"])
        # The script is used up: the next batch gets the default answer.
        self.send_ok()


class BatchSignatureFailureTest(SimulatorTest):
    fixture = {"signature_failure": "batch"}

    def test_bad_signature_rejects_the_batch_with_402(self):
        tampered = self.signed[1].replace("<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>")
        status, body = self.sim.enviar(lote([(event_id(1), self.signed[0]), (event_id(2), tampered)]))
        self.assertEqual(status, 200, body)
        ret = retorno(body)
        self.assertEqual(text(ret, "status/cdResposta"), "402")
        self.assertIsNone(find(ret, "protocoloEnvio"))
        self.assertEqual([(o["codigo"], o["localizacao"]) for o in ocorrencias(ret)], [("1002", event_id(2))])
        self.send_ok()


@unittest.skipUnless(HAS_XMLLINT, NO_XMLLINT)
class EventSchemaTest(SimulatorTest):
    @classmethod
    def setUpClass(cls):
        schemas = tempfile.mkdtemp(prefix="esocial-xsd-")
        orvo_local.make_schemas(schemas, ["evtAdmissao"])
        cls.args = ["--event-schemas", schemas]
        super().setUpClass()
        cls.addClassCleanup(shutil.rmtree, schemas, True)

    def test_event_against_its_schema(self):
        wrong = self.pki.sign(event("evtAdmissao", event_id(3)).replace("<tpAmb>1</tpAmb>", "<tpAmb>x</tpAmb>"),
                              "evtAdmissao")
        other = self.pki.sign(event("evtDeslig", event_id(4)), "evtDeslig")
        protocolo = self.send_ok([(event_id(1), self.signed[0]), (event_id(3), wrong), (event_id(4), other)])
        eventos = self.events_of(self.query(protocolo))
        self.assertEqual(text(eventos[event_id(1)], "cdResposta"), "201")
        for ident, why in ((event_id(3), "tpAmb"), (event_id(4), "evtDeslig-v_S_01_02_00.xsd")):
            with self.subTest(ident):
                self.assertEqual(text(eventos[ident], "cdResposta"), "401")
                occ = ocorrencias(eventos[ident])
                self.assertEqual([o["codigo"] for o in occ], ["1003"])
                self.assertIn(why, occ[0]["descricao"])


class ConsultarTest(SimulatorTest):
    def test_scripted_query_answers(self):
        protocolo = self.send_ok()
        cases = [
            ({"answer": 101, "tempoEstimadoConclusao": 45}, "101", {}),
            ({"answer": 202}, "202", {event_id(1): ("202", "2"), event_id(2): ("202", "2")}),
            ({"answer": 301}, "301", {}),
            ({"answer": 402, "ocorrencias": [{"codigo": 1, "descricao": "a", "tipo": 1, "localizacao": "l"},
                                             {"codigo": 2, "descricao": "b", "tipo": 1, "localizacao": "l"}]},
             "402", {}),
            ({"eventos": {event_id(2): {"cdResposta": 301}}}, "201", {event_id(1): ("201", None),
                                                                      event_id(2): ("301", None)}),
            ({}, "201", {event_id(1): ("201", None), event_id(2): ("201", None)}),
        ]
        for step, code, expected in cases:
            with self.subTest(step):
                self.sim.script({"ConsultarLoteEventos": [step]} if step else {})
                ret = self.query(protocolo)
                self.assertEqual(text(ret, "status/cdResposta"), code)
                eventos = self.events_of(ret)
                self.assertEqual(sorted(eventos), sorted(expected))
                for ident, (ev_code, tipo) in expected.items():
                    self.assertEqual(text(eventos[ident], "processamento/cdResposta"), ev_code)
                    self.assertEqual([o["tipo"] for o in ocorrencias(eventos[ident])], [tipo] if tipo else [])
                    self.assertEqual(find(eventos[ident], "recibo") is not None, ev_code in ("201", "202"))
                if code == "101":
                    self.assertEqual(text(ret, "status/tempoEstimadoConclusao"), "45")
                    self.assertIsNone(find(ret, "dadosProcessamentoLote"))
                if code == "402":
                    self.assertEqual([o["descricao"] for o in ocorrencias(find(ret, "status"))], ["a", "b"])
                if code == "301":
                    self.assertEqual(len(ocorrencias(ret)), 1)

    def test_unknown_protocol_and_bad_request_document(self):
        ret = self.query("1.2.202412.0000000000099999999")
        self.assertEqual(text(ret, "status/cdResposta"), "501")
        self.assertIn("0000000000099999999", ocorrencias(ret)[0]["descricao"])
        self.assertIsNone(find(ret, "retornoEventos"))
        status, body = self.sim.post(CONSULTAR_PATH, consulta(self.send_ok(), ns=NS_LOTE), CONSULTAR_ACTION)
        self.assertEqual(status, 200)
        self.assertEqual(text(retorno(body, "ConsultarLoteEventosResult"), "status/cdResposta"), "501")

    def test_query_record(self):
        protocolo = self.send_ok()
        self.query(protocolo)
        record = self.sim.requests()[-1]
        self.assertEqual((record["path"], record["soap_action"], record["protocolo"], record["cdResposta"]),
                         (CONSULTAR_PATH, CONSULTAR_ACTION, protocolo, 201))
        self.assertEqual(record["eventos"], [{"Id": event_id(1), "cdResposta": 201},
                                             {"Id": event_id(2), "cdResposta": 201}])


class AnswerShapeTest(SimulatorTest):
    """Per-event results with every optional part the published schemas
    allow, unprefixed by default or with prefixes and numeric references."""

    step = {"eventos": {
        event_id(1): {"cdResposta": 202, "evtDupl": True, "descResposta": "Sucesso com advertências",
                      "ocorrencias": [{"codigo": 10, "descricao": "Campo <codigo> inválido & revisto", "tipo": 2,
                                       "localizacao": "a"},
                                      {"codigo": 11, "descricao": "Segunda", "tipo": 2}],
                      "tot": [{"tipo": "S5001", "xml": '<eSocial xmlns="http://x/evtBasesTrab"><a>1</a></eSocial>'},
                              {"tipo": "S5011", "xml": '<eSocial xmlns="http://x/evtCS"><b>2</b></eSocial>'}],
                      "dhProcessamento": "2024-03-05T14:07:10"},
        event_id(2): {"cdResposta": 401, "evtDupl": False, "dhProcessamento": "2024-03-05T14:07:10.5Z",
                      "ocorrencias": [{"codigo": 20, "descricao": "Erro", "tipo": 1, "localizacao": "x"}]}}}

    def check_answers(self, prefixed, references):
        self.sim.script({"EnviarLoteEventos": [{"preambulo": True}],
                         "ConsultarLoteEventos": [dict(self.step, preambulo=True)]})
        status, body = self.sim.enviar(lote([(event_id(1), self.signed[0]), (event_id(2), self.signed[1])]))
        self.assertTrue(body.startswith('\ufeff<?xml version="1.0" encoding="utf-8"?>'), body[:60])
        protocolo = text(retorno(body), "dadosRecepcaoLote/protocoloEnvio")
        status, body = self.sim.consultar(protocolo)
        self.assertEqual(status, 200, body)
        ret = retorno(body, "ConsultarLoteEventosResult")
        self.assertEqual("<re:eSocial>" in self.sim.requests()[-2]["response"], prefixed)
        self.assertEqual("<rp:retornoEventos>" in body, prefixed)
        self.assertEqual("<ev:retornoEvento Id=" in body, prefixed)
        self.assertEqual("inv&#225;lido" in body, references)
        eventos = self.events_of(ret)
        one, two = eventos[event_id(1)], eventos[event_id(2)]
        self.assertEqual((one.get("evtDupl"), two.get("evtDupl")), ("true", "false"))
        self.assertEqual(ocorrencias(one)[0], {"tipo": "2", "codigo": "10", "descricao":
                                               "Campo <codigo> inválido & revisto", "localizacao": "a"})
        self.assertEqual([local(c.tag) for c in find(one, "ocorrencia")], ["tipo", "codigo", "descricao",
                                                                            "localizacao"])
        self.assertEqual([t.get("tipo") for t in one if local(t.tag) == "tot"], ["S5001", "S5011"])
        self.assertEqual(text(two, "dhProcessamento"), "2024-03-05T14:07:10.5Z")
        self.assertTrue(find(one, "retornoEvento/eSocial/retornoEvento").get("Id").startswith("ID"))

    def test_answers(self):
        self.check_answers(prefixed=False, references=False)


class PrefixedAnswerTest(AnswerShapeTest):
    fixture = {"prefixos": True, "referencias_numericas": True}

    def test_answers(self):
        self.check_answers(prefixed=True, references=True)


class FaultTest(SimulatorTest):
    def test_soap_fault_with_500(self):
        self.sim.script({"EnviarLoteEventos": [{"fault": "soap500", "faultstring": "Serviço indisponível"}]})
        status, body = self.sim.enviar(lote([(event_id(1), self.signed[0])]))
        self.assertEqual(status, 500)
        fault = find(ET.fromstring(body), "Fault")
        self.assertEqual((text(fault, "faultcode"), text(fault, "faultstring")), ("s:Server", "Serviço indisponível"))
        self.send_ok()

    def test_dropped_connection(self):
        self.sim.script({"EnviarLoteEventos": [{"fault": "drop"}]})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.sim.enviar(lote([(event_id(1), self.signed[0])]))
        self.assertIsNone(self.sim.requests()[-1]["response_status"])
        self.send_ok()

    def test_delay_past_the_client_time_out(self):
        self.sim.script({"EnviarLoteEventos": [{"delay_ms": 1500}, {"delay_ms": 300}]})
        start = time.monotonic()
        with self.assertRaises(socket.timeout):
            self.sim.enviar(lote([(event_id(1), self.signed[0])]), timeout=0.5)
        self.assertLess(time.monotonic() - start, 1.4)
        start = time.monotonic()
        self.send_ok()  # a delay within the time-out only slows the answer
        self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_malformed_and_raw_answers(self):
        self.sim.script({"ConsultarLoteEventos": [{"fault": "malformed"},
                                                  {"fault": "raw", "status": 503, "body": "fora do ar",
                                                   "content_type": "text/plain"}]})
        protocolo = self.send_ok()
        status, body = self.sim.consultar(protocolo)
        self.assertEqual(status, 200)
        self.assertIn("ConsultarLoteEventosResult", body)
        with self.assertRaises(ET.ParseError):
            ET.fromstring(body)
        self.assertEqual(self.sim.consultar(protocolo), (503, "fora do ar"))
        self.assertEqual(text(self.query(protocolo), "status/cdResposta"), "201")

    def test_close_after_answer_forces_a_new_handshake(self):
        self.sim.script({"EnviarLoteEventos": [{"close": True}]})
        before = len([h for h in self.sim.handshakes() if h["ok"]])
        conn = self.sim.connection()
        doc = lote([(event_id(1), self.signed[0])])
        for _ in range(2):
            self.assertEqual(self.sim.enviar(doc, conn=conn)[0], 200)
        conn.close()
        self.assertEqual(len([h for h in self.sim.handshakes() if h["ok"]]) - before, 2)

    def test_unknown_path_is_404(self):
        status, _ = self.sim.post("/servicos/empregador/outro.svc", "x", ENVIAR_ACTION)
        self.assertEqual(status, 404)
        # Looked up by path: a request an earlier test left waiting may be recorded after this one.
        record = [r for r in self.sim.requests() if r["path"] == "/servicos/empregador/outro.svc"]
        self.assertEqual([(r["operation"], r["response_status"]) for r in record], [(None, 404)])


if __name__ == "__main__":
    unittest.main()
