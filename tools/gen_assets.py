#!/usr/bin/env python3
"""Embeds the front-end folder into the program.

Every file of the folder becomes one Brotli stream (the `brotli` tool, quality 11, 22-bit window),
keyed by "/" + its path relative to the folder. The keys go into a perfect-hash map (hash and
displace: one SipHash-2-4 hash per key, split into a bucket number and two 21-bit halves; each
bucket gets the displacement pair that sends all its keys to free slots) that the program looks up
without building anything at start-up. The two content-security hash tables are emitted empty.

index.html is a template: the service endpoint's host and root URL are filled in, escaped for the
context each one lands in (HTML text, an HTML attribute, a JavaScript string literal inside a
script element), so that no endpoint value can break out of either.
"""
import argparse
import os
import struct
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codegen import cpp_string  # noqa: E402

MASK64 = (1 << 64) - 1


# ---- SipHash-2-4 (Aumasson and Bernstein, "SipHash: a fast short-input PRF") ---------------------

def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK64


def siphash24(k0: int, k1: int, data: bytes) -> int:
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573

    def rounds(n):
        nonlocal v0, v1, v2, v3
        for _ in range(n):
            v0 = (v0 + v1) & MASK64; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
            v2 = (v2 + v3) & MASK64; v3 = _rotl(v3, 16); v3 ^= v2
            v0 = (v0 + v3) & MASK64; v3 = _rotl(v3, 21); v3 ^= v0
            v2 = (v2 + v1) & MASK64; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)

    full = len(data) // 8 * 8
    for i in range(0, full, 8):
        m = struct.unpack_from("<Q", data, i)[0]
        v3 ^= m
        rounds(2)
        v0 ^= m
    tail = data[full:] + b"\0" * (7 - (len(data) - full))
    m = struct.unpack("<Q", tail + bytes([len(data) & 0xFF]))[0]
    v3 ^= m
    rounds(2)
    v0 ^= m
    v2 ^= 0xFF
    rounds(4)
    return v0 ^ v1 ^ v2 ^ v3


def split_hash(h: int):
    return h >> 42, (h >> 21) & 0x1FFFFF, h & 0x1FFFFF


def build_phf(keys):
    """Returns (hash_key, displacements, slot order) such that key i lands in slot order[i]."""
    n = len(keys)
    if n == 0:
        return 0, [(0, 0)], []
    buckets_len = max(1, (n + 4) // 5)
    for hash_key in range(1, 1 << 16):
        hashes = [split_hash(siphash24(hash_key, 0, k.encode("utf-8"))) for k in keys]
        buckets = [[] for _ in range(buckets_len)]
        for i, (g, _, _) in enumerate(hashes):
            buckets[g % buckets_len].append(i)
        disps = [(0, 0)] * buckets_len
        taken = [None] * n
        ok = True
        for b in sorted(range(buckets_len), key=lambda b: -len(buckets[b])):
            members = buckets[b]
            if not members:
                continue
            placed = False
            for d1 in range(n):
                for d2 in range(n):
                    slots = [(d2 + hashes[i][1] * d1 + hashes[i][2]) % n for i in members]
                    if len(set(slots)) == len(slots) and all(taken[s] is None for s in slots):
                        for i, s in zip(members, slots):
                            taken[s] = i
                        disps[b] = (d1, d2)
                        placed = True
                        break
                if placed:
                    break
            if not placed:
                ok = False
                break
        if ok:
            order = [None] * n
            for slot, i in enumerate(taken):
                order[i] = slot
            return hash_key, disps, order
    raise SystemExit("no perfect hash found")


# ---- the page template -------------------------------------------------------------------------

def html_text(s: str) -> str:
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def html_attribute(s: str) -> str:
    return html_text(s).replace('"', "&quot;").replace("'", "&#39;")


def js_string(s: str) -> str:
    """The inside of a single-quoted JavaScript string literal that sits in a <script> element:
    quotes, backslashes, line terminators and the characters that could close the element or open
    a comment are escaped, everything outside printable ASCII too."""
    out = []
    for ch in s:
        o = ord(ch)
        if ch in "\\'\"<>&" or o < 0x20 or o > 0x7E:
            out.append("\\u%04x" % o if o <= 0xFFFF else
                       "\\u%04x\\u%04x" % (0xD800 + ((o - 0x10000) >> 10), 0xDC00 + ((o - 0x10000) & 0x3FF)))
        else:
            out.append(ch)
    return "".join(out)


def render_page(template: str, endpoint: str) -> str:
    host = urllib.parse.urlsplit(endpoint).hostname or endpoint
    return (template.replace("{{ENDPOINT_HOST}}", html_text(host))
            .replace("{{ENDPOINT_URL_ATTR}}", html_attribute(endpoint))
            .replace("{{ENDPOINT_URL_JS}}", js_string(endpoint)))


# ---- output ------------------------------------------------------------------------------------

def compress(data: bytes, brotli_tool: str) -> bytes:
    return subprocess.run([brotli_tool, "-c", "-q", "11", "-w", "22", "-"], input=data,
                          capture_output=True, check=True).stdout


def cpp_bytes(data: bytes) -> str:
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
    return "\n".join(lines) if lines else "    0"




def collect(folder: str, endpoint: str, extra_folders=()):
    assets = {}
    for extra in extra_folders:
        # Test builds embed pages of their own next to the product's files, never instead of one.
        for key, data in collect(extra, endpoint).items():
            if key == "/index.html":
                raise SystemExit(f"{extra}: an extra folder cannot replace /index.html")
            assets[key] = data
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(root, name)
            key = "/" + os.path.relpath(path, folder).replace(os.sep, "/")
            with open(path, "rb") as f:
                data = f.read()
            if key == "/index.html":
                data = render_page(data.decode("utf-8"), endpoint).encode("utf-8")
            if key in assets:
                raise SystemExit(f"{path}: {key} is already embedded from an extra folder")
            assets[key] = data
    return dict(sorted(assets.items()))


def generate(assets: dict, brotli_tool: str) -> str:
    keys = list(assets)
    hash_key, disps, order = build_phf(keys)
    slots = [None] * len(keys)
    for i, slot in enumerate(order):
        slots[slot] = keys[i]
    out = ["// Generated by tools/gen_assets.py from the front-end folder. Do not edit.",
           '#include "context/embedded_assets.h"', "", "namespace velorin::context {", "namespace {", ""]
    for index, key in enumerate(slots):
        stream = compress(assets[key], brotli_tool)
        out.append(f"// {key}: {len(assets[key])} bytes, {len(stream)} stored")
        out.append(f"constexpr std::uint8_t kAsset{index}[] = {{\n{cpp_bytes(stream)}\n}};")
        out.append("")
    out.append("constexpr base::PerfectHashMap::Displacement kDisplacements[] = {")
    out.append("    " + ", ".join(f"{{{d1}u, {d2}u}}" for d1, d2 in disps) + ",")
    out.append("};")
    out.append("constexpr base::PerfectHashMap::Entry kEntries[] = {")
    for index, key in enumerate(slots):
        out.append(f"    {{{cpp_string(key)}, std::span<const std::uint8_t>(kAsset{index})}},")
    if not slots:
        out.append("    {}")
    out.append("};")
    out.append(f"constexpr base::PerfectHashMap kAssetMap{{{hash_key}ull, kDisplacements, "
               f"std::span<const base::PerfectHashMap::Entry>(kEntries, {len(slots)})}};")
    out.append("constexpr CspHashList kGlobalHashes{};")
    out.append("constexpr CspPageHashes kPageHashes{};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("AssetTables embedded_asset_tables() { return {&kAssetMap, &kGlobalHashes, &kPageHashes}; }")
    out.append("")
    out.append("}  // namespace velorin::context")
    return "\n".join(out) + "\n"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--endpoint", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--page-out", help="also write the rendered index.html here")
    ap.add_argument("--brotli", default="brotli")
    ap.add_argument("--extra-folder", action="append", default=[],
                    help="another folder whose files are embedded too (test builds only)")
    args = ap.parse_args(argv)
    assets = collect(args.folder, args.endpoint, args.extra_folder)
    text = generate(assets, args.brotli)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    if args.page_out and "/index.html" in assets:
        with open(args.page_out, "wb") as f:
            f.write(assets["/index.html"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
