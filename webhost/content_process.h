// What a web view does when the engine's process that runs its page goes away without being
// asked to (a crash, the system's out-of-memory killer, a kill by hand): the page is loaded once
// more, with a fresh bridge, unless it has gone away too often lately, in which case the engine's
// own display of the failure stays. Either way one line on standard error says what happened.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace velorin::webhost {

// Why the content process ended, as far as the engine says.
enum class ContentProcessEnd {
    Crashed,         // it crashed or was killed
    ExceededMemory,  // the engine ended it for using too much memory
    Unresponsive,    // the engine ended it for not answering
};

// Counts a web view's recent losses of its content process and decides each time whether the
// page is loaded again. Reloads are allowed while fewer than kReloadLimit losses lie within the
// last kReloadWindow: a page that takes its process down as soon as it loads is reloaded
// kReloadLimit times, not for ever.
class ContentProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kReloadLimit = 3;
    static constexpr std::chrono::seconds kReloadWindow{60};

    // Records a loss at `now` and answers whether the page is to be loaded again.
    bool should_reload(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_recent;
};

// The line written on standard error for a lost content process (without its newline).
std::string content_process_line(std::string_view webview_label, ContentProcessEnd reason, bool reloading);

}  // namespace velorin::webhost
