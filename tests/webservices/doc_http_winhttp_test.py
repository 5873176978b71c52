#!/usr/bin/env python3
"""The WinHTTP eSocial transport under Wine, against the eSocial simulator.

Makes a client certificate and its PKCS#12 with the openssl command, starts
two simulators on 127.0.0.1 (one whose CA the Windows test makes a trusted
root of its user, one whose certificate nobody vouches for), both requiring
that client certificate, and runs the Windows test program
doc_http_winhttp_test.exe under Wine with their addresses. Then it checks
what the simulators saw: both queries over one TLS handshake, made with the
test's client certificate, and nothing sent to the refused server.

The client key is one whose private numbers each fill their whole field (see
make_client_key): Wine's path from a store key to GnuTLS cannot sign with
about one fresh RSA key in fourteen, and the test must not depend on the draw
of a key.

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


def rsa_number_lengths(key):
    """Each number of the RSA key by its length in bytes, from the openssl command's listing."""
    text = subprocess.run(["openssl", "rsa", "-in", key, "-noout", "-text"], check=True, capture_output=True,
                          text=True).stdout
    numbers, name = {}, None
    for line in text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            name = line[:-1]
            numbers[name] = ""
        elif name and line.startswith(" "):
            numbers[name] += line.strip()
        else:
            name = None
    # The listing puts 00 before a number whose top bit is set.
    return {n: len(bytes.fromhex(h.replace(":", "")).lstrip(b"\0")) for n, h in numbers.items()}


def make_client_key(key, bits=2048):
    """Makes an RSA key whose private exponent, primes, exponents and coefficient
    each fill their whole field: bits/8 bytes for the private exponent, bits/16
    for the others.

    Under Wine, WinHTTP signs the TLS client's proof with the store key through
    Wine's own path from that key to GnuTLS, which cannot take every key: with a
    private exponent a byte shorter than the modulus the signature fails
    ("Public key signing has failed", error 12157 on the first handshake), with
    a coefficient a byte shorter than a prime the key is refused ("The scanning
    of a large integer has failed"). About one fresh key in fourteen is such a
    key, so the test failed at random. The exponents are held to their full
    length too, though Wine signed with the keys tried whose exponent was short.
    Windows keeps a key's numbers zero-padded in fixed fields; that it signs
    with every one of them is for Windows to show, not Wine.
    """
    fields = {"privateExponent": bits // 8, "prime1": bits // 16, "prime2": bits // 16, "exponent1": bits // 16,
              "exponent2": bits // 16, "coefficient": bits // 16}
    lengths = {}
    for _ in range(64):
        subprocess.run(["openssl", "genrsa", "-out", key, str(bits)], check=True, capture_output=True)
        lengths = rsa_number_lengths(key)
        if all(lengths.get(n) == size for n, size in fields.items()):
            return
    raise AssertionError("no RSA key with full-length numbers in 64 draws; the last: %s" % lengths)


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
        make_client_key(key)
        subprocess.run(["openssl", "req", "-x509", "-key", key, "-out", cert,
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
