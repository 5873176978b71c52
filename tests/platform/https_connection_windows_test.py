#!/usr/bin/env python3
"""The WinHTTP HTTPS connection under Wine, against fault peers.

Makes an authority and a server certificate for localhost with the openssl
command, starts four https_fault_peer.py peers on 127.0.0.1 with it (one whose
kept connection dies after reading the second request, one trickling its
answer, one announcing too long an answer, one sending an endless one), runs
the Windows test program under Wine with their addresses, then checks what
the dying peer read: three requests, the second on the first connection and
never sent again, the third on a new connection.

Usage: https_connection_windows_test.py TEST_EXE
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
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "https_fault_peer.py")
TEST_EXE = None


def windows_path(unix_path):
    """The path under Wine's Z: drive, the whole Unix file system."""
    return "Z:" + unix_path.replace("/", "\\")


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True)


class Peer:
    def __init__(self, work, name, cert, key, script, interval=1.0):
        self.record = os.path.join(work, name + ".jsonl")
        self.process = subprocess.Popen(
            [sys.executable, PEER, "--cert", cert, "--key", key, "--record", self.record, "--script",
             json.dumps(script), "--interval", str(interval)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = json.loads(self.process.stdout.readline())["port"]
        self.url = "https://localhost:%d/servico" % port

    def requests(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [e for e in (json.loads(line) for line in f if line.strip()) if "method" in e]

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class HttpsConnectionWindowsTest(unittest.TestCase):
    def test_faults_under_wine(self):
        work = tempfile.mkdtemp(prefix="orvo-https-")
        self.addCleanup(shutil.rmtree, work, True)
        ca_key, ca, key, csr, cert = (os.path.join(work, n) for n in ("ca.key", "ca.pem", "key.pem", "req.csr",
                                                                      "cert.pem"))
        ext = os.path.join(work, "ext.cnf")
        with open(ext, "w", encoding="utf-8") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
                "-subj", "/CN=AC de Teste das Falhas")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days",
                "2", "-extfile", ext)

        # A second authority no store knows, vouched for by the extra bundle only.
        bundle_key, bundle_ca, bundle_cert = (os.path.join(work, n) for n in ("ca2.key", "ca2.pem", "cert2.pem"))
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", bundle_key, "-out", bundle_ca, "-days",
                "2", "-subj", "/CN=AC do Pacote Extra")
        openssl("x509", "-req", "-in", csr, "-CA", bundle_ca, "-CAkey", bundle_key, "-CAcreateserial", "-out",
                bundle_cert, "-days", "2", "-extfile", ext)

        peers = {
            "BUNDLE": Peer(work, "bundle", bundle_cert, key, []),
            "DIES": Peer(work, "dies", cert, key, ["answer", "close", "answer"]),
            "TRICKLE": Peer(work, "trickle", cert, key, [{"trickle": 200}], 0.5),
            "LARGE": Peer(work, "large", cert, key, [{"size": 5001}]),
            "ENDLESS": Peer(work, "endless", cert, key, [{"endless": True}]),
        }
        for peer in peers.values():
            self.addCleanup(peer.close)

        env = dict(os.environ, WINEDEBUG="-all", ORVO_TEST_ROOT_CA=windows_path(ca),
                   ORVO_TEST_BUNDLE_CA=windows_path(bundle_ca))
        env.setdefault("WINEPREFIX", os.path.join(work, "wine"))
        for name, peer in peers.items():
            env["ORVO_TEST_URL_" + name] = peer.url
        if not os.path.isdir(env["WINEPREFIX"]):
            subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=300)
        r = subprocess.run([WINE, TEST_EXE], env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + json.dumps(peers["DIES"].requests()))

        read = peers["DIES"].requests()
        self.assertEqual(len(read), 3, read)
        self.assertEqual(read[1]["connection"], read[0]["connection"], read)
        self.assertNotEqual(read[2]["connection"], read[0]["connection"], read)
        self.assertTrue(all(e["body_length"] == 100000 for e in read), read)
        # The bundle's server: the two posts, each once (a HEAD that shows the
        # bundle the server's certificate may precede them).
        posts = [e for e in peers["BUNDLE"].requests() if e["method"] == "POST"]
        self.assertEqual(len(posts), 2, peers["BUNDLE"].requests())


if __name__ == "__main__":
    TEST_EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
