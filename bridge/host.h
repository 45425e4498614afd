// What the bridge needs from the application around it: windows by label, their live state, the
// monitors, menus, closing, and the application's identity. The window shell implements it; the
// command modules reach windows only through it, and tests give them a small fake.
//
// Main thread only, like the windows it speaks of.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "manifest/manifest.h"
#include "manifest/package_info.h"
#include "platform/platform.h"

namespace velorin::bridge {

class Host {
public:
    virtual ~Host() = default;

    // ---- identity -------------------------------------------------------------------------------
    virtual const manifest::AppManifest& manifest() const = 0;
    virtual const manifest::PackageInfo& package_info() const = 0;

    // ---- windows by label -----------------------------------------------------------------------
    virtual std::optional<platform::WindowId> window_by_label(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    // Asks for a window's close as the close button does: a page may still keep it open.
    virtual void request_close(platform::WindowId id) = 0;

    // ---- live windows, monitors and the user's folders (see platform::Backend) ------------------
    virtual std::optional<platform::WindowState> window_state(platform::WindowId id) = 0;
    virtual std::vector<platform::MonitorDetails> monitors() = 0;
    virtual std::optional<platform::PhysicalPosition> cursor_position() = 0;
    virtual Result<void> toggle_maximize(platform::WindowId id) = 0;
    virtual std::optional<platform::WebviewBounds> webview_bounds(platform::WindowId id) = 0;
    virtual std::optional<std::string> known_folder(platform::KnownFolder folder) = 0;

    // ---- menus ----------------------------------------------------------------------------------
    virtual Result<void> set_window_menu(platform::WindowId id, const platform::NativeMenu& menu,
                                         platform::MenuActivation on_activate) = 0;
    virtual Result<void> popup_menu(platform::WindowId id, const platform::NativeMenu& menu,
                                    std::optional<platform::PhysicalPosition> at,
                                    platform::MenuActivation on_activate) = 0;
};

}  // namespace velorin::bridge
