#include "platform/win32/runtime_dialog.h"

// windows.h first: the other system headers depend on its types.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "platform/win32/handles.h"

namespace velorin::platform::win32 {
namespace {

constexpr std::wstring_view kLead =
    L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ";
constexpr std::wstring_view kTail =
    L"\n\nYou may have it installed on another user account, but it is not available for this "
    L"one.\n";

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

HRESULT CALLBACK on_notification(HWND, UINT message, WPARAM, LPARAM lparam, LONG_PTR) {
    if (message == TDN_HYPERLINK_CLICKED) {
        // The address of the clicked link: the shell opens it with its default verb.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                      SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

std::wstring runtime_missing_content() {
    std::wstring text(kLead);
    text += L"<A href=\"";
    text += kRuntimeDownloadUrl;
    text += L"\">";
    text += kRuntimeDownloadUrl;
    text += L"</A>";
    text += kTail;
    return text;
}

std::wstring runtime_missing_plain_content() {
    std::wstring text(kLead);
    text += kRuntimeDownloadUrl;
    text += kTail;
    return text;
}

void show_runtime_missing_dialog() {
    // Loaded at run time: the executable's manifest selects common controls version 6, which is
    // the one that has task dialogs; an older copy only has message boxes.
    static UniqueModule comctl32(LoadLibraryW(L"comctl32.dll"));
    const auto task_dialog =
        find_function<TaskDialogIndirectFn>(comctl32.get(), "TaskDialogIndirect");
    if (task_dialog) {
        const std::wstring content = runtime_missing_content();
        const std::wstring title(kRuntimeDialogTitle);
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = nullptr;
        config.hInstance = GetModuleHandleW(nullptr);
        config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TD_ERROR_ICON;
        config.pszContent = content.c_str();
        config.pfCallback = on_notification;
        if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr)))
            return;
    }
    const std::wstring text = runtime_missing_plain_content();
    const std::wstring title(kRuntimeDialogTitle);
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace velorin::platform::win32
