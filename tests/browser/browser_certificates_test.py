#!/usr/bin/env python3
"""The user's certificate through a real browser: the example page's sign
command starts the agent from the browser (Chromium, and Firefox ESR), whose
environment carries DISPLAY of a virtual display of this test's own, so the
agent's zenity picker and PIN/password questions appear there and are
answered with xdotool (tests/certificates/x_dialogs.py), as a user does.

- The same certificate on a SoftHSM2 token, in Chromium's NSS database and in
  a PKCS#12 file: the row picked by its source (Origem) is the source that
  signs; only its own question is asked; the signatures the HR simulator
  receives verify and carry the certificate.
- A wrong PIN is asked at most three times and a cancelled one once, for a
  batch of four events: one dialog per attempt, and the page gets the reply
  with every event's error.
- An expired certificate: the page gets "Certificado Vencido - Vencimento:
  ..." and no question is asked.
- Firefox: a certificate only in the database of the Firefox profile the
  browser runs on is offered and signs.

Every zenity the agent starts is logged by a wrapper first in PATH, so the
checks count the dialogs a run opened, not only those seen on screen.

Usage: browser_certificates_test.py --host BUILD/src/host/native.app.orvo --out DIR
(DIR receives the screenshots and the work folders).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
sys.path.insert(0, os.path.join(ROOT, "tools", "esocial_simulator"))
sys.path.insert(0, os.path.join(ROOT, "tests", "certificates"))
import orvo_local as local  # noqa: E402
import esocial_simulator  # noqa: E402
import browser_test as browser  # noqa: E402
import x_dialogs  # noqa: E402

RAIZ = "11222333"
TENANT = "empresa-certificados"
CHROMIUM_PASSWORD = "senha-chromium"
FIREFOX_PASSWORD = "senha-firefox"
QUESTIONS = ("PIN do token ", "Senha da base ", "Senha do arquivo ")
PIN_TITLE = "PIN do token " + local.TOKEN_LABEL
FIREFOX_PROFILE = "k3x9.default-esr"

args = None  # command line, read in main


def certificate_der(work):
    """make_pki's employer certificate, as the Base64 of its DER."""
    with open(os.path.join(work, "pki", "empresa.pem")) as f:
        return "".join(f.read().split("-----")[2].split())


def make_expired_pfx(work, folder):
    """An employer certificate of make_pki's CA valid from 2020-01-01 to
    2023-12-31 23:59:59 UTC, in folder/vencido.pfx (no password: listing
    reads it, so a command finds it by serial without asking)."""
    pki = os.path.join(work, "pki")
    ca = os.path.join(pki, "ca-vencido")
    os.makedirs(os.path.join(ca, "novos"))
    open(os.path.join(ca, "index.txt"), "w").close()
    with open(os.path.join(ca, "serial"), "w") as f:
        f.write("0F0F\n")
    conf = os.path.join(ca, "ca.cnf")
    with open(conf, "w") as f:
        f.write("[ca]\ndefault_ca = ac\n[ac]\ndatabase = %s\nnew_certs_dir = %s\nserial = %s\n"
                "default_md = sha256\npolicy = livre\nunique_subject = no\n[livre]\ncommonName = supplied\n"
                % (os.path.join(ca, "index.txt"), os.path.join(ca, "novos"), os.path.join(ca, "serial")))
    pem = os.path.join(ca, "vencido.pem")
    local.run(["openssl", "ca", "-batch", "-config", conf, "-cert", os.path.join(pki, "ca.pem"),
               "-keyfile", os.path.join(pki, "ca.key"), "-in", os.path.join(pki, "empresa.csr"), "-out", pem,
               "-preserveDN", "-notext", "-startdate", "20200101000000Z", "-enddate", "20231231235959Z",
               "-extfile", os.path.join(pki, "ext.cnf")])
    os.makedirs(folder, exist_ok=True)
    local.run(["openssl", "pkcs12", "-export", "-inkey", os.path.join(pki, "empresa.key"), "-in", pem,
               "-out", os.path.join(folder, "vencido.pfx"), "-passout", "pass:"])


class CertificateCases(x_dialogs.XDialogs):
    """The cases for one browser (BROWSER); each test has its own work
    folder, HR simulator and browser, started on the sources it needs."""

    BROWSER = None

    def setUp(self):
        missing = browser.missing_prerequisites(self.BROWSER)
        missing += ["%s not found" % t for t in x_dialogs.TOOLS + ("xmlsec1",) if shutil.which(t) is None]
        if missing:
            self.fail("the certificate browser test cannot run: %s. Install them with "
                      "`bash scripts/install-deps.sh`." % "; ".join(missing))
        self.host = os.path.realpath(args.host)
        out = os.path.abspath(args.out)
        self.work = os.path.join(out, "certificados-" + self.BROWSER, self._testMethodName)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.shots = os.path.join(out, "capturas-" + self.BROWSER)
        os.makedirs(self.shots, exist_ok=True)
        self.start_display()
        self.cert_env, self.ca_pem = local.make_pki(self.work)
        self.home = os.path.join(self.work, "home")
        self.zenity_log = os.path.join(self.work, "zenity.log")
        wrapper = os.path.join(self.work, "bin", "zenity")
        os.makedirs(os.path.dirname(wrapper))
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do case "$a" in --title=*) printf "%%s\\n" "${a#--title=}" >> %s;; '
                    'esac; done\nexec %s "$@"\n' % (self.zenity_log, shutil.which("zenity")))
        os.chmod(wrapper, 0o755)

    def dialogs(self):
        """The titles of the zenity dialogs the agent opened, in order."""
        if not os.path.exists(self.zenity_log):
            return []
        with open(self.zenity_log, encoding="utf-8") as f:
            return f.read().splitlines()

    def open_page(self, cert_env, events, name="pagina", profile=None):
        """The HR simulator seeded with one batch of `events` admissions, the
        host registered and the browser on the example page with the agent's
        settings (cert_env, no askpass: zenity asks) in its environment, all
        in the work folder's subfolder name. A signed batch stays signed in
        the simulator, so each signature to check needs a page of its own.
        Returns (hr, env, driver)."""
        work = os.path.join(self.work, name)
        os.makedirs(work)
        data = local.prepare_data_folder(work, ["evtAdmissao"])
        eventos, xml = [], {}
        for seq in range(1, events + 1):
            key = "E%d" % seq
            xml[key] = local.event_xml("evtAdmissao", local.event_id(RAIZ, seq))
            eventos.append({"Id": key, "CodigoEvento": local.event_id(RAIZ, seq), "TipoEvento": "evtNaoPeriodico",
                            "Status": "PENDENTE"})
        self.token = local.token_for(TENANT)
        fixture = {"auth": {"token": self.token, "tenant_id": TENANT},
                   "lotes": [{"Id": "lote-certificado", "Status": "PENDENTE", "EventosPendentesXmlDTO": eventos}],
                   "xml_gerado": xml}
        hr = local.HrSimulator(fixture, work)
        self.addCleanup(hr.__exit__, None, None, None)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORVO_", "XDG_")) and k not in local.PROXY_VARIABLES + ("SOFTHSM2_CONF",)}
        env.update(cert_env)
        env.pop("ORVO_ASKPASS", None)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "DISPLAY": self.display, "LANG": "C.UTF-8", "TZ": "UTC",
                    "PATH": os.path.dirname(self.zenity_log) + "/bin:" + os.environ.get("PATH", "/usr/bin:/bin"),
                    "ORVO_HR_URL": hr.url, "ORVO_CA_FILE": hr.ca_file, "ORVO_DATA_DIR": data,
                    "ORVO_DOCUMENTS_DIR": work, "ORVO_STATE_DIR": os.path.join(work, "estado"),
                    "ORVO_LOG_DIR": os.path.join(self.work, "log"),
                    "ORVO_SETTINGS": os.path.join(self.work, "nenhum.json")})
        browser.write_user_settings(self.home)
        profile = profile or os.path.join(work, "perfil")
        browser.register_host(self.BROWSER, self.host, work, env, profile)
        site = browser.StaticSite("127.0.0.1")
        self.addCleanup(site.close)
        driver = browser.start_driver(self.BROWSER, work, env, profile, site.url)
        self.addCleanup(driver.close)
        return hr, env, driver

    def rows(self, env):
        """The picker's rows as the agent lists them: their sources (Origem)."""
        listed = subprocess.run([self.host, "certificados", "--json"], env=env, cwd=self.work,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return [r["origem_curta"] for r in json.loads(listed.stdout)]

    def start_sign(self, driver):
        self.started_dialogs = len(self.dialogs())
        return driver.ask(acao="iniciar", botao="assinar", campos={"token": self.token})["commandId"]

    def reply(self, driver, command_id, message):
        result = driver.ask(acao="esperar", commandId=command_id)
        self.assertIsNone(result["erro"], result)
        reply = result["resposta"]
        self.assertEqual(reply["message"], message, reply)
        self.assertIn(message, result["mostrado"])  # the page shows it
        return reply, result["mostrado"]

    def pick(self, rows, origem, name):
        """Photographs the picker and chooses the row whose source is origem."""
        picker = self.wait_window(x_dialogs.PICKER)
        self.shot("seletor-%s-%s.png" % (self.BROWSER, name))
        keys = ["Home"] + ["Down"] * rows.index(origem) + ["Return"]  # Home: the first row, focused or not
        self.press(picker, ["key", "--clearmodifiers"] + keys)

    def assert_signed_by_the_certificate(self, hr, start, events):
        """Every event the HR simulator got back is signed with make_pki's
        certificate and its signature verifies against make_pki's CA."""
        lotes = [json.loads(r["body"]) for r in hr.requests()[start:] if r["operation"] == "ProcessarLoteEnviado"]
        self.assertEqual(len(lotes), 1, lotes)
        eventos = lotes[0]["EventosPendentesXmlDTO"]
        self.assertEqual(sorted(e["CodigoEvento"] for e in eventos),
                         sorted(local.event_id(RAIZ, seq) for seq in range(1, events + 1)))
        for evento in eventos:
            xml = evento["Xml"]
            certificado = re.search(r"<X509Certificate>([^<]+)</X509Certificate>", xml or "")
            self.assertIsNotNone(certificado, (xml or "")[:300])
            self.assertEqual(re.sub(r"\s", "", certificado.group(1)), certificate_der(self.work))
            self.assertIsNone(esocial_simulator.signature_error(
                shutil.which("xmlsec1"), self.ca_pem, {"xml": xml.encode("utf-8"), "elemento": "evtAdmissao"}),
                evento["CodigoEvento"])

    def test_the_row_picked_by_its_source_signs_with_only_its_own_question(self):
        token_env = local.make_token(self.work)
        pfx = os.path.join(self.work, "pfx", "empresa.pfx")
        x_dialogs.make_nss_db(os.path.join(self.home, ".pki", "nssdb"), pfx, CHROMIUM_PASSWORD)
        cert_env = dict(token_env, ORVO_PKCS12_DIR=os.path.dirname(pfx))
        for name in ("ORVO_CERT_SERIAL", "ORVO_NSS_DB"):
            cert_env.pop(name)
        cases = [("arquivo", "Arquivo empresa.pfx", "Senha do arquivo empresa.pfx", local.PFX_PASSWORD),
                 ("nss", "Base NSS ~/.pki/nssdb", "Senha da base Base NSS ~/.pki/nssdb", CHROMIUM_PASSWORD)]
        for name, origem, title, secret in cases:
            with self.subTest(name):
                hr, env, driver = self.open_page(cert_env, events=2, name=name)
                rows = self.rows(env)
                self.assertEqual(rows, ["Token " + local.TOKEN_LABEL, "Base NSS ~/.pki/nssdb", "Arquivo empresa.pfx"])
                start = len(hr.requests())
                command_id = self.start_sign(driver)
                self.pick(rows, origem, name)
                window = self.wait_window(title)
                shown = {q: self.windows(q) for q in QUESTIONS}
                self.assertEqual(sum(len(w) for w in shown.values()), 1, shown)
                self.answer(window, secret)
                self.reply(driver, command_id, "SUCCESS_ASS_EVT")
                # The picker and that source's question, nothing else.
                self.assertEqual(self.dialogs()[self.started_dialogs:], [x_dialogs.PICKER, title])
                self.assert_signed_by_the_certificate(hr, start, 2)

    def test_a_refused_or_cancelled_pin_is_asked_once_per_attempt_for_the_whole_batch(self):
        token_env = local.make_token(self.work)
        hr, env, driver = self.open_page(token_env, events=4)
        cases = [("errado", ["0000", "1111", "2222"], "O cartão não pode ser acessado porque o PIN errado foi apresentado."),
                 ("cancelado", [None], "PIN do certificado não informado")]
        for name, answers, error in cases:
            with self.subTest(name):
                start = len(hr.requests())
                command_id = self.start_sign(driver)
                for n, secret in enumerate(answers, 1):
                    window = self.wait_window(PIN_TITLE)
                    if n == len(answers):
                        self.shot("pin-%s-%s.png" % (self.BROWSER, name))
                    self.answer(window, secret)
                reply, shown = self.reply(driver, command_id, "Erro ao carregar XML")
                # One dialog per attempt for the whole batch, none left open.
                self.assertEqual(self.dialogs()[self.started_dialogs:], [PIN_TITLE] * len(answers))
                self.assertEqual(self.windows(PIN_TITLE), [])
                # Every event of the batch has its error in the page's reply.
                self.assertEqual(reply["description"].split("\r\n"),
                                 ["Evento(s) não assinado(s):"]
                                 + ["%s: %s" % (local.event_id(RAIZ, seq), error) for seq in range(1, 5)])
                self.assertIn(local.event_id(RAIZ, 4) + ": " + error, shown)
                # Nothing signed went back to the HR back-end.
                for lote in [json.loads(r["body"]) for r in hr.requests()[start:]
                             if r["operation"] == "ProcessarLoteEnviado"]:
                    for evento in lote["EventosPendentesXmlDTO"]:
                        self.assertNotIn("<Signature", evento["Xml"] or "", evento["CodigoEvento"])

    def test_an_expired_certificate_is_refused_without_a_question(self):
        folder = os.path.join(self.work, "vencido")
        make_expired_pfx(self.work, folder)
        hr, env, driver = self.open_page(dict(self.cert_env, ORVO_PKCS12_DIR=folder, ORVO_CERT_SERIAL="0F0F"),
                                         events=2)
        start = len(hr.requests())
        command_id = self.start_sign(driver)
        reply, shown = self.reply(driver, command_id, "ERROR_ASS_EVT")
        self.assertEqual(reply["description"], "Certificado Vencido - Vencimento: 31/12/2023 23:59:59")
        self.assertIn("Certificado Vencido - Vencimento: 31/12/2023 23:59:59", shown)
        self.assertEqual([r for r in hr.requests()[start:] if r["operation"] == "ProcessarLoteEnviado"], [])
        self.assertEqual(self.dialogs(), [])


class ChromiumTest(CertificateCases, unittest.TestCase):
    BROWSER = "chromium"


class FirefoxTest(CertificateCases, unittest.TestCase):
    BROWSER = "firefox"

    def test_a_certificate_only_in_the_profile_firefox_runs_on_signs(self):
        # The browser runs on a profile listed in the user's profiles.ini,
        # whose database (password protected) is the only source.
        firefox = os.path.join(self.home, ".mozilla", "firefox")
        profile = os.path.join(firefox, FIREFOX_PROFILE)
        x_dialogs.make_nss_db(profile, os.path.join(self.work, "pfx", "empresa.pfx"), FIREFOX_PASSWORD)
        with open(os.path.join(firefox, "profiles.ini"), "w") as f:
            f.write("[Profile0]\nName=default-esr\nIsRelative=1\nPath=%s\nDefault=1\n\n"
                    "[General]\nStartWithLastProfile=1\nVersion=2\n" % FIREFOX_PROFILE)
        empty = os.path.join(self.work, "pfx-vazio")
        os.makedirs(empty)
        cert_env = dict(self.cert_env, ORVO_PKCS12_DIR=empty)
        for name in ("ORVO_CERT_SERIAL", "ORVO_NSS_DB"):
            cert_env.pop(name)
        hr, env, driver = self.open_page(cert_env, events=2, profile=profile)
        rows = self.rows(env)
        self.assertEqual(rows, ["Firefox, perfil default-esr"])
        start = len(hr.requests())
        command_id = self.start_sign(driver)
        self.pick(rows, rows[0], "perfil")
        title = "Senha da base Firefox, perfil default-esr"
        self.answer(self.wait_window(title), FIREFOX_PASSWORD)
        self.reply(driver, command_id, "SUCCESS_ASS_EVT")
        self.assertEqual(self.dialogs(), [x_dialogs.PICKER, title])
        self.assert_signed_by_the_certificate(hr, start, 2)


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", required=True, help="the built native.app.orvo")
    parser.add_argument("--out", required=True, help="folder for the screenshots and the work folders")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
