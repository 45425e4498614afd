/*
 * Keeps a sliding window of loss times to decide on a reload, and words the line that reports the
 * decision.
 */
#include "webhost/content_process.h"

namespace velorin::webhost {

bool ContentProcessRecovery::should_reload(Clock::time_point now) {
    while (!m_recent.empty() && now - m_recent.front() >= kReloadWindow) m_recent.pop_front();
    // Recorded before counting, so refused losses count too: after losses at 0, 10 and 20 seconds,
    // one at 30 makes four and is refused.
    m_recent.push_back(now);
    return m_recent.size() <= static_cast<std::size_t>(kReloadLimit);
}

std::string content_process_line(std::string_view webview_label, ContentProcessEnd reason, bool reloading) {
    std::string line = "velorin: the web content process of \"";
    line += webview_label;
    switch (reason) {
        case ContentProcessEnd::Crashed: line += "\" crashed"; break;
        case ContentProcessEnd::ExceededMemory: line += "\" was ended for exceeding its memory limit"; break;
        case ContentProcessEnd::Unresponsive: line += "\" was ended for not responding"; break;
    }
    line += reloading ? "; loading the page again"
                      : "; it failed too often in a short time, so the page is not loaded again";
    return line;
}

}  // namespace velorin::webhost
