// The core command modules, in the order start-up registers them: path, event, window, webview,
// app, resources, image, menu. No tray module exists. The channel module (channel_module.h) comes
// after them.
#pragma once

#include <memory>
#include <vector>

#include "bridge/command_module.h"

namespace velorin::bridge {

std::vector<std::unique_ptr<CommandModule>> make_core_modules();

}  // namespace velorin::bridge
