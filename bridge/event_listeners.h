// Page listeners of host events: which page listens for which event, aimed at which target.
// Pages register them through the event module; the shell consults them (a page that listens for
// a window's close request takes that close over).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::bridge {

struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // for the labelled kinds
    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

struct PageListener {
    std::uint32_t id = 0;
    std::string event;
    EventTarget target;
    std::string webview_label;  // the web view whose page registered it
};

class ListenerRegistry {
public:
    std::uint32_t add(std::string event, EventTarget target, std::string webview_label);
    // Removes a listener that the page of `webview_label` registered; another page's stays.
    void remove(std::string_view event, std::uint32_t id, std::string_view webview_label);
    // Removes every listener registered by the page of this web view.
    void remove_webview(std::string_view webview_label);
    // A listener for `event` whose target names this window, as a window or as a window with its
    // web view.
    bool listens_on_window(std::string_view event, std::string_view window_label) const;
    std::vector<PageListener> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::vector<PageListener> m_listeners;
    std::uint32_t m_next_id = 1;
};

}  // namespace velorin::bridge
