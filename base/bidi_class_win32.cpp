// Bidirectional character types (UAX #9) from GetStringTypeW.
#ifndef WINVER
#define WINVER 0x0600
#endif
#include <windows.h>
#include <winnls.h>

#include "base/bidi_rule.h"

namespace velorin::base {

BidiClass platform_bidi_class(char32_t c) {
    if (c > 0xFFFF) {
        // GetStringTypeW types UTF-16 units, not supplementary characters. The supplementary
        // right-to-left blocks default to R or AL (DerivedBidiClass.txt); everything else there
        // is taken as ON, which no label may start or end with: stricter than the letters'
        // own L, as it should be for the symbols and emoji among them. The few marks and digits
        // of the right-to-left blocks count as R: a label of the other direction holding one is
        // refused, as it should be, but their mix with European digits is not caught here.
        if ((c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
            return BidiClass::R;
        return BidiClass::ON;
    }
    const wchar_t unit = static_cast<wchar_t>(c);
    WORD direction = 0, kind = 0;
    if (!GetStringTypeW(CT_CTYPE2, &unit, 1, &direction) ||
        !GetStringTypeW(CT_CTYPE3, &unit, 1, &kind))
        return BidiClass::Other;
    // The directions of CT_CTYPE2 predate the class NSM: a combining mark has no direction there
    // (other neutral, or not applicable) and is told apart by CT_CTYPE3. Precomposed letters
    // such as U+00E0 carry the nonspacing flag too, but have a direction of their own.
    if ((kind & C3_NONSPACING) && (direction == C2_OTHERNEUTRAL || direction == C2_NOTAPPLICABLE))
        return BidiClass::NSM;
    switch (direction) {
        case C2_LEFTTORIGHT:
            return BidiClass::L;
        case C2_RIGHTTOLEFT:
            return BidiClass::R;  // R and AL, which the rule treats alike
        case C2_EUROPENUMBER:
            return BidiClass::EN;
        case C2_EUROPESEPARATOR:
            return BidiClass::ES;
        case C2_EUROPETERMINATOR:
            return BidiClass::ET;
        case C2_ARABICNUMBER:
            return BidiClass::AN;
        case C2_COMMONSEPARATOR:
            return BidiClass::CS;
        case C2_OTHERNEUTRAL:
            return BidiClass::ON;
        case C2_NOTAPPLICABLE:
            // No direction: a format or control character (BN), but also a character the
            // system's table does not know yet, which may be a right-to-left letter. Taken as
            // Other, which no label may hold: stricter than BN, which the rule allows.
            return BidiClass::Other;
        default:
            return BidiClass::Other;  // B, S, WS
    }
}

}  // namespace velorin::base
