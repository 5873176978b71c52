#!/usr/bin/env python3
"""The agent end to end in a real browser: Debian's Chromium (headless, driven
by npm's playwright-core through page_driver.mjs) with the example extension
loaded, the built host registered for a fresh profile, and the example page
served on 127.0.0.1. The page sends the four commands against the local HR
back-end and eSocial simulators; the test checks the replies the page shows
and what the simulators and the Sagres folder received, and saves a
screenshot of the page.

Usage: browser_test.py --host BUILD/src/host/native.app.orvo --out DIR
(DIR receives pagina.png and the work folder; CTest passes its build folder).
"""

import argparse
import base64
import functools
import hashlib
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402

EXTENSION_DIR = os.path.join(ROOT, "examples", "extension")
PAGE_DIR = os.path.join(ROOT, "examples", "page")
DRIVER = os.path.join(HERE, "page_driver.mjs")
CHROMIUM = os.environ.get("ORVO_CHROMIUM", "/usr/bin/chromium")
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


def missing_prerequisites():
    """What the test needs and this machine lacks, as sentences."""
    missing = []
    if not os.access(CHROMIUM, os.X_OK):
        missing.append("Chromium not found at %s (Debian package chromium)" % CHROMIUM)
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

    def __init__(self, config_path, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(["node", DRIVER, config_path], cwd=HERE, stdin=subprocess.PIPE,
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


class BrowserTest(unittest.TestCase):
    """One browser, profile, page and pair of simulators for the whole class;
    each test reads the simulators' records from where it starts."""

    @classmethod
    def setUpClass(cls):
        missing = missing_prerequisites()
        if missing:
            raise AssertionError("the browser test cannot run: %s. Install them with `bash scripts/install-deps.sh`."
                                 % "; ".join(missing))
        cls.started = time.monotonic()
        cls.out = os.path.abspath(args.out)
        cls.host = os.path.abspath(args.host)
        cls.work = os.path.join(cls.out, "trabalho")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.screenshot = os.path.join(cls.out, "pagina.png")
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
        with open(os.path.join(EXTENSION_DIR, "manifest.json"), encoding="utf-8") as f:
            cls.extension_id = extension_id(json.load(f)["key"])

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
        cls.log_file = os.path.join(work, "log", "native.app.orvo.log")
        host_env.update({"ORVO_SAGRES_ROOT": cls.sagres_root, "ORVO_EXTENSION_IDS": cls.extension_id,
                         "ORVO_LOG_DIR": os.path.dirname(cls.log_file)})

        # The host registers itself for a fresh Chromium profile, allowing
        # the example extension only.
        profile = os.path.join(work, "perfil")
        os.makedirs(profile)
        instalar = subprocess.run([cls.host, "instalar", "--perfil-chromium", profile], cwd=work,
                                  env=dict(os.environ, **host_env), capture_output=True, text=True, timeout=60)
        if instalar.returncode != 0:
            raise AssertionError("instalar --perfil-chromium failed (%d): %s%s"
                                 % (instalar.returncode, instalar.stdout, instalar.stderr))
        with open(os.path.join(profile, "NativeMessagingHosts", HOST_NAME + ".json"), encoding="utf-8") as f:
            manifest = json.load(f)
        if manifest.get("allowed_origins") != ["chrome-extension://%s/" % cls.extension_id]:
            raise AssertionError("instalar wrote %r" % manifest)

        # The browser's environment is the agent's: the settings above, no
        # certificate picker, no proxy between it and 127.0.0.1. A home
        # folder of its own keeps what Chromium writes there (crash report
        # folders, its NSS database) out of the user's.
        browser_env = {k: v for k, v in os.environ.items()
                       if k not in ("ORVO_PICKER",) + local.PROXY_VARIABLES}
        browser_env.update(host_env)
        home = os.path.join(work, "home")
        os.makedirs(home)
        browser_env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})

        cls.site = StaticSite("127.0.0.1")
        cls.cleanups.append(cls.site.close)
        cls.other_site = StaticSite("127.0.0.2")
        cls.cleanups.append(cls.other_site.close)

        config = os.path.join(work, "navegador.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump({"chromium": CHROMIUM, "extensionDir": EXTENSION_DIR, "userDataDir": profile,
                       "env": browser_env, "pageUrl": cls.site.url}, f)
        cls.driver = PageDriver(config, os.path.join(work, "navegador.log"))
        cls.cleanups.append(cls.driver.close)
        print("browser ready after %.1f s" % (time.monotonic() - cls.started), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        try:
            answer = cls.driver.ask(acao="captura", caminho=cls.screenshot)
            print("screenshot of the page: %s" % answer["caminho"], file=sys.stderr)
        finally:
            cls._tear_down()
            print("browser test: %.1f s" % (time.monotonic() - cls.started), file=sys.stderr)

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
        with open(self.log_file, encoding="utf-8", errors="replace") as f:
            self.assertIn(inteira, f.read())

    def test_extension_id_is_the_one_documented_and_the_one_chromium_gives(self):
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
        extraidos = {}
        for folder, _, files in os.walk(self.sagres_folha):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    extraidos[os.path.relpath(path, self.sagres_folha)] = f.read()
        self.assertEqual(extraidos, FOLHA)

    def test_a_failed_command_reaches_the_page(self):
        # Sagres protocol without a year-number part: the agent answers with
        # an error reply, not the browser with an error of its own.
        result = self.command("sagres", arquivo=ARQUIVO_SAGRES, **{"protocolo-sagres": "1234"})
        reply = self.assert_reply(result, "ERROR_UNZIP_FILE")
        self.assertIn('Protocolo inválido: "1234"', reply["description"])

    def test_origins_outside_the_list_do_not_reach_the_agent(self):
        start_hr = len(self.hr.requests())
        # A page of an origin outside the list gets no bridge.
        other = self.driver.ask(acao="abrir", url=self.other_site.url)
        self.assertIsNone(other["marcador"])
        self.assertIn("não encontrada", other["aviso"])
        # The listed one does (same page, other tab).
        listed = self.driver.ask(acao="abrir", url=self.site.url)
        self.assertEqual(listed["marcador"], "1.5.0")
        # A message that does not come from a tab of a listed origin is
        # refused by the service worker before any agent starts.
        refused = self.driver.ask(acao="mensagem_da_extensao", mensagem={
            "command_id": "fora-da-lista", "command_type": "transmitir_eventos_1.5", "token": self.token})
        self.assertEqual(refused["resultado"], {
            "ok": False, "erro": "Origem não permitida: chrome-extension://%s" % self.extension_id})
        self.assertEqual(self.hr.requests()[start_hr:], [])


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", required=True, help="the built native.app.orvo")
    parser.add_argument("--out", required=True, help="folder for the screenshot and the work folder")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
