// The Bidi rule over whole domain names, with the system's character types (FriBidi on Linux,
// GetStringTypeW on Windows).
#include <gtest/gtest.h>

#include <string_view>

#include "base/bidi_rule.h"

namespace velorin::base {
namespace {

TEST(BidiRule, JudgesEveryLabelOfANameWithARightToLeftLabel) {
    const struct {
        std::string_view name;
        bool breaks;
    } cases[] = {
        // Names without R, AL or AN characters are not Bidi domain names: anything goes.
        {"0a.example", false},
        {"-.\u00E0", false},
        {"", false},
        // Right-to-left labels: Hebrew (R), Arabic (AL), Arabic-Indic digits (AN).
        {"\u05D0\u05D1", false},
        {"\u0627\u0661", false},     // AL then AN
        {"\u05D0\x31", false},       // ends with a European digit
        {"\u05D0\u05B0", false},     // a nonspacing mark after the last letter
        {"\u0661\u0662", true},      // 1. starts with a digit (AN)
        {"\u05D0a", true},           // 2. a Latin letter in a right-to-left label
        {"\u05D0-", true},           // 3. ends with a separator
        {"\u0627\u0661\x31", true},  // 4. Arabic-Indic and European digits together
        // The labels beside a right-to-left one, ASCII or not.
        {"a.\u05D0", false},
        {"a1.\u05D0", false},
        {"\u00E0.\u05D0.com", false},
        {"0a.\u05D0", true},        // 1. starts with a digit
        {"a\u05D0.com", true},      // 5. a Hebrew letter in a left-to-right label
        {"a-.\u05D0", true},        // 6. ends with a separator
        {"a\u0301.\u05D0", false},  // a mark after a Latin letter
        // Empty labels (a trailing dot, two dots) are not judged.
        {"\u05D0.", false},
        {"\u05D0..a", false},
        // Supplementary right-to-left letters (Adlam) make a Bidi domain name too.
        {"0a.\U0001E900", true},
        {"a.\U0001E900", false},
        {"\U0001F4A9.\u05D0", true},  // a label of a symbol (ON) beside it
        // Not UTF-8.
        {"\xD7.\u05D0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(domain_breaks_the_bidi_rule(c.name), c.breaks) << c.name;
}

TEST(BidiRule, TheSystemTypesTheCharactersTheRuleTellsApart) {
    const struct {
        char32_t c;
        BidiClass expected;
    } cases[] = {
        {U'\u00E0', BidiClass::L},  {U'\u05D0', BidiClass::R},   {U'\u0661', BidiClass::AN},
        {U'\u06F1', BidiClass::EN}, {U'\u0301', BidiClass::NSM}, {U'\u00A0', BidiClass::CS},
        {U'\u00B0', BidiClass::ET}, {U'\u00BF', BidiClass::ON},
    };
    for (const auto& c : cases) {
        BidiClass got = platform_bidi_class(c.c);
        // R and AL are the same to the rule; Windows reports both as right-to-left.
        if (c.expected == BidiClass::R)
            EXPECT_TRUE(got == BidiClass::R || got == BidiClass::AL)
                << std::hex << static_cast<unsigned>(c.c);
        else
            EXPECT_EQ(got, c.expected) << std::hex << static_cast<unsigned>(c.c);
    }
}

}  // namespace
}  // namespace velorin::base
