// One window's record in the application manifest: what the native window looks like, how it is
// placed when created, and what its web view is given. Sizes and positions are logical pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/url.h"

namespace velorin::manifest {

// The first document of a window.
struct ExternalUrl {  // http or https, loaded unchanged
    base::Url url;
    friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
struct AppPath {  // relative path, resolved against the local origin
    std::string path;
    friend bool operator==(const AppPath&, const AppPath&) = default;
};
struct CustomSchemeUrl {  // absolute URL of any other scheme, loaded unchanged
    base::Url url;
    friend bool operator==(const CustomSchemeUrl&, const CustomSchemeUrl&) = default;
};
using WindowUrl = std::variant<ExternalUrl, AppPath, CustomSchemeUrl>;

// Reads a window address: an absolute URL first (external for http/https, custom otherwise), and
// an application path when it is no absolute URL.
WindowUrl classify_window_url(std::string_view text);
// The address as text: the URL's serialization, or the path as written.
std::string window_url_text(const WindowUrl& url);

enum class Theme { Light, Dark };
std::string_view theme_name(Theme theme);

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// true: keep inside the work area; a margin: keep inside the work area less the margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

inline constexpr std::string_view kDefaultWindowTitle = "Velorin window";

// How the native window is made and shown: the definition states these, and the platform is
// handed them unchanged.
struct WindowFlags {
    bool maximized = false;
    bool fullscreen = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool visible_on_all_workspaces = false;

    friend bool operator==(const WindowFlags&, const WindowFlags&) = default;
};

struct WindowDefinition {
    // Identity and content.
    std::string label = "main";
    bool create = true;
    WindowUrl url = AppPath{"index.html"};
    std::string title = std::string(kDefaultWindowTitle);

    // Size and placement.
    std::optional<double> x, y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    bool center = false;
    std::optional<PreventOverflow> prevent_overflow;

    // Frame and behaviour.
    WindowFlags flags;
    std::optional<Theme> theme;
    std::optional<std::string> window_classname;
    std::optional<std::string> parent;
    std::optional<WindowEffects> window_effects;

    // Web view.
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    std::optional<std::string> additional_browser_args;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    std::optional<base::Url> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;

    // Kept for other operating systems; not acted on.
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    bool disable_input_accessory_view = false;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;

    friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// Labels: alphanumerics and '-', '/', ':', '_'.
Result<void> validate_window_label(std::string_view label);
// The text for a label already used by another open window.
std::string duplicate_label_message(std::string_view label);

}  // namespace velorin::manifest
