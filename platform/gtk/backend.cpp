/*
 * Drives GTK 3 windows from the main thread and turns their signals into window events for the
 * sink. open_impl has to succeed before the rest touches GTK, and primary_monitor_impl sets the
 * scale with which create_window_impl converts physical pixels. Each window has a record in
 * m_windows, whose address the signal handlers receive as data, so the record has to outlive the
 * widget. Tasks from other threads enter as sources on GLib's main context and run there only
 * while m_alive still exists.
 */
#include "platform/gtk/backend.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/gtk/frame_extents.h"

namespace velorin::platform::gtk {

// Makes no GTK call: opening the display can fail, and open_impl has a Result to say so.
GtkBackend::GtkBackend(EventSink& sink)
    : Backend(sink), m_workers(std::make_unique<WorkerPool>()) {}

GtkBackend::~GtkBackend() {
    m_alive.reset();
    for (auto& [id, native] : m_windows) {
        // Null when GTK has already destroyed the widget and on_destroy has cleared the pointer.
        if (native->window) {
            // Matches every handler that carries this record as its data. Without this, the
            // destroy below would run on_destroy and report Destroyed to the sink in the middle of
            // the teardown.
            g_signal_handlers_disconnect_by_data(native->window, native.get());
            gtk_widget_destroy(native->window);
        }
    }
    m_windows.clear();
}

// The order matters: GDK reads the list of allowed backends while it opens the display, so it has
// to be set before gtk_init_check. The "*" lets GDK try its other backends when X11 fails.
Result<void> GtkBackend::open_impl() {
    // X11 first: only there can a window be placed and given pixel icons.
    gdk_set_allowed_backends("x11,*");
    // Unlike gtk_init, this returns FALSE when there is no display instead of ending the process,
    // so the caller gets an error it can report.
    if (!gtk_init_check(nullptr, nullptr))
        return fail(ErrorKind::Runtime,
                    "cannot open a display: no X11 or Wayland display is available (is DISPLAY set?)");
    m_open = true;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // A gboolean is an int, and g_object_get writes a whole one through the pointer; a C++
        // bool would be too small.
        gboolean prefer_dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
        m_user_prefers_dark = prefer_dark;
        g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(+[](GtkBackend* backend) {
                                     backend->on_system_theme_changed();
                                 }),
                                 this);
    }
    return {};
}

void GtkBackend::on_system_theme_changed() {
    const manifest::Theme theme = system_theme();
    for (const auto& [id, native] : m_windows) {
        // A new theme name need not mean a new mode: going from one light theme to another leaves
        // native->theme equal and reports nothing.
        if (native->fixed_theme || native->theme == theme) continue;
        native->theme = theme;
        // The engine's prefers-color-scheme follows GTK's dark preference.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     theme == manifest::Theme::Dark, nullptr);
        report(id, platform::window_event::ThemeChanged{theme});
    }
}

// Asks the library loaded at run time, not the headers: 2.38 is refused, 2.40 and 3.0 pass.
bool GtkBackend::engine_available_impl() {
    // The engine is linked in; what matters is that its version is one we were built against.
    return webkit_get_major_version() > 2 || (webkit_get_major_version() == 2 && webkit_get_minor_version() >= 40);
}

// GLib owns the returned string; the conversion to std::string makes the caller's own copy.
std::string GtkBackend::local_data_dir_impl() { return g_get_user_data_dir(); }

manifest::Theme GtkBackend::system_theme_impl() {
    // GTK 3 has no system-wide light/dark switch of its own: a dark preference, or a theme whose
    // name says it is dark, counts as dark.
    // The preference counts as the user's settings gave it: our windows set it later for the
    // engine, which must not make it look like the system's choice.
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return manifest::Theme::Light;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    // Only the end of the name counts, and case matters: "Adwaita-dark" and "Adwaita:dark" are
    // dark, "Adwaita" is not.
    const bool dark_name = name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark"));
    // g_object_get handed out a copy of the string, so it is freed here; g_free accepts null.
    g_free(name);
    return m_user_prefers_dark || dark_name ? manifest::Theme::Dark : manifest::Theme::Light;
}

namespace {

// Wayland has no notion of a primary monitor and GDK may return null, so the first monitor stands
// in. The result is null only when the display has no monitor at all.
GdkMonitor* primary_gdk_monitor(GdkDisplay* display) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

platform::PixelRect scaled(const GdkRectangle& r, int scale) {
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace

// Besides answering, this stores m_scale for later window creation. Without a monitor it returns
// the defaults and leaves m_scale as it was.
MonitorInfo GtkBackend::primary_monitor_impl() {
    MonitorInfo info;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? primary_gdk_monitor(display) : nullptr;
    if (!monitor) return info;
    // At least 1, because create_window_impl divides by it.
    m_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // GTK works in units of its integer scale; the core places windows in physical pixels.
    info.bounds = scaled(geometry, m_scale);
    info.work_area = scaled(work, m_scale);
    // Scale 1 gives 96 dpi, scale 2 gives 192.
    info.dpi = 96.0 * m_scale;
    return info;
}

// Asked once and kept, even when the answer is zero insets: the optional tells "not asked yet"
// from "no frame", so a silent window manager costs its waiting time only once.
platform::FrameInsets GtkBackend::frame_insets_impl() {
    if (!m_frame) m_frame = query_frame_extents(gdk_display_get_default());
    return *m_frame;
}

// ---- windows ---------------------------------------------------------------------------------------

namespace {

// A close request only becomes an event here. If this returned FALSE, GTK would go on to destroy
// the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    native->backend->report(native->id, platform::window_event::CloseRequested{});
    return TRUE;  // the shell decides, and destroys the window itself
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    // Cleared before the report, so that has_window_impl already says no if the sink asks while
    // handling Destroyed. The web view is a child and goes with the window.
    native->window = nullptr;
    native->webview = nullptr;
    native->backend->report(native->id, platform::window_event::Destroyed{});
}

// GTK sends this event for moves and resizes alike, so the last values, kept in GTK units, decide
// what is reported. Their starting values (-1 and INT32_MIN) make the first event report both size
// and position. An 800x600 window at scale 2 is reported as 1600x1200.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (w != native->last_width || h != native->last_height) {
        native->last_width = w;
        native->last_height = h;
        native->backend->report(native->id, platform::window_event::Resized{
                                                static_cast<std::uint32_t>(w * scale),
                                                static_cast<std::uint32_t>(h * scale)});
    }
    if (x != native->last_x || y != native->last_y) {
        native->last_x = x;
        native->last_y = y;
        native->backend->report(native->id, platform::window_event::Moved{x * scale, y * scale});
    }
    // FALSE passes the event on to GTK's own handler, which needs it to lay out the window.
    return FALSE;
}

void on_scale_factor(GtkWidget* widget, GParamSpec*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    if (scale == native->scale) return;
    native->scale = scale;
    // The size in GTK units can stay the same while the physical one changes, which on_configure
    // would not notice, so the event carries the new size: 800 units wide go from 800 to 1600
    // pixels when the scale goes from 1 to 2.
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    native->backend->report(native->id, platform::window_event::ScaleFactorChanged{
                                            static_cast<double>(scale), static_cast<std::uint32_t>(w * scale),
                                            static_cast<std::uint32_t>(h * scale)});
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    native->backend->report(native->id, platform::window_event::Focused{true});
    // FALSE lets GTK's own handler run too and keep its focus state.
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* native = static_cast<GtkBackend::NativeWindow*>(data);
    native->backend->report(native->id, platform::window_event::Focused{false});
    return FALSE;
}

// Rounds down (801 pixels at scale 2 give 400 units) and caps at G_MAXINT, so a huge limit cannot
// turn negative in the cast. The scale must be at least 1.
int to_gtk_units(std::uint32_t physical, int scale) {
    return static_cast<int>(std::min<std::uint64_t>(physical / static_cast<std::uint32_t>(scale), G_MAXINT));
}

void set_icon(GtkWindow* window, const manifest::Icon& icon) {
    // The window manager gets our own pixels (as _NET_WM_ICON), not a theme name.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Four bytes a pixel without row padding: a 32-pixel-wide icon has rows of 128 bytes.
    // g_bytes_new copied the pixels, and the pixbuf takes its own reference to them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height),
                                                  static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

Result<void> GtkBackend::create_window_impl(WindowId id, const NativeWindowSpec& spec) {
    // On the heap, so the address given to the signal handlers stays the same when the pointer
    // moves into the map.
    auto native = std::make_unique<NativeWindow>();
    native->backend = this;
    native->id = id;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    native->window = widget;
    native->shown = spec.flags.visible;
    native->fixed_theme = spec.theme.has_value();
    native->theme = spec.theme ? *spec.theme : system_theme();
    native->scale = std::max(1, gtk_widget_get_scale_factor(widget));

    const platform::Placement& p = spec.placement;
    gtk_window_set_title(window, spec.title.c_str());
    // m_scale is still 1 until primary_monitor_impl has run, so on a scaled display that call has
    // to come first. With scale 2, a width of 1600 pixels becomes 800 units.
    gtk_window_set_default_size(window, to_gtk_units(p.inner.width, m_scale),
                                to_gtk_units(p.inner.height, m_scale));
    GdkGeometry geometry{};
    // GTK reads only the geometry fields whose bit is set here, so a missing limit may stay zero
    // in the struct without meaning a size of zero.
    int hints = 0;
    if (p.min_inner) {
        geometry.min_width = to_gtk_units(p.min_inner->width, m_scale);
        geometry.min_height = to_gtk_units(p.min_inner->height, m_scale);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (p.max_inner) {
        geometry.max_width = to_gtk_units(p.max_inner->width, m_scale);
        geometry.max_height = to_gtk_units(p.max_inner->height, m_scale);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    if (p.position) {
        // North-west gravity: the position is the frame's outer top-left corner.
        gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
        gtk_window_move(window, p.position->x / m_scale, p.position->y / m_scale);
    }
    gtk_window_set_resizable(window, spec.flags.resizable);
    gtk_window_set_decorated(window, spec.flags.decorations);
    gtk_window_set_deletable(window, spec.flags.closable);
    gtk_window_set_keep_above(window, spec.flags.always_on_top);
    gtk_window_set_keep_below(window, spec.flags.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, spec.flags.skip_taskbar);
    gtk_window_set_accept_focus(window, spec.flags.focusable);
    gtk_window_set_focus_on_map(window, spec.flags.focus && spec.flags.focusable);
    if (spec.flags.visible_on_all_workspaces) gtk_window_stick(window);
    // The window is not mapped yet; GTK remembers this and the full-screen request and applies
    // them when it is shown.
    if (spec.flags.maximized) gtk_window_maximize(window);
    if (spec.flags.fullscreen) gtk_window_fullscreen(window);
    if (spec.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *spec.theme == manifest::Theme::Dark, nullptr);
    }
    if (spec.flags.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        // The visual has to be set before the widget is realized. Without an RGBA visual the
        // window keeps its normal one.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
        // Stops GTK from painting the theme's background behind the content.
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    if (spec.icon) set_icon(window, *spec.icon);

    // Connected after the setup above, so those calls report nothing to the sink.
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), native.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), native.get());
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), native.get());
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), native.get());
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), native.get());
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), native.get());

    m_windows.emplace(id, std::move(native));
    return {};
}

// A record can outlive its widget, from on_destroy until it is erased, so finding the id is not
// enough.
bool GtkBackend::has_window_impl(WindowId id) const {
    auto it = m_windows.find(id);
    return it != m_windows.end() && it->second->window;
}

// The record goes last: destroying the window runs on_destroy synchronously, and that still writes
// to it. An unknown id is ignored.
void GtkBackend::destroy_window_impl(WindowId id) {
    auto it = m_windows.find(id);
    if (it == m_windows.end()) return;
    NativeWindow* native = it->second.get();
    if (native->webview) {
        gtk_widget_destroy(native->webview);
        native->webview = nullptr;
    }
    if (native->window) gtk_widget_destroy(native->window);  // reports Destroyed
    // By key, not through the iterator: if the sink called back here while handling Destroyed, the
    // record is already gone and this does nothing.
    m_windows.erase(id);
}

// ---- the loop --------------------------------------------------------------------------------------

void GtkBackend::wait_and_dispatch_impl() { g_main_context_iteration(nullptr, TRUE); }

namespace {

// The weak reference lets a queued task see that the backend has gone without keeping anything of
// it alive.
struct PostedTask {
    GtkBackend* backend;
    std::weak_ptr<const bool> alive;
    std::function<void()> task;
};

gboolean run_posted_task(gpointer data) {
    auto* posted = static_cast<PostedTask*>(data);
    // Both the backend's end and this run on the main thread, so the answer cannot go stale.
    if (!posted->alive.expired()) posted->backend->run_posted(posted->task);
    // Runs once; removing the source also makes GLib call the deleter given in post_to_main_impl,
    // which frees the PostedTask whether or not its task ran.
    return G_SOURCE_REMOVE;
}

}  // namespace

// At default priority a task takes its turn with window system events instead of waiting until the
// loop is idle. Adding the source also wakes a blocked wait_and_dispatch_impl.
void GtkBackend::post_to_main_impl(std::function<void()> task) {
    // g_idle_add_full is safe from any thread; the source runs on the main context.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new PostedTask{this, m_alive, std::move(task)},
                    [](gpointer data) { delete static_cast<PostedTask*>(data); });
}

// GTK 3 belongs to the main thread, so a task with something for a window has to hand it on
// through post_to_main_impl.
void GtkBackend::post_to_worker_impl(std::function<void()> task) { m_workers->post(std::move(task)); }

}  // namespace velorin::platform::gtk

namespace velorin::platform {

std::unique_ptr<Backend> make_backend(EventSink& sink) { return std::make_unique<gtk::GtkBackend>(sink); }

}  // namespace velorin::platform
