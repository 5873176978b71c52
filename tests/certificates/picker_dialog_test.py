#!/usr/bin/env python3
"""The real certificate picker on a virtual display: the built host's
`assinar` subcommand, with two test certificates in a PKCS#12 folder and no
serial set, shows zenity's list on Xvfb; the test photographs it, picks the
second row with the keyboard as a user would, and checks that the event was
signed with that certificate.

Needs Xvfb, zenity, xdotool and ImageMagick's import (scripts/install-deps.sh);
a missing tool fails the test. The screenshot is kept in the build folder
(ORVO_BUILD_DIR/tests/certificates/seletor-certificados.png).
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.environ.get("ORVO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_dialogs import XDialogs  # noqa: E402

TITLE = "Selecione um Certificado"


def issue_second_certificate(work, cn, name):
    """A certificate of the same test CA as make_pki's, in work/pfx/<name>."""
    pki = os.path.join(work, "pki")
    key, csr, pem = (os.path.join(pki, name + ext) for ext in (".key", ".csr", ".pem"))
    local.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
               "-subj", "/C=BR/O=ICP-Brasil/OU=RFB e-CPF A1/CN=" + cn])
    local.run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(pki, "ca.pem"),
               "-CAkey", os.path.join(pki, "ca.key"), "-set_serial", "0x7E01", "-days", "30", "-out", pem])
    local.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-out",
               os.path.join(work, "pfx", name), "-passout", "pass:" + local.PFX_PASSWORD])
    der = subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"], check=True,
                         stdout=subprocess.PIPE).stdout
    return base64.b64encode(der).decode()


class PickerDialogTest(XDialogs, unittest.TestCase):
    def setUp(self):
        missing = [t for t in ("Xvfb", "zenity", "xdotool", "import") if shutil.which(t) is None]
        if missing:
            self.fail("ferramentas ausentes (scripts/install-deps.sh instala): " + ", ".join(missing))
        self.host = os.environ.get("ORVO_HOST_BIN", "")
        self.assertTrue(os.access(self.host, os.X_OK), "ORVO_HOST_BIN não aponta para o executável: %r" % self.host)
        self.work = tempfile.mkdtemp(prefix="orvo-seletor-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.start_display()

    def test_the_dialog_lists_the_certificates_and_the_chosen_one_signs(self):
        env, _ = local.make_pki(self.work)
        segundo_der = issue_second_certificate(self.work, "FULANO DE TAL:52998224725", "fulano.pfx")
        del env["ORVO_CERT_SERIAL"]
        entrada = os.path.join(self.work, "evento.xml")
        saida = os.path.join(self.work, "assinado.xml")
        with open(entrada, "w") as f:
            f.write(local.event_xml("evtAdmissao", local.event_id("11222333", 1)))
        host_env = {k: v for k, v in os.environ.items() if not k.startswith("ORVO_") or k == "ORVO_HOST_BIN"}
        host_env.pop("ORVO_PICKER", None)
        host_env.update(env, DISPLAY=self.display, ORVO_SETTINGS=os.path.join(self.work, "nenhum.json"))
        host = subprocess.Popen([self.host, "assinar", entrada, "-o", saida], cwd=self.work, env=host_env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, host)

        found = self.x("xdotool", "search", "--sync", "--name", TITLE, timeout=60)
        self.assertEqual(found.returncode, 0, "o seletor não apareceu: " + found.stderr)
        time.sleep(1)  # let the list draw before the picture
        shot_dir = os.path.join(os.environ.get("ORVO_BUILD_DIR", self.work), "tests", "certificates")
        os.makedirs(shot_dir, exist_ok=True)
        shot = os.path.join(shot_dir, "seletor-certificados.png")
        self.assertEqual(self.x("import", "-window", "root", shot).returncode, 0)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        print("captura do seletor: " + shot)

        # Rows are in file order (empresa.pfx, fulano.pfx): the second is Fulano's.
        self.assertEqual(self.x("xdotool", "key", "--clearmodifiers", "Down", "Down", "Return").returncode, 0)
        out, err = host.communicate(timeout=60)
        self.assertEqual(host.returncode, 0, err)
        with open(saida) as f:
            assinado = f.read()
        certificado = re.search(r"<X509Certificate>([^<]+)</X509Certificate>", assinado)
        self.assertIsNotNone(certificado, assinado[:300])
        self.assertEqual(re.sub(r"\s", "", certificado.group(1)), segundo_der)


if __name__ == "__main__":
    unittest.main(verbosity=2)
