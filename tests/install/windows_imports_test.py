#!/usr/bin/env python3
"""The DLLs the Windows release files need before their first line runs.

Windows loads every DLL of a program's import table (and of its delay-load
table, on first use) before the program can report anything: a DLL that is
not on the machine stops the agent with a system dialog, and the browser
gets nothing. Wine carries builtin copies of DLLs Windows does not have
(zlib1.dll among them), so only reading the tables shows the fault.

Reads the tables of the built executable, of the release executable, of
the executables inside the NSIS installer (unpacked with 7-Zip) and inside
the MSI package (unpacked with msiextract), of the uninstaller and of the
installer itself, with a reader of its own checked against objdump, and
allows only DLLs that every Windows 10 installation has in System32.

Usage: windows_imports_test.py BUILD_DIR
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None

# DLLs of Windows 10 itself (System32), each with the reason a release file
# imports it; the README's Windows section lists them.
WINDOWS_DLLS = {
    "advapi32.dll": "registry, access lists, event log",
    "bcrypt.dll": "the system's random numbers and hashes (CNG)",
    "comctl32.dll": "common controls (the installer's window)",
    "crypt32.dll": "certificate stores (CryptoAPI)",
    "cryptui.dll": "the certificate selection dialog",
    "gdi32.dll": "drawing (the installer's window)",
    "kernel32.dll": "files, processes, memory, threads",
    "msvcrt.dll": "the C runtime Windows keeps in System32",
    "ncrypt.dll": "keys held by the system and by smart cards (CNG)",
    "ole32.dll": "COM, and freeing what the shell allocates",
    "shell32.dll": "known folders (Documents, AppData)",
    "user32.dll": "message boxes and dialogs",
    "winhttp.dll": "HTTPS to eSocial and the HR back-end",
    "ws2_32.dll": "sockets",
}


class PeError(Exception):
    pass


def imported_dlls(path):
    """The DLL names of the PE file's import and delay-load tables, in the
    order the tables list them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise PeError("%s: not an MZ executable" % path)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("%s: no PE header" % path)
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic == 0x20B:  # PE32+
        directories = optional + 112
    elif magic == 0x10B:  # PE32
        directories = optional + 96
    else:
        raise PeError("%s: optional header of unknown kind %#x" % (path, magic))
    (count,) = struct.unpack_from("<I", data, directories - 4)
    table = optional + optional_size
    section_list = []
    for i in range(sections):
        _, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        section_list.append((vaddr, max(vsize, raw_size), raw_ptr))

    def offset(rva):
        for vaddr, size, raw in section_list:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raw
        raise PeError("%s: address %#x outside every section" % (path, rva))

    def name_at(rva):
        start = offset(rva)
        end = data.index(b"\0", start)
        return data[start:end].decode("ascii")

    def directory(index):
        if index >= count:
            return 0, 0
        return struct.unpack_from("<II", data, directories + 8 * index)

    names = []
    rva, size = directory(1)  # imports: 20-byte descriptors, the name at +12
    if rva and size:
        at = offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", data, at)
            if not any(descriptor):
                break
            names.append(name_at(descriptor[3]))
            at += 20
    rva, size = directory(13)  # delay-load: 32-byte descriptors, the name at +4
    if rva and size:
        at = offset(rva)
        while True:
            descriptor = struct.unpack_from("<8I", data, at)
            if not any(descriptor):
                break
            names.append(name_at(descriptor[1]))
            at += 32
    return names


def objdump_dlls(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True,
                         check=True).stdout
    return [line.split("DLL Name:", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def foreign(names):
    return sorted(n for n in names if n.lower() not in WINDOWS_DLLS)


class WindowsImportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orvo-imports-")
        version = None
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
                    version = line.strip().split("=", 1)[1]
        installer = os.path.join(BUILD_DIR, "native.app.orvo-%s-setup.exe" % version)
        msi = os.path.join(BUILD_DIR, "native.app.orvo-%s.msi" % version)
        # Every Windows file the release ships, by what it is.
        cls.files = {
            "built executable": os.path.join(BUILD_DIR, "src", "host", "native.app.orvo.exe"),
            "release executable": os.path.join(BUILD_DIR, "release", "native.app.orvo.exe"),
            "NSIS installer": installer,
            "uninstaller": os.path.join(BUILD_DIR, "packaging", "windows", "installer", "uninstall.exe"),
        }
        nsis = os.path.join(cls.work, "nsis")
        subprocess.run(["7zz", "x", "-y", "-o" + nsis, installer, "native.app.orvo.exe"], check=True,
                       capture_output=True)
        cls.files["executable in the NSIS installer"] = os.path.join(nsis, "native.app.orvo.exe")
        unpacked = os.path.join(cls.work, "msi")
        os.makedirs(unpacked)
        subprocess.run(["msiextract", "-C", unpacked, msi], check=True, capture_output=True)
        found = glob.glob(os.path.join(unpacked, "**", "native.app.orvo.exe"), recursive=True)
        assert len(found) == 1, found
        cls.files["executable in the MSI package"] = found[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_release_files_import_only_windows_dlls(self):
        for what, path in self.files.items():
            with self.subTest(what):
                names = imported_dlls(path)
                self.assertIn("KERNEL32.dll".lower(), [n.lower() for n in names])
                self.assertEqual(foreign(names), [], "%s (%s) imports DLLs Windows does not have" % (what, path))

    def test_reader_agrees_with_objdump(self):
        # The reader sees what the toolchain's own tool sees, DLL for DLL.
        for what, path in self.files.items():
            with self.subTest(what):
                self.assertEqual(imported_dlls(path), objdump_dlls(path))

    def test_a_dll_windows_lacks_is_caught(self):
        # The fault as it was: a program linked against zlib's import library
        # needs zlib1.dll, which no Windows has.
        source = os.path.join(self.work, "uses_zlib.c")
        with open(source, "w") as f:
            f.write('#include <zlib.h>\nint main(void) { return zlibVersion()[0] == 0; }\n')
        program = os.path.join(self.work, "uses_zlib.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-o", program, source,
                        "/usr/x86_64-w64-mingw32/lib/libz.dll.a"], check=True, capture_output=True)
        self.assertEqual(foreign(imported_dlls(program)), ["zlib1.dll"])


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
