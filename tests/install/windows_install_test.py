#!/usr/bin/env python3
"""The Windows installer and the installed agent, under Wine.

Runs the test installer (built with a made-up Chrome and Firefox extension)
silently in a Wine prefix of its own, checks the files, the manifests and the
registry keys it leaves, drives the installed executable with frames as a
browser does (refusals, and the Sagres command against the HR back-end
simulator over HTTPS through WinHTTP), then uninstalls silently and checks
that nothing it wrote is left.

The Wine user is named "joão", as many a clerk's Windows account is: the
installation folder, the settings file, the Documents folder and every
per-user folder the agent writes to then lie under a name outside ASCII, as
do the Sagres folder and the trusted CA file the test names.

Usage: windows_install_test.py BUILD_DIR
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
CHROME_ID = "abcdefghijklmnopabcdefghijklmnop"
FIREFOX_ID = "orvo-teste@exemplo.com.br"
KEYS = {
    "chrome": r"HKCU\Software\Google\Chrome\NativeMessagingHosts\native.app.orvo",
    "chromium": r"HKCU\Software\Chromium\NativeMessagingHosts\native.app.orvo",
    "edge": r"HKCU\Software\Microsoft\Edge\NativeMessagingHosts\native.app.orvo",
    "firefox": r"HKCU\Software\Mozilla\NativeMessagingHosts\native.app.orvo",
}
USER_NAME = "joão"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\native.app.orvo"

BUILD_DIR = None
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def windows_path(unix_path):
    """The path under Wine's Z: drive, the whole Unix file system."""
    return "Z:" + unix_path.replace("/", "\\")


class HrSimulator:
    """The HR back-end simulator on 127.0.0.1, with its own certificate."""

    def __init__(self, work, fixture):
        with open(os.path.join(work, "fixture.json"), "w", encoding="utf-8") as f:
            json.dump(fixture, f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "tools", "hr_simulator", "hr_simulator.py"),
             "--fixture", os.path.join(work, "fixture.json"), "--tls-dir", os.path.join(work, "tls"),
             "--record", os.path.join(work, "requests.jsonl"), "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.process.stdout.readline())
        self.port = ready["port"]
        self.ca_file = ready["ca_file"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def token_for(tenant):
    b64 = lambda v: base64.urlsafe_b64encode(json.dumps(v).encode()).decode().rstrip("=")
    return b64({"alg": "none"}) + "." + b64({"empresa": {"slug": tenant}, "sub": "teste"}) + ".teste"


def frame(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def replies(data):
    out = []
    while data:
        (n,) = struct.unpack("<I", data[:4])
        out.append(json.loads(data[4:4 + n].decode("utf-8")))
        data = data[4 + n:]
    return out


class WindowsInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="orvo-wine-")
        # Wine links the user's Documents (and other shell folders) to the
        # Unix home when it makes the prefix: a home of the test's own keeps
        # the agent's files out of the real one.
        home = os.path.join(cls.prefix, "home")
        os.makedirs(home)
        # Wine names the Windows user after $USER, and reads Unix names and
        # the environment in the locale's encoding.
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", HOME=home,
                       USER=USER_NAME, LOGNAME=USER_NAME, LC_ALL="C.UTF-8")
        subprocess.run([WINE, "wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        cls.wait()
        cls.user = USER_NAME
        profile = os.path.join(cls.prefix, "drive_c", "users", cls.user)
        assert os.path.isdir(profile), os.listdir(os.path.dirname(profile))
        cls.local = os.path.join(cls.prefix, "drive_c", "users", cls.user, "AppData", "Local")
        cls.program = os.path.join(cls.local, "Programs", "native.app.orvo")

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINESERVER, "-k"], env=cls.env, capture_output=True)
        shutil.rmtree(cls.prefix, ignore_errors=True)

    @classmethod
    def wait(cls):
        subprocess.run([WINESERVER, "-w"], env=cls.env, timeout=300)

    def wine(self, *args, **kw):
        return subprocess.run([WINE, *args], env=self.env, capture_output=True, timeout=300, **kw)

    def reg_default(self, key):
        """The key's default value, or None when the key is not there. Read
        from an export (UTF-16) rather than from reg query's console text,
        which is in the console's code page."""
        out = os.path.join(self.prefix, "chave.reg")
        r = self.wine("reg", "export", key, windows_path(out), "/y")
        if r.returncode != 0:
            return None
        with open(out, "rb") as f:
            text = f.read().decode("utf-16")
        os.remove(out)
        for line in text.splitlines():
            if line.startswith('@="') and line.endswith('"'):
                return line[3:-1].replace('\\\\', '\\').replace('\\"', '"')
        return ""

    def unix_path(self, windows_path):
        self.assertTrue(windows_path.lower().startswith("c:\\"), windows_path)
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def test_install_run_and_uninstall(self):
        setup = os.path.join(BUILD_DIR, "native.app.orvo-test-setup.exe")
        r = self.wine(setup, "/S")
        self.wait()
        self.assertEqual(r.returncode, 0, r.stderr)

        # The files, the settings with the build's ids, and the uninstall entry.
        for name in ("native.app.orvo.exe", "native.app.orvo.json", "uninstall.exe",
                     os.path.join("Schemas", "README.txt")):
            self.assertTrue(os.path.isfile(os.path.join(self.program, name)), name)
        with open(os.path.join(self.program, "native.app.orvo.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["ORVO_EXTENSION_IDS"], [CHROME_ID, FIREFOX_ID])
        # The uninstaller written is the one signed while the installer was
        # built (the signature test checks that copy).
        with open(os.path.join(self.program, "uninstall.exe"), "rb") as a, \
                open(os.path.join(BUILD_DIR, "packaging", "windows", "test_installer", "uninstall.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        uninstall = self.wine("reg", "query", UNINSTALL_KEY, "/v", "UninstallString")
        self.assertEqual(uninstall.returncode, 0)
        self.assertIn("uninstall.exe", uninstall.stdout.decode("utf-8", "replace"))

        # Every browser's key names a manifest beside the executable, and the
        # manifest names the installed executable and the build's extension.
        exe_windows = None
        manifests = []
        for browser, key in KEYS.items():
            manifest_windows = self.reg_default(key)
            self.assertTrue(manifest_windows, browser)
            manifest = self.unix_path(manifest_windows)
            self.assertTrue(manifest.startswith(self.program + os.sep), (browser, manifest))
            manifests.append(manifest)
            with open(manifest, encoding="utf-8") as f:
                m = json.load(f)
            self.assertEqual(m["name"], "native.app.orvo")
            self.assertEqual(m["type"], "stdio")
            self.assertEqual(self.unix_path(m["path"]), os.path.join(self.program, "native.app.orvo.exe"))
            exe_windows = m["path"]
            if browser == "firefox":
                self.assertEqual(m["allowed_extensions"], [FIREFOX_ID])
            else:
                self.assertEqual(m["allowed_origins"], ["chrome-extension://%s/" % CHROME_ID])

        # The installed agent, started as Chrome starts it, answers a frame
        # (one command per run, as the browser sends it).
        def host_replies(stdin):
            r = self.wine(exe_windows, "chrome-extension://%s/" % CHROME_ID, input=stdin)
            self.wait()
            return replies(r.stdout)

        self.assertEqual(host_replies(frame('{"command_id":"abc","command_type":"x_1.5","token":"t","extra":[1,2,3]}')),
                         [{"command_id": "abc", "success": False, "message": "Mensagem inválida",
                           "description": "Comando inválido: x_1.5"}])
        got = host_replies(frame('{"command_type":"x"}'))
        self.assertEqual([(g["message"], g["description"]) for g in got],
                         [("Mensagem inválida", "Identificador do comando não pode ser vazio")])
        got = host_replies(b"\x05\x00\x00\x00{\"a\":")
        self.assertEqual([g["message"] for g in got], ["Mensagem inválida"])
        # The refusal of the named command left its error file in the user's
        # Documents folder, in the error files' Latin-1.
        docs = os.path.join(self.prefix, "drive_c", "users", self.user, "Documents")
        errors = [n for n in os.listdir(docs) if n.startswith("OrvoAgenteError_x_1.5_")]
        self.assertEqual(len(errors), 1, os.listdir(docs))
        with open(os.path.join(docs, errors[0]), "rb") as f:
            self.assertEqual(f.read(), b"Comando inv\xe1lido: x_1.5\r\n")
        # The refusals were logged in the per-user folder under the user's name.
        with open(os.path.join(self.local, "native.app.orvo", "native.app.orvo.log"), encoding="utf-8") as f:
            self.assertIn("Mensagem recusada: command_id=abc", f.read())

        # The Sagres command through WinHTTP: the payroll archive downloaded
        # from the HR back-end (trusted through ORVO_CA_FILE) and unpacked into
        # the Sagres validator's import folder. Wine's WinHTTP checks the name
        # of the peer, so the address is localhost (the simulator's certificate
        # names it) rather than 127.0.0.1.
        work = tempfile.mkdtemp(prefix="orvo-sagres-ação-")
        self.addCleanup(shutil.rmtree, work, True)
        import zipfile
        with zipfile.ZipFile(os.path.join(work, "folha.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("folha_2024_05.txt", "matrícula;nome;salário\n1;Maria;5000,00\n")
            z.writestr("servidores/ativos.csv", "1;Maria\n")
            z.writestr("férias/décimo terceiro.txt", "1;Maria;2500,00\n")
        token = token_for("prefeitura-teste")
        hr = HrSimulator(work, {"auth": {"token": token, "tenant_id": "prefeitura-teste"},
                                "arquivos": {"sagres-1": {"path": "folha.zip"}}})
        self.addCleanup(hr.close)
        sagres_root = os.path.join(work, "raiz")
        folha = os.path.join(sagres_root, "ValidadorSagres2024", "1234", "importacao", "5", "folha")
        os.makedirs(folha)
        message = json.dumps({"command_id": "sagres-1", "command_type": "descompactar_sagres_validador_1.5",
                              "token": token, "protocolo": "1234/2024-05"})
        env = dict(self.env, ORVO_HR_URL="https://localhost:%d/empresa" % hr.port,
                   ORVO_CA_FILE=windows_path(hr.ca_file), ORVO_SAGRES_ROOT=windows_path(sagres_root))
        r = subprocess.run([WINE, exe_windows, "chrome-extension://%s/" % CHROME_ID], env=env,
                           input=frame(message), capture_output=True, timeout=300)
        self.wait()
        got = replies(r.stdout)
        self.assertEqual(len(got), 1, r.stdout)
        self.assertEqual(got[0]["message"], "SUCCESS_DOWNLOAD_FILE", got[0])
        self.assertTrue(got[0]["success"])
        with open(os.path.join(folha, "folha_2024_05.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "matrícula;nome;salário\n1;Maria;5000,00\n")
        with open(os.path.join(folha, "servidores", "ativos.csv"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "1;Maria\n")
        with open(os.path.join(folha, "férias", "décimo terceiro.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "1;Maria;2500,00\n")
        self.assertEqual(sorted(os.listdir(folha)), ["folha_2024_05.txt", "férias", "servidores"])

        # Uninstalled: the program folder, the manifests and every key are gone.
        r = self.wine(os.path.join(self.program, "uninstall.exe"), "/S")
        self.wait()
        self.assertEqual(r.returncode, 0, r.stderr)
        for manifest in manifests:
            self.assertFalse(os.path.exists(manifest), manifest)
        self.assertFalse(os.path.exists(self.program), os.listdir(self.program) if os.path.isdir(self.program) else "")
        for browser, key in KEYS.items():
            self.assertIsNone(self.reg_default(key), browser)
        self.assertNotEqual(self.wine("reg", "query", UNINSTALL_KEY).returncode, 0)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
