// The WebView2 loader that travels beside velorin.exe (WebView2Loader.dll from Microsoft's SDK).
// Its two entry points are bound when the program first asks for a runtime, so that a missing or
// broken loader means "no runtime" (the missing-runtime dialog) instead of a program that does not
// start. Where the runtime is, and which one, is the loader's decision: its environment variables
// and policy keys are honoured as Microsoft documents them.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include "base/error.h"
#include "platform/win32/handles.h"

namespace velorin::platform::win32 {

inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

class WebView2Loader {
  public:
    // Loads the loader from the executable's own folder (never from the search path).
    static Result<WebView2Loader> load();

    // The version of the runtime the loader would start, asked without a browser folder; fails
    // when there is none.
    Result<std::string> available_browser_version() const;

    // Starts creating an environment; `handler` is told the outcome. No browser folder is given,
    // so the loader finds the runtime itself.
    HRESULT create_environment(const std::wstring& user_data_folder,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  private:
    using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using CreateFunction = HRESULT(STDAPICALLTYPE*)(
        PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    UniqueModule m_module;
    VersionFunction m_version = nullptr;
    CreateFunction m_create = nullptr;
};

}  // namespace velorin::platform::win32
