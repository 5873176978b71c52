#!/usr/bin/env python3
"""The MSI package under Wine's msiexec, as an IT department deploys it.

In a Wine prefix of its own: a silent per-machine install with the
extension ids given as the public property ORVO_EXTENSION_IDS, the files,
manifests and HKEY_LOCAL_MACHINE keys it leaves, doctor's report of the
machine-wide registration, the installed agent answering a frame, a silent
removal leaving nothing; an install refused for a malformed id leaving
nothing either; then an install with the ids of the build, a settings file
the deployer changes, an upgrade to the next version that keeps it, doctor
on a manifest gone missing, and the removal again (which removes nothing
the package did not install: a manifest already gone is no error).

What Wine's msiexec cannot show is in the README (Windows section): it runs
everything as one all-powerful user, so neither the elevation of a managed
install nor the read-only program folder is tested here.

Usage: windows_msi_test.py BUILD_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
BUILD_CHROME_ID = "abcdefghijklmnopabcdefghijklmnop"
BUILD_FIREFOX_ID = "orvo-teste@exemplo.com.br"
HOST = "native.app.orvo"
KEYS = {
    "chrome": r"HKLM\Software\Google\Chrome\NativeMessagingHosts\native.app.orvo",
    "chromium": r"HKLM\Software\Chromium\NativeMessagingHosts\native.app.orvo",
    "edge": r"HKLM\Software\Microsoft\Edge\NativeMessagingHosts\native.app.orvo",
    "firefox": r"HKLM\Software\Mozilla\NativeMessagingHosts\native.app.orvo",
}
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROGRAM_WINDOWS = "C:\\Program Files\\native.app.orvo"

BUILD_DIR = None


def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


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


class WindowsMsiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="orvo-wine-msi-")
        home = os.path.join(cls.prefix, "home")
        os.makedirs(home)
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", HOME=home, LC_ALL="C.UTF-8")
        subprocess.run([WINE, "wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        subprocess.run([WINESERVER, "-w"], env=cls.env, timeout=300)
        cls.program = os.path.join(cls.prefix, "drive_c", "Program Files", HOST)
        cls.msi = os.path.join(BUILD_DIR, "native.app.orvo-test.msi")
        cls.next_msi = os.path.join(BUILD_DIR, "native.app.orvo-test-next.msi")

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINESERVER, "-k"], env=cls.env, capture_output=True)
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def wine(self, *args, env=None, **kw):
        r = subprocess.run([WINE, *args], env=env or self.env, capture_output=True, timeout=300, **kw)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300)
        return r

    def msiexec(self, *args):
        log = os.path.join(self.prefix, "msiexec.log")
        r = self.wine("msiexec", *args, "/qn", "/l*v", windows_path(log))
        with open(log, "rb") as f:
            text = f.read().decode("utf-16", "replace")
        return r.returncode, text

    def registry(self):
        """HKEY_LOCAL_MACHINE\\Software as {key: {value name: text}} (string
        values only; "@" is the default value). Read from the prefix's
        system.reg, which the Wine server saves when it exits (every program
        here is waited for until it has), rather than with one program per
        key: each costs seconds."""
        with open(os.path.join(self.prefix, "system.reg"), encoding="utf-8") as f:
            text = f.read()
        keys = {}
        values = None
        for line in text.splitlines():
            header = re.match(r"^\[(.*)\] \d+$", line)
            if header:
                name = re.sub(r"\\(.)", r"\1", header.group(1))
                values = keys.setdefault("hklm\\" + name.lower(), {})
            elif values is not None and line.startswith('@="') and line.endswith('"'):
                values["@"] = re.sub(r"\\(.)", r"\1", line[3:-1])
            elif values is not None and line.startswith('"') and '"="' in line and line.endswith('"'):
                name, value = line[1:-1].split('"="', 1)
                values[name] = re.sub(r"\\(.)", r"\1", value)
        return keys

    def product_entries(self, registry):
        """The uninstall entries the package made (by its display name)."""
        prefix = UNINSTALL.lower() + "\\"
        return sum(1 for k, v in registry.items() if k.startswith(prefix) and v.get("DisplayName") == "Agente Orvo")

    def settings(self):
        with open(os.path.join(self.program, "native.app.orvo.json"), encoding="utf-8") as f:
            return json.load(f)

    def manifest(self, browser):
        path = os.path.join(self.program, "navegadores", browser, "native.app.orvo.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def assert_readable_by_every_user(self, path):
        # The installing system account writes the manifests and the settings
        # file, yet the browsers and the agent read them as the user. Wine
        # keeps a file's access list as Unix permissions: an owner-only list
        # leaves "others" nothing.
        self.assertTrue(os.stat(path).st_mode & 0o004, "%s: %o" % (path, os.stat(path).st_mode))

    def assert_registered(self, chrome_ids, firefox_ids):
        """Each browser's key names its manifest in the program folder; the
        manifest starts the installed executable for exactly the given ids,
        and a browser family without an id has no manifest."""
        registry = self.registry()
        for browser, key in KEYS.items():
            with self.subTest(browser):
                self.assertEqual(registry.get(key.lower(), {}).get("@"),
                                 PROGRAM_WINDOWS + "\\navegadores\\%s\\native.app.orvo.json" % browser)
                m = self.manifest(browser)
                ids = firefox_ids if browser == "firefox" else chrome_ids
                if not ids:
                    self.assertIsNone(m)
                    continue
                self.assert_readable_by_every_user(
                    os.path.join(self.program, "navegadores", browser, "native.app.orvo.json"))
                self.assertEqual(m["name"], HOST)
                self.assertEqual(m["path"], PROGRAM_WINDOWS + "\\native.app.orvo.exe")
                if browser == "firefox":
                    self.assertEqual(m["allowed_extensions"], ids)
                else:
                    self.assertEqual(m["allowed_origins"], ["chrome-extension://%s/" % i for i in ids])

    def assert_nothing_left(self):
        self.assertFalse(os.path.exists(self.program),
                         sorted(os.path.relpath(os.path.join(d, n), self.program)
                                for d, _, names in os.walk(self.program) for n in names))
        registry = self.registry()
        for browser, key in KEYS.items():
            self.assertNotIn(key.lower(), registry, browser)
        self.assertEqual(self.product_entries(registry), 0)

    def doctor_browser_lines(self):
        """doctor's lines about browsers, run from the installed folder with
        every server it checks on a closed local port."""
        data = os.path.join(self.prefix, "dados")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "eSocialServicos.ini"), "w", encoding="ascii") as f:
            for section in ("eSocial_H", "eSocial_P"):
                f.write("[%s]\r\n" % section)
                for service in ("EnviarLoteEventos", "ConsultarLoteEventos", "ConsultarIdentificadoresEventos",
                                "DownloadEventos"):
                    f.write("%s=https://127.0.0.1:9/%s\r\n" % (service, service))
        env = dict(self.env, ORVO_DATA_DIR=windows_path(data), ORVO_HR_URL="https://127.0.0.1:9/empresa")
        r = self.wine(PROGRAM_WINDOWS + "\\native.app.orvo.exe", "doctor", env=env)
        lines = {}
        for line in r.stdout.decode("utf-8", "replace").replace("\r", "").splitlines():
            for status in ("OK", "AVISO", "FALHA"):
                if line.startswith(status + " ") and "Navegador" in line:
                    subject = line[len(status):].strip().split("  ")[0]
                    lines[subject] = status
        return lines

    def test_deploy_with_property_then_with_build_ids_and_upgrade(self):
        # 1. Ids chosen by the deployer at install time.
        code, log = self.msiexec("/i", windows_path(self.msi),
                                 "ORVO_EXTENSION_IDS=pppppppppppppppppppppppppppppppp;agente@prefeitura.example")
        self.assertEqual(code, 0, log[-3000:])
        for name in ("native.app.orvo.exe", "native.app.orvo.json", os.path.join("Schemas", "README.txt")):
            self.assertTrue(os.path.isfile(os.path.join(self.program, name)), name)
        self.assertEqual(self.settings()["ORVO_EXTENSION_IDS"],
                         ["pppppppppppppppppppppppppppppppp", "agente@prefeitura.example"])
        self.assert_readable_by_every_user(os.path.join(self.program, "native.app.orvo.json"))
        self.assert_registered(["pppppppppppppppppppppppppppppppp"], ["agente@prefeitura.example"])
        self.assertEqual(self.product_entries(self.registry()), 1)

        # doctor sees the registration for every user, and nothing missing.
        lines = self.doctor_browser_lines()
        for title in ("Google Chrome", "Chromium", "Microsoft Edge", "Firefox"):
            with self.subTest(title):
                self.assertEqual(lines.get("Navegador: %s (sistema)" % title), "OK", lines)
                self.assertEqual(lines.get("Navegador: %s" % title), "OK", lines)
        self.assertNotIn("Navegadores", lines)

        # The installed agent answers a frame as Chrome starts it.
        r = self.wine(PROGRAM_WINDOWS + "\\native.app.orvo.exe",
                      "chrome-extension://pppppppppppppppppppppppppppppppp/",
                      input=frame('{"command_id":"msi-1","command_type":"x_1.5","token":"t"}'))
        self.assertEqual(replies(r.stdout), [{"command_id": "msi-1", "success": False, "message": "Mensagem inválida",
                                              "description": "Comando inválido: x_1.5"}])

        code, log = self.msiexec("/x", windows_path(self.msi))
        self.assertEqual(code, 0, log[-3000:])
        self.assert_nothing_left()

        # 2. A malformed id: the install is refused and rolled back.
        code, _ = self.msiexec("/i", windows_path(self.msi), "ORVO_EXTENSION_IDS=nao-e-um-id")
        self.assertNotEqual(code, 0)
        self.assert_nothing_left()

        # 3. The build's ids; the deployer then changes the settings file
        # (only the Chromium family now, and a folder for the logs).
        code, log = self.msiexec("/i", windows_path(self.msi))
        self.assertEqual(code, 0, log[-3000:])
        self.assertEqual(self.settings()["ORVO_EXTENSION_IDS"], [BUILD_CHROME_ID, BUILD_FIREFOX_ID])
        self.assert_registered([BUILD_CHROME_ID], [BUILD_FIREFOX_ID])
        changed = self.settings()
        changed["ORVO_EXTENSION_IDS"] = ["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"]
        changed["ORVO_LOG_DIR"] = "C:\\Registros\\orvo"
        changed_text = json.dumps(changed, indent=2, ensure_ascii=False) + "\n"
        with open(os.path.join(self.program, "native.app.orvo.json"), "w", encoding="utf-8") as f:
            f.write(changed_text)

        # 4. The next version, without the property: the changed settings
        # file is kept byte for byte, the manifests follow it, and one
        # product is left.
        code, log = self.msiexec("/i", windows_path(self.next_msi))
        self.assertEqual(code, 0, log[-3000:])
        with open(os.path.join(self.program, "native.app.orvo.json"), encoding="utf-8") as f:
            self.assertEqual(f.read(), changed_text)
        self.assert_registered(["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"], [])
        self.assertEqual(self.product_entries(self.registry()), 1)

        # doctor on a machine-wide key whose manifest went missing: a warning
        # where extensions are configured (Chrome), nothing where none are
        # (Firefox).
        os.remove(os.path.join(self.program, "navegadores", "chrome", "native.app.orvo.json"))
        lines = self.doctor_browser_lines()
        self.assertEqual(lines.get("Navegador: Google Chrome (sistema)"), "AVISO", lines)
        self.assertEqual(lines.get("Navegador: Microsoft Edge (sistema)"), "OK", lines)
        self.assertNotIn("Navegador: Firefox (sistema)", lines)

        code, log = self.msiexec("/x", windows_path(self.next_msi))
        self.assertEqual(code, 0, log[-3000:])
        self.assert_nothing_left()


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
