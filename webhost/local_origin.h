// The local origin: where the embedded files are served. Its form depends on the web engine:
// one engine serves custom schemes as http(s)://<name>.localhost, the other as <name>://localhost.
#pragma once

#include <string>
#include <string_view>

namespace velorin::webhost {

// Name of the scheme that serves the embedded files.
inline constexpr std::string_view kLocalScheme = "velorin";

enum class SchemeForm {
    HostSuffix,   // http://velorin.localhost (Windows)
    SchemeHost,   // velorin://localhost (Linux)
};

SchemeForm scheme_form_for_os(std::string_view os_name);

// "http://velorin.localhost", "https://velorin.localhost" or "velorin://localhost".
std::string local_origin(SchemeForm form, bool use_https);

}  // namespace velorin::webhost
