#!/usr/bin/env python3
"""The agent end to end in real browsers: Debian's Chromium (headless, driven
by npm's playwright-core through page_driver.mjs) and Firefox ESR (headless,
driven through its WebDriver BiDi port by page_driver_firefox.mjs, the
extension installed as a temporary add-on), each with the example extension
loaded, the built host registered for a fresh profile by `instalar` with the
ids from the user's own settings file, and the example page served on
127.0.0.1. The page sends the four commands against the local HR back-end
and eSocial simulators; the test checks the replies the page shows and what
the simulators and the Sagres folder received, what is left when the browser
ends the agent in the middle of a command, the log's rotation, and saves a
screenshot of the page.

Usage: browser_test.py --host BUILD/src/host/native.app.orvo --out DIR
(DIR receives pagina-chromium.png, pagina-firefox.png and the work folders;
CTest passes its build folder).
"""

import argparse
import base64
import functools
import hashlib
import http.server
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time
import unittest
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402

EXTENSION_DIR = os.path.join(ROOT, "examples", "extension")
PAGE_DIR = os.path.join(ROOT, "examples", "page")
DRIVERS = {"chromium": os.path.join(HERE, "page_driver.mjs"),
           "firefox": os.path.join(HERE, "page_driver_firefox.mjs")}
CHROMIUM = os.environ.get("ORVO_CHROMIUM", "/usr/bin/chromium")
FIREFOX = os.environ.get("ORVO_FIREFOX", "/usr/bin/firefox-esr")
HOST_NAME = "native.app.orvo"
ANSWER_TIMEOUT = 150  # seconds for one driver step; the driver waits 90 s for a reply

RAIZ = "11222333"
EVENTO_A, EVENTO_B = local.event_id(RAIZ, 1), local.event_id(RAIZ, 2)
TENANT = "empresa-navegador"
ARQUIVO_SAGRES = "folha-2024-05"
PROTOCOLO_SAGRES = "1234/2024-05"
FOLHA = {"folha_2024_05.txt": "matrícula;nome;salário\n1;Maria;5000,00\n2;João;4200,00\n",
         "servidores/ativos.csv": "1;Maria\n2;João\n"}

args = None  # command line, read in main


def extension_id(manifest_key):
    """The id Chromium gives an extension whose manifest "key" is the Base64
    DER public key: the first 32 hex digits of its SHA-256, 0-f as a-p."""
    digest = hashlib.sha256(base64.b64decode(manifest_key)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def missing_prerequisites(browser):
    """What the test needs and this machine lacks, as sentences."""
    missing = []
    if browser == "chromium" and not os.access(CHROMIUM, os.X_OK):
        missing.append("Chromium not found at %s (Debian package chromium)" % CHROMIUM)
    if browser == "firefox" and not os.access(FIREFOX, os.X_OK):
        missing.append("Firefox ESR not found at %s (Debian package firefox-esr)" % FIREFOX)
    if shutil.which("node") is None:
        missing.append("node not found")
    if not os.path.exists(os.path.join(HERE, "node_modules", "playwright-core", "package.json")):
        missing.append("playwright-core not installed in %s/node_modules (npm ci)" % HERE)
    return missing


class StaticSite:
    """examples/page served over HTTP on one loopback address, port chosen
    by the system; stopped by close()."""

    def __init__(self, address):
        handler = functools.partial(_QuietHandler, directory=PAGE_DIR)
        self.server = http.server.ThreadingHTTPServer((address, 0), handler)
        self.url = "http://%s:%d/index.html" % (address, self.server.server_address[1])
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


class PageDriver:
    """page_driver.mjs in a child process: one JSON request per line in, one
    answer per line out. The browser's console goes to log_path."""

    def __init__(self, driver, config_path, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(["node", driver, config_path], cwd=HERE, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True, encoding="utf-8")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready = self._answer()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def _answer(self):
        try:
            line = self.lines.get(timeout=ANSWER_TIMEOUT)
        except queue.Empty:
            raise AssertionError("the page driver did not answer in %d s; browser log:\n%s"
                                 % (ANSWER_TIMEOUT, self.browser_log()))
        if line is None:
            self.proc.wait(timeout=10)
            raise AssertionError("the page driver exited (%s); browser log:\n%s"
                                 % (self.proc.returncode, self.browser_log()))
        answer = json.loads(line)
        if "falha" in answer:
            raise AssertionError("page driver: %s\nbrowser log:\n%s" % (answer["falha"], self.browser_log()))
        return answer

    def ask(self, **request):
        self.proc.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        return self._answer()

    def browser_log(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()[-6000:]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(json.dumps({"acao": "fim"}) + "\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def extension_ids():
    """The example extension's ids: Chromium's (from its manifest key) and
    Firefox's."""
    with open(os.path.join(EXTENSION_DIR, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    return extension_id(manifest["key"]), manifest["browser_specific_settings"]["gecko"]["id"]


def write_user_settings(home, **settings):
    """The user's own settings file under home/.config, with the example
    extension's ids and settings; returns its path."""
    path = os.path.join(home, ".config", "native.app.orvo", "native.app.orvo.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(dict(settings, ORVO_EXTENSION_IDS=list(extension_ids())), f)
    return path


def register_host(browser, host, work, env, profile):
    """`instalar` for a fresh Chromium profile, or for the user's Firefox
    (env's HOME), and checks the manifest allows the example extension only."""
    chrome_id, firefox_id = extension_ids()
    os.makedirs(profile, exist_ok=True)
    if browser == "chromium":
        registrar = ["instalar", "--perfil-chromium", profile]
        manifest_path = os.path.join(profile, "NativeMessagingHosts", HOST_NAME + ".json")
        allowed = ("allowed_origins", ["chrome-extension://%s/" % chrome_id])
    else:
        registrar = ["instalar", "firefox"]
        manifest_path = os.path.join(env["HOME"], ".mozilla", "native-messaging-hosts", HOST_NAME + ".json")
        allowed = ("allowed_extensions", [firefox_id])
    instalar = subprocess.run([host] + registrar, cwd=work, env=env, capture_output=True, text=True, timeout=60)
    if instalar.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s"
                             % (" ".join(registrar), instalar.returncode, instalar.stdout, instalar.stderr))
    with open(manifest_path, encoding="utf-8") as f:
        written = json.load(f)
    if written.get(allowed[0]) != allowed[1]:
        raise AssertionError("instalar wrote %r" % written)


def start_driver(browser, work, env, profile, page_url):
    """The browser on profile with the example extension, its environment
    env (the agent's), at page_url; its console log in work/navegador.log."""
    config = os.path.join(work, "navegador.json")
    with open(config, "w", encoding="utf-8") as f:
        json.dump({"chromium": CHROMIUM, "firefox": FIREFOX, "extensionDir": EXTENSION_DIR,
                   "userDataDir": profile, "profileDir": profile, "env": env, "pageUrl": page_url}, f)
    return PageDriver(DRIVERS[browser], config, os.path.join(work, "navegador.log"))


def scratch_files(folder):
    """The agent's scratch files (.orvo-<16 hex>.tmp) below folder."""
    found = []
    for parent, _, files in os.walk(folder):
        found += [os.path.join(parent, f) for f in files if re.fullmatch(r"\.orvo-[0-9a-f]{16}\.tmp", f)]
    return sorted(found)


def agent_pids(host, sagres_root):
    """The processes running the host executable with this test's settings
    (other tests of the suite may run the same executable meanwhile)."""
    marker = ("ORVO_SAGRES_ROOT=%s" % sagres_root).encode("utf-8")
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) != host:
                    continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(0.05)


class BrowserCases:
    """The cases for one browser (BROWSER); one browser, profile, page and
    pair of simulators for the whole class; each test reads the simulators'
    records from where it starts."""

    BROWSER = None
    LOG_MAX_BYTES = 4096  # the user's settings file sets it (and 2 older files)

    @classmethod
    def setUpClass(cls):
        missing = missing_prerequisites(cls.BROWSER)
        if missing:
            raise AssertionError("the browser test cannot run: %s. Install them with `bash scripts/install-deps.sh`."
                                 % "; ".join(missing))
        cls.started = time.monotonic()
        cls.out = os.path.abspath(args.out)
        cls.host = os.path.realpath(args.host)
        cls.work = os.path.join(cls.out, "trabalho-" + cls.BROWSER)
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.screenshot = os.path.join(cls.out, "pagina-%s.png" % cls.BROWSER)
        if os.path.exists(cls.screenshot):
            os.remove(cls.screenshot)
        cls.cleanups = []
        try:
            cls._set_up()
        except BaseException:
            cls._tear_down()
            raise

    @classmethod
    def _set_up(cls):
        work = cls.work
        cls.chrome_id, cls.firefox_id = extension_ids()
        cls.extension_id = cls.chrome_id if cls.BROWSER == "chromium" else cls.firefox_id

        # Certificate, schemas, the seeded batch and the payroll archive.
        cert_env, ca_pem = local.make_pki(work)
        data = local.prepare_data_folder(work, ["evtAdmissao", "evtInfoEmpregador"])
        with zipfile.ZipFile(os.path.join(work, "folha.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in FOLHA.items():
                z.writestr(name, text)
        cls.token = local.token_for(TENANT)
        fixture = {
            "auth": {"token": cls.token, "tenant_id": TENANT},
            "lotes": [{"Id": "lote-navegador", "Status": "PENDENTE", "EventosPendentesXmlDTO": [
                {"Id": "E1", "CodigoEvento": EVENTO_A, "TipoEvento": "evtNaoPeriodico", "Status": "PENDENTE"},
                {"Id": "E2", "CodigoEvento": EVENTO_B, "TipoEvento": "evtTabela", "Status": "PENDENTE"}]}],
            "xml_gerado": {
                "E1": local.event_xml("evtAdmissao", EVENTO_A,
                                      "<trabalhador><nmTrab>José da Conceição</nmTrab></trabalhador>"),
                "E2": local.event_xml("evtInfoEmpregador", EVENTO_B)},
            "arquivos": {ARQUIVO_SAGRES: {"path": "folha.zip"}},
        }
        cls.esocial = local.EsocialSimulator(work, ca_pem)
        cls.cleanups.append(lambda: cls.esocial.__exit__(None, None, None))
        cls.hr = local.HrSimulator(fixture, work)
        cls.cleanups.append(lambda: cls.hr.__exit__(None, None, None))
        host_env = local.host_env(work, data, cert_env, cls.hr, cls.esocial)
        cls.sagres_root = os.path.join(work, "drive_c")
        cls.sagres_folha = os.path.join(cls.sagres_root, "ValidadorSagres2024", "1234", "importacao", "5", "folha")
        os.makedirs(cls.sagres_folha)
        cls.log_dir = os.path.join(work, "log")
        host_env.update({"ORVO_SAGRES_ROOT": cls.sagres_root, "ORVO_LOG_DIR": cls.log_dir})

        # The browser's environment is the agent's: the settings above, no
        # certificate picker, no proxy between it and 127.0.0.1. A home
        # folder of its own keeps what the browser writes there (crash
        # report folders, its NSS database, Firefox's host manifests) out of
        # the user's.
        env = {k: v for k, v in os.environ.items()
               if k not in ("ORVO_PICKER",) + local.PROXY_VARIABLES and not k.startswith("XDG_")}
        env.update(host_env)
        home = os.path.join(work, "home")
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        cls.env = env

        # The extension ids and the log's sizes come from the user's own
        # settings file, as a user without admin rights sets them; the
        # program's file (ORVO_SETTINGS) does not exist.
        cls.user_settings = write_user_settings(home, ORVO_LOG_MAX_BYTES=cls.LOG_MAX_BYTES, ORVO_LOG_FILES=2)

        # The host registers itself for a fresh profile, allowing the
        # example extension only.
        profile = os.path.join(work, "perfil")
        register_host(cls.BROWSER, cls.host, work, env, profile)

        cls.site = StaticSite("127.0.0.1")
        cls.cleanups.append(cls.site.close)
        cls.other_site = StaticSite("127.0.0.2")
        cls.cleanups.append(cls.other_site.close)

        cls.driver = start_driver(cls.BROWSER, work, env, profile, cls.site.url)
        cls.cleanups.append(cls.driver.close)
        print("%s ready after %.1f s" % (cls.BROWSER, time.monotonic() - cls.started), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        try:
            answer = cls.driver.ask(acao="captura", caminho=cls.screenshot)
            print("screenshot of the page: %s" % answer["caminho"], file=sys.stderr)
        finally:
            cls._tear_down()
            print("%s browser test: %.1f s" % (cls.BROWSER, time.monotonic() - cls.started), file=sys.stderr)

    @classmethod
    def _tear_down(cls):
        for cleanup in reversed(cls.cleanups):
            try:
                cleanup()
            except Exception as e:  # keep stopping the others
                print("cleanup: %r" % e, file=sys.stderr)
        cls.cleanups = []

    def command(self, botao, **campos):
        campos.setdefault("token", self.token)
        return self.driver.ask(acao="comando", botao=botao, campos=campos)

    def assert_reply(self, result, message, description=None):
        self.assertIsNone(result["erro"], result)
        reply = result["resposta"]
        self.assertEqual(reply["command_id"], result["commandId"])
        self.assertEqual(reply["message"], message, reply)
        self.assertIs(reply["success"], message.startswith("SUCCESS_"), reply)
        if description is not None:
            self.assertEqual(reply["description"], description)
        # The page shows the reply it got.
        self.assertIn(message, result["mostrado"])
        return reply

    def hr_since(self, start, operation):
        return [json.loads(r["body"]) for r in self.hr.requests()[start:] if r["operation"] == operation]

    def hr_faults(self, faults):
        """Replaces the HR simulator's faults."""
        context = ssl.create_default_context(cafile=self.hr.ca_file)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                             urllib.request.HTTPSHandler(context=context))
        scheme, _, authority = self.hr.url.split("/", 3)[:3]
        request = urllib.request.Request("%s//%s/_control/faults" % (scheme, authority),
                                         data=json.dumps(faults).encode("utf-8"), method="POST",
                                         headers={"Content-Type": "application/json"})
        with opener.open(request, timeout=30) as r:
            r.read()

    def log_files(self):
        """The log's files: name -> text."""
        out = {}
        for name in sorted(os.listdir(self.log_dir)):
            with open(os.path.join(self.log_dir, name), encoding="utf-8", errors="replace") as f:
                out[name] = f.read()
        return out

    def test_a_reply_over_1_mib_arrives_cut(self):
        # A 2 MB protocol no batch has: the error's description holds it
        # twice, far over what the browser takes from the agent. The reply
        # arrives cut, with the marker, and the whole text is in the log.
        protocolo = "9" * (2 * 1024 * 1024)
        result = self.command("consultar", protocolo=protocolo)
        reply = self.assert_reply(result, "ERROR_CONSULT")
        corpo = json.dumps(reply, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        self.assertLessEqual(len(corpo), 1024 * 1024)
        descricao = reply["description"]
        self.assertTrue(descricao.startswith("Erro ao consultar o protocolo: 999"), descricao[:80])
        self.assertRegex(descricao, r" \[…\] \(texto cortado: \d+ bytes; texto completo no log\)$")
        self.assertGreater(len(descricao), 512 * 1024)  # cut to what fits, not emptied
        self.assertIn("(texto cortado:", result["mostrado"])
        inteira = "Erro ao consultar o protocolo: %s. Erro Message: Lote não encontrado para o protocolo: %s" % (
            protocolo, protocolo)
        # One line far over the log's size: whole, in one of its files.
        self.assertEqual(len([n for n, t in self.log_files().items() if inteira in t]), 1)

    def test_extension_id_is_the_one_documented_and_the_one_the_browser_gives(self):
        with open(os.path.join(EXTENSION_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        self.assertIn("`%s`" % self.extension_id, readme)
        self.assertEqual(self.driver.ready["extensionId"], self.extension_id)

    def test_four_commands_from_the_page(self):
        # Sign: the seeded batch has its text generated and comes back with
        # both events signed.
        start = len(self.hr.requests())
        result = self.command("assinar")
        self.assertRegex(result["commandId"], r"^pagina-\d+-[0-9a-f]{8}$")
        self.assert_reply(result, "SUCCESS_ASS_EVT", "Evento(s) assinado(s) com sucesso")
        assinados = self.hr_since(start, "ProcessarLoteEnviado")
        self.assertEqual([l["Id"] for l in assinados], ["lote-navegador"])
        eventos = {e["CodigoEvento"]: e["Xml"] for e in assinados[0]["EventosPendentesXmlDTO"]}
        self.assertEqual(sorted(eventos), sorted([EVENTO_A, EVENTO_B]))
        for ident, xml in eventos.items():
            self.assertIn('Id="%s"' % ident, xml)
            self.assertRegex(xml, r"</Signature></eSocial>$")
            self.assertRegex(xml, r"<SignatureValue>[A-Za-z0-9+/=\s]{300,}</SignatureValue>")

        # Transmit: eSocial gets the batch over TLS with the employer's
        # certificate, checks both signatures and issues a protocol, which
        # the HR back-end gets with the batch.
        start = len(self.hr.requests())
        self.assert_reply(self.command("transmitir"), "SUCCESS_TRANS", "Lote(s) transmitido(s) com sucesso")
        envios = [r for r in self.esocial.requests() if r["operation"] == "EnviarLoteEventos"]
        self.assertEqual(len(envios), 1)
        envio = envios[0]
        self.assertEqual(envio["client"]["serial"].upper().lstrip("0"), local.SERIAL)
        self.assertIn("EMPRESA DEMONSTRACAO LTDA", envio["client"]["subject"])
        self.assertEqual(envio["cdResposta"], 201)
        self.assertEqual(sorted((e["Id"], e["cdResposta"]) for e in envio["eventos"]),
                         [(EVENTO_A, 201), (EVENTO_B, 201)])
        protocolo = envio["protocolo"]
        self.assertRegex(protocolo, r"^1\.2\.\d{6}\.\d{19}$")
        devolvidos = self.hr_since(start, "ProcessarLoteEnviado")
        self.assertEqual([(l["Id"], l["Status"], l["NumeroProtocolo"]) for l in devolvidos],
                         [("lote-navegador", "ENVIADO", protocolo)])

        # Query: the protocol typed into the page; the batch and its events
        # come back processed, each event with its receipt.
        start = len(self.hr.requests())
        self.assert_reply(self.command("consultar", protocolo=protocolo), "SUCCESS_CONSULT",
                          "Protocolo: %s. Consultado com sucesso" % protocolo)
        consultas = [r for r in self.esocial.requests() if r["operation"] == "ConsultarLoteEventos"]
        self.assertEqual([c["protocolo"] for c in consultas], [protocolo])
        atualizados = [b["EsocialLoteXmlDTO"] for b in self.hr_since(start, "AtualizarLote")]
        self.assertEqual([(l["Id"], l["Status"]) for l in atualizados], [("lote-navegador", "PROCESSADO")])
        for evento in atualizados[0]["EventosPendentesXmlDTO"]:
            self.assertEqual(evento["Status"], "PROCESSADO", evento["CodigoEvento"])
            self.assertRegex(evento["NumeroRecibo"], r"^1\.1\.\d{19}$")

        # Sagres: the payroll file whose id is the command id, unpacked into
        # the validator's import folder of the protocol.
        result = self.command("sagres", arquivo=ARQUIVO_SAGRES, **{"protocolo-sagres": PROTOCOLO_SAGRES})
        self.assertEqual(result["commandId"], ARQUIVO_SAGRES)
        self.assert_reply(result, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso")
        self.assertEqual(self.unpacked(), FOLHA)

    def unpacked(self):
        extraidos = {}
        for folder, _, files in os.walk(self.sagres_folha):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    extraidos[os.path.relpath(path, self.sagres_folha)] = f.read()
        return extraidos

    def test_a_failed_command_reaches_the_page(self):
        # Sagres protocol without a year-number part: the agent answers with
        # an error reply, not the browser with an error of its own.
        result = self.command("sagres", arquivo=ARQUIVO_SAGRES, **{"protocolo-sagres": "1234"})
        reply = self.assert_reply(result, "ERROR_UNZIP_FILE")
        self.assertIn('Protocolo inválido: "1234"', reply["description"])

    def test_sagres_command_ended_by_the_browser_leaves_nothing_behind(self):
        # The download hangs; the button is disabled while the command runs
        # (a double click starts one agent, not two) and the archive's
        # scratch file sits in the import folder.
        for name in os.listdir(self.sagres_folha):
            path = os.path.join(self.sagres_folha, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        self.hr_faults({"DownloadFileSagres": {"delay": 20, "times": 1}})
        started = self.driver.ask(acao="iniciar", botao="sagres", duplo=True, campos={
            "token": self.token, "arquivo": ARQUIVO_SAGRES, "protocolo-sagres": PROTOCOLO_SAGRES})
        self.assertTrue(started["desabilitado"], started)
        self.assertEqual(started["novos"], 1, started)
        pids = wait_for(lambda: agent_pids(self.host, self.sagres_root), 30, "the agent")
        left = wait_for(lambda: scratch_files(self.sagres_folha), 30, "the archive's scratch file")
        self.assertTrue(self.driver.ask(acao="botao", botao="sagres")["desabilitado"])
        self.assertEqual(len(agent_pids(self.host, self.sagres_root)), 1)

        closed = time.monotonic()
        if self.BROWSER == "firefox":
            # The add-on goes away: its port closes and Firefox ends the
            # agent with SIGTERM, which removes its own file before it goes.
            self.driver.ask(acao="recarregar_extensao")
            wait_for(lambda: not any(os.path.exists("/proc/%d" % p) for p in pids), 30, "the agent to end")
            self.assertEqual(scratch_files(self.sagres_folha), [])
        else:
            # Chromium kills an agent outright (SIGKILL, 2 s after its port
            # closes), which no process can answer; done here as it does,
            # the page gets the browser's error and its button back.
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            result = self.driver.ask(acao="esperar", commandId=started["commandId"])
            self.assertEqual(result["estado"], "erro", result)
            self.assertIsNotNone(result["erro"])
            self.assertEqual(scratch_files(self.sagres_folha), left)
        print("%s: agent ended after %.1f s; scratch files left: %d"
              % (self.BROWSER, time.monotonic() - closed, len(scratch_files(self.sagres_folha))), file=sys.stderr)
        # Nothing else was written there.
        self.assertEqual(sorted(os.listdir(self.sagres_folha)),
                         [os.path.basename(p) for p in scratch_files(self.sagres_folha)])

        # The next run removes what a killed one left, and unpacks.
        result = self.command("sagres", arquivo=ARQUIVO_SAGRES, **{"protocolo-sagres": PROTOCOLO_SAGRES})
        self.assert_reply(result, "SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso")
        self.assertEqual(scratch_files(self.sagres_root), [])
        self.assertEqual(self.unpacked(), FOLHA)
        self.assertFalse(self.driver.ask(acao="botao", botao="sagres")["desabilitado"])
        logs = "".join(self.log_files().values())
        for path in set(left) - set(scratch_files(self.sagres_folha)):
            if self.BROWSER == "chromium":
                self.assertIn("Arquivo temporário de uma execução interrompida removido: " + path, logs)

    def test_log_rotates_and_keeps_every_line_of_recent_runs(self):
        # Runs of a few hundred bytes each against a 4 KiB log with two
        # older files: the log rotates, never holds more than three files,
        # and the lines of each of these runs are all there.
        ids = []
        for _ in range(14):
            result = self.command("consultar", protocolo="0")
            self.assert_reply(result, "ERROR_CONSULT")
            ids.append(result["commandId"])
        files = self.log_files()
        self.assertEqual(set(files), {"native.app.orvo.log", "native.app.orvo.1.log", "native.app.orvo.2.log"})
        text = "".join(files.values())
        for ident in ids:
            self.assertEqual(len(re.findall(r"Comando (?:iniciado|terminado): command_id=%s " % ident, text)), 2,
                             ident)
        for name, content in files.items():
            # A file over the size holds one run's lines past its rotations,
            # or a single line longer than the size.
            if len(content.encode("utf-8")) > self.LOG_MAX_BYTES:
                self.assertTrue(content.count("\n") == 1 or "Texto completo de" in content, name)

    def test_settings_of_the_users_own_file_reach_the_agent_and_doctor_says_where_they_come_from(self):
        doctor = subprocess.run([self.host, "doctor"], cwd=self.work, env=self.env, capture_output=True, text=True,
                                timeout=120)
        linhas = doctor.stdout.splitlines()
        configuracoes = [l for l in linhas if re.match(r"^\S+\s+Configurações\s", l)]
        self.assertEqual(len(configuracoes), 1, doctor.stdout)
        self.assertTrue(configuracoes[0].startswith("OK "), doctor.stdout)
        for line in ("arquivo do usuário " + self.user_settings, "ORVO_EXTENSION_IDS: arquivo do usuário",
                     "ORVO_LOG_MAX_BYTES: arquivo do usuário", "ORVO_LOG_FILES: arquivo do usuário",
                     "ORVO_HR_URL: variável de ambiente", "ORVO_EXTENSION_IDS: 1 do Chrome/Chromium/Edge, 1 do Firefox"):
            self.assertIn(line, doctor.stdout)

    def test_origins_outside_the_list_do_not_reach_the_agent(self):
        start_hr = len(self.hr.requests())
        # A page of an origin outside the list gets no bridge.
        other = self.driver.ask(acao="abrir", url=self.other_site.url)
        self.assertIsNone(other["marcador"])
        self.assertIn("não encontrada", other["aviso"])
        # The listed one does (same page, other tab).
        listed = self.driver.ask(acao="abrir", url=self.site.url)
        self.assertEqual(listed["marcador"], "1.5.0")
        if self.BROWSER == "chromium":
            # A message that does not come from a tab of a listed origin is
            # refused by the service worker before any agent starts.
            refused = self.driver.ask(acao="mensagem_da_extensao", mensagem={
                "command_id": "fora-da-lista", "command_type": "transmitir_eventos_1.5", "token": self.token})
            self.assertEqual(refused["resultado"], {
                "ok": False, "erro": "Origem não permitida: chrome-extension://%s" % self.extension_id})
        self.assertEqual(self.hr.requests()[start_hr:], [])


class ChromiumTest(BrowserCases, unittest.TestCase):
    BROWSER = "chromium"


class FirefoxTest(BrowserCases, unittest.TestCase):
    BROWSER = "firefox"


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", required=True, help="the built native.app.orvo")
    parser.add_argument("--out", required=True, help="folder for the screenshot and the work folder")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
