// What the user sees when no WebView2 Runtime can be found.
#pragma once

#include <string>
#include <string_view>

namespace velorin::platform::win32 {

// Microsoft's download page for the runtime: the dialog's link target and link text.
inline constexpr std::wstring_view kRuntimeDownloadUrl =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

inline constexpr std::wstring_view kRuntimeDialogTitle = L"Error";

// The dialog's text, with the download address as a task-dialog hyperlink.
std::wstring runtime_missing_content();
// The same text without markup, for a plain message box.
std::wstring runtime_missing_plain_content();

// A modal task dialog without owner: error icon, one OK button, Escape closes it, the link opens
// the download page in the user's browser. Returns when the user dismissed it. Where the task
// dialog is unavailable (common controls before version 6), a plain message box says the same.
void show_runtime_missing_dialog();

}  // namespace velorin::platform::win32
