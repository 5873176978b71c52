#!/usr/bin/env python3
"""The layer check on small trees: what it accepts and what it refuses."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"


def run_on(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("down and within", {"commands/a.cc": '#include "commands/a.h"\n#include "platform/b.h"\n#include <string>\n'}, 0, ""),
            ("up", {"platform/a.cc": '#include "host/x.h"\n'}, 1, "platform/ includes host/, a folder above it"),
            ("peer", {"hrapi/a.h": '#include "webservices/leitor.h"\n'}, 1, "hrapi/ includes webservices/, a peer"),
            ("unknown target", {"util/a.h": '#include "gui/w.h"\n'}, 1, "includes unknown folder gui/"),
            ("unknown folder", {"gui/a.cc": "int x;\n"}, 1, "folder gui/ has no place"),
            ("os conditional outside platform", {"commands/a.cc": "#ifdef _WIN32\n#endif\n"}, 1,
             "operating-system conditional outside platform/"),
            ("os conditional in platform", {"platform/a_posix.cc": "#if defined(_WIN32)\n#endif\n"}, 0, ""),
        ]
        for name, files, status, message in cases:
            with self.subTest(name):
                got_status, stderr = run_on(files)
                self.assertEqual(got_status, status, stderr)
                self.assertIn(message, stderr)


if __name__ == "__main__":
    unittest.main()
