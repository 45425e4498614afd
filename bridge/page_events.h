// Names of the page events that window events become. Pages listen for them through the bridge's
// event module.
#pragma once

#include <string_view>

namespace velorin::bridge::page_event {

inline constexpr std::string_view kResized = "velorin://resize";
inline constexpr std::string_view kMoved = "velorin://move";
inline constexpr std::string_view kCloseRequested = "velorin://close-requested";
inline constexpr std::string_view kDestroyed = "velorin://destroyed";
inline constexpr std::string_view kFocus = "velorin://focus";
inline constexpr std::string_view kBlur = "velorin://blur";
inline constexpr std::string_view kScaleChanged = "velorin://scale-change";
inline constexpr std::string_view kThemeChanged = "velorin://theme-changed";
inline constexpr std::string_view kDragEnter = "velorin://drag-enter";
inline constexpr std::string_view kDragOver = "velorin://drag-over";
inline constexpr std::string_view kDragDrop = "velorin://drag-drop";
inline constexpr std::string_view kDragLeave = "velorin://drag-leave";
inline constexpr std::string_view kWindowCreated = "velorin://window-created";
inline constexpr std::string_view kWebviewCreated = "velorin://webview-created";
// An item of a window's menu bar or pop-up menu was picked; the payload is the item's id.
inline constexpr std::string_view kMenu = "velorin://menu";

}  // namespace velorin::bridge::page_event
