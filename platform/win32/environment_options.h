// The options a WebView2 environment is created with, as the COM object the loader takes. The
// SDK's own implementation needs the Windows Runtime template library, which mingw-w64 lacks; this
// one offers the interfaces the host fills in and keeps every other option at its default.
#pragma once

#include <WebView2.h>

#include "platform/win32/com.h"
#include "webhost/webview_record.h"

namespace velorin::platform::win32 {

// The options of `environment` (argument string, language, scroll-bar style, extensions, target
// version); single sign-on stays off, as the SDK's default has it.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const webhost::EngineEnvironment& environment);

}  // namespace velorin::platform::win32
