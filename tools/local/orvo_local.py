"""Local set-up shared by the demo and the benchmarks: a test certification
authority and an employer certificate in a PKCS#12 folder or on a SoftHSM2
token (optionally behind OpenSC's PKCS#11 spy, to count the token's calls),
event schemas of the real shape, event documents, the HR back-end and
eSocial simulators, and running the built host as the browser does (one frame
in, one frame out).

Nothing here touches the user's own certificate stores: every setting the
host reads points into a work folder.
"""

import json
import os
import resource
import struct
import ssl
import subprocess
import sys
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIMULATOR = os.path.join(ROOT, "tools", "hr_simulator", "hr_simulator.py")
ESOCIAL_SIMULATOR = os.path.join(ROOT, "tools", "esocial_simulator", "esocial_simulator.py")
BATCH_SCHEMA = os.path.join(ROOT, "tests", "fixtures", "esocial-schemas", "comunicacao",
                            "EnvioLoteEventos-v1_1_1.xsd")
XMLDSIG_SCHEMA = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd"
PFX_PASSWORD = "senha-local"
SERIAL = "1A2B3C4D5E6F"
TOKEN_LABEL = "TOKEN LOCAL"
TOKEN_PIN = "pin-local-1234"
SOFTHSM_MODULES = ("/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
                   "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so")
SPY_MODULES = ("/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so", "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so",
               "/usr/lib/aarch64-linux-gnu/pkcs11/pkcs11-spy.so", "/usr/lib/aarch64-linux-gnu/pkcs11-spy.so")
# Variables that would send the host's calls to 127.0.0.1 through a proxy.
PROXY_VARIABLES = ("ORVO_PROXY", "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY")


def run(cmd, **kwargs):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def make_pki(work, cn="EMPRESA DEMONSTRACAO LTDA:11222333000181"):
    """A CA and an employer certificate (RSA-2048) in work/pfx/empresa.pfx.
    Returns the settings the host needs to find and open it."""
    pki = os.path.join(work, "pki")
    os.makedirs(pki, exist_ok=True)
    ca_key, ca_pem = os.path.join(pki, "ca.key"), os.path.join(pki, "ca.pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
         "-days", "30", "-subj", "/C=BR/O=ICP-Brasil/CN=AC LOCAL DE TESTE"])
    key, csr, pem = (os.path.join(pki, n) for n in ("empresa.key", "empresa.csr", "empresa.pem"))
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
         "-subj", "/C=BR/O=ICP-Brasil/OU=RFB e-CNPJ A1/CN=" + cn])
    ext = os.path.join(pki, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=otherName:2.16.76.1.3.3;OCTETSTRING:11222333000181\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-set_serial", "0x" + SERIAL,
         "-days", "30", "-extfile", ext, "-out", pem])
    pfx_dir = os.path.join(work, "pfx")
    os.makedirs(pfx_dir, exist_ok=True)
    run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-certfile", ca_pem,
         "-out", os.path.join(pfx_dir, "empresa.pfx"), "-passout", "pass:" + PFX_PASSWORD])
    askpass = os.path.join(work, "askpass.sh")
    with open(askpass, "w") as f:
        f.write("#!/bin/sh\necho '%s'\n" % PFX_PASSWORD)
    os.chmod(askpass, 0o700)
    return {
        "ORVO_PKCS12_DIR": pfx_dir,
        "ORVO_CERT_SERIAL": SERIAL,
        "ORVO_ASKPASS": askpass,
        "ORVO_PKCS11_MODULES": "none",
        "ORVO_NSS_DB": "none",
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
    }, ca_pem


def _first_existing(paths, what):
    for p in paths:
        if os.path.exists(p):
            return p
    raise RuntimeError("%s not found (looked in %s)" % (what, ", ".join(paths)))


def make_token(work):
    """A SoftHSM2 token (its own configuration under work/softhsm) holding
    make_pki's employer key (private, sensitive, not extractable) and its
    certificate, the way an A3 token holds them; call make_pki(work) first,
    and make_token once per work folder. Returns the settings the host needs
    to find and open it: the module, the PIN program, the serial, an empty
    PKCS#12 folder."""
    pki = os.path.join(work, "pki")
    key, pem = os.path.join(pki, "empresa.key"), os.path.join(pki, "empresa.pem")
    if not os.path.exists(key):
        raise RuntimeError("make_token needs make_pki's certificate: call make_pki(work) first")
    folder = os.path.join(work, "softhsm")
    if os.path.isdir(os.path.join(folder, "tokens")) and os.listdir(os.path.join(folder, "tokens")):
        raise RuntimeError("%s already holds a token" % folder)
    os.makedirs(os.path.join(folder, "tokens"), exist_ok=True)
    conf = os.path.join(folder, "softhsm2.conf")
    with open(conf, "w") as f:
        f.write("directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n"
                % os.path.join(folder, "tokens"))
    module = _first_existing(SOFTHSM_MODULES, "SoftHSM2's PKCS#11 module (Debian package softhsm2)")
    tool_env = dict(os.environ, SOFTHSM2_CONF=conf)
    run(["softhsm2-util", "--init-token", "--free", "--label", TOKEN_LABEL, "--so-pin", "so-" + TOKEN_PIN,
         "--pin", TOKEN_PIN], env=tool_env)
    run(["softhsm2-util", "--import", key, "--token", TOKEN_LABEL, "--label", "Chave " + TOKEN_LABEL, "--id", "01",
         "--pin", TOKEN_PIN], env=tool_env)
    der = os.path.join(pki, "empresa.der")
    run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der])
    run(["pkcs11-tool", "--module", module, "--token-label", TOKEN_LABEL, "--login", "--pin", TOKEN_PIN,
         "--write-object", der, "--type", "cert", "--id", "01", "--label", "Certificado " + TOKEN_LABEL], env=tool_env)
    askpass = os.path.join(work, "askpass-token.sh")
    with open(askpass, "w") as f:
        f.write("#!/bin/sh\necho '%s'\n" % TOKEN_PIN)
    os.chmod(askpass, 0o700)
    empty_pfx = os.path.join(work, "pfx-vazio")
    os.makedirs(empty_pfx, exist_ok=True)
    return {
        "SOFTHSM2_CONF": conf,
        "ORVO_PKCS11_MODULES": module,
        "ORVO_PKCS12_DIR": empty_pfx,
        "ORVO_CERT_SERIAL": SERIAL,
        "ORVO_ASKPASS": askpass,
        "ORVO_NSS_DB": "none",
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
    }


def with_pkcs11_spy(token_env, spy_log):
    """make_token's settings with OpenSC's PKCS#11 spy in front of the
    token's module: every call the host makes is written to spy_log (see
    count_pkcs11_calls). The spy's logging costs the host CPU time."""
    env = dict(token_env)
    env.update({"ORVO_PKCS11_MODULES": _first_existing(SPY_MODULES, "OpenSC's pkcs11-spy.so (package opensc)"),
                "PKCS11SPY": token_env["ORVO_PKCS11_MODULES"], "PKCS11SPY_OUTPUT": spy_log})
    return env


def count_pkcs11_calls(spy_log):
    """Counts the calls in an OpenSC PKCS#11 spy log by function name
    ("C_Sign", "C_SignInit", "C_Login", ...); a missing log counts nothing."""
    counts = {}
    if not os.path.exists(spy_log):
        return counts
    with open(spy_log, encoding="utf-8", errors="replace") as f:
        for line in f:
            # Each call starts a line "<n>: C_Name".
            head, sep, name = line.rstrip("\n").partition(": ")
            if sep and head.isdigit() and name.startswith("C_") and " " not in name:
                counts[name] = counts.get(name, 0) + 1
    return counts


def write_ca_bundle(path, *ca_files):
    """One PEM bundle (for ORVO_CA_FILE) made of the given CA files, so the
    host trusts both simulators."""
    with open(path, "w", encoding="utf-8") as out:
        for ca in ca_files:
            with open(ca, encoding="utf-8") as f:
                text = f.read()
            out.write(text if text.endswith("\n") else text + "\n")
    return path


def copy_batch_schema(folder):
    """Puts the batch schema (EnvioLoteEventos) beside the event schemas; the
    transmit command validates each batch against it."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, os.path.basename(BATCH_SCHEMA))
    with open(BATCH_SCHEMA, "rb") as src, open(target, "wb") as dst:
        dst.write(src.read())
    return target


def process_cpu_seconds(pid, children=False):
    """User + system CPU seconds of a running process, from /proc; with
    children, also those of the children it has waited for (a simulator's
    openssl, xmllint and xmlsec1 runs)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    if children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / os.sysconf("SC_CLK_TCK")


def make_schemas(folder, elements):
    """One schema per event element (ideEvento first, the signature last)."""
    os.makedirs(folder, exist_ok=True)
    with open(XMLDSIG_SCHEMA, "rb") as src, open(os.path.join(folder, "xmldsig-core-schema.xsd"), "wb") as dst:
        dst.write(src.read())
    for e in elements:
        ns = "http://www.esocial.gov.br/schema/evt/%s/v_S_01_02_00" % e
        xsd = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:ds="http://www.w3.org/2000/09/xmldsig#"'
               ' xmlns="%s" targetNamespace="%s" elementFormDefault="qualified">'
               '<xs:import namespace="http://www.w3.org/2000/09/xmldsig#" schemaLocation="xmldsig-core-schema.xsd"/>'
               '<xs:element name="eSocial"><xs:complexType><xs:sequence>'
               '<xs:element name="%s"><xs:complexType><xs:sequence>'
               '<xs:element name="ideEvento"><xs:complexType><xs:sequence>'
               '<xs:element name="tpAmb" type="xs:byte"/></xs:sequence></xs:complexType></xs:element>'
               '<xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>'
               '</xs:sequence><xs:attribute name="Id" type="xs:ID" use="required"/></xs:complexType></xs:element>'
               '<xs:element ref="ds:Signature"/></xs:sequence></xs:complexType></xs:element></xs:schema>'
               % (ns, ns, e))
        with open(os.path.join(folder, e + "-v_S_01_02_00.xsd"), "w", encoding="utf-8") as f:
            f.write(xsd)


def event_id(root, seq):
    return "ID1%s000000%s%05d" % (root, "20261213120000", seq)


def event_xml(element, ident, content=""):
    return ('<eSocial xmlns="http://www.esocial.gov.br/schema/evt/%s/v_S_01_02_00"><%s Id="%s">'
            "<ideEvento><tpAmb>1</tpAmb></ideEvento>%s</%s></eSocial>" % (element, element, ident, content, element))


def token_for(slug):
    def b64(data):
        import base64
        return base64.urlsafe_b64encode(data).decode().rstrip("=")
    return "%s.%s.%s" % (b64(b'{"alg":"none"}'), b64(json.dumps({"empresa": {"slug": slug}}).encode()), "assinatura")


def admission_content(fields=45):
    """The body of an admission event; the default 45 fields make an event
    of about 2 KB, the size of a real one."""
    return "<trabalhador>" + "".join("<campo%d>valor de teste %d</campo%d>" % (i, i, i)
                                     for i in range(fields)) + "</trabalhador>"


def make_batches(root, batches, per_batch, content, element="evtAdmissao"):
    """Event texts by record Id ("E1", "E2", ...) and the batches as
    [(batch Id "L1", [(record Id, event Id), ...]), ...], events numbered
    across batches."""
    xml, lotes, seq = {}, [], 0
    for b in range(batches):
        eventos = []
        for _ in range(per_batch):
            seq += 1
            key = "E%d" % seq
            ident = event_id(root, seq)
            xml[key] = event_xml(element, ident, content)
            eventos.append((key, ident))
        lotes.append(("L%d" % (b + 1), eventos))
    return xml, lotes


def generated_batches(xml, lotes, tipo_evento="evtNaoPeriodico"):
    """make_batches' batches as the HR back-end holds them once their text is
    generated (COM_XML), not signed: what the transmit command fetches."""
    return [{"Id": lote, "Status": "COM_XML",
             "EventosPendentesXmlDTO": [{"Id": k, "CodigoEvento": i, "TipoEvento": tipo_evento,
                                         "Status": "PENDENTE", "Xml": xml[k]} for k, i in eventos]}
            for lote, eventos in lotes]


def prepare_data_folder(folder, elements):
    """folder/dados with the event schemas (one per element) and the batch
    schema under Schemas; returns its path, for ORVO_DATA_DIR."""
    data = os.path.join(folder, "dados")
    schemas = os.path.join(data, "Schemas")
    make_schemas(schemas, elements)
    copy_batch_schema(schemas)
    return data


def host_env(folder, data, cert_env, hr, esocial, esocial_timeout_ms=None):
    """The host's settings for a run against both simulators: the
    certificate settings (make_pki's or make_token's), the HR back-end's
    address, one CA bundle for both, the eSocial endpoint table written into
    data, and every folder inside folder. Settings file: none."""
    esocial.write_servicos_ini(data)
    env = dict(cert_env)
    env.update({"ORVO_HR_URL": hr.url,
                "ORVO_CA_FILE": write_ca_bundle(os.path.join(folder, "cas.pem"), hr.ca_file, esocial.ca_file),
                "ORVO_DATA_DIR": data, "ORVO_DOCUMENTS_DIR": folder,
                "ORVO_STATE_DIR": os.path.join(folder, "estado"),
                "ORVO_SETTINGS": os.path.join(folder, "none.json")})
    if esocial_timeout_ms is not None:
        env["ORVO_ESOCIAL_TIMEOUT_MS"] = str(esocial_timeout_ms)
    return env


class HrSimulator:
    """The HR back-end simulator on 127.0.0.1, stopped on exit."""

    def __init__(self, fixture, work, record=True):
        """record=False keeps the request log off disk (for timings); requests()
        then refuses."""
        path = os.path.join(work, "hr_fixture.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(fixture, f, ensure_ascii=False)
        self.record = os.path.join(work, "hr_requests.jsonl") if record else None
        args = [sys.executable, SIMULATOR, "--fixture", path, "--tls-dir", os.path.join(work, "hr_tls"),
                "--exit-on-stdin-eof"]
        if record:
            args += ["--record", self.record]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        info = json.loads(self.proc.stdout.readline())
        self.url, self.ca_file = info["url"], info["ca_file"]

    def requests(self):
        if self.record is None:
            raise RuntimeError("the simulator was started without a request log")
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def state(self):
        """The batch records as the simulator holds them now (its
        /_control/state), in the fixture's form: a fixture can start from
        them."""
        context = ssl.create_default_context(cafile=self.ca_file)
        # Straight to 127.0.0.1, whatever proxy the caller's environment names.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                             urllib.request.HTTPSHandler(context=context))
        scheme, _, authority = self.url.split("/", 3)[:3]
        with opener.open("%s//%s/_control/state" % (scheme, authority), timeout=30) as r:
            return json.load(r)["lotes"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class EsocialSimulator:
    """The eSocial batch services simulator on 127.0.0.1, stopped on exit.
    client_ca is the CA of the certificates the agent presents (make_pki's
    ca.pem); script is {"EnviarLoteEventos": [...], "ConsultarLoteEventos": [...]}
    as tools/esocial_simulator/README.md describes."""

    def __init__(self, work, client_ca, fixture=None, server_cert="valid", record=True):
        self.work = work
        self.record = os.path.join(work, "esocial_requests.jsonl") if record else None
        self.handshake_log = os.path.join(work, "esocial_handshakes.jsonl") if record else None
        self.script_file = os.path.join(work, "esocial_script.json")
        args = [sys.executable, ESOCIAL_SIMULATOR, "--tls-dir", os.path.join(work, "esocial_tls"),
                "--client-ca", client_ca, "--server-cert", server_cert, "--script-file", self.script_file,
                "--exit-on-stdin-eof"]
        if fixture is not None:
            path = os.path.join(work, "esocial_fixture.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(fixture, f, ensure_ascii=False)
            args += ["--fixture", path]
        if record:
            args += ["--record", self.record, "--handshakes", self.handshake_log]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(timeout=10)
            raise RuntimeError("the eSocial simulator did not start (exit %s)" % self.proc.returncode)
        info = json.loads(line)
        self.url, self.ca_file = info["url"], info["ca_file"]
        self.enviar_url, self.consultar_url = info["enviar_url"], info["consultar_url"]

    def servicos_ini(self):
        """The endpoint override table (eSocialServicos.ini) pointing both
        environments at the simulator."""
        paths = {"EnviarLoteEventos": "/servicos/empregador/enviarloteeventos/WsEnviarLoteEventos.svc",
                 "ConsultarLoteEventos": "/servicos/empregador/consultarloteeventos/WsConsultarLoteEventos.svc",
                 "ConsultarIdentificadoresEventos":
                     "/servicos/empregador/dwlcirurgico/WsConsultarIdentificadoresEventos.svc",
                 "DownloadEventos": "/servicos/empregador/dwlcirurgico/WsSolicitarDownloadEventos.svc"}
        lines = [";;;;;;;;;;;;;; ENDERECOS DO eSocial ;;;;;;;;;;;;;;;;"]
        for section in ("eSocial_H", "eSocial_P"):
            lines.append("[%s]" % section)
            lines += ["%s=%s%s" % (key, self.url, path) for key, path in paths.items()]
            lines.append("")
        return "\r\n".join(lines)

    def write_servicos_ini(self, folder):
        """Writes the override table as folder/eSocialServicos.ini (the
        executable's folder) and returns its path."""
        path = os.path.join(folder, "eSocialServicos.ini")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(self.servicos_ini())
        return path

    def script(self, steps):
        """Replaces what is left of the scripted answers and faults."""
        tmp = self.script_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(steps, f, ensure_ascii=False)
        os.replace(tmp, self.script_file)

    def _lines(self, path):
        if path is None:
            raise RuntimeError("the simulator was started without its logs")
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self):
        return self._lines(self.record)

    def handshakes(self):
        return self._lines(self.handshake_log)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def _vm_hwm_kib(pid="self"):
    """Peak resident set (VmHWM) of a live process in KiB; None once it has
    exited."""
    try:
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class _PeakRss(threading.Thread):
    """Reads a running process's VmHWM every few milliseconds while the with
    block runs; peak is the largest value read."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.done = pid, 0, threading.Event()

    def sample(self):
        value = _vm_hwm_kib(self.pid)
        if value is not None and value > self.peak:
            self.peak = value

    def run(self):
        while not self.done.wait(0.005):
            self.sample()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.join()


def _figures(start, usage, own_peak, sampler):
    """(wall seconds, peak RSS in KiB, CPU seconds) of a child reaped with
    os.wait4; the peak is chosen as run_host says."""
    wall = time.perf_counter() - start
    peak = usage.ru_maxrss if usage.ru_maxrss > own_peak else sampler.peak
    return wall, peak, usage.ru_utime + usage.ru_stime


def run_measured(cmd, cwd, env=None):
    """Runs another program to its end, its output discarded; returns (exit
    code, wall seconds, peak RSS in KiB, CPU seconds), its peak read as
    run_host reads the host's."""
    own_peak = _vm_hwm_kib() or 0
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with _PeakRss(proc.pid) as sampler:
        _, status, usage = os.wait4(proc.pid, 0)
    return (os.waitstatus_to_exitcode(status),) + _figures(start, usage, own_peak, sampler)


def run_host(host, message, env, cwd):
    """Sends one framed message; returns (reply, wall seconds, peak RSS in KiB,
    host CPU seconds). The certificate picker and any proxy setting of the
    caller's environment are left out: the peers are on 127.0.0.1.

    The peak RSS is the host's own. The kernel's figure for a child
    (ru_maxrss) is at least the spawning process's peak at the time of the
    spawn (this Python process, whose size grows with the fixtures), so it is
    used only when it is above that; otherwise the host's VmHWM, read while it
    runs and once more as its reply arrives, is returned."""
    body = json.dumps(message, ensure_ascii=False).encode("utf-8")
    full_env = dict(os.environ)
    for name in ("ORVO_PICKER",) + PROXY_VARIABLES:
        full_env.pop(name, None)
    full_env.update(env)
    own_peak = _vm_hwm_kib() or 0
    start = time.perf_counter()
    proc = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd, env=full_env)
    with _PeakRss(proc.pid) as sampler:
        proc.stdin.write(struct.pack("<I", len(body)) + body)
        proc.stdin.close()
        out = proc.stdout.read(4)
        if len(out) == 4:
            out += proc.stdout.read(struct.unpack("<I", out)[0])
            sampler.sample()  # the work is done; the process has not exited yet
        out += proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall, peak, cpu = _figures(start, usage, own_peak, sampler)
    if len(out) < 4:
        raise RuntimeError("no reply from the host (exit %s)" % proc.returncode)
    n = struct.unpack("<I", out[:4])[0]
    return json.loads(out[4:4 + n].decode("utf-8")), wall, peak, cpu
