/*
 * Binds two entry points of the WebView2 loader DLL at run time and forwards calls to them. load()
 * returns either an object with both pointers set or an error, which is why the other two methods
 * call through them without a check. The pointers are good only while the object's module handle
 * keeps the DLL loaded.
 */
#include "platform/win32/webview2_loader.h"

#include "base/process.h"
#include "base/utf16.h"
#include "platform/win32/com.h"

namespace velorin::platform::win32 {

Result<WebView2Loader> WebView2Loader::load() {
    const std::string exe = base::current_executable_path().value_or("");
    const auto slash = exe.find_last_of("\\/");
    if (slash == std::string::npos)
        return fail(ErrorKind::Runtime, "the program's own folder is unknown");
    // The cut keeps the separator: in C:\App\velorin.exe the last slash is at 6, so the first 7
    // characters, C:\App\, go before the file name.
    const std::wstring path = base::utf8_to_utf16(exe.substr(0, slash + 1)) + kLoaderFileName;

    // By full path, and with the DLL's own folder for whatever it loads in turn: a DLL of that
    // name elsewhere on the search path is never taken instead.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return fail(ErrorKind::Runtime, base::utf16_to_utf8(path) + " could not be loaded (os error " +
                                            std::to_string(GetLastError()) + ")");
    WebView2Loader loader;
    // Owned before the entry points are looked up, so the early return below also releases the
    // DLL.
    loader.m_module.reset(module);
    loader.m_version =
        find_function<VersionFunction>(module, "GetAvailableCoreWebView2BrowserVersionString");
    loader.m_create =
        find_function<CreateFunction>(module, "CreateCoreWebView2EnvironmentWithOptions");
    if (!loader.m_version || !loader.m_create)
        return fail(ErrorKind::Runtime,
                    base::utf16_to_utf8(path) + " lacks the WebView2 loader's entry points");
    return loader;
}

Result<std::string> WebView2Loader::available_browser_version() const {
    LPWSTR version = nullptr;
    const HRESULT hr = m_version(nullptr, &version);
    // Taken before the result is checked, so the string has an owner on the failure path too.
    std::string text = take_co_string(version);
    if (FAILED(hr))
        return hresult_error("GetAvailableCoreWebView2BrowserVersionString", hr);
    if (text.empty())
        return fail(ErrorKind::Runtime, "no WebView2 Runtime is installed");
    return text;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    return m_create(nullptr, user_data_folder.c_str(), options, handler);
}

}  // namespace velorin::platform::win32
