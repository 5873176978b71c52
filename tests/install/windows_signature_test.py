#!/usr/bin/env python3
"""Authenticode signatures of the Windows release files.

scripts/build-windows.sh --test signs the release with a code-signing
identity made for the test (tests/install/windows_test_signing.sh). Checks,
with osslsigncode against that test root only, that the executable, the
NSIS installer, its uninstaller and the MSI package are signed by it; that
a changed byte in any of them makes the verification fail; and that the
signing step says plainly when it has no identity, and keeps the password
out of what it prints when signing fails.

Exits 77 (reported as skipped) when the build was not signed with the test
identity.

Usage: windows_signature_test.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIGN = os.path.join(SOURCE_DIR, "packaging", "windows", "sign.sh")
SIGNER = "Agente Orvo (teste)"


def verify(path, ca_file):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca_file, "-in", path],
                          capture_output=True, text=True)


def project_version():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                return line.strip().split("=", 1)[1]
    raise AssertionError("no project version in the build's cache")


class WindowsSignatureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signing = os.path.join(BUILD_DIR, "test-signing")
        cls.ca_file = os.path.join(cls.signing, "root.pem")
        version = project_version()
        cls.files = {
            "executable": os.path.join(BUILD_DIR, "release", "native.app.orvo.exe"),
            "NSIS installer": os.path.join(BUILD_DIR, "native.app.orvo-%s-setup.exe" % version),
            "uninstaller": os.path.join(BUILD_DIR, "packaging", "windows", "installer", "uninstall.exe"),
            "MSI package": os.path.join(BUILD_DIR, "native.app.orvo-%s.msi" % version),
        }
        cls.work = tempfile.mkdtemp(prefix="orvo-signature-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_release_files_are_signed_by_the_test_identity(self):
        for what, path in self.files.items():
            with self.subTest(what):
                r = verify(path, self.ca_file)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("Signature verification: ok", r.stdout)
                self.assertIn("CN=" + SIGNER, r.stdout)

    def test_a_changed_byte_fails_verification(self):
        for what, path in self.files.items():
            with self.subTest(what):
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                if what == "MSI package":
                    # Inside the embedded cabinet, a stream the signature covers.
                    at = data.index(b"MSCF") + 100
                else:
                    # In the middle of the program or its packed data, well
                    # before the signature at the end.
                    at = len(data) // 2
                data[at] ^= 0x01
                changed = os.path.join(self.work, "changed-" + os.path.basename(path))
                with open(changed, "wb") as f:
                    f.write(data)
                r = verify(changed, self.ca_file)
                self.assertNotEqual(r.returncode, 0, r.stdout)

    def test_another_root_is_not_trusted(self):
        # The same files against a root that did not issue the signer.
        other = os.path.join(self.work, "other-root.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        os.path.join(self.work, "other.key"), "-out", other, "-days", "1", "-subj",
                        "/CN=Outra raiz"], check=True, capture_output=True)
        r = verify(self.files["executable"], other)
        self.assertNotEqual(r.returncode, 0, r.stdout)

    def run_sign(self, env_extra, name):
        target = os.path.join(self.work, name)
        shutil.copyfile(os.path.join(BUILD_DIR, "src", "host", "native.app.orvo.exe"), target)
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVO_SIGN_")}
        env.update(env_extra)
        r = subprocess.run(["bash", SIGN, target], env=env, capture_output=True, text=True)
        return r, target

    def test_without_identity_the_file_is_left_unsigned_and_said_so(self):
        r, target = self.run_sign({}, "unsigned.exe")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("UNSIGNED: unsigned.exe", r.stderr)
        with open(target, "rb") as a, open(os.path.join(BUILD_DIR, "src", "host", "native.app.orvo.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_wrong_password_fails_and_is_never_printed(self):
        secret = "senha-errada-7f3c91"
        r, target = self.run_sign({"ORVO_SIGN_PKCS12": os.path.join(self.signing, "signer.p12"),
                                   "ORVO_SIGN_PASSWORD": secret}, "wrong-password.exe")
        self.assertNotEqual(r.returncode, 0)
        self.assertNotIn(secret, r.stdout + r.stderr)
        self.assertFalse(os.path.exists(target + ".signing"))
        self.assertNotEqual(verify(target, self.ca_file).returncode, 0)

    def test_the_password_from_the_environment_signs(self):
        with open(os.path.join(self.signing, "password"), encoding="ascii") as f:
            password = f.read().strip()
        r, target = self.run_sign({"ORVO_SIGN_PKCS12": os.path.join(self.signing, "signer.p12"),
                                   "ORVO_SIGN_PASSWORD": password}, "env-password.exe")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(password, r.stdout + r.stderr)
        self.assertEqual(verify(target, self.ca_file).returncode, 0)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    if not os.path.isfile(os.path.join(BUILD_DIR, "test-signing", "root.pem")):
        print("skipped: the build was not signed with the test identity (scripts/build-windows.sh --test)")
        sys.exit(77)
    unittest.main()
