/*
 * Checks and converts text: header bytes, strict decimal numbers, header names regardless of ASCII
 * case, and JSON in both directions through nlohmann::json. The parsing and writing functions
 * catch the library's exceptions here and return them as error results, with json_error_text
 * shaping the message. The string literal function repairs its input first and so returns a plain
 * string. Nothing is kept between calls.
 */
#include "bridge/wire_format.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/percent_encoding.h"

namespace velorin::bridge {

bool is_visible_text(std::string_view value) {
    // An empty value passes, since all_of holds for an empty range; DEL (0x7F) and all bytes above
    // it fail.
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b < 0x7F);
    });
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    // Signs and blanks are refused here, but leading zeros pass: "007" gives 7.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits only, overflow is what remains to catch: "4294967295" converts, "4294967296"
    // sets ec.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Sizes come first because this form of std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

}  // namespace

const std::string* find_request_header(const std::map<std::string, std::string>& headers,
                                       std::string_view name) {
    // A scan, because the map orders its keys by case; of two keys differing only in case, the
    // first in map order wins. The result points into the map and lives no longer than that entry.
    for (const auto& [key, value] : headers)
        if (equal_ignoring_ascii_case(key, name))
            return &value;
    return nullptr;
}

std::string json_error_text(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        const std::size_t close = text.find("] ");
        if (close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    // The parser quotes the text it read last, which can be the whole input (64 MiB of blanks
    // before a bad literal): keep its last bytes only, so that a page's failure answer stays small.
    constexpr std::string_view kLastRead = "last read: '";
    constexpr std::size_t kKeep = 40;
    const std::size_t open = text.find(kLastRead);
    if (open == std::string_view::npos)
        return std::string(text);
    const std::size_t from = open + kLastRead.size();
    // The quoted text ends at the closing quote before the parser's own ending: nothing, or
    // "; expected " and the name of a token. The quoted text itself may hold anything.
    constexpr std::string_view kExpected[] = {
        "<uninitialized>", "true literal", "false literal", "null literal", "string literal",
        "number literal", "'['", "'{'", "']'", "'}'", "':'", "','", "<parse error>",
        "end of input", "'[', '{', or a literal", "unknown token"};
    std::size_t end = text.size();
    for (const std::string_view name : kExpected) {
        const std::string ending = "'; expected " + std::string(name);
        if (text.ends_with(ending) && text.size() - ending.size() >= from) {
            end = text.size() - ending.size();
            break;
        }
    }
    // No known ending matched, so a final quote is the closing one and is not counted as quoted
    // text.
    if (end == text.size() && text.ends_with('\''))
        --end;
    // When the text stops right after the opening quote, the step above leaves end at from - 1;
    // testing that first keeps the unsigned subtraction from wrapping.
    if (end < from || end - from <= kKeep)
        return std::string(text);
    // With from = 50 and end = 150, keep_from is 110: the result is bytes 0 to 49, "...", then
    // everything from byte 110, closing quote and ending included.
    std::size_t keep_from = end - kKeep;
    while (keep_from < end && (static_cast<unsigned char>(text[keep_from]) & 0xC0) == 0x80)
        ++keep_from;  // not inside a UTF-8 sequence
    std::string out(text.substr(0, from));
    out += "...";
    out += text.substr(keep_from);
    return out;
}

Result<nlohmann::json> parse_json_text(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(ErrorKind::Parse, json_error_text(e));
    }
}

Result<std::string> write_json_text(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(ErrorKind::InvalidInput, json_error_text(e));
    }
}

std::string json_string_literal(std::string_view text) {
    // Repaired before dump(), which by default throws on invalid UTF-8.
    return nlohmann::json(base::utf8_lossy(text)).dump();
}

}  // namespace velorin::bridge
