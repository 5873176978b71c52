"""The certificate dialogs on a virtual display: Xvfb, and zenity's picker
and password dialogs driven with xdotool and photographed. Shared by
certificate_dialogs_test.py and tests/browser/browser_certificates_test.py."""
import os
import re
import subprocess
import sys
import time

ROOT = os.environ.get("ORVO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "local"))
import orvo_local as local  # noqa: E402

PICKER = "Selecione um Certificado"
TOOLS = ("Xvfb", "zenity", "xdotool", "import", "certutil", "pk12util", "softhsm2-util")


def make_nss_db(folder, pfx, password):
    """An NSS database in folder protected by password, holding pfx."""
    os.makedirs(folder, exist_ok=True)
    pw = os.path.join(os.path.dirname(folder), os.path.basename(folder) + ".pw")
    with open(pw, "w") as f:
        f.write(password + "\n")
    local.run(["certutil", "-N", "-d", "sql:" + folder, "-f", pw])
    local.run(["pk12util", "-i", pfx, "-d", "sql:" + folder, "-W", local.PFX_PASSWORD, "-k", pw])


class XDialogs:
    """A virtual display of the test's own and the zenity dialogs on it,
    driven with xdotool and photographed; for a unittest.TestCase with
    self.shots (the screenshots' folder)."""

    def start_display(self):
        """Starts Xvfb on a free display (-displayfd) as self.display,
        stopped at the test's cleanup."""
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        self.addCleanup(self.stop, self.xvfb)
        self.assertTrue(number.isdigit(), "Xvfb não informou o display")
        self.display = ":" + number

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def x(self, *args, timeout=30):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(args), env=env, timeout=timeout, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def windows(self, title):
        """Ids of the mapped windows whose name contains title."""
        # xdotool takes a POSIX regular expression: other characters match as "."
        r = self.x("xdotool", "search", "--onlyvisible", "--name", re.sub(r"[^\w ,:~/]", ".", title))
        return r.stdout.split() if r.returncode == 0 else []

    def wait_window(self, title, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if found:
                time.sleep(0.7)  # let it draw before a picture or a key
                return found[0]
            time.sleep(0.2)
        self.fail("a janela %r não apareceu" % title)

    def pid_of(self, window):
        r = self.x("xdotool", "getwindowpid", window)
        self.assertEqual(r.returncode, 0, "a janela %s não diz o seu processo: %s" % (window, r.stderr))
        return int(r.stdout.strip())

    @staticmethod
    def gone(pid, timeout):
        """Waits for a dialog's process to end (its window ids may be given to
        the next dialog, so the window is followed by its process)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return True
            except OSError:
                return True
            time.sleep(0.2)
        return False

    def press(self, window, *steps):
        """Sends steps (xdotool commands) to a dialog until it closes: keys
        sent before a loaded machine has the dialog ready are lost, and each
        try starts from a clean state (Home, or the entry emptied)."""
        pid = self.pid_of(window)
        for _ in range(3):
            self.assertEqual(self.x("xdotool", "windowfocus", "--sync", window).returncode, 0)
            for step in steps:
                self.assertEqual(self.x("xdotool", *step).returncode, 0)
            if self.gone(pid, 10):
                return
        self.fail("a janela %s não fechou" % window)

    def shot(self, name):
        path = os.path.join(self.shots, name)
        self.assertEqual(self.x("import", "-window", "root", path).returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        print("captura: " + path)

    def answer(self, window, secret=None):
        """Types secret and OK in a password dialog, or cancels it."""
        if secret is None:
            self.press(window, ("key", "--clearmodifiers", "Escape"))
        else:
            self.press(window, ("key", "--clearmodifiers", "ctrl+a", "BackSpace"),
                       ("type", "--delay", "30", secret), ("key", "--clearmodifiers", "Return"))
