#!/usr/bin/env python3
"""Checks the Debian package as built: its control fields, its contents, the desktop entry and
AppStream metadata inside it, lintian's verdict, and the package-type marker of the packaged
program.

    check_deb.py --deb <velorin_1.0.0_amd64.deb> --marker-tool <tools/package_marker.py>

Nothing is installed into the machine: the package is unpacked into a scratch folder.
Lintian warnings listed in ACCEPTED_LINTIAN are explained in docs/PACKAGING.md; any other
warning, and every error, fails the check.
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

APP_ID = "com.marrowby.velorin"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = {
    "./usr/bin/velorin": "-rwxr-xr-x",
    f"./usr/share/applications/{APP_ID}.desktop": "-rw-r--r--",
    f"./usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
    "./usr/share/doc/velorin/copyright": "-rw-r--r--",
    "./usr/share/doc/velorin/changelog.gz": "-rw-r--r--",
    "./usr/share/man/man1/velorin.1.gz": "-rw-r--r--",
    **{f"./usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": "-rw-r--r--" for n in ICON_SIZES},
}
EXPECTED_FIELDS = {
    "Package": "velorin",
    "Version": "1.0.0",
    "Architecture": "amd64",
    "Section": "web",
    "Priority": "optional",
    "Maintainer": "marrowby <velorin@marrowby.com>",
    "Homepage": "https://velorin.marrowby.com/",
}
# Libraries the program links: dpkg-shlibdeps must have found each, with a version bound.
EXPECTED_DEPENDS = ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libglib2.0-0", "libc6", "libstdc++6")
# Warnings we accept, each explained in docs/PACKAGING.md.
ACCEPTED_LINTIAN: set[str] = set()


class Failure(Exception):
    pass


def run(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300)


def control_fields(info: str) -> dict[str, str]:
    fields: dict[str, str] = {}
    last = None
    for line in info.splitlines():
        m = re.match(r"^ ([A-Za-z-]+): ?(.*)$", line)
        if m:
            last = m.group(1)
            fields[last] = m.group(2)
        elif last and line.startswith("  "):
            fields[last] += "\n" + line.strip()
    return fields


def check_info(deb: Path) -> None:
    result = run("dpkg-deb", "--info", str(deb))
    if result.returncode != 0:
        raise Failure(f"dpkg-deb --info failed: {result.stderr}")
    fields = control_fields(result.stdout)
    got = {k: fields.get(k) for k in EXPECTED_FIELDS}
    if got != EXPECTED_FIELDS:
        raise Failure(f"control fields {got}, expected {EXPECTED_FIELDS}")
    summary, _, long = fields.get("Description", "").partition("\n")
    if not summary or not long.strip():
        raise Failure(f"the description needs a summary and a long text: {fields.get('Description')!r}")
    depends = {d.strip().split(" ")[0]: d.strip() for d in fields.get("Depends", "").split(",") if d.strip()}
    for lib in EXPECTED_DEPENDS:
        if not re.match(rf"^{re.escape(lib)} \(>= [^)]+\)$", depends.get(lib, "")):
            raise Failure(f"Depends lacks a versioned {lib}, as dpkg-shlibdeps writes it: {fields.get('Depends')!r}")


def check_contents(deb: Path) -> None:
    result = run("dpkg-deb", "--contents", str(deb))
    if result.returncode != 0:
        raise Failure(f"dpkg-deb --contents failed: {result.stderr}")
    files = {}
    for line in result.stdout.splitlines():
        parts = line.split()
        mode, owner, path = parts[0], parts[1], parts[5]
        if owner != "root/root":
            raise Failure(f"{path} is owned by {owner}")
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                raise Failure(f"folder {path} has mode {mode}")
        else:
            files[path] = mode
    if files != EXPECTED_FILES:
        missing = sorted(set(EXPECTED_FILES) - set(files))
        extra = sorted(set(files) - set(EXPECTED_FILES))
        modes = sorted(p for p in set(files) & set(EXPECTED_FILES) if files[p] != EXPECTED_FILES[p])
        raise Failure(f"package contents differ: missing {missing}, unexpected {extra}, wrong modes {modes}")


def check_unpacked(deb: Path, root: Path, marker_tool: str) -> None:
    result = run("dpkg-deb", "-x", str(deb), str(root))
    if result.returncode != 0:
        raise Failure(f"dpkg-deb -x failed: {result.stderr}")
    desktop = root / "usr/share/applications" / f"{APP_ID}.desktop"
    result = run("desktop-file-validate", str(desktop))
    if result.returncode != 0 or result.stdout.strip():
        raise Failure(f"desktop-file-validate: {result.stdout}{result.stderr}")
    entry = dict(line.split("=", 1) for line in desktop.read_text().splitlines() if "=" in line)
    if entry.get("Exec") != "velorin" or entry.get("Icon") != APP_ID:
        raise Failure(f"the desktop entry starts {entry.get('Exec')!r} with icon {entry.get('Icon')!r}")
    metainfo = root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml"
    result = run("appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo))
    if result.returncode != 0:
        raise Failure(f"appstreamcli validate: {result.stdout}{result.stderr}")
    for n in ICON_SIZES:
        icon = root / f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"
        header = icon.read_bytes()[:24]
        size = (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big"))
        if header[:8] != b"\x89PNG\r\n\x1a\n" or size != (n, n):
            raise Failure(f"{icon.name} in {n}x{n} is not a {n}x{n} PNG (size {size})")
    # The program in the package says "deb": its marker carries DEB (manifest/bundle_type.cpp).
    result = run(sys.executable, marker_tool, str(root / "usr/bin/velorin"))
    if result.returncode != 0 or result.stdout.strip() != "DEB":
        raise Failure(f"the packaged program's marker is {result.stdout.strip()!r} {result.stderr.strip()}")


def check_lintian(deb: Path) -> None:
    result = run("lintian", "--no-cfg", "--display-info", str(deb))
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIXPON]: ", line)]
    errors = [t for t in tags if t.startswith("E: ")]
    warnings = [t for t in tags if t.startswith("W: ")]
    unexpected = [w for w in warnings if w.split()[2] not in ACCEPTED_LINTIAN]
    if result.returncode not in (0, 1) or "E: " in result.stderr:
        raise Failure(f"lintian failed to run ({result.returncode}): {result.stderr}")
    if errors or unexpected:
        raise Failure("lintian:\n" + "\n".join(errors + unexpected))
    for tag in tags:
        print(f"lintian: {tag}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True, type=Path)
    parser.add_argument("--marker-tool", required=True)
    args = parser.parse_args()
    if args.deb.name != "velorin_1.0.0_amd64.deb" or not args.deb.is_file():
        print(f"FAIL: no package {args.deb}", file=sys.stderr)
        return 1
    scratch = Path(tempfile.mkdtemp(prefix="velorin-deb-"))
    try:
        for step in (lambda: check_info(args.deb), lambda: check_contents(args.deb),
                     lambda: check_unpacked(args.deb, scratch / "root", args.marker_tool),
                     lambda: check_lintian(args.deb)):
            step()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
