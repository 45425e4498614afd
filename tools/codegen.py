"""Helpers shared by the build-time generators that write C++."""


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
