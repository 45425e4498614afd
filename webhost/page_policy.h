// The Content-Security-Policy header of a local page: the application's configured policy, with
// the script and style directives completed by the hashes of the page's own inline scripts and
// styles (CSP Level 3, hash-source), so that the page keeps working under it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manifest/manifest.h"

namespace velorin::webhost {

// The header value for one page, or nothing when no policy is configured.
//
// `hashes` are the page's hash sources ('sha256-...', quoted or not); they are added to
// script-src and style-src, except to a directive the application opted out of and to one that
// allows 'unsafe-inline' (a hash would switch that off: CSP Level 3, "does a source list allow
// all inline behavior"). An absent directive is created from default-src when that exists; with
// neither, nothing restricts inline code and nothing is added. A lone 'none' gives way to the
// hashes. Directive order is kept; a policy given as a map is written in the map's order.
std::optional<std::string> page_policy(const std::optional<manifest::Csp>& configured,
                                       const manifest::AssetCspOptOut& opt_out,
                                       const std::vector<std::string>& hashes);

}  // namespace velorin::webhost
