#!/usr/bin/env python3
"""Checks the resources compiled into velorin.exe, read on the build host with icoutils' wrestool:
the icon group and its images, the version information and the application manifest."""

import argparse
import re
import struct
import subprocess
import sys
import unittest
from pathlib import Path

ARGS = None

US_ENGLISH = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
GROUP_ORDER = [32, 16, 24, 48, 64, 256]
MANIFEST = (
    b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"><dependency>'
    b'<dependentAssembly><assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" '
    b'version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*">'
    b'</assemblyIdentity></dependentAssembly></dependency></assembly>'
)
VERSION_STRINGS = {
    "CompanyName": "marrowby",
    "FileDescription": "Velorin",
    "FileVersion": "1.0.0",
    "LegalCopyright": "Copyright (c) 2026 marrowby. All rights reserved.",
    "ProductName": "Velorin",
    "ProductVersion": "1.0.0",
}


def wrestool(*args):
    return subprocess.run(["wrestool", *args, str(ARGS.exe)], check=True, capture_output=True).stdout


def resource_list():
    """(type, name, language) of every resource."""
    found = []
    for line in wrestool("-l").decode().splitlines():
        m = re.match(r"--type=(\d+) --name=(\d+) --language=(\d+)", line)
        if not m:
            raise AssertionError("unexpected wrestool line: " + line)
        found.append(tuple(int(g) for g in m.groups()))
    return found


def extract(rtype, name):
    return wrestool("-x", "--raw", f"--type={rtype}", f"--name={name}")


def parse_version_node(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, value is text, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    # For text values the length counts UTF-16 units, for binary values bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child, child_end = parse_version_node(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, value_type == 1, children), end


class Resources(unittest.TestCase):
    def test_every_resource_is_us_english_and_there_are_no_others(self):
        found = resource_list()
        self.assertTrue(all(lang == US_ENGLISH for _, _, lang in found), found)
        self.assertEqual(
            sorted((t, n) for t, n, _ in found),
            sorted([(RT_ICON, i) for i in range(1, 7)]
                   + [(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]),
        )

    def test_icon_group_lists_six_png_images_in_order(self):
        group = extract(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        self.assertEqual(len(group), 6 + 14 * count)
        for index, size in enumerate(GROUP_ORDER):
            with self.subTest(size=size):
                width, height, colors, _, planes, bits, length, image_id = struct.unpack_from(
                    "<BBBBHHIH", group, 6 + 14 * index)
                # A byte cannot say 256: the group entry stores it as 0.
                expected = 0 if size == 256 else size
                self.assertEqual((width, height, colors, planes, bits), (expected, expected, 0, 1, 32))
                self.assertEqual(image_id, index + 1)
                image = extract(RT_ICON, image_id)
                self.assertEqual(len(image), length)
                self.assertEqual(image, (ARGS.icons / f"icon_group_{size}.png").read_bytes())
                # The image itself: a PNG of that size, 8-bit RGBA.
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                png_w, png_h, depth, color_type = struct.unpack_from(">IIBB", image, 16)
                self.assertEqual((png_w, png_h, depth, color_type), (size, size, 8, 6))

    def test_version_information(self):
        root, end = parse_version_node(extract(RT_VERSION, 1))
        key, fixed, _, children = root
        self.assertEqual(key, "VS_VERSION_INFO")
        fields = struct.unpack("<13I", fixed)
        self.assertEqual(fields[0], 0xFEEF04BD)
        self.assertEqual(fields[2:4], (1 << 16, 0), "file version 1.0.0.0")
        self.assertEqual(fields[4:6], (1 << 16, 0), "product version 1.0.0.0")
        self.assertEqual(fields[6:11], (0x3F, 0, 0x40004, 1, 0), "mask, flags, OS, type, subtype")

        blocks = {child[0]: child for child in children}
        self.assertEqual(sorted(blocks), ["StringFileInfo", "VarFileInfo"])
        tables = blocks["StringFileInfo"][3]
        self.assertEqual([t[0] for t in tables], ["000004b0"])
        strings = {}
        for name, value, is_text, _ in tables[0][3]:
            self.assertTrue(is_text, name)
            strings[name] = value.decode("utf-16-le").rstrip("\0")
        self.assertEqual(strings, VERSION_STRINGS)

        (translation,) = blocks["VarFileInfo"][3]
        self.assertEqual(translation[0], "Translation")
        self.assertEqual(struct.unpack("<HH", translation[1]), (0x0000, 0x04B0))

    def test_manifest_is_exactly_the_common_controls_dependency(self):
        manifest = extract(RT_MANIFEST, 1)
        self.assertEqual(manifest, MANIFEST)
        self.assertEqual(len(manifest), 330)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", type=Path, required=True)
    parser.add_argument("--icons", type=Path, required=True, help="folder with icon_group_*.png")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
