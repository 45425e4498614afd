/*
 * Picks the origin's form from the operating system name, matched exactly in lower case, and
 * builds the origin text without a trailing slash, so callers append their own.
 */
#include "webhost/local_origin.h"

namespace velorin::webhost {

SchemeForm scheme_form_for_os(std::string_view os_name) {
    return os_name == "windows" ? SchemeForm::HostSuffix : SchemeForm::SchemeHost;
}

std::string local_origin(SchemeForm form, bool use_https) {
    if (form == SchemeForm::SchemeHost) return std::string(kLocalScheme) + "://localhost";
    return std::string(use_https ? "https" : "http") + "://" + std::string(kLocalScheme) + ".localhost";
}

}  // namespace velorin::webhost
