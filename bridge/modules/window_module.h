// The window module: what a page may ask about its window, the other windows and the monitors.
// Every command takes an optional `label` argument naming the window; without it the command is
// about the window whose page called. Positions and sizes are physical pixels in screen
// coordinates.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/table_module.h"
#include "platform/platform.h"

namespace velorin::bridge {

class WindowModule final : public TableModule<WindowModule> {
  public:
    WindowModule();
};

// The shape of a monitor in answers: {name, size, position, workArea: {position, size},
// scaleFactor}.
nlohmann::json monitor_json(const platform::MonitorDetails& monitor);

// The first monitor whose bounds hold the point (physical pixels), if any.
const platform::MonitorDetails* monitor_at(const std::vector<platform::MonitorDetails>& monitors,
                                           double x, double y);

}  // namespace velorin::bridge
