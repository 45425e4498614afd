#!/usr/bin/env python3
"""The folder-order check over small repositories: what it lets through and what it reports."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"


def check(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        subprocess.run(["git", "init", "-q"], cwd=root, check=True)
        subprocess.run(["git", "add", "-A"], cwd=root, check=True)
        return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_includes_down_the_stack_and_within_a_folder_pass(self):
        result = check({
            "bridge/bridge.h": '#include "bridge/host.h"\n#include "platform/platform.h"\n#include "base/url.h"\n',
            "shell/app.cpp": '#include "bridge/bridge.h"\n#include "context/app_context.h"\n',
            "program/main.cpp": '#include "shell/app.h"\n#include <nlohmann/json.hpp>\n',
            "tests/unit/x_test.cpp": '#include "program/main.h"\n',
            "tools/gen_context.py": "w('#include \"access/authority.h\"')\n",
            # A folder's tests may use its floor's other folders, e.g. the compiled-in context.
            "tests/unit/bridge/m_test.cpp": '#include "context/app_context.h"\n'
                                            '#include "tests/support/fake_host.h"\n',
            "tests/support/fake_host.h": '#include "bridge/host.h"\n#include "context/app_context.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_test_that_reaches_above_its_folder_is_reported(self):
        result = check({
            "tests/unit/bridge/m_test.cpp": '#include "bridge/bridge.h"\n#include "tests/support/harness.h"\n',
            "tests/support/harness.h": '#include "shell/app.h"\n',
            "tests/unit/access/t_test.cpp": '#include "context/app_context.h"\n',
        })
        self.assertEqual(result.returncode, 1)
        self.assertIn("tests/unit/bridge/m_test.cpp:2: bridge/ includes shell/", result.stdout)
        self.assertIn("tests/unit/access/t_test.cpp:1: access/ includes context/", result.stdout)

    def test_support_headers_that_include_each_other_or_are_missing_are_read_once(self):
        result = check({
            "tests/unit/bridge/m_test.cpp": '#include "tests/support/a.h"\n#include "tests/support/gone.h"\n',
            "tests/support/a.h": '#include "tests/support/b.h"\n',
            "tests/support/b.h": '#include "tests/support/a.h"\n#include "shell/app.h"\n',
        })
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.count("bridge/ includes shell/"), 1, result.stdout)

    def test_each_include_against_the_order_is_reported(self):
        cases = [
            ("bridge/modules/m.cpp", '#include "shell/app.h"', "bridge/ includes shell/"),
            ("access/origin.h", '#include "bridge/invoke.h"', "access/ includes bridge/"),
            ("platform/platform.h", '#include "access/origin.h"', "platform/ includes access/"),
            ("base/fatal.cpp", '#include "program/exit_status.h"', "base/ includes program/"),
            ("tools/gen_context.py", "w('#include \"shell/app.h\"')", "context/ includes shell/"),
        ]
        for path, line, message in cases:
            with self.subTest(path=path):
                result = check({path: "#include <vector>\n" + line + "\n"})
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{path}:2: {message}", result.stdout)


if __name__ == "__main__":
    unittest.main()
