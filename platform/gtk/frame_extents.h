// The size of the frame that the X11 window manager draws around a normal top-level window.
#pragma once

#include <gdk/gdk.h>

#include "platform/geometry.h"

namespace velorin::platform::gtk {

// Asks the window manager for the frame of a decorated normal window before any window is mapped
// (_NET_REQUEST_FRAME_EXTENTS, Extended Window Manager Hints 1.5). Zero insets when the display
// is not X11 or the window manager does not answer.
platform::FrameInsets query_frame_extents(GdkDisplay* display);

}  // namespace velorin::platform::gtk
