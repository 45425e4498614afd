"""Helpers shared by the build-time generators that write C++."""

import os


def cpp_string(text: str) -> str:
    """A C++ string literal for any text: printable ASCII as it is (minus '?', which could start a
    trigraph in old dialects), every other byte of its UTF-8 form as an octal escape, which cannot
    run into the next character the way a hex escape can."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif 32 <= byte < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def write_if_changed(path: str, text: str) -> None:
    """Writes `text` to `path` (making its folder), unless the file already holds exactly that:
    unchanged output keeps its time stamp, so nothing that includes it is rebuilt."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
