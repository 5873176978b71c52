#!/usr/bin/env python3
"""The MSI package's tables, read with msiinfo: what Wine's msiexec cannot
show because it runs everything as one user who may do anything.

- the custom action writing the manifests runs deferred as the system
  account (no impersonation) and its failure fails the installation: as the
  user it could not write into %ProgramFiles% on Windows;
- ORVO_EXTENSION_IDS is a secure property, or a managed (elevated) install
  drops it before the custom action sees it;
- every component is 64-bit (the 64-bit registry view and Program Files),
  and the package says x64;
- the settings file is a never-overwrite component, the old version is
  removed only after the new one is in, and the files written at install
  time are named for removal.

Usage: windows_msi_tables_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import unittest

BUILD_DIR = None

DEFERRED = 0x400
NO_IMPERSONATE = 0x800
CONTINUE_ON_ERROR = 0x40
COMPONENT_64BIT = 0x100
NEVER_OVERWRITE = 0x80


def table(msi, name):
    """The table's rows as dicts of column name to text."""
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


class WindowsMsiTablesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            version = next(line.strip().split("=", 1)[1] for line in f
                           if line.startswith("CMAKE_PROJECT_VERSION:STATIC="))
        cls.msi = os.path.join(BUILD_DIR, "native.app.orvo-%s.msi" % version)

    def test_manifests_are_written_by_the_system_account_and_must_succeed(self):
        actions = {r["Action"]: r for r in table(self.msi, "CustomAction")}
        action = actions["GravarManifestos"]
        kind = int(action["Type"])
        self.assertEqual(kind & 0x3F, 18, "an executable from the package's own files")
        self.assertEqual(kind & (DEFERRED | NO_IMPERSONATE), DEFERRED | NO_IMPERSONATE)
        self.assertEqual(kind & CONTINUE_ON_ERROR, 0)
        files = {r["File"]: r for r in table(self.msi, "File")}
        self.assertEqual(files[action["Source"]]["FileName"], "native.app.orvo.exe")
        self.assertIn("instalar --todos-os-usuarios", action["Target"])
        self.assertIn("[ORVO_EXTENSION_IDS]", action["Target"])
        sequence = {r["Action"]: r for r in table(self.msi, "InstallExecuteSequence")}
        self.assertGreater(int(sequence["GravarManifestos"]["Sequence"]), int(sequence["InstallFiles"]["Sequence"]))
        self.assertLess(int(sequence["GravarManifestos"]["Sequence"]), int(sequence["InstallFinalize"]["Sequence"]))
        self.assertEqual(sequence["GravarManifestos"]["Condition"], 'NOT REMOVE~="ALL"')

    def test_the_extension_ids_property_reaches_a_managed_install(self):
        properties = {r["Property"]: r["Value"] for r in table(self.msi, "Property")}
        self.assertIn("ORVO_EXTENSION_IDS", properties["SecureCustomProperties"].split(";"))
        self.assertEqual(properties["ALLUSERS"], "1")

    def test_every_component_is_64_bit_and_the_settings_are_never_overwritten(self):
        components = {r["Component"]: int(r["Attributes"]) for r in table(self.msi, "Component")}
        self.assertEqual(sorted(c for c, a in components.items() if not a & COMPONENT_64BIT), [])
        self.assertTrue(components["Configuracoes"] & NEVER_OVERWRITE)
        self.assertEqual(sorted(c for c, a in components.items() if a & NEVER_OVERWRITE), ["Configuracoes"])
        summary = subprocess.run(["msiinfo", "suminfo", self.msi], capture_output=True, text=True, check=True).stdout
        self.assertIn("Template: x64;", summary)

    def test_upgrade_order_and_removal_of_what_install_time_wrote(self):
        sequence = {r["Action"]: int(r["Sequence"]) for r in table(self.msi, "InstallExecuteSequence")}
        self.assertGreater(sequence["RemoveExistingProducts"], sequence["InstallFinalize"])
        removed = {(r["DirProperty"], r["FileName"]) for r in table(self.msi, "RemoveFile")}
        browsers = ("Chrome", "Chromium", "Edge", "Firefox")
        expected = {(b + "Dir", "native.app.orvo.json") for b in browsers}
        expected |= {(b + "Dir", "") for b in browsers} | {("NavegadoresDir", "")}
        self.assertEqual(removed, expected)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
