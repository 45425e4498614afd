// Events of a live window, as the window shell sees them from the platform backend.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "manifest/window_definition.h"

namespace velorin::platform {

namespace window_event {
struct Resized {  // new inner size, physical pixels
    std::uint32_t width = 0, height = 0;
};
struct Moved {  // new outer position, physical pixels
    std::int32_t x = 0, y = 0;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1.0;
    std::uint32_t width = 0, height = 0;  // new inner size
};
enum class DragKind { Enter, Over, Drop, Leave };
struct DragDrop {
    DragKind kind = DragKind::Enter;
    std::vector<std::string> paths;  // enter and drop
    std::int32_t x = 0, y = 0;       // all but leave
};
struct ThemeChanged {
    manifest::Theme theme = manifest::Theme::Light;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::DragDrop, window_event::ThemeChanged>;

}  // namespace velorin::platform
