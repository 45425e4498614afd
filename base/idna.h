// The operating system's IDNA conversion of domain names (Unicode UTS #46). The URL parser hands
// every domain that is not plain ASCII to these functions; it never computes an ASCII form itself.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin::base {

// The ASCII form of a UTF-8 domain: labels mapped and normalised, non-ASCII labels Punycode-encoded
// with the "xn--" prefix. Linux uses GLib's g_hostname_to_ascii, Windows IdnToAscii. Fails with
// ErrorKind::Parse "IDNA failure" when the system refuses the name.
Result<std::string> platform_domain_to_ascii(std::string_view domain);

// The Unicode (UTF-8) form of an ASCII domain, with its "xn--" labels Punycode-decoded. Fails with
// ErrorKind::Parse "IDNA failure" when a label does not decode.
Result<std::string> platform_domain_to_unicode(std::string_view domain);

}  // namespace velorin::base
