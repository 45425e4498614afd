// The WHATWG URL Standard's parser and serializers. Section numbers below refer to
// https://url.spec.whatwg.org/. The input is processed byte by byte as UTF-8: every byte of a
// non-ASCII code point is outside all the characters the state machine looks at and inside every
// percent-encode set, so this is equivalent to the Standard's code-point processing.
#include "base/url.h"

#include <array>
#include <cstddef>
#include <vector>

#include "base/bidi_rule.h"
#include "base/idna.h"
#include "base/percent_encoding.h"

namespace velorin::base {
namespace {

// Stands in for a byte once the input has run out. Bytes are widened from unsigned char to 0..255,
// so -1 cannot collide with one. The character tests below take an int so that they can be handed
// it and answer no.
constexpr int kEof = -1;

// Plain range checks, independent of the locale. A negative char from a std::string falls outside
// both ranges too.
bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
// Bytes outside 'A' to 'Z' are returned unchanged, so multi-byte UTF-8 passes through intact.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// The comparison is exact, so the scheme must already be lowercase. The scheme states lowercase it
// as they collect it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// Returns the unexpected form, so that functions with different Result types can return it
// directly.
std::unexpected<Error> url_failure(std::string_view message) {
    return fail(ErrorKind::Parse, std::string(message));
}

// The parts are views into text, which must outlive them. There is one more part than there are
// separators: an empty text gives one empty part, and "a." gives "a" and "". Callers rely on this
// when they use back() without a check.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// ---- Windows drive letters and dot segments (sections 4.2 and 4.3) ---------------------------

bool is_windows_drive_letter(std::string_view s) {
    // Accepts both spellings, "C:" and "C|". The path state rewrites the second to the first when
    // it stores the segment.
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The stored form only, for segments that have already been through the path state.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter and colon must make up a whole segment: "C:" and "C:/x" pass, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    return s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// A dot may be written as %2e in either case. The path state does not decode escapes, so the
// spellings are compared as text.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || ascii_iequals(s, "%2e");
}

// Covers the four ways to write two dots, with neither, one or both of them escaped.
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
           ascii_iequals(s, "%2e%2e");
}

// ---- Hosts (section 3) ----------------------------------------------------------------------

bool is_forbidden_host_code_point(unsigned char c) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the leading NUL. Built from a plain char pointer, the view would stop
    // there and be empty.
    static constexpr std::string_view kForbidden = "\0\t\n\r #/:<>?@[\\]^|"sv;
    return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Stricter than for opaque hosts. A domain has been percent-decoded by now, so a '%' still
// present, as in "%zz", is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Anything above 2^32 is out of range for every use, so larger values saturate there and the
// arithmetic cannot overflow however long the digit string is.
constexpr uint64_t kIpv4NumberCap = uint64_t{1} << 33;

// The IPv4 number parser (section 3.5): decimal, octal with a leading 0, hex with 0x.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part, as between the dots of "1..2", is no number, unlike a bare "0x", which gives
    // 0 below.
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    // Both prefix tests need two characters, so a lone "0" stays decimal. "0x10" is 16, "010" is
    // 8, and "08" fails because 8 is not an octal digit.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // Only a bare "0x" or "0X" has nothing left after its prefix.
    if (input.empty())
        return 0;
    uint64_t value = 0;
    for (char c : input) {
        int digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        // value is at most 2^33 before this step, so multiplying by 16 stays far below 2^64.
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > kIpv4NumberCap)
            value = kIpv4NumberCap;
    }
    return value;
}

// "Ends in a number" (section 3.5): decides whether a domain is handed to the IPv4 parser.
bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split(input, '.');
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number. An empty name is a single
    // empty part and does not.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last)
            all_digits = all_digits && is_ascii_digit(c);
        if (all_digits)
            return true;
    }
    // What is left to recognise here is hex, such as "0x7f".
    return parse_ipv4_number(last).has_value();
}

// The IPv4 parser (section 3.5).
Result<uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split(input, '.');
    // Drops one trailing dot, in step with ends_in_a_number. An empty part elsewhere fails in the
    // number parser.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return url_failure(kUrlErrorInvalidIpv4);
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        const std::optional<uint64_t> number = parse_ipv4_number(part);
        if (!number)
            return url_failure(kUrlErrorInvalidIpv4);
        numbers.push_back(*number);
    }
    // Every number but the last stands for exactly one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return url_failure(kUrlErrorInvalidIpv4);
    // The last number fills all the bytes the earlier parts left: 256^(5 - count).
    const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
    // "192.168.257" has three numbers, so the last one may fill two bytes: the limit is 2^16 and
    // 257 passes.
    if (numbers.back() >= limit)
        return url_failure(kUrlErrorInvalidIpv4);
    // For the same example, 257 + (192 << 24) + (168 << 16) is 192.168.1.1. The limits checked
    // above keep the sum within 32 bits.
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

// Writes four decimal parts whatever form was parsed, so equal addresses get equal text.
std::string serialize_ipv4(uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
    return out;
}

using Ipv6Address = std::array<uint16_t, 8>;

// The IPv6 parser (section 3.5), including an embedded dotted IPv4 tail.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
    // Pieces start at zero, which is what fills the gap of a "::".
    Ipv6Address address{};
    size_t piece_index = 0;
    // Index of the first piece after the "::", empty until one is seen. Pieces before it are
    // already in place; those from it on are moved at the end.
    std::optional<size_t> compress;
    size_t pointer = 0;
    // Reading past the end gives kEof, so the checks below can look ahead without testing the
    // length.
    const auto at = [&](size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
    };
    const auto invalid = [] { return url_failure(kUrlErrorInvalidIpv6); };

    // A leading colon is valid only as half of "::". The gap counts as one piece, so parsing goes
    // on at piece 1.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return invalid();
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != kEof) {
        // Stops a ninth piece before anything is written past the array.
        if (piece_index == 8)
            return invalid();
        // The colon after a piece is consumed together with that piece, so a colon found here is
        // the second of a "::". With two gaps their lengths would be ambiguous, so another one is
        // refused.
        if (at(pointer) == ':') {
            if (compress)
                return invalid();
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        // Four hex digits at most, so value fits 16 bits. A fifth digit is left unread and fails
        // the separator checks below.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            const int c = at(pointer);
            value = value * 16 +
                    static_cast<uint32_t>(
                        is_ascii_digit(c) ? c - '0' : ascii_lower(static_cast<char>(c)) - 'a' + 10);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return invalid();
            // The digits just read as hex are really the first decimal number, so they are read
            // again.
            pointer -= length;
            // The dotted tail fills two pieces and so can start no later than piece 6.
            if (piece_index > 6)
                return invalid();
            int numbers_seen = 0;
            while (at(pointer) != kEof) {
                std::optional<uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    // After four numbers nothing more may follow, so "1.2.3.4.5" stops here before
                    // another piece is written.
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return invalid();
                }
                // An empty number, as in "::1..2.3", fails here. Past this check the loop below
                // runs at least once and ipv4_piece gets a value.
                if (!is_ascii_digit(at(pointer)))
                    return invalid();
                while (is_ascii_digit(at(pointer))) {
                    const auto number = static_cast<uint32_t>(at(pointer) - '0');
                    // An unset value means that no digit has been read yet, which tells a first 0
                    // from a leading 0: "0" passes, and "01" fails on its second digit.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return invalid();  // no leading zeros
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    // Checked after each digit, so the number never grows beyond 2559.
                    if (*ipv4_piece > 255)
                        return invalid();
                    ++pointer;
                }
                // Two numbers share a piece, the first in the high byte: 192.168 becomes 0xC0A8.
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            // The input may have ended early, as in "::1.2.3".
            if (numbers_seen != 4)
                return invalid();
            break;
        }
        // Something must follow a separator: "1:" fails, while "1::" passes because its second
        // colon is still unread.
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == kEof)
                return invalid();
        } else if (at(pointer) != kEof) {
            return invalid();
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces after the gap to the right end. For "::1", compress is 1 and piece_index is
    // 2, so swaps is 1 and the piece moves from address[1] to address[7]. Working from the right
    // keeps the pieces in order, and the zeros swapped back form the gap.
    if (compress) {
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without a "::" all eight pieces must be written out.
        return invalid();
    }
    return address;
}

// The IPv6 serializer (section 3.6): the first longest run of two or more zero pieces becomes
// "::", hex digits are lowercase without leading zeros.
std::string serialize_ipv6(const Ipv6Address& address) {
    std::optional<size_t> compress;
    // Starting at 1 keeps a single zero piece from being compressed. The strict comparison below
    // lets the first of two equal runs win.
    size_t best_length = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        // Jumps over the whole run, so its tail is not measured again as a shorter one.
        i = end;
    }
    static constexpr char kHexLower[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        // Skips the rest of the compressed run. The first nonzero piece ends the skipping, so
        // later zeros are written out.
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written one colon, so one more completes the "::"; at
            // position 0 both are needed. 2001:db8:0:0:1:0:0:1 becomes [2001:db8::1:0:0:1].
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int nibble = (address[i] >> shift) & 0xF;
            // The lowest digit is written even when it is zero, so a zero piece reads "0".
            if (leading && nibble == 0 && shift != 0)
                continue;
            leading = false;
            out += kHexLower[nibble];
        }
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// The opaque-host parser (section 3.5), for hosts of non-special schemes.
Result<std::string> parse_opaque_host(std::string_view input) {
    // Nothing is decoded or lowercased for these hosts. '%' is allowed, so escapes stay as they
    // were typed.
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return url_failure(kUrlErrorInvalidHostCharacter);
    return percent_encode(input, EncodeSet::C0Control);
}

bool starts_with_punycode_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--");
}

// UTS #46 section 4, steps 1 and 3: the ideographic and fullwidth full stops map to '.', and the
// name breaks into labels at '.'. Doing this here lets each label go to the system on its own.
std::vector<std::string_view> split_domain_labels(std::string_view domain) {
    // UTF-8 for U+3002, U+FF0E and U+FF61. In well-formed text a lead byte cannot occur inside
    // another character, so a byte-wise match cannot begin midway through one.
    static constexpr std::string_view kWideStops[] = {"\xE3\x80\x82", "\xEF\xBC\x8E",
                                                      "\xEF\xBD\xA1"};
    std::vector<std::string_view> labels;
    size_t start = 0;
    // Runs one step past the last byte, so that the end acts as a stop and the final label is
    // stored too. A trailing dot gives an empty last label, which keeps that dot when the labels
    // are joined again.
    for (size_t i = 0; i <= domain.size();) {
        size_t stop_length = 0;
        if (i == domain.size() || domain[i] == '.') {
            stop_length = 1;
        } else {
            for (std::string_view stop : kWideStops)
                if (domain.substr(i).starts_with(stop))
                    stop_length = stop.size();
        }
        if (stop_length == 0) {
            ++i;
            continue;
        }
        labels.push_back(domain.substr(start, i - start));
        i += stop_length;
        start = i;
    }
    return labels;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One non-ASCII label through the operating system's IDNA conversion.
Result<std::string> label_to_ascii(std::string_view label) {
    // U+200C ZERO WIDTH NON-JOINER and U+200D ZERO WIDTH JOINER: UTS #46 keeps them or refuses
    // the label depending on context, but GLib deletes them, which would turn "lo<ZWJ>calhost"
    // into "localhost". Whatever the Standard would answer, it is not GLib's, so refuse.
    if (label.find("\xE2\x80\x8C") != std::string_view::npos ||
        label.find("\xE2\x80\x8D") != std::string_view::npos)
        return url_failure(kUrlErrorIdna);
    // The system's own error text is dropped in favour of the fixed IDNA message.
    auto converted = platform_domain_to_ascii(label);
    if (!converted)
        return url_failure(kUrlErrorIdna);
    // Compatibility mapping can turn dot lookalikes (U+2024, U+FE52, "1." from U+2488) into
    // separators; UTS #46 disallows those code points, and one label must stay one label.
    if (converted->find('.') != std::string::npos)
        return url_failure(kUrlErrorIdna);
    return ascii_lowercase(*converted);
}

// Domain to ASCII (section 3.5) with beStrict false. UTS #46 maps ASCII only by case, so ASCII
// labels are lowercased here (for a name without "xn--" labels that is the Standard's own
// shortcut); every non-ASCII label goes through the operating system's IDNA implementation, and
// "xn--" labels are checked with it.
Result<std::string> domain_to_ascii(std::string_view domain) {
    // The percent-decoded name may hold a NUL, at which the system's C interface would cut.
    if (domain.find('\0') != std::string_view::npos)
        return url_failure(kUrlErrorInvalidDomainCharacter);

    // The first pass builds the ASCII name. Joining the labels with '.' is also what replaces the
    // wide full stops.
    std::string result;
    bool first = true;
    for (std::string_view label : split_domain_labels(domain)) {
        if (!first)
            result += '.';
        first = false;
        if (is_ascii(label)) {
            result += ascii_lowercase(label);
        } else {
            auto converted = label_to_ascii(label);
            if (!converted)
                return std::unexpected(std::move(converted).error());
            result += *converted;
        }
    }
    // UTS #46 accepts an "xn--" label only when it decodes to a valid Unicode label. The test
    // here: the system must decode it and encode the result back to the very same label, so
    // undecodable, empty, all-ASCII and unnormalised Punycode is refused.
    // The Unicode form of the whole name is kept for the Bidi rule, which looks at every label
    // once one of them is right-to-left; a name without "xn--" labels has no such label.
    std::string unicode_name;
    // The second pass runs over the finished name, so "xn--" labels that were typed and those the
    // system has just produced get the same check.
    bool has_punycode = false;
    bool first_label = true;
    for (std::string_view label : split(result, '.')) {
        if (!first_label)
            unicode_name += '.';
        first_label = false;
        if (!starts_with_punycode_prefix(label)) {
            unicode_name += label;
            continue;
        }
        has_punycode = true;
        auto unicode = platform_domain_to_unicode(label);
        if (!unicode || unicode->empty())
            return url_failure(kUrlErrorIdna);
        auto back = platform_domain_to_ascii(*unicode);
        // label was lowercased in the first pass, so only the converted text needs folding here.
        if (!back || ascii_lowercase(*back) != label)
            return url_failure(kUrlErrorIdna);
        unicode_name += *unicode;
    }
    if (has_punycode && domain_breaks_the_bidi_rule(unicode_name))
        return url_failure(kUrlErrorIdna);
    if (result.empty())
        return url_failure(kUrlErrorEmptyHost);
    // Checked on the finished name because decoding can bring such characters in: "a%2Fb" has
    // become "a/b" by now and is refused. No byte from 0x80 up may remain either.
    for (char c : result)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)) ||
            static_cast<unsigned char>(c) >= 0x80)
            return url_failure(kUrlErrorInvalidDomainCharacter);
    return result;
}

// ---- The URL record while it is being parsed -------------------------------------------------

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    // Unset when no port was given and when the given one is the scheme's default.
    std::optional<uint16_t> port;
    // Segments are stored without their slashes and already encoded: "/a/" is "a" and "".
    std::vector<std::string> path;  // list path
    // Selects the path in use: opaque_path when true, the list when false.
    bool opaque = false;
    std::string opaque_path;
    // Unset and empty differ, as they do for fragment: a bare "?" is kept in the serialised URL.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Worked out from scheme at each call, so it is false until a scheme has been stored.
    bool is_special() const { return is_special_scheme(scheme); }

    // "Shorten a URL's path" (section 4.1): a file: URL keeps a lone drive letter.
    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
            return;
        // ".." at the root has nothing to remove and is not an error.
        if (!path.empty())
            path.pop_back();
    }
};

// Splits a finished URL's path back into segments, so that a relative reference can drop or add
// some. It has to stay the inverse of url_from_record.
Record record_from_url(const Url& url) {
    Record record;
    record.scheme = url.scheme;
    record.username = url.username;
    record.password = url.password;
    record.host = url.host;
    record.port = url.port;
    record.opaque = url.opaque_path;
    if (url.opaque_path) {
        record.opaque_path = url.path;
    } else if (!url.path.empty()) {
        // "/a/b" loses its first slash and splits into "a" and "b". A lone "/" gives one empty
        // segment, while an empty path gives none.
        std::string_view path = url.path;
        if (path.front() == '/')
            path.remove_prefix(1);
        for (std::string_view segment : split(path, '/'))
            record.path.emplace_back(segment);
    }
    record.query = url.query;
    record.fragment = url.fragment;
    return record;
}

// Moves the strings out, so the record must not be read afterwards.
Url url_from_record(Record&& record) {
    Url url;
    url.scheme = std::move(record.scheme);
    url.username = std::move(record.username);
    url.password = std::move(record.password);
    url.host = std::move(record.host);
    url.port = record.port;
    url.opaque_path = record.opaque;
    if (record.opaque) {
        url.path = std::move(record.opaque_path);
    } else {
        // Each segment brings its own leading slash, so an empty list gives an empty path and one
        // empty segment gives "/".
        for (const std::string& segment : record.path) {
            url.path += '/';
            url.path += segment;
        }
    }
    url.query = std::move(record.query);
    url.fragment = std::move(record.fragment);
    return url;
}

// Names the part that the current byte is read as. Ordinary special URLs pass through Authority,
// Host, PathStart and Path, with Port in between if there is one. The File states form a separate
// route, which has no step for credentials or a port.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Removes leading and trailing C0 controls and spaces and every tab and newline (section 4.4,
// steps 1 to 3 of the basic URL parser).
std::string clean_input(std::string_view input) {
    size_t begin = 0;
    size_t end = input.size();
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative
    // and get trimmed as well.
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
            out += input[i];
    return out;
}

// The basic URL parser's state machine (section 4.4), without state override.
Result<Url> run_parser(std::string_view input, const Url* base_url) {
    // Stays unset without a base, which is how NoScheme knows that a relative reference cannot be
    // resolved.
    std::optional<Record> base;
    if (base_url)
        base = record_from_url(*base_url);

    Record url;
    State state = State::SchemeStart;
    // Text of the part being read: scheme, authority, host, port digits or path segment, depending
    // on the state. A state that completes a part empties it, except when FileHost hands a drive
    // letter on to Path.
    std::string buffer;
    bool at_sign_seen = false;
    // True between '[' and ']', so the colons of an IPv6 address are not taken for the start of a
    // port.
    bool inside_brackets = false;
    // Stays set across a further '@': in "a:b@c@h" the text after the first '@' still belongs to
    // the password, which ends up as "b%40c".
    bool password_token_seen = false;
    // Signed, as pointer is, because pointer becomes -1 when a state steps back from the first
    // byte or restarts the input.
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t pointer = 0;

    const auto remaining = [&]() -> std::string_view {
        return pointer + 1 < size ? input.substr(static_cast<size_t>(pointer + 1))
                                  : std::string_view();
    };
    // Evaluated at the call, when the scheme is known; at this point it is still empty.
    const auto host_kind = [&] { return url.is_special() ? HostKind::Special : HostKind::Opaque; };
    const auto rest_from_pointer = [&]() -> std::string_view {
        return pointer < size ? input.substr(static_cast<size_t>(pointer)) : std::string_view();
    };

    // Each pass handles one byte and steps on at the bottom. A state that does --pointer leaves
    // the byte for the next state, which then sees it again. The end of the input is passed to the
    // states as kEof, so that they can finish their part.
    for (;;) {
        const int c =
            pointer < size ? static_cast<unsigned char>(input[static_cast<size_t>(pointer)]) : kEof;
        // Uses the scheme as it stood when this pass began.
        const bool special_backslash = url.is_special() && c == '\\';

        switch (state) {
            case State::SchemeStart:
                if (is_ascii_alpha(c)) {
                    buffer += ascii_lower(static_cast<char>(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --pointer;
                }
                break;

            case State::Scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer += ascii_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.is_special() && base && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.is_special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining().starts_with('/')) {
                        state = State::PathOrAuthority;
                        // Skips the slash that the lookahead has just recognised.
                        ++pointer;
                    } else {
                        // No slash follows the colon, as in "mailto:x", so the rest is kept as one
                        // string and not split into segments.
                        url.opaque = true;
                        state = State::OpaquePath;
                    }
                } else {
                    // Not a scheme after all: start over, reading the input as relative.
                    buffer.clear();
                    state = State::NoScheme;
                    // The step at the bottom makes this 0. It works from the end of the input too,
                    // so a lone "foo" is read as a relative path.
                    pointer = -1;
                }
                break;

            case State::NoScheme:
                // An opaque path has no segments to resolve against, so such a base can only be
                // given a new fragment.
                if (!base || (base->opaque && c != '#'))
                    return url_failure(kUrlErrorNoBase);
                if (base->opaque && c == '#') {
                    url.scheme = base->scheme;
                    url.opaque = true;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::Fragment;
                } else if (base->scheme != "file") {
                    state = State::Relative;
                    --pointer;
                } else {
                    state = State::File;
                    --pointer;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining().starts_with('/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    state = State::Relative;
                    --pointer;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;

            case State::Relative:
                url.scheme = base->scheme;
                // special_backslash will not do here: it was computed before the line above, when
                // the scheme could still be empty.
                if (c == '/' || (url.is_special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    // Takes over the whole base, then drops what the reference replaces. "?q"
                    // keeps the path, "#f" keeps path and query, and an empty reference gives the
                    // base without its fragment.
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // Removes the base's last segment, so "x" against "/a/b" gives "/a/x". The
                        // current byte already belongs to the new segment, hence the step back.
                        url.shorten_path();
                        state = State::Path;
                        --pointer;
                    }
                }
                break;

            case State::RelativeSlash:
                if (url.is_special() && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    // After a single slash the authority comes from the base, but the path stays
                    // empty and is filled from the reference alone.
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --pointer;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining().starts_with('/'))
                    ++pointer;
                else
                    --pointer;
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --pointer;
                }
                break;

            // Collects bytes before it is known whether they are credentials or a host; only an
            // '@' settles that. What remains at the end is host and port, which the Host state
            // reads again from the input.
            case State::Authority:
                if (c == '@') {
                    // Everything up to the last '@' is credentials; earlier ones are data.
                    if (at_sign_seen)
                        buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first ':' separates. Later ones are data, so "a:b:c@h" has the
                        // password "b%3Ac".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        // The "%40" put in front passes through unchanged, because '%' is not in
                        // the Userinfo set. "a@b@h" gives the username "a%40b".
                        std::string& target = password_token_seen ? url.password : url.username;
                        target += percent_encode(std::string_view(&b, 1), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
                    if (at_sign_seen && buffer.empty())
                        return url_failure(kUrlErrorEmptyHost);
                    pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets) {
                    // A port without a host is refused for every scheme, whereas an empty host
                    // alone is refused below only for special ones.
                    if (buffer.empty())
                        return url_failure(kUrlErrorEmptyHost);
                    auto host = parse_host(buffer, host_kind());
                    if (!host)
                        return std::unexpected(std::move(host).error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
                    // Leaves the delimiter for PathStart.
                    --pointer;
                    if (url.is_special() && buffer.empty())
                        return url_failure(kUrlErrorEmptyHost);
                    auto host = parse_host(buffer, host_kind());
                    if (!host)
                        return std::unexpected(std::move(host).error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    // The brackets go into the buffer too, since parse_host recognises an IPv6
                    // address by them.
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Port:
                if (is_ascii_digit(c)) {
                    buffer += static_cast<char>(c);
                    // Leading zeros are allowed, so only the value is bounded, not the length.
                    size_t first = buffer.find_first_not_of('0');
                    // At most five significant digits get through, so the sum below stays under
                    // 100000 and cannot overflow.
                    if (first != std::string::npos && buffer.size() - first > 5)
                        return url_failure(kUrlErrorInvalidPort);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
                    if (!buffer.empty()) {
                        uint32_t port = 0;
                        for (char d : buffer)
                            port = port * 10 + static_cast<uint32_t>(d - '0');
                        if (port > 65535)
                            return url_failure(kUrlErrorInvalidPort);
                        if (Url::default_port(url.scheme) == port)
                            url.port.reset();
                        else
                            url.port = static_cast<uint16_t>(port);
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --pointer;
                } else {
                    return url_failure(kUrlErrorInvalidPort);
                }
                break;

            case State::File:
                // Needed because NoScheme comes here without having set a scheme.
                url.scheme = "file";
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme == "file") {
                    // Takes over the file: base as Relative does, though there are no credentials
                    // or port to copy.
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference that names its own drive replaces the base path entirely.
                        // Otherwise only the last segment goes.
                        if (!starts_with_windows_drive_letter(rest_from_pointer()))
                            url.shorten_path();
                        else
                            url.path.clear();
                        state = State::Path;
                        --pointer;
                    }
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base && base->scheme == "file") {
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                            !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0]))
                            url.path.push_back(base->path[0]);
                    }
                    state = State::Path;
                    --pointer;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // Each of the three cases below leaves the delimiter to the state that
                    // follows.
                    --pointer;
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/x": the drive letter is the first path segment, not a host.
                        // The buffer is deliberately kept for the path state.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer);
                        if (!host)
                            return std::unexpected(std::move(host).error());
                        if (*host == "localhost")
                            host->clear();
                        url.host = std::move(*host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::PathStart:
                if (url.is_special()) {
                    state = State::Path;
                    if (c != '/' && c != '\\')
                        --pointer;
                } else if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    // A slash merely opens the first segment and is consumed; another byte is
                    // already part of it.
                    if (c != '/')
                        --pointer;
                }
                break;

            case State::Path:
                if (c == kEof || c == '/' || special_backslash || c == '?' || c == '#') {
                    // Tells whether another segment follows. When none does, a final "." or ".."
                    // adds an empty segment, so that the path still ends in a slash.
                    const bool slash = c == '/' || special_backslash;
                    if (is_double_dot_segment(buffer)) {
                        // "/a/b/../c" drops "b" and becomes "/a/c", while "/a/b/.." becomes "/a/".
                        url.shorten_path();
                        if (!slash)
                            url.path.emplace_back();
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        // Only the first segment of a file: path can be a drive. '|' is not in the
                        // Path encode set, so "C|" arrives here unencoded.
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer))
                            buffer[1] = ':';
                        url.path.push_back(std::move(buffer));
                    }
                    // The buffer may have been moved from, which leaves its content unspecified,
                    // so it is cleared explicitly.
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    // '%' is not encoded, so escapes that were typed, such as %2E, reach the dot
                    // tests above unchanged.
                    buffer += percent_encode(
                        std::string_view(input).substr(static_cast<size_t>(pointer), 1),
                        EncodeSet::Path);
                }
                break;

            case State::OpaquePath:
                // Slashes and dot segments have no special meaning in this state; only '?' and '#'
                // end the path.
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A space right before the query or the fragment is encoded, so that the
                    // serialised URL parses back to the same path (section 4.4, opaque path
                    // state).
                    const auto next = static_cast<size_t>(pointer) + 1;
                    const bool before_query_or_fragment =
                        next < input.size() && (input[next] == '?' || input[next] == '#');
                    url.opaque_path += before_query_or_fragment ? "%20" : " ";
                } else if (c != kEof) {
                    url.opaque_path += percent_encode(
                        std::string_view(input).substr(static_cast<size_t>(pointer), 1),
                        EncodeSet::C0Control);
                }
                break;

            case State::Query:
                // The state that led here has set query to an empty string, so there is a value to
                // append to. A further '?' is ordinary data.
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    *url.query += percent_encode(
                        std::string_view(input).substr(static_cast<size_t>(pointer), 1),
                        url.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                break;

            case State::Fragment:
                // Only the end of the input ends a fragment. A further '#' is kept as it is, since
                // the Fragment set does not contain it.
                if (c != kEof)
                    *url.fragment += percent_encode(
                        std::string_view(input).substr(static_cast<size_t>(pointer), 1),
                        EncodeSet::Fragment);
                break;
        }

        // Tested after the state has run. A state that stepped back from the end is at size - 1
        // here, so the next state still gets its turn with kEof.
        if (pointer >= size)
            break;
        ++pointer;
    }
    return url_from_record(std::move(url));
}

}  // namespace

// ---- Public interface ------------------------------------------------------------------------

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

// The port state compares against this to drop a default port. Schemes without one give an empty
// optional.
std::optional<uint16_t> Url::default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Gives an empty string both without a host and for an empty host without a port, so callers that
// need the difference must look at host.
std::string Url::host_with_port() const {
    if (!host)
        return {};
    std::string out = *host;
    if (port) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        // A password alone is written as ":p@". An empty password loses its colon, so "u:@h" comes
        // out as "u@h".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += host_with_port();
    } else if (!opaque_path && path.starts_with("//")) {
        // Without the "/." a path starting with an empty segment would read back as a host
        // (section 4.5, step 3).
        out += "/.";
    }
    out += path;
    // An empty query still writes its '?', and an empty fragment its '#'; only an unset one is
    // left out.
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin_serialization() const {
    // Section 4.7: a blob: URL has the origin of the URL it wraps, for http and https only.
    if (scheme == "blob") {
        // The path is parsed as a URL of its own, without a base. A nested blob: URL fails the
        // scheme test below, so the recursion goes one level deep.
        auto inner = parse_url(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin_serialization();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp")
        return scheme + "://" + host_with_port();
    return "null";
}

Result<std::string> parse_host(std::string_view input, HostKind kind) {
    // Tested before kind, so special and opaque hosts both accept an IPv6 address in brackets.
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2)
            return url_failure(kUrlErrorInvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(std::move(address).error());
        return serialize_ipv6(*address);
    }
    if (kind == HostKind::Opaque)
        return parse_opaque_host(input);
    if (input.empty())
        return url_failure(kUrlErrorEmptyHost);
    const std::string domain = percent_decode_utf8_lossy(input);
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return ascii_domain;
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address)
            return std::unexpected(std::move(address).error());
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    std::string cleaned = clean_input(input);
    // The state machine works on single bytes and relies on well-formed UTF-8, so broken sequences
    // are replaced before it starts.
    if (!is_valid_utf8(cleaned))
        cleaned = utf8_lossy(cleaned);
    return run_parser(cleaned, base);
}

}  // namespace velorin::base
