/*
 * Renders errors as text: a kind becomes its enumerator name, and the debugging form puts the
 * quoted message after it.
 */
#include "base/error.h"

namespace velorin {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidInput: return "InvalidInput";
        case ErrorKind::Parse: return "Parse";
        case ErrorKind::NotFound: return "NotFound";
        case ErrorKind::Io: return "Io";
        case ErrorKind::Os: return "Os";
        case ErrorKind::Runtime: return "Runtime";
        case ErrorKind::Unsupported: return "Unsupported";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

std::string Error::debug() const {
    std::string out(error_kind_name(kind));
    out += "(\"";
    for (char c : message) {
        // A message a"b of kind Parse comes out as Parse("a\"b").
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

}  // namespace velorin
