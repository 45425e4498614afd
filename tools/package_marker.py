#!/usr/bin/env python3
"""Reads or rewrites the package-type marker of a built Velorin executable.

The marker (manifest/bundle_type.h) is a 27-byte text in the program's read-only data: the prefix
"__VELORIN_SHELL_PACKAGE_" and a three-letter code. A packaging step writes the code of the
package it makes over the one the build left there; the program reads it back at run time. The
file keeps its size and every other byte.

    package_marker.py FILE            prints the code the marker carries
    package_marker.py FILE CODE       writes CODE (DEB, RPM, APP, MSI or NSS) into the marker

Exits 1, naming the fault, when the file holds no marker, more than one, or the code is unknown.
Python standard library only.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

PREFIX = b"__VELORIN_SHELL_PACKAGE_"
# The codes the program knows (manifest/bundle_type.cpp); anything else would make it answer null.
CODES = ("DEB", "RPM", "APP", "MSI", "NSS")
# The marker is a NUL-terminated C string: prefix, three capitals, NUL.
MARKER = re.compile(re.escape(PREFIX) + rb"([A-Z]{3})\x00")


class MarkerError(Exception):
    pass


def find_marker(data: bytes) -> int:
    """Offset of the three code bytes of the one marker in `data`."""
    found = [m.start(1) for m in MARKER.finditer(data)]
    if not found:
        raise MarkerError("no package-type marker in the file")
    if len(found) > 1:
        raise MarkerError(f"{len(found)} package-type markers in the file; expected exactly one")
    return found[0]


def read_code(path: Path) -> str:
    data = path.read_bytes()
    at = find_marker(data)
    return data[at:at + 3].decode("ascii")


def write_code(path: Path, code: str) -> None:
    if code not in CODES:
        raise MarkerError(f"unknown package code {code!r}; known: {', '.join(CODES)}")
    data = bytearray(path.read_bytes())
    at = find_marker(bytes(data))
    data[at:at + 3] = code.encode("ascii")
    # Written in place, so that the file's mode and owner stay as the build made them.
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(data[at:at + 3])


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    path = Path(argv[1])
    try:
        if len(argv) == 2:
            print(read_code(path))
        else:
            write_code(path, argv[2])
    except (MarkerError, OSError) as error:
        print(f"package_marker: {path}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
