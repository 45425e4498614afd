// Literal names that the page scripts and the host share.
#pragma once

#include <string_view>

namespace velorin::bridge {

// The module that answers the channel-data fetch command, and that command's full key.
inline constexpr std::string_view kChannelModuleName = "__velorin_channel__";
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__velorin_channel__|fetch";

}  // namespace velorin::bridge
