// Percent-encode sets, percent-decoding and lossy UTF-8 decoding (WHATWG URL Standard 1.3,
// WHATWG Encoding Standard 8.1.1).
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velorin::base {
namespace {

using namespace std::string_view_literals;

// The order matters: the flag strings in the membership test are indexed by position in this
// array.
constexpr EncodeSet kSets[] = {
    EncodeSet::C0Control, EncodeSet::Fragment, EncodeSet::Query,     EncodeSet::SpecialQuery,
    EncodeSet::Path,      EncodeSet::Userinfo, EncodeSet::Component, EncodeSet::FormUrlencoded,
};

TEST(PercentEncoding, EncodeSetMembership) {
    // One flag per set, in the order of kSets: C0, fragment, query, special-query, path,
    // userinfo, component, form-urlencoded.
    const struct {
        char byte;
        // Character i is '1' when kSets[i] encodes the byte, so each string needs eight
        // characters. For the apostrophe, "00010001" has ones at 3 and 7: special-query and
        // form-urlencoded. The sets do not simply grow from left to right: the backtick is in
        // fragment but not in query.
        std::string_view in_sets;
    } cases[] = {
        {'\x00', "11111111"}, {'\x1F', "11111111"}, {'\x7F', "11111111"}, {'\x80', "11111111"},
        {'\xFF', "11111111"}, {' ', "01111111"},    {'"', "01111111"},    {'<', "01111111"},
        {'>', "01111111"},    {'#', "00111111"},    {'`', "01001111"},    {'\'', "00010001"},
        {'?', "00001111"},    {'{', "00001111"},    {'}', "00001111"},    {'/', "00000111"},
        {':', "00000111"},    {';', "00000111"},    {'=', "00000111"},    {'@', "00000111"},
        {'[', "00000111"},    {'\\', "00000111"},   {']', "00000111"},    {'^', "00000111"},
        {'|', "00000111"},    {'$', "00000011"},    {'%', "00000011"},    {'&', "00000011"},
        {'+', "00000011"},    {',', "00000011"},    {'!', "00000001"},    {'(', "00000001"},
        {')', "00000001"},    {'~', "00000001"},    {'a', "00000000"},    {'Z', "00000000"},
        {'0', "00000000"},    {'-', "00000000"},    {'.', "00000000"},    {'_', "00000000"},
        {'*', "00000000"},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < std::size(kSets); ++i) {
            const bool expected = c.in_sets[i] == '1';
            // Where char is signed, '\x80' is negative, so it goes through unsigned char before
            // the lookup, and the message masks it to two hex digits.
            EXPECT_EQ(in_encode_set(static_cast<unsigned char>(c.byte), kSets[i]), expected)
                << "byte 0x" << std::hex << (static_cast<unsigned>(c.byte) & 0xFF) << " set " << i;
        }
    }
}

TEST(PercentEncoding, EncodesWithUppercaseHexPerUtf8Byte) {
    // The two UTF-8 bytes of ü, C3 and BC, are escaped separately. Component also escapes the
    // slash, which Path keeps in the next line.
    EXPECT_EQ(percent_encode("a b/ü?", EncodeSet::Component), "a%20b%2F%C3%BC%3F");
    EXPECT_EQ(percent_encode("a b/ü?", EncodeSet::Path), "a%20b/%C3%BC%3F");
    EXPECT_EQ(percent_encode("x\x00y"sv, EncodeSet::C0Control), "x%00y");
    EXPECT_EQ(percent_encode("", EncodeSet::FormUrlencoded), "");
}

TEST(PercentEncoding, DecodesValidEscapesAndKeepsMalformedOnes) {
    // In "%%41" the first percent sign has no two hex digits after it and is kept alone; scanning
    // resumes at the very next character, so %41 still becomes A.
    const struct {
        std::string_view input;
        std::string_view decoded;
    } cases[] = {
        {"%41%42", "AB"}, {"%c3%A4", "\xC3\xA4"}, {"%00", "\x00"sv}, {"%", "%"},
        {"100%", "100%"}, {"%4", "%4"},           {"%4g", "%4g"},    {"%zz", "%zz"},
        {"%%41", "%A"},   {"%2541", "%41"},  // decoded once only
        {"a+b", "a+b"},                      // '+' is not a space here
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_decode_bytes(c.input), c.decoded) << c.input;
}

TEST(PercentEncoding, LossyUtf8ReplacesMaximalInvalidSubparts) {
    const std::string_view r = "\xEF\xBF\xBD";  // U+FFFD
    const auto times = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += r;
        return out;
    };
    // A sequence cut short after a valid beginning, such as E2 82, gives one replacement. When the
    // second byte is already out of range, as in ED A0 80, the lead byte and each following byte
    // are replaced separately, giving three. The split literals keep a following a or b from being
    // read as part of the hex escape.
    const struct {
        std::string_view input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xE2\x82\xAC \xF0\x9F\x92\xA9", "\xE2\x82\xAC \xF0\x9F\x92\xA9"},
        {"a\xFF"
         "b",
         "a" + times(1) + "b"},
        {"\xE2\x82", times(1)},  // truncated sequence: one replacement
        {"\xE2\x82"
         "a",
         times(1) + "a"},
        {"\xC0\xAF", times(2)},          // overlong lead byte
        {"\xF0\x80\x80", times(3)},      // second byte below F0's range
        {"\xED\xA0\x80", times(3)},      // surrogate
        {"\xF4\x90\x80\x80", times(4)},  // above U+10FFFF
        {"\xF0\x9F\x92", times(1)},
        {"\x80\x80", times(2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.expected);
        // Replacement changes every invalid input and leaves valid text alone, so input equal to
        // its expected output is exactly the valid case.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
    // Decoding to bytes comes first: C3 A4 is a valid pair, FF gives one replacement, and E2 82,
    // cut off by the decoded A, gives the second.
    EXPECT_EQ(percent_decode_utf8_lossy("%C3%A4%FF%E2%82%41"), "\xC3\xA4" + times(2) + "A");
}

}  // namespace
}  // namespace velorin::base
