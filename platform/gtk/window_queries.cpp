// What the bridge's modules read from live GTK windows, in physical pixels: GTK measures in units
// of its integer scale, which are multiplied out here.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/gtk/backend.h"

namespace velorin::platform::gtk {
namespace {

// Position and size are scaled alike: at scale 2, {10, 20, 800, 600} becomes {20, 40, 1600, 1200}.
// Callers clamp the scale to at least 1, so a rectangle never collapses to nothing here.
platform::PixelRect to_physical(const GdkRectangle& r, int scale) {
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// GDK can answer null when no monitor is configured as primary, hence the fallback to index 0. The
// result is null only when that finds nothing either, so callers must check it.
GdkMonitor* primary_or_first(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

// Both pointers must be non-null; the callers in this file test the monitor first.
MonitorDetails details_of(GdkDisplay* display, GdkMonitor* monitor) {
    MonitorDetails out;
    // Each monitor is converted with its own scale, so two monitors of different scales are
    // multiplied by different factors.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    out.bounds = to_physical(geometry, scale);
    out.work_area = to_physical(work, scale);
    out.scale_factor = scale;
    // With no monitor marked primary, the first stands in, as it does for placement.
    out.primary = monitor == primary_or_first(display);
    // The model string belongs to the monitor and is copied into the result. Without one, the name
    // comes from the monitor's place in the display's list, counted from 1: index 1 gives "Monitor
    // 2". A monitor that is no longer in the list keeps an empty name.
    if (const char* model = gdk_monitor_get_model(monitor); model && *model) {
        out.name = model;
    } else {
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i)
            if (gdk_display_get_monitor(display, i) == monitor)
                out.name = "Monitor " + std::to_string(i + 1);
    }
    return out;
}

// Only the end of the name counts, in the four spellings listed: "Adwaita-dark" matches, while
// "Adwaita-darker" and "Adwaita-DARK" do not.
bool ends_with_dark(const char* theme_name) {
    if (!theme_name)
        return false;
    const std::string_view name(theme_name);
    for (std::string_view suffix : {"-dark", ":dark", "-Dark", ":Dark"})
        if (name.ends_with(suffix))
            return true;
    return false;
}

// A dark variant is either asked of the theme or is the theme itself.
manifest::Theme current_theme() {
    // GTK has no default settings object without a default screen; the answer is then the light
    // theme.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return manifest::Theme::Light;
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    // g_object_get writes through the pointers it is given, so their types must match the
    // properties, and the final nullptr ends the argument list. The theme name arrives as a newly
    // allocated string, which is why it is freed below, after ends_with_dark has read it.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    const bool dark = prefer_dark || ends_with_dark(theme_name);
    g_free(theme_name);
    return dark ? manifest::Theme::Dark : manifest::Theme::Light;
}

}  // namespace

// Backend::window_state has already checked the id, so the lookup is for a live window and the
// result is always filled. Everything measured here is read in GTK units and converted with the
// window's one scale.
std::optional<WindowState> GtkBackend::window_state_impl(WindowId id) {
    GtkWidget* widget = live(id).window;
    GtkWindow* window = GTK_WINDOW(widget);
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));

    WindowState state;
    const char* title = gtk_window_get_title(window);
    state.title = title ? title : "";
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    // Both rectangles start out equal, so a window that is not realized yet reports the same inner
    // and outer area, taken from GTK's own size and position.
    GdkRectangle inner{x, y, width, height}, outer = inner;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && gtk_widget_get_realized(widget)) {
        // The frame comes from the window manager; the client area's origin from the X server.
        gdk_window_get_frame_extents(gdk, &outer);
        // Only the origin is replaced; the width and height stay those of gtk_window_get_size,
        // which leave the window manager's frame out.
        gdk_window_get_origin(gdk, &inner.x, &inner.y);
    }
    state.inner = to_physical(inner, scale);
    state.outer = to_physical(outer, scale);
    state.scale_factor = scale;

    // Without a GDK window there are no flags to read, so the four states below are all false.
    const GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
    state.focused = gtk_window_is_active(window);
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    // GTK has no switch of its own for the maximise and minimise buttons: a window that can be
    // resized can be maximised, and every window can be minimised.
    state.maximizable = state.resizable;
    state.minimizable = true;
    state.closable = gtk_window_get_deletable(window);
    state.visible = gtk_widget_get_visible(widget);
    state.enabled = gtk_widget_get_sensitive(widget);
    state.theme = current_theme();

    GdkDisplay* display = gtk_widget_get_display(widget);
    // A window without a GDK window is not on any monitor yet, so the primary or first one is
    // reported. If that is null too, state.monitor stays empty.
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_or_first(display);
    if (monitor)
        state.monitor = details_of(display, monitor);
    return state;
}

// The list is empty when there is no display. An index whose monitor comes back null is skipped,
// so the result can be shorter than the count.
std::vector<MonitorDetails> GtkBackend::monitors_impl() {
    std::vector<MonitorDetails> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            out.push_back(details_of(display, monitor));
    return out;
}

// Display, seat and pointer are looked up in turn, and a null at one step makes the later ones
// null, so a single test at the end covers all three.
std::optional<platform::PhysicalPosition> GtkBackend::cursor_position_impl() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::nullopt;
    int x = 0, y = 0;
    // The position is in GTK units, so it is multiplied by the scale of the monitor at that point:
    // (500, 300) on a monitor of scale 2 becomes (1000, 600). With no monitor to ask, the scale is
    // 1.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return platform::PhysicalPosition{x * scale, y * scale};
}

Result<void> GtkBackend::toggle_maximize_impl(WindowId id) {
    GtkWindow* window = GTK_WINDOW(live(id).window);
    // The maximized state is tested before resizability, so a maximized window can be restored
    // even if it is no longer resizable. A window that is neither is left alone, and the call
    // still succeeds.
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else if (gtk_window_get_resizable(window))
        gtk_window_maximize(window);
    return {};
}

std::optional<WebviewBounds> GtkBackend::webview_bounds_impl(WindowId id) {
    const NativeWindow& native = live(id);
    if (!native.webview)
        return std::nullopt;
    GtkWidget* window = native.window;
    GtkWidget* view = native.webview;
    const int scale = std::max(1, gtk_widget_get_scale_factor(window));
    int x = 0, y = 0, width = 0, height = 0;
    // Translating the view's own (0, 0) gives its offset inside the window: a view 30 units below
    // the top reports y = 60 at scale 2. The size is read only when the translation worked.
    if (gtk_widget_get_realized(view) &&
        gtk_widget_translate_coordinates(view, window, 0, 0, &x, &y)) {
        width = gtk_widget_get_allocated_width(view);
        height = gtk_widget_get_allocated_height(view);
    } else {
        // Not laid out yet: the view will fill the window.
        x = y = 0;
        gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    }
    return WebviewBounds{{x * scale, y * scale, width * scale, height * scale}};
}

// GLib owns the strings returned by these calls, so they are not freed, only copied at the end.
std::optional<std::string> GtkBackend::known_folder_impl(KnownFolder folder) {
    const char* path = nullptr;
    switch (folder) {
        case KnownFolder::Home:
            path = g_get_home_dir();
            break;
        case KnownFolder::Temp:
            path = g_get_tmp_dir();
            break;
        case KnownFolder::RoamingData:
        case KnownFolder::LocalData:
            path = g_get_user_data_dir();
            break;
        case KnownFolder::Config:
            path = g_get_user_config_dir();
            break;
        case KnownFolder::Cache:
            path = g_get_user_cache_dir();
            break;
        // From here on the folders are the XDG user directories, for which GLib can return null
        // when none is set up.
        case KnownFolder::Desktop:
            path = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
            break;
        case KnownFolder::Documents:
            path = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
            break;
        case KnownFolder::Downloads:
            path = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
            break;
        case KnownFolder::Pictures:
            path = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
            break;
        case KnownFolder::Music:
            path = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
            break;
        case KnownFolder::Videos:
            path = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
            break;
        case KnownFolder::Public:
            path = g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
            break;
    }
    // A null and an empty path both count as no folder, so a caller never receives an empty
    // string.
    if (!path || !*path)
        return std::nullopt;
    return std::string(path);
}

}  // namespace velorin::platform::gtk
