#!/usr/bin/env python3
"""The WinHTTP eSocial transport under Wine, against the eSocial simulator.

Makes a client certificate and its PKCS#12 with the openssl command, starts
two simulators on 127.0.0.1 (one whose CA the Windows test makes a trusted
root of its user, one whose certificate nobody vouches for), both requiring
that client certificate, and runs the Windows test program
doc_http_winhttp_test.exe under Wine with their addresses. Then it checks
what the simulators saw: both queries over one TLS handshake, made with the
test's client certificate, and nothing sent to the refused server.

Usage: doc_http_winhttp_test.py TEST_EXE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIMULATOR = os.path.join(SOURCE_DIR, "tools", "esocial_simulator", "esocial_simulator.py")
TEST_EXE = None
SERIAL = "0C1D2E3F"
CN = "EMPRESA TESTE WINHTTP LTDA:11222333000181"


def windows_path(unix_path):
    """The path under Wine's Z: drive, the whole Unix file system."""
    return "Z:" + unix_path.replace("/", "\\")


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class Simulator:
    def __init__(self, work, name, client_ca, server_cert):
        self.handshakes = os.path.join(work, name + "-handshakes.jsonl")
        self.record = os.path.join(work, name + "-requests.jsonl")
        self.process = subprocess.Popen(
            [sys.executable, SIMULATOR, "--tls-dir", os.path.join(work, "tls"), "--client-ca", client_ca,
             "--server-cert", server_cert, "--handshakes", self.handshakes, "--record", self.record,
             "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.process.stdout.readline())
        self.ca_file = ready["ca_file"]
        # Wine's WinHTTP checks the peer's name; the certificate names localhost.
        self.consultar_url = ready["consultar_url"].replace("127.0.0.1", "localhost")

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class DocHttpWinHttpTest(unittest.TestCase):
    def test_queries_over_one_handshake_with_the_store_certificate(self):
        work = tempfile.mkdtemp(prefix="orvo-winhttp-")
        self.addCleanup(shutil.rmtree, work, True)
        key, cert, pfx = (os.path.join(work, n) for n in ("cliente.key", "cliente.pem", "cliente.pfx"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/C=BR/O=ICP-Brasil/CN=" + CN, "-set_serial", "0x" + SERIAL,
                        "-addext", "extendedKeyUsage=clientAuth"], check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", pfx,
                        "-passout", "pass:senha-do-pfx"], check=True, capture_output=True)

        # Both simulators share one TLS folder: it is made by the first.
        trusted = Simulator(work, "confiavel", cert, "valid")
        self.addCleanup(trusted.close)
        refused = Simulator(work, "nao-confiavel", cert, "untrusted")
        self.addCleanup(refused.close)

        prefix = os.path.join(work, "wine")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   ORVO_TEST_PFX=windows_path(pfx), ORVO_TEST_PFX_SENHA="senha-do-pfx", ORVO_TEST_SERIAL=SERIAL,
                   ORVO_TEST_ROOT_CA=windows_path(trusted.ca_file), ORVO_TEST_URL=trusted.consultar_url,
                   ORVO_TEST_URL_NAO_CONFIAVEL=refused.consultar_url)
        env.pop("ORVO_CA_FILE", None)
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=300)
        r = subprocess.run([WINE, TEST_EXE], env=env, capture_output=True, text=True, timeout=300)
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True)
        self.assertEqual(r.returncode, 0, "%s%s\nhandshakes: %s" % (r.stdout, r.stderr, read_lines(trusted.handshakes)))

        accepted = [h for h in read_lines(trusted.handshakes) if h.get("ok")]
        self.assertEqual(len(accepted), 1, read_lines(trusted.handshakes))
        self.assertEqual(accepted[0]["protocol"], "TLSv1.2")
        self.assertIn(CN, json.dumps(accepted[0]["client"], ensure_ascii=False))
        requests = read_lines(trusted.record)
        self.assertEqual(len(requests), 2, requests)
        self.assertEqual(read_lines(refused.record), [])


if __name__ == "__main__":
    TEST_EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
