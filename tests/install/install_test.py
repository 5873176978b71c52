"""Installation and the Debian package of a built tree.

Usage: install_test.py BUILD_DIR   (run by CTest; needs cmake, cpack, dpkg-deb)

`cmake --install` into a temporary DESTDIR lists exactly the expected files,
the manifests appear (and hold the installed path) only when extension ids
are given, and the .deb that cpack builds holds the same files and declares
the packages of every library the executable links.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None
CMAKE = os.environ.get("ORVO_CMAKE", "cmake")
CPACK = os.environ.get("ORVO_CPACK", "cpack")
CHROME_A = "abcdefghijklmnopabcdefghijklmnop"
CHROME_B = "ponmlkjihgfedcbaponmlkjihgfedcba"
FIREFOX = "orvo@example.com"
PROGRAM = "usr/lib/native.app.orvo"
BASE_FILES = {
    "usr/bin/native.app.orvo": "-> ../lib/native.app.orvo/native.app.orvo",
    PROGRAM + "/native.app.orvo": "exe",
    PROGRAM + "/native.app.orvo.json": "file",
    PROGRAM + "/Schemas/README.txt": "file",
    "usr/share/doc/native.app.orvo/copyright": "file",
    "usr/share/doc/native.app.orvo/changelog.gz": "file",
    "usr/share/doc/native.app.orvo/README": "file",
}
CHROMIUM_MANIFESTS = [
    "etc/chromium/native-messaging-hosts/native.app.orvo.json",
    "etc/opt/chrome/native-messaging-hosts/native.app.orvo.json",
    "etc/opt/edge/native-messaging-hosts/native.app.orvo.json",
]
FIREFOX_MANIFEST = "usr/lib/mozilla/native-messaging-hosts/native.app.orvo.json"


def run(cmd, env=None, **kw):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(cmd, env=full_env, capture_output=True, text=True, **kw)


def tree(root):
    """Every file and symlink below root: relative path -> kind."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = "-> " + os.readlink(path)
            elif os.access(path, os.X_OK):
                out[rel] = "exe"
            else:
                out[rel] = "file"
    return out


def install(destdir, prefix="/usr", ids=None):
    """Installs the build into destdir; ids (a list) replaces the configured extension ids."""
    if ids is None:
        cmd = [CMAKE, "--install", BUILD, "--prefix", prefix]
    else:
        cmd = [CMAKE, "-DCMAKE_INSTALL_PREFIX=" + prefix, "-DORVO_EXTENSION_IDS=" + ";".join(ids),
               "-P", os.path.join(BUILD, "cmake_install.cmake")]
    return run(cmd, env={"DESTDIR": destdir})


def chromium_manifest(path):
    return {"name": "native.app.orvo",
            "description": "Agente Orvo: assinatura, transmissão e consulta de eventos do eSocial",
            "path": path, "type": "stdio",
            "allowed_origins": ["chrome-extension://%s/" % CHROME_A, "chrome-extension://%s/" % CHROME_B]}


def firefox_manifest(path):
    m = chromium_manifest(path)
    del m["allowed_origins"]
    m["allowed_extensions"] = [FIREFOX]
    return m


def candidate_paths(path):
    """The names dpkg may know a library by on a merged-/usr system."""
    out = []
    for p in (path, os.path.realpath(path)):
        for q in (p, p[4:] if p.startswith("/usr/") else "/usr" + p):
            if q not in out:
                out.append(q)
    return out


def expected_files():
    """The installed files for the extension ids this build was configured with."""
    out = dict(BASE_FILES)
    ids = [i for i in configured_ids().split(";") if i]
    if any(re.fullmatch("[a-p]{32}", i) for i in ids):
        out.update({m: "file" for m in CHROMIUM_MANIFESTS})
    if any(not re.fullmatch("[a-p]{32}", i) for i in ids):
        out[FIREFOX_MANIFEST] = "file"
    return out


def package_version():
    with open(os.path.join(BUILD, "CPackConfig.cmake"), encoding="utf-8") as f:
        return re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', f.read()).group(1)


def configured_ids():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("ORVO_EXTENSION_IDS:"):
                return line.split("=", 1)[1].strip()
    return ""


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvo-install-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_install_into_a_prefix_lists_exactly_the_expected_files(self):
        r = install(self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(self.tmp), expected_files())
        exe = os.path.join(self.tmp, PROGRAM, "native.app.orvo")
        self.assertEqual(os.stat(exe).st_mode & 0o777, 0o755)
        with open(os.path.join(self.tmp, PROGRAM, "native.app.orvo.json"), encoding="utf-8") as f:
            defaults = json.load(f)
        # Every key at its default: the file documents them without setting
        # any, the ids given to the build aside.
        ids = [i for i in configured_ids().split(";") if i]
        self.assertEqual(defaults.pop("ORVO_EXTENSION_IDS"), ids or None)
        self.assertTrue(all(v is None for k, v in defaults.items() if k != "//"), defaults)
        self.assertIn("ORVO_LOG_DIR", defaults)
        self.assertIn("ORVO_DOCS_DIR", defaults)
        # The command-line link runs the installed program.
        v = run([os.path.join(self.tmp, "usr/bin/native.app.orvo"), "--version"])
        self.assertEqual(v.returncode, 0, v.stderr)
        self.assertIn("native.app.orvo 1.5", v.stdout)
        # The package's documentation: Debian's copyright format, and a
        # changelog whose latest entry is this version.
        doc = os.path.join(self.tmp, "usr/share/doc/native.app.orvo")
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/"))
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("native.app.orvo (%s) " % package_version()))
        with open(os.path.join(doc, "README"), encoding="utf-8") as f:
            self.assertIn("native.app.orvo instalar", f.read())

    def test_manifests_hold_the_installed_path_and_the_ids(self):
        r = install(self.tmp, ids=[CHROME_A, FIREFOX, CHROME_B])
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = dict(BASE_FILES)
        for m in CHROMIUM_MANIFESTS + [FIREFOX_MANIFEST]:
            expected[m] = "file"
        self.assertEqual(tree(self.tmp), expected)
        exe = "/usr/lib/native.app.orvo/native.app.orvo"
        for m in CHROMIUM_MANIFESTS:
            with open(os.path.join(self.tmp, m), encoding="utf-8") as f:
                self.assertEqual(json.load(f), chromium_manifest(exe), m)
        with open(os.path.join(self.tmp, FIREFOX_MANIFEST), encoding="utf-8") as f:
            self.assertEqual(json.load(f), firefox_manifest(exe))
        # The settings file carries the ids too, so the installed program's
        # doctor (and instalar) find them for every user.
        settings = os.path.join(self.tmp, PROGRAM, "native.app.orvo.json")
        with open(settings, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["ORVO_EXTENSION_IDS"], [CHROME_A, FIREFOX, CHROME_B])
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        clean = {k: v for k, v in os.environ.items() if not k.startswith(("ORVO_", "XDG_"))}
        doctor = subprocess.run([os.path.join(self.tmp, PROGRAM, "native.app.orvo"), "doctor"], cwd=home,
                                env=dict(clean, HOME=home), capture_output=True, text=True, timeout=120)
        linhas = doctor.stdout.splitlines()
        configuracoes = [l for l in linhas if "Configurações" in l]
        self.assertEqual(len(configuracoes), 1, doctor.stdout)
        self.assertTrue(configuracoes[0].startswith("OK "), doctor.stdout)
        self.assertIn("arquivo do programa " + settings, doctor.stdout)
        self.assertIn("ORVO_EXTENSION_IDS: arquivo do programa", doctor.stdout)
        self.assertIn("ORVO_EXTENSION_IDS: 2 do Chrome/Chromium/Edge, 1 do Firefox", doctor.stdout)

    def test_only_the_browsers_with_ids_get_a_manifest_and_other_prefixes_keep_them_inside(self):
        r = install(self.tmp, prefix="/opt/orvo", ids=[FIREFOX])
        self.assertEqual(r.returncode, 0, r.stderr)
        files = tree(self.tmp)
        self.assertEqual(sorted(f for f in files if f.endswith("native.app.orvo.json") and "mozilla" in f),
                         ["opt/orvo/lib/mozilla/native-messaging-hosts/native.app.orvo.json"])
        self.assertFalse([f for f in files if not f.startswith("opt/orvo/")], files)
        self.assertFalse([f for f in files if "chrom" in f or "edge" in f], files)
        with open(os.path.join(self.tmp, "opt/orvo/lib/mozilla/native-messaging-hosts/native.app.orvo.json"),
                  encoding="utf-8") as f:
            self.assertEqual(json.load(f)["path"], "/opt/orvo/lib/native.app.orvo/native.app.orvo")

        shutil.rmtree(self.tmp)
        r = install(self.tmp, prefix="/opt/orvo", ids=[CHROME_A])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("opt/orvo/etc/opt/chrome/native-messaging-hosts/native.app.orvo.json", tree(self.tmp))

    def test_a_malformed_id_stops_the_install_with_its_name(self):
        for bad in ['chrome-extension://%s/' % CHROME_A, 'a"b', "com espaço", "sem-arroba", "a+b@x.com", "{123}"]:
            with self.subTest(bad=bad):
                r = install(self.tmp, ids=[bad])
                self.assertNotEqual(r.returncode, 0)
                said = " ".join(r.stderr.split())  # cmake wraps its messages
                self.assertIn("ORVO_EXTENSION_IDS", said)
                self.assertIn(bad, said)

    def test_debian_package_has_the_files_and_declares_its_dependencies(self):
        out = os.path.join(self.tmp, "pkg")
        r = run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        listing = run(["dpkg-deb", "-c", deb])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.splitlines():
            fields = line.split(None, 5)
            mode, name = fields[0], fields[5]
            if mode.startswith("d"):
                continue
            name = name[2:] if name.startswith("./") else name
            if mode.startswith("l"):
                name, target = name.split(" -> ")
                files[name] = "-> " + target
            else:
                files[name] = "exe" if mode[3] == "x" else "file"
        self.assertEqual(files, expected_files())

        # The deployer's edits of the settings file survive an upgrade.
        conffiles = run(["dpkg-deb", "-I", deb, "conffiles"])
        self.assertEqual(conffiles.returncode, 0, conffiles.stderr)
        self.assertIn("/usr/lib/native.app.orvo/native.app.orvo.json", conffiles.stdout.split())

        info = run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Recommends"])
        self.assertEqual(info.returncode, 0, info.stderr)
        fields = dict(line.split(": ", 1) for line in info.stdout.splitlines())
        self.assertEqual(fields["Package"], "native.app.orvo")
        self.assertEqual(fields["Version"], "1.5.0")
        depends = {re.split(r"[ (]", d.strip())[0] for d in fields["Depends"].split(",")}
        self.assertIn("ca-certificates", depends)
        self.assertIn("zenity", fields["Recommends"])
        # Every library the executable needs comes from a declared package.
        exe = run(["readlink", "-f", os.path.join(BUILD, "src/host/native.app.orvo")]).stdout.strip()
        needed = re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", exe]).stdout)
        self.assertIn("libcurl.so.4", needed)
        resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", exe]).stdout, re.M))
        for soname in needed:
            with self.subTest(library=soname):
                owner = None
                for path in candidate_paths(resolved[soname]):
                    owner = run(["dpkg", "-S", path])
                    if owner.returncode == 0:
                        break
                self.assertEqual(owner.returncode, 0, owner.stderr)
                package = owner.stdout.split(":")[0]
                # The shlibs file may name a virtual package the library's package provides.
                provides = run(["dpkg-query", "-W", "-f=${Provides}", package]).stdout
                names = {package} | {re.split(r"[ (]", p.strip())[0] for p in provides.split(",") if p.strip()}
                self.assertTrue(names & depends, "%s (%s) not in %s" % (package, provides, fields["Depends"]))


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
