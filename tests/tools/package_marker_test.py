#!/usr/bin/env python3
"""The package-marker tool (tools/package_marker.py) on the built program and on small files that
show its refusals.

    package_marker_test.py <tools/package_marker.py> <built velorin program>
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(sys.argv[1]) if len(sys.argv) > 1 else None
PROGRAM = Path(sys.argv[2]) if len(sys.argv) > 2 else None
PREFIX = b"__VELORIN_SHELL_PACKAGE_"


def tool(*args):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], capture_output=True, text=True)


class BuiltProgram(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="velorin-marker-"))
        self.copy = self.work / PROGRAM.name
        shutil.copy2(PROGRAM, self.copy)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_the_build_carries_nss(self):
        self.assertEqual(tool(self.copy).stdout.strip(), "NSS")

    def test_every_code_is_written_in_place_and_read_back(self):
        original = self.copy.read_bytes()
        at = original.index(PREFIX + b"NSS\0") + len(PREFIX)
        mode = self.copy.stat().st_mode
        for code in ("DEB", "RPM", "APP", "MSI", "NSS"):
            with self.subTest(code=code):
                self.assertEqual(tool(self.copy, code).returncode, 0)
                self.assertEqual(tool(self.copy).stdout.strip(), code)
                data = self.copy.read_bytes()
                self.assertEqual(len(data), len(original))
                # Only the three code bytes differ.
                self.assertEqual(data[:at], original[:at])
                self.assertEqual(data[at + 3:], original[at + 3:])
                self.assertEqual(data[at:at + 3], code.encode())
                self.assertEqual(self.copy.stat().st_mode, mode)
        self.assertEqual(self.copy.read_bytes(), original)


class Refusals(unittest.TestCase):
    """Files the tool must refuse, each left unchanged."""

    CASES = [
        # (name, file content, code to write, message part)
        ("no marker", b"\x7fELF nothing here", "DEB", "no package-type marker"),
        ("two markers", b"x" + PREFIX + b"NSS\0y" + PREFIX + b"NSS\0", "DEB", "2 package-type markers"),
        ("unknown code", b"x" + PREFIX + b"NSS\0", "XYZ", "unknown package code"),
        ("lower-case code", b"x" + PREFIX + b"NSS\0", "deb", "unknown package code"),
        ("code longer than three letters", b"x" + PREFIX + b"NSSS\0", "DEB", "no package-type marker"),
        ("code not terminated", b"x" + PREFIX + b"NSS", "DEB", "no package-type marker"),
    ]

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as work:
            for name, content, code, message in self.CASES:
                with self.subTest(name):
                    path = Path(work) / "file"
                    path.write_bytes(content)
                    result = tool(path, code)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(path.read_bytes(), content)

    def test_a_missing_file_is_an_error(self):
        result = tool("/nonexistent/velorin", "DEB")
        self.assertEqual(result.returncode, 1)
        self.assertIn("/nonexistent/velorin", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
