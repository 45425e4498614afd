// The events of the event loop's life, delivered to the command modules' hooks and then to the
// application's run callback.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/window_event.h"

namespace velorin::platform {

// Lets a listener of the exit request keep the program running.
class ExitRequestApi {
public:
    void prevent_exit() { m_prevented = true; }
    bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

namespace run_event {
struct Ready {};
struct Window {
    std::string label;
    WindowEvent event;
};
struct Webview {
    std::string label;
    std::string event;  // what happened to the web view, e.g. "created"
};
struct ExitRequested {
    std::optional<int> code;
    ExitRequestApi* api = nullptr;
};
struct Exit {};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::Window, run_event::Webview,
                              run_event::ExitRequested, run_event::Exit>;

using RunCallback = std::function<void(const RunEvent&)>;

}  // namespace velorin::platform
