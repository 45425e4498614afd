// The Bidi rule for domain names (RFC 5893, section 2), which UTS #46 applies (CheckBidi) to every
// label of a domain that holds a right-to-left label. The rule is portable; the bidirectional
// character types (UAX #9) come from the operating system.
#pragma once

#include <string_view>

namespace velorin::base {

// The Bidi_Class values the rule tells apart; every other class is `Other`.
enum class BidiClass { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, ON, Other };

// The character's Bidi_Class: FriBidi's tables on Linux (bidi_class_linux.cpp), GetStringTypeW
// on Windows (bidi_class_win32.cpp).
BidiClass platform_bidi_class(char32_t c);

// Whether the domain `unicode_domain` (UTF-8, labels separated by '.', as IDNA maps them) is a
// Bidi domain name (some label holds an R, AL or AN character) one of whose non-empty labels
// breaks a condition of the rule. A domain without such characters never breaks it. Invalid UTF-8
// breaks it.
bool domain_breaks_the_bidi_rule(std::string_view unicode_domain);

}  // namespace velorin::base
