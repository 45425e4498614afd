// A window's WebView2 web view: the container child window it lives in, the engine's controller
// and web view, and what the core's record gave it (handlers, custom schemes). Created by
// Win32Backend::create_webview_impl (webview.cpp) in the order the record asks for; everything in
// here is touched on the main thread only.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/handles.h"
#include "webhost/webview_record.h"

namespace velorin::platform::win32 {

struct WebViewHost {
    WebViewHost() = default;
    // Unsubscribes, closes the controller and destroys the container.
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    HWND top = nullptr;  // the top-level window, subclassed while the web view lives
    UniqueHwnd container;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webview;
    ComPtr<IDropTarget> drop_target;

    webhost::WebViewHandlers handlers;
    std::map<std::string, webhost::SchemeHandler> custom_schemes;
    std::vector<std::string> scheme_names;
    bool use_https = false;

    // Unsubscribes one event handler, while the web view is still there.
    std::vector<std::function<void()>> unsubscribe;
};

}  // namespace velorin::platform::win32
