/*
 * Keeps the listeners that pages register in one vector behind a mutex, in the order they were
 * added. Every event and web view draws ids from the same counter, which moves under that lock, so
 * concurrent registrations get different ids.
 */
#include "bridge/event_listeners.h"

#include <algorithm>

namespace velorin::bridge {

std::uint32_t ListenerRegistry::add(std::string event, EventTarget target, std::string webview_label) {
    std::lock_guard lock(m_mutex);
    std::uint32_t id = m_next_id++;
    m_listeners.push_back({id, std::move(event), std::move(target), std::move(webview_label)});
    return id;
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id, std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const PageListener& l) {
        return l.id == id && l.event == event && l.webview_label == webview_label;
    });
}

void ListenerRegistry::remove_webview(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const PageListener& l) { return l.webview_label == webview_label; });
}

// AnyLabel does not count here, although target_matches lets such a listener hear events sent to
// the window.
bool ListenerRegistry::listens_on_window(std::string_view event, std::string_view window_label) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_listeners.begin(), m_listeners.end(), [&](const PageListener& l) {
        return l.event == event && l.target.label == window_label &&
               (l.target.kind == EventTarget::Kind::Window ||
                l.target.kind == EventTarget::Kind::WebviewWindow);
    });
}

std::vector<PageListener> ListenerRegistry::snapshot() const {
    // Copying under the lock lets callers walk the listeners without holding it.
    std::lock_guard lock(m_mutex);
    return m_listeners;
}

}  // namespace velorin::bridge
