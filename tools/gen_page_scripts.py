"""Embeds the page scripts of bridge/js/ into the program.

usage: gen_page_scripts.py <names.json> <js folder> <out.h>

The scripts are plain JavaScript that refer to two objects which never exist in a page:
`BRIDGE_NAMES.<name>` is replaced here by the name's value from names.json, as a JSON string;
`RUN_VALUES.<value>` marks a value that the host fills in when it renders the script for a run
(bridge/page_scripts.cpp). Each script becomes a list of pieces: text, then the value that follows
it. Lines that hold nothing but a comment are left out of the embedded text.
"""

import json
import os
import re
import sys

from codegen import cpp_string, write_if_changed

# The values the host supplies at run time, and the enumerator each becomes.
RUN_VALUES = {
    "invokeKey": "InvokeKey",
    "osName": "OsName",
    "windowLabel": "WindowLabel",
    "webviewLabel": "WebviewLabel",
    "useHttpsScheme": "UseHttpsScheme",
    "pattern": "Pattern",
}
# Only the transport may carry the invoke key.
KEY_HOLDERS = {"transport.js"}

# The core bundle: its parts run in this order inside one function. The prototype freeze goes
# first when the manifest asks for it; the host decides that when it renders the bundle.
CORE_BUNDLE_PARTS = [
    "pattern_descriptor.js",
    "pattern_dispatcher.js",
    "core.js",
    "event_dispatcher.js",
]

# Scripts that are embedded one to one: (C++ constant, file).
SCRIPTS = [
    ("kBootstrap", "bootstrap.js"),
    ("kTransport", "transport.js"),
    ("kMetadata", "metadata.js"),
    ("kPathModule", "path_module.js"),
    ("kEventModule", "event_module.js"),
]

NAME_REF = re.compile(r"\bBRIDGE_NAMES\.([A-Za-z_$][\w$]*)")
RUN_REF = re.compile(r"\bRUN_VALUES\.([A-Za-z_$][\w$]*)")
COMMENT_LINE = re.compile(r"^\s*(//.*|/\*\s*global\b.*\*/\s*)$")


class ScriptError(Exception):
    pass


def load(folder: str, file: str, names: dict) -> str:
    path = os.path.join(folder, file)
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if not COMMENT_LINE.match(line)]
    text = "\n".join(lines).strip("\n") + "\n"

    def name(match: re.Match) -> str:
        key = match.group(1)
        if key not in names:
            raise ScriptError(f"{path}: BRIDGE_NAMES.{key} is not in names.json")
        return json.dumps(names[key])

    text = NAME_REF.sub(name, text)
    if "BRIDGE_NAMES" in text:
        raise ScriptError(f"{path}: BRIDGE_NAMES is only usable as BRIDGE_NAMES.<name>")
    for match in RUN_REF.finditer(text):
        key = match.group(1)
        if key not in RUN_VALUES:
            raise ScriptError(f"{path}: RUN_VALUES.{key} is not a value the host supplies")
        if key == "invokeKey" and file not in KEY_HOLDERS:
            raise ScriptError(f"{path}: only the transport script may carry the invoke key")
    return text


def pieces(text: str) -> list:
    """[(text, slot)]: each slot's value follows its text; the last piece has no slot."""
    out = []
    start = 0
    for match in RUN_REF.finditer(text):
        out.append((text[start : match.start()], RUN_VALUES[match.group(1)]))
        start = match.end()
    out.append((text[start:], "None"))
    if any("RUN_VALUES" in t for t, _ in out):
        raise ScriptError("RUN_VALUES is only usable as RUN_VALUES.<value>")
    return out


def cpp_text(text: str, indent: str) -> str:
    """Adjacent literals, one per script line, so the generated file stays readable."""
    if not text:
        return '""'
    lines = text.splitlines(keepends=True)
    return ("\n" + indent).join(cpp_string(line) for line in lines)


def cpp_pieces(constant: str, parts: list) -> str:
    out = [f"inline constexpr Piece {constant}[] = {{"]
    for text, slot in parts:
        out.append(f"    {{{cpp_text(text, '     ')},\n     Slot::{slot}}},")
    out.append("};")
    return "\n".join(out)


def generate(names_path: str, folder: str) -> str:
    with open(names_path, encoding="utf-8") as f:
        names = json.load(f)["names"]

    blocks = []
    for constant, file in SCRIPTS:
        blocks.append(cpp_pieces(constant, pieces(load(folder, file, names))))

    body = "".join(load(folder, part, names) for part in CORE_BUNDLE_PARTS)
    bundle = [("(function () {\n", "PrototypeFreeze")] + pieces(body + "})();\n")
    blocks.append(cpp_pieces("kCoreBundle", bundle))

    freeze = load(folder, "prototype_freeze.js", names)
    if RUN_REF.search(freeze):
        raise ScriptError("prototype_freeze.js takes no run values")
    blocks.append(f"inline constexpr std::string_view kPrototypeFreeze = {cpp_text(freeze, '    ')};")

    slots = ", ".join(["None", "PrototypeFreeze"] + list(RUN_VALUES.values()))
    return "\n".join(
        [
            "// Generated from bridge/js/ by tools/gen_page_scripts.py. Do not edit.",
            "#pragma once",
            "",
            "#include <string_view>",
            "",
            "namespace velorin::bridge::page_script_sources {",
            "",
            "// What the host puts after a piece of script text when it renders the script.",
            f"enum class Slot {{ {slots} }};",
            "",
            "struct Piece {",
            "    std::string_view text;",
            "    Slot slot;",
            "};",
            "",
        ]
        + [b + "\n" for b in blocks]
        + ["}  // namespace velorin::bridge::page_script_sources", ""]
    )


def main() -> None:
    names_path, folder, out_h = sys.argv[1:4]
    try:
        header = generate(names_path, folder)
    except ScriptError as e:
        sys.exit(str(e))
    write_if_changed(out_h, header)


if __name__ == "__main__":
    main()
