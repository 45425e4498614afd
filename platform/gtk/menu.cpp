// Menus on GTK 3: the window menu as a GtkMenuBar above the web view, pop-ups as GtkMenus. Both
// are built anew from each snapshot the core sends.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/gtk/backend.h"

namespace velorin::platform::gtk {

namespace {

// The window's shortcuts for its menu bar, kept on the GtkWindow so that they go with it.
constexpr char kAccelGroupKey[] = "velorin-menu-accels";

// What the items of one shown menu share.
struct MenuContext {
    std::function<void(std::uint32_t)> report;        // hands a picked command to the core
    std::function<void(PredefinedMenuItem)> perform;  // carries out a system action
};

struct ItemData {
    std::shared_ptr<MenuContext> context;
    std::uint32_t command = 0;
    std::optional<PredefinedMenuItem> action;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<const ItemData*>(data);
    if (item->action)
        item->context->perform(*item->action);
    else if (item->command)
        item->context->report(item->command);
}

void free_item_data(gpointer data, GClosure*) {
    delete static_cast<ItemData*>(data);
}

// Pages mark a mnemonic with '&' ("&&" is an ampersand); GTK marks it with '_'.
std::string mnemonic_label(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

guint keyval_of(const std::string& key) {
    if (key.size() == 1)
        return gdk_unicode_to_keyval(
            static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
    if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1])))
        return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
    static const std::pair<const char*, guint> kNamed[] = {
        {"Space", GDK_KEY_space},
        {"Tab", GDK_KEY_Tab},
        {"Enter", GDK_KEY_Return},
        {"Escape", GDK_KEY_Escape},
        {"Backspace", GDK_KEY_BackSpace},
        {"Delete", GDK_KEY_Delete},
        {"Insert", GDK_KEY_Insert},
        {"Home", GDK_KEY_Home},
        {"End", GDK_KEY_End},
        {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down},
        {"Up", GDK_KEY_Up},
        {"Down", GDK_KEY_Down},
        {"Left", GDK_KEY_Left},
        {"Right", GDK_KEY_Right},
    };
    for (const auto& [name, keyval] : kNamed)
        if (key == name)
            return keyval;
    return 0;
}

GdkModifierType modifiers_of(const MenuAccelerator& a) {
    int mods = 0;
    if (a.control)
        mods |= GDK_CONTROL_MASK;
    if (a.shift)
        mods |= GDK_SHIFT_MASK;
    if (a.alt)
        mods |= GDK_MOD1_MASK;
    if (a.super)
        mods |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mods);
}

// A picture beside the label, at menu size.
GtkWidget* icon_image(const MenuIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba->data(), icon.rgba->size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    constexpr int kSide = 16;
    if (icon.width != kSide || icon.height != kSide) {
        const double scale = double(kSide) / std::max(icon.width, icon.height);
        GdkPixbuf* scaled =
            gdk_pixbuf_scale_simple(pixbuf, std::max(1, int(icon.width * scale)),
                                    std::max(1, int(icon.height * scale)), GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        pixbuf = scaled;
    }
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return image;
}

void fill(GtkMenuShell* shell, const std::vector<NativeMenuItem>& items,
          const std::shared_ptr<MenuContext>& context, GtkAccelGroup* accels);

GtkWidget* build_item(const NativeMenuItem& item, const std::shared_ptr<MenuContext>& context,
                      GtkAccelGroup* accels) {
    using Kind = NativeMenuItem::Kind;
    std::optional<PredefinedMenuItem> action;
    if (item.kind == Kind::Predefined) {
        switch (predefined_role(item.predefined, /*full_screen_toggle=*/true)) {
            case PredefinedRole::Separator:
                return gtk_separator_menu_item_new();
            case PredefinedRole::Hidden:
                return nullptr;
            case PredefinedRole::SystemAction:
                action = item.predefined;
                break;
            case PredefinedRole::Reported:
                break;
        }
    }

    const std::string label = mnemonic_label(item.text);
    GtkWidget* widget = nullptr;
    GtkWidget* accel_label = nullptr;
    if (item.kind == Kind::Check) {
        widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        // Before the handler is connected: setting the state activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    } else if (item.icon) {
        // GTK 3 has no image menu item that is not deprecated: a picture and a label in a box.
        widget = gtk_menu_item_new();
        accel_label = gtk_accel_label_new("");
        gtk_label_set_text_with_mnemonic(GTK_LABEL(accel_label), label.c_str());
        gtk_label_set_xalign(GTK_LABEL(accel_label), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(accel_label), widget);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), icon_image(*item.icon), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), accel_label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
        widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    if (!accel_label)
        accel_label = gtk_bin_get_child(GTK_BIN(widget));
    gtk_widget_set_sensitive(widget, item.enabled);

    if (item.kind == Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        if (accels)
            gtk_menu_set_accel_group(GTK_MENU(submenu), accels);
        fill(GTK_MENU_SHELL(submenu), item.items, context, accels);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        return widget;
    }
    if (item.accelerator) {
        const guint key = keyval_of(item.accelerator->key);
        const GdkModifierType mods = modifiers_of(*item.accelerator);
        if (key && accels)
            gtk_widget_add_accelerator(widget, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
        else if (key && accel_label && GTK_IS_ACCEL_LABEL(accel_label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(accel_label), key, mods);  // shown only
    }
    if (action || item.command)
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                              new ItemData{context, item.command, action}, free_item_data,
                              GConnectFlags{});
    return widget;
}

void fill(GtkMenuShell* shell, const std::vector<NativeMenuItem>& items,
          const std::shared_ptr<MenuContext>& context, GtkAccelGroup* accels) {
    for (const NativeMenuItem& item : items)
        if (GtkWidget* widget = build_item(item, context, accels))
            gtk_menu_shell_append(shell, widget);
}

// The box that holds the menu bar above the web view. A window whose web view is its only child
// gets one the first time it shows a menu.
GtkWidget* menu_container(GtkWidget* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && GTK_IS_BOX(child))
        return child;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (child) {
        g_object_ref(child);
        gtk_container_remove(GTK_CONTAINER(window), child);
        gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
        g_object_unref(child);
    }
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    return box;
}

void remove_menu_bar(GtkWidget* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (!child || !GTK_IS_BOX(child))
        return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_MENU_BAR(l->data))
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(children);
    if (auto* old =
            static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), kAccelGroupKey))) {
        gtk_window_remove_accel_group(GTK_WINDOW(window), old);
        g_object_set_data(G_OBJECT(window), kAccelGroupKey, nullptr);  // unrefs it
    }
}

void toggle_fullscreen(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
    else
        gtk_window_fullscreen(window);
}

// The web view in the window, beside a menu bar or alone.
WebKitWebView* webview_in(GtkWidget* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && WEBKIT_IS_WEB_VIEW(child))
        return WEBKIT_WEB_VIEW(child);
    WebKitWebView* view = nullptr;
    if (child && GTK_IS_BOX(child)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* l = children; l && !view; l = l->next)
            if (WEBKIT_IS_WEB_VIEW(l->data))
                view = WEBKIT_WEB_VIEW(l->data);
        g_list_free(children);
    }
    return view;
}

void perform(GtkWidget* widget, PredefinedMenuItem item) {
    GtkWindow* window = GTK_WINDOW(widget);
    const auto edit = [&](const char* command) {
        if (WebKitWebView* view = webview_in(widget))
            webkit_web_view_execute_editing_command(view, command);
    };
    switch (item) {
        case PredefinedMenuItem::Copy:
            return edit(WEBKIT_EDITING_COMMAND_COPY);
        case PredefinedMenuItem::Cut:
            return edit(WEBKIT_EDITING_COMMAND_CUT);
        case PredefinedMenuItem::Paste:
            return edit(WEBKIT_EDITING_COMMAND_PASTE);
        case PredefinedMenuItem::SelectAll:
            return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        case PredefinedMenuItem::Undo:
            return edit(WEBKIT_EDITING_COMMAND_UNDO);
        case PredefinedMenuItem::Redo:
            return edit(WEBKIT_EDITING_COMMAND_REDO);
        case PredefinedMenuItem::Minimize:
            return gtk_window_iconify(window);
        case PredefinedMenuItem::Maximize:
            return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window)
                                                   : gtk_window_maximize(window);
        case PredefinedMenuItem::Fullscreen:
            return toggle_fullscreen(window);
        default:
            return;
    }
}

// The items live inside the window (its bar, or a pop-up attached to it), so the window outlives
// every activation.
std::shared_ptr<MenuContext> menu_context(Backend& backend, GtkWidget* window,
                                          MenuActivation on_activate) {
    auto context = std::make_shared<MenuContext>();
    // Posted: the core's handler may change or replace this very menu.
    context->report = [&backend, on_activate = std::move(on_activate)](std::uint32_t command) {
        backend.post_to_main([on_activate, command] { on_activate(command); });
    };
    context->perform = [window](PredefinedMenuItem item) { perform(window, item); };
    return context;
}

}  // namespace

Result<void> GtkBackend::set_window_menu_impl(WindowId id, const NativeMenu& menu,
                                              MenuActivation on_activate) {
    GtkWidget* window = live(id).window;
    remove_menu_bar(window);
    if (menu.items.empty())
        return {};

    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accels);
    g_object_set_data_full(G_OBJECT(window), kAccelGroupKey, accels, g_object_unref);

    GtkWidget* bar = gtk_menu_bar_new();
    fill(GTK_MENU_SHELL(bar), menu.items, menu_context(*this, window, std::move(on_activate)),
         accels);
    GtkWidget* box = menu_container(window);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    return {};
}

Result<void> GtkBackend::popup_menu_impl(WindowId id, const NativeMenu& menu,
                                         std::optional<platform::PhysicalPosition> at,
                                         MenuActivation on_activate) {
    GtkWidget* window = live(id).window;
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface || !gtk_widget_get_visible(window))
        return fail(ErrorKind::Runtime, "the window is not shown");

    GtkWidget* popup = gtk_menu_new();
    fill(GTK_MENU_SHELL(popup), menu.items, menu_context(*this, window, std::move(on_activate)),
         nullptr);
    gtk_widget_show_all(popup);
    gtk_menu_attach_to_widget(GTK_MENU(popup), window, nullptr);
    // Gone once closed; an item's activation comes after the menu has closed, and reaches the
    // core through a posted task that owns what it needs.
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE,
                             [](gpointer menu) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(menu));
                                 return G_SOURCE_REMOVE;
                             },
                             // Held: the window may take the menu along before this runs.
                             g_object_ref(shell), g_object_unref);
                     }),
                     nullptr);

    // GDK positions in the window's logical units; the core's are physical pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(window));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        rect.x = at->x / scale;
        rect.y = at->y / scale;
    } else {
        gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
    }
    // A pop-up grabs the pointer of the event that asked for it; a command comes from no event,
    // so it names the seat's pointer in one of its own.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    return {};
}

}  // namespace velorin::platform::gtk
