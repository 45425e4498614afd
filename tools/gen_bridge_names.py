"""Writes the bridge's shared literal names for both sides from bridge/names.json.

usage: gen_bridge_names.py <names.json> <out.h> <out.js>

The C++ header gets one `inline constexpr std::string_view k<Name>` per entry; the JavaScript file
is an object literal `BRIDGE_NAMES` that the page-script build step substitutes into the scripts.
"""

import json
import re
import sys

from codegen import cpp_string, write_if_changed


def constant_name(key: str) -> str:
    return "k" + key[0].upper() + key[1:]


def main() -> None:
    source, out_h, out_js = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        names = json.load(f)["names"]
    for key, value in names.items():
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key):
            sys.exit(f"{source}: name key {key!r} is not lower camel case")
        if not isinstance(value, str) or not value:
            sys.exit(f"{source}: {key} must be a non-empty string")

    lines = [
        "// Generated from bridge/names.json by tools/gen_bridge_names.py. Do not edit.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace velorin::bridge {",
        "",
    ]
    for key, value in names.items():
        lines.append(f"inline constexpr std::string_view {constant_name(key)} = {cpp_string(value)};")
    lines += ["", "}  // namespace velorin::bridge", ""]
    header = "\n".join(lines)

    script = (
        "// Generated from bridge/names.json by tools/gen_bridge_names.py. Do not edit.\n"
        "export const BRIDGE_NAMES = Object.freeze(" + json.dumps(names, indent=2) + ");\n"
    )
    for path, text in ((out_h, header), (out_js, script)):
        write_if_changed(path, text)


if __name__ == "__main__":
    main()
