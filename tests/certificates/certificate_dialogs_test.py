#!/usr/bin/env python3
"""The certificate dialogs on a virtual display, as a user meets them: the
built host with zenity's picker and password dialogs on Xvfb, driven with
xdotool and photographed.

- The same certificate (one key) on a SoftHSM2 token, in Chromium's NSS
  database, in a Firefox profile's NSS database and in a PKCS#12 file: the
  picker shows four rows, each with its source, and the row chosen is the
  source that signs (its own question, and only it, is asked).
- A wrong PIN is asked again at most three times and a cancelled one not at
  all, for a run signing five events; the token sees one login per PIN typed.

Needs Xvfb, zenity, xdotool, ImageMagick's import, SoftHSM2, OpenSC's PKCS#11
spy and NSS's certutil/pk12util (scripts/install-deps.sh); a missing tool
fails the test. Screenshots are kept in ORVO_BUILD_DIR/tests/security.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

ROOT = os.environ.get("ORVO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_dialogs import PICKER, TOOLS, XDialogs, make_nss_db  # noqa: E402

CHROMIUM_PASSWORD = "senha-chromium"
FIREFOX_PASSWORD = "senha-firefox"


class DialogTest(XDialogs, unittest.TestCase):
    def setUp(self):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        if missing:
            self.fail("ferramentas ausentes (scripts/install-deps.sh instala): " + ", ".join(missing))
        self.host = os.environ.get("ORVO_HOST_BIN", "")
        self.assertTrue(os.access(self.host, os.X_OK), "ORVO_HOST_BIN não aponta para o executável: %r" % self.host)
        self.work = tempfile.mkdtemp(prefix="orvo-dialogos-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.start_display()
        self.shots = os.path.join(os.environ.get("ORVO_BUILD_DIR", self.work), "tests", "security")
        os.makedirs(self.shots, exist_ok=True)

    def base_env(self, cert_env):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVO_") and k != "SOFTHSM2_CONF"}
        for name in local.PROXY_VARIABLES:
            env.pop(name, None)
        env.update(cert_env)
        env.pop("ORVO_ASKPASS", None)  # zenity asks
        env.update(DISPLAY=self.display, LANG="C.UTF-8", ORVO_SETTINGS=os.path.join(self.work, "nenhum.json"),
                   ORVO_LOG_DIR=os.path.join(self.work, "log"))
        return env

    def test_the_row_chosen_is_the_source_that_signs(self):
        cert_env, _ = local.make_pki(self.work)
        token_env = local.make_token(self.work)
        pfx = os.path.join(self.work, "pfx", "empresa.pfx")
        home = os.path.join(self.work, "home")
        make_nss_db(os.path.join(home, ".pki", "nssdb"), pfx, CHROMIUM_PASSWORD)
        firefox = os.path.join(home, ".mozilla", "firefox")
        make_nss_db(os.path.join(firefox, "k3x9.default-esr"), pfx, FIREFOX_PASSWORD)
        with open(os.path.join(firefox, "profiles.ini"), "w") as f:
            f.write("[Install3B6073811A6ABF12]\nDefault=k3x9.default-esr\nLocked=1\n\n"
                    "[Profile0]\nName=default-esr\nIsRelative=1\nPath=k3x9.default-esr\nDefault=1\n\n"
                    "[General]\nStartWithLastProfile=1\nVersion=2\n")
        env = self.base_env(token_env)
        env.update(HOME=home, ORVO_PKCS12_DIR=os.path.dirname(pfx))
        for name in ("ORVO_CERT_SERIAL", "ORVO_NSS_DB"):
            env.pop(name)
        with open(os.path.join(self.work, "pki", "empresa.pem")) as f:
            pem = f.read()
        der = base64.b64encode(base64.b64decode("".join(pem.split("-----")[2].split()))).decode()

        # What support sees: four rows, in the order ORVO_CERT_SERIAL takes.
        listed = subprocess.run([self.host, "certificados", "--json"], env=env, cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = json.loads(listed.stdout)
        self.assertEqual([r["origem_curta"] for r in rows],
                         ["Token " + local.TOKEN_LABEL, "Base NSS ~/.pki/nssdb", "Firefox, perfil default-esr",
                          "Arquivo empresa.pfx"])
        self.assertEqual([r["numero_serie"] for r in rows], [local.SERIAL] * 3 + [None])  # the file is unread
        doctor = subprocess.run([self.host, "doctor"], env=env, cwd=self.work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=120)
        for db in ("Base NSS ~/.pki/nssdb sql:" + os.path.join(home, ".pki", "nssdb"),
                   "Firefox, perfil default-esr sql:" + os.path.join(firefox, "k3x9.default-esr")):
            self.assertRegex(doctor.stdout, r"OK +" + re.escape(db) + r"\n +1 certificado\n", doctor.stdout)
        # ORVO_CERT_SERIAL takes the first source in the documented order: the token.
        doctor = subprocess.run([self.host, "doctor"], env=dict(env, ORVO_CERT_SERIAL=local.SERIAL), cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        line = re.search(r"OK +Certificado de ORVO_CERT_SERIAL +(.*)\n((?: +também em .*\n)*)", doctor.stdout)
        self.assertIsNotNone(line, doctor.stdout)
        self.assertIn(", de PKCS#11: " + local.TOKEN_LABEL + " (", line.group(1))
        self.assertEqual(len(line.group(2).splitlines()), 2, line.group(0))  # both NSS databases; the file is unread

        evento = os.path.join(self.work, "evento.xml")
        with open(evento, "w") as f:
            f.write(local.event_xml("evtAdmissao", local.event_id("11222333", 1)))
        questions = ["PIN do token ", "Senha da base ", "Senha do arquivo "]
        # Row (from the top), the one question it must bring, and its answer:
        # each secret opens its own source only, so a signature made after
        # it was typed was made by that source.
        cases = [(4, "Senha do arquivo empresa.pfx", local.PFX_PASSWORD, "arquivo"),
                 (3, "Senha da base Firefox, perfil default-esr", FIREFOX_PASSWORD, "firefox"),
                 (2, "Senha da base Base NSS ~/.pki/nssdb", CHROMIUM_PASSWORD, "chromium"),
                 (1, "PIN do token " + local.TOKEN_LABEL, local.TOKEN_PIN, "token")]
        for row, title, secret, name in cases:
            with self.subTest(name):
                saida = os.path.join(self.work, "assinado-%s.xml" % name)
                host = subprocess.Popen([self.host, "assinar", evento, "-o", saida], cwd=self.work, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.addCleanup(self.stop, host)
                picker = self.wait_window(PICKER)
                self.shot("seletor-origens-%s.png" % name)
                keys = ["Home"] + ["Down"] * (row - 1) + ["Return"]  # Home: the first row, focused or not
                self.press(picker, ["key", "--clearmodifiers"] + keys)
                try:
                    window = self.wait_window(title)
                except AssertionError:
                    host.kill()
                    self.fail("a pergunta %r não apareceu: %s" % (title, host.communicate()[1]))
                # Only the chosen source's question is on screen.
                shown = {q: self.windows(q) for q in questions}
                self.assertEqual(sum(len(w) for w in shown.values()), 1, shown)
                self.shot("pergunta-%s.png" % name)
                self.answer(window, secret)
                out, err = host.communicate(timeout=60)
                self.assertEqual(host.returncode, 0, err)
                with open(saida) as f:
                    assinado = f.read()
                certificado = re.search(r"<X509Certificate>([^<]+)</X509Certificate>", assinado)
                self.assertIsNotNone(certificado, assinado[:300])
                self.assertEqual(re.sub(r"\s", "", certificado.group(1)), der)

    def test_a_refused_pin_is_asked_at_most_three_times_per_run(self):
        cert_env, _ = local.make_pki(self.work)
        spy = os.path.join(self.work, "spy.log")
        env = self.base_env(local.with_pkcs11_spy(local.make_token(self.work), spy))
        data = os.path.join(self.work, "dados")
        local.make_schemas(os.path.join(data, "Schemas"), ["evtAdmissao"])
        eventos, xml = [], {}
        for seq in range(1, 6):
            key = "E%d" % seq
            ident = local.event_id("11222333", seq)
            xml[key] = local.event_xml("evtAdmissao", ident)
            eventos.append({"Id": key, "CodigoEvento": ident, "Status": "PENDENTE"})
        token = local.token_for("acme")
        fixture = {"auth": {"token": token, "tenant_id": "acme"},
                   "lotes": [{"Id": "L1", "Status": "PENDENTE", "EventosPendentesXmlDTO": eventos}],
                   "xml_gerado": xml}
        title = "PIN do token " + local.TOKEN_LABEL
        # What the user does at each question: a wrong PIN every time, or cancel.
        for name, answers, error in [("errado", ["0000", "1111", "2222"],
                                      "O cartão não pode ser acessado porque o PIN errado foi apresentado."),
                                     ("cancelado", [None], "PIN do certificado não informado")]:
            os.makedirs(os.path.join(self.work, name))
            with self.subTest(name), local.HrSimulator(fixture, os.path.join(self.work, name)) as hr:
                if os.path.exists(spy):
                    os.remove(spy)
                run_env = dict(env, ORVO_HR_URL=hr.url, ORVO_CA_FILE=hr.ca_file, ORVO_DATA_DIR=data,
                               ORVO_DOCUMENTS_DIR=self.work)
                msg = {"command_id": name, "command_type": "assinar_eventos_1.5", "token": token}
                result = {}
                runner = threading.Thread(
                    target=lambda: result.update(reply=local.run_host(self.host, msg, run_env, self.work)[0]))
                runner.start()
                try:
                    for n, secret in enumerate(answers, 1):
                        window = self.wait_window(title)
                        if n == len(answers):
                            self.shot("pin-%s-%d.png" % (name, n))
                        self.answer(window, secret)
                    # No further question, whatever the number of events left.
                    runner.join(60)
                    self.assertFalse(runner.is_alive(), "o agente não terminou")
                    self.assertEqual(self.windows(title), [])
                finally:
                    runner.join(60)
                self.assertEqual(local.count_pkcs11_calls(spy).get("C_Login", 0), len([a for a in answers if a]))
                reply = result["reply"]
                self.assertIn(error, json.dumps(reply, ensure_ascii=False) + json.dumps(hr.requests(), ensure_ascii=False))
                print("%s: %s %s" % (name, reply.get("message"), reply.get("description", "")[:200]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
