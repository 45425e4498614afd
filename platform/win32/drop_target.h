// Files dragged onto a web view become the shell's drag events (enter, over, drop, leave, with
// the paths and the position in the window's client area) instead of the page's own HTML drop.
// The host puts this drop target in place of the engine's on every child of the container.
#pragma once

#include <ole2.h>

#include <functional>

#include "platform/win32/com.h"
#include "platform/window_event.h"

namespace velorin::platform::win32 {

// `report` is called on the main thread with each drag event; `client` is the window whose client
// area the positions are relative to.
ComPtr<IDropTarget> make_drop_target(HWND client,
                                     std::function<void(const window_event::DragDrop&)> report);

// Replaces the drop target of every child window of `container` with `target` (revoke, then
// register). Children without one are given it too.
void take_over_drop_targets(HWND container, IDropTarget* target);

}  // namespace velorin::platform::win32
