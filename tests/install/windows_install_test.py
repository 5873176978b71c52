#!/usr/bin/env python3
"""The Windows installer and the installed agent, under Wine.

Runs the test installer (built with a made-up Chrome and Firefox extension)
silently in a Wine prefix of its own, checks the files, the manifests and the
registry keys it leaves, drives the installed executable with frames as a
browser does, then uninstalls silently and checks that nothing it wrote is
left.

Usage: windows_install_test.py BUILD_DIR
"""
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
    "edge": r"HKCU\Software\Microsoft\Edge\NativeMessagingHosts\native.app.orvo",
    "firefox": r"HKCU\Software\Mozilla\NativeMessagingHosts\native.app.orvo",
}
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\native.app.orvo"

BUILD_DIR = None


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
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all")
        subprocess.run([WINE, "wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        cls.wait()
        cls.user = subprocess.run([WINE, "cmd", "/c", "echo %USERNAME%"], env=cls.env, capture_output=True,
                                  text=True, timeout=120).stdout.strip()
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
        """The key's default value, or None when the key is not there."""
        r = self.wine("reg", "query", key, "/ve")
        if r.returncode != 0:
            return None
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            if "REG_SZ" in line:
                return line.split("REG_SZ", 1)[1].strip()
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
            self.assertEqual(os.path.dirname(manifest), self.program, browser)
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

        # The installed agent, started as Chrome starts it, answers frames.
        stdin = (frame('{"command_id":"abc","command_type":"x_1.5","token":"t","extra":[1,2,3]}') +
                 frame('{"command_type":"x"}') +
                 b"\x05\x00\x00\x00{\"a\":")
        r = self.wine(exe_windows, "chrome-extension://%s/" % CHROME_ID, input=stdin)
        self.wait()
        got = replies(r.stdout)
        self.assertEqual(len(got), 3, r.stdout)
        self.assertEqual(got[0], {"command_id": "abc", "success": False, "message": "Mensagem inválida",
                                  "description": "Comando inválido: x_1.5"})
        self.assertEqual(got[1]["message"], "Mensagem inválida")
        self.assertEqual(got[1]["description"], "Identificador do comando não pode ser vazio")
        self.assertEqual(got[2]["message"], "Mensagem inválida")
        # The refusal of the named command left its error file in the
        # per-user Docs folder, in the error files' Latin-1.
        docs = os.path.join(self.local, "native.app.orvo", "Docs")
        errors = [n for n in os.listdir(docs) if n.startswith("OrvoAgenteError_x_1.5_")]
        self.assertEqual(len(errors), 1, os.listdir(docs))
        with open(os.path.join(docs, errors[0]), "rb") as f:
            self.assertEqual(f.read(), b"Comando inv\xe1lido: x_1.5\r\n")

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
