// Bidirectional character types (UAX #9) from FriBidi's tables.
#include <fribidi.h>

#include "base/bidi_rule.h"

namespace velorin::base {

// Called by domain_breaks_the_bidi_rule for non-ASCII characters. A result of R, AL or AN makes
// the whole domain a Bidi domain, so losing one of those cases could skip the label checks
// entirely.
BidiClass platform_bidi_class(char32_t c) {
    switch (fribidi_get_bidi_type(c)) {
        case FRIBIDI_TYPE_LTR:
            return BidiClass::L;
        case FRIBIDI_TYPE_RTL:
            return BidiClass::R;
        case FRIBIDI_TYPE_AL:
            return BidiClass::AL;
        case FRIBIDI_TYPE_EN:
            return BidiClass::EN;
        case FRIBIDI_TYPE_ES:
            return BidiClass::ES;
        case FRIBIDI_TYPE_ET:
            return BidiClass::ET;
        case FRIBIDI_TYPE_AN:
            return BidiClass::AN;
        case FRIBIDI_TYPE_CS:
            return BidiClass::CS;
        case FRIBIDI_TYPE_NSM:
            return BidiClass::NSM;
        case FRIBIDI_TYPE_BN:
            return BidiClass::BN;
        case FRIBIDI_TYPE_ON:
            return BidiClass::ON;
        // Whitespace, separators and explicit embeddings land here; a Bidi domain's label may not
        // hold Other.
        default:
            return BidiClass::Other;
    }
}

}  // namespace velorin::base
