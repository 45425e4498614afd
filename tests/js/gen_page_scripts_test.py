#!/usr/bin/env python3
"""Checks of the page-script embedder: what it fills in at build time, what it leaves to the host,
and the mistakes in a script that stop the build."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import gen_page_scripts  # noqa: E402

NAMES = {"bridgeGlobal": "__B__", "shellFlag": 'odd"name'}
PLAIN = "(function () {})();\n"


class Embedding(unittest.TestCase):
    def generate(self, **overrides):
        files = {name: PLAIN for _, name in gen_page_scripts.SCRIPTS}
        files.update({name: PLAIN for name in gen_page_scripts.CORE_BUNDLE_PARTS})
        files["prototype_freeze.js"] = "Object.freeze(Object.prototype);\n"
        files.update(overrides)
        with tempfile.TemporaryDirectory() as folder:
            for name, text in files.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(text)
            names = os.path.join(folder, "names.json")
            with open(names, "w", encoding="utf-8") as f:
                json.dump({"names": NAMES}, f)
            return gen_page_scripts.generate(names, folder)

    def test_names_become_string_literals_and_run_values_slots(self):
        header = self.generate(**{
            "transport.js": "// a comment line goes\nconst k = RUN_VALUES.invokeKey; // this one stays\n"
                            "window[BRIDGE_NAMES.bridgeGlobal] = BRIDGE_NAMES.shellFlag;\n",
        })
        self.assertIn('"const k = ",\n     Slot::InvokeKey}', header)
        self.assertIn('"; // this one stays\\012"', header)
        self.assertIn('"window[\\"__B__\\"] = \\"odd\\\\\\"name\\";\\012"', header)
        self.assertNotIn("a comment line goes", header)
        self.assertNotIn("BRIDGE_NAMES", header)
        self.assertNotIn("RUN_VALUES", header)

    def test_core_bundle_is_one_function_with_the_freeze_first(self):
        header = self.generate(**{name: f"part('{name}');\n" for name in gen_page_scripts.CORE_BUNDLE_PARTS})
        bundle = header[header.index("kCoreBundle"):]
        self.assertIn('{"(function () {\\012",\n     Slot::PrototypeFreeze}', bundle)
        positions = [bundle.index(name) for name in gen_page_scripts.CORE_BUNDLE_PARTS]
        self.assertEqual(positions, sorted(positions))
        self.assertIn('"})();\\012"', bundle)

    def test_mistakes_stop_the_build(self):
        cases = {
            "unknown name": ("bootstrap.js", "BRIDGE_NAMES.nope;\n", "not in names.json"),
            "bare names object": ("bootstrap.js", "const n = BRIDGE_NAMES;\n", "BRIDGE_NAMES.<name>"),
            "unknown run value": ("metadata.js", "RUN_VALUES.colour;\n", "not a value the host supplies"),
            "key outside the transport": ("core.js", "const k = RUN_VALUES.invokeKey;\n", "only the transport"),
            "key in a module script": ("path_module.js", "RUN_VALUES.invokeKey;\n", "only the transport"),
            "run value in the freeze": ("prototype_freeze.js", "RUN_VALUES.osName;\n", "takes no run values"),
        }
        for why, (file, text, message) in cases.items():
            with self.subTest(why):
                with self.assertRaises(gen_page_scripts.ScriptError) as caught:
                    self.generate(**{file: text})
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
