#!/usr/bin/env python3
"""Checks of the asset generator that need no compiler: escaping of hostile endpoints into the
page, and the perfect-hash layout for many keys."""
import os
import sys
import unittest
from html.parser import HTMLParser

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import gen_assets  # noqa: E402

TEMPLATE = open(os.path.join(os.path.dirname(__file__), "..", "..", "www", "index.html"), encoding="utf-8",
                newline="").read()


class Collector(HTMLParser):
    def __init__(self):
        super().__init__()
        self.scripts, self.hrefs, self.tags = [], [], []
        self._in_script = False

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self._in_script = tag == "script"
        if tag == "a":
            self.hrefs.append(dict(attrs)["href"])

    def handle_endtag(self, tag):
        self._in_script = False

    def handle_data(self, data):
        if self._in_script:
            self.scripts.append(data)


class PageEscaping(unittest.TestCase):
    HOSTILE = [
        "https://a.example/'\");alert(1)//",
        "https://a.example/</script><script>alert(1)</script>",
        "https://a.example/\"><img src=x onerror=alert(1)>",
        "https://a.example/\u2028\u2029\\'",
        "https://a.example/<!--",
    ]

    def test_hostile_endpoints_stay_inside_their_contexts(self):
        for endpoint in self.HOSTILE:
            page = gen_assets.render_page(TEMPLATE, endpoint)
            parsed = Collector()
            parsed.feed(page)
            # Exactly the template's elements: nothing injected.
            self.assertEqual(parsed.tags.count("script"), 1, endpoint)
            self.assertNotIn("img", parsed.tags, endpoint)
            # The link carries the endpoint exactly.
            self.assertEqual(parsed.hrefs, [endpoint], endpoint)
            # The script is one statement whose string literal decodes back to the endpoint.
            (script,) = parsed.scripts
            self.assertTrue(script.startswith("try{location.replace('") and script.endswith("')}catch(e){}"))
            literal = script[len("try{location.replace('"):-len("')}catch(e){}")]
            self.assertNotIn("'", literal.replace("\\u0027", ""))
            self.assertNotIn("<", literal)
            decoded = literal.encode("ascii").decode("unicode_escape")
            self.assertEqual(decoded, endpoint)

    def test_typical_endpoint(self):
        page = gen_assets.render_page(TEMPLATE, "https://app.example.com/")
        self.assertIn("正在连接 app.example.com…", page)
        self.assertIn('<a href="https://app.example.com/">若未跳转请点此</a>', page)
        self.assertIn("location.replace('https://app.example.com/')", page)
        self.assertTrue(page.startswith("<!doctype html>\r\n") and page.endswith("</html>\r\n"))


class PerfectHash(unittest.TestCase):
    def lookup(self, hash_key, disps, slots, key):
        g, f1, f2 = gen_assets.split_hash(gen_assets.siphash24(hash_key, 0, key.encode()))
        d1, d2 = disps[g % len(disps)]
        slot = (d2 + f1 * d1 + f2) % len(slots)
        return slots[slot] == key

    def test_every_key_finds_its_own_slot(self):
        for n in (1, 2, 7, 40):
            keys = [f"/asset/{i}.js" for i in range(n)]
            hash_key, disps, order = gen_assets.build_phf(keys)
            self.assertEqual(sorted(order), list(range(n)))
            slots = [None] * n
            for i, s in enumerate(order):
                slots[s] = keys[i]
            for k in keys:
                self.assertTrue(self.lookup(hash_key, disps, slots, k), k)
            self.assertFalse(self.lookup(hash_key, disps, slots, "/not/stored"))

    def test_siphash_reference_vector(self):
        k0, k1 = 0x0706050403020100, 0x0F0E0D0C0B0A0908
        self.assertEqual(gen_assets.siphash24(k0, k1, bytes(range(15))), 0xA129CA6149BE45E5)


if __name__ == "__main__":
    unittest.main()
