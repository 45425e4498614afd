// A bridge host for tests: the application's identity from a generated context, windows that are
// a label and a state the test sets, and a record of what the bridge asked to show. Nothing is on
// screen; the window rules of the shell are the shell's tests' business.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/host.h"
#include "context/app_context.h"

namespace velorin::testing {

class FakeHost final : public bridge::Host {
public:
    explicit FakeHost(const context::AppContext& context)
        : m_manifest(context.manifest), m_package_info(context.package_info) {}

    // ---- knobs ----------------------------------------------------------------------------------
    std::map<std::string, platform::WindowId, std::less<>> windows;
    // The live state of each window that has one; a window without a state is being torn down.
    std::map<platform::WindowId, platform::WindowState> states;
    // The windows whose web view is there; its bounds fill the client area.
    std::set<platform::WindowId> webviews;
    std::vector<platform::MonitorDetails> monitor_list{
        {"Fake-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
    std::optional<platform::PhysicalPosition> cursor = platform::PhysicalPosition{100, 200};
    std::map<platform::KnownFolder, std::string> folders;

    // ---- what happened --------------------------------------------------------------------------
    std::vector<platform::WindowId> close_requests;
    // Every call that changes something on screen, e.g. "toggle_maximize 2".
    std::vector<std::string> log;
    struct MenuShown {
        platform::NativeMenu menu;
        platform::MenuActivation on_activate;
    };
    struct PopupShown {
        platform::WindowId window = 0;
        platform::NativeMenu menu;
        std::optional<platform::PhysicalPosition> at;
        platform::MenuActivation on_activate;
    };
    std::map<platform::WindowId, MenuShown> window_menus;
    std::vector<PopupShown> popups;

    // ---- bridge::Host ---------------------------------------------------------------------------
    const manifest::AppManifest& manifest() const override { return m_manifest; }
    const manifest::PackageInfo& package_info() const override { return m_package_info; }
    std::optional<platform::WindowId> window_by_label(std::string_view label) const override {
        auto it = windows.find(label);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, id] : windows) out.push_back(label);
        return out;
    }
    void request_close(platform::WindowId id) override { close_requests.push_back(id); }
    std::optional<platform::WindowState> window_state(platform::WindowId id) override {
        auto it = states.find(id);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    std::vector<platform::MonitorDetails> monitors() override { return monitor_list; }
    std::optional<platform::PhysicalPosition> cursor_position() override { return cursor; }
    Result<void> toggle_maximize(platform::WindowId id) override {
        auto it = states.find(id);
        if (it == states.end()) return platform::window_not_found();
        log.push_back("toggle_maximize " + std::to_string(id));
        platform::WindowState& state = it->second;
        if (state.maximized) state.maximized = false;
        else if (state.maximizable && state.resizable) state.maximized = true;
        return {};
    }
    std::optional<platform::WebviewBounds> webview_bounds(platform::WindowId id) override {
        auto it = states.find(id);
        if (it == states.end() || !webviews.count(id)) return std::nullopt;
        return platform::WebviewBounds{{0, 0, it->second.inner.width, it->second.inner.height}};
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    Result<void> set_window_menu(platform::WindowId id, const platform::NativeMenu& menu,
                                 platform::MenuActivation on_activate) override {
        if (!states.count(id)) return platform::window_not_found();
        log.push_back("set_window_menu " + std::to_string(id));
        window_menus[id] = {menu, std::move(on_activate)};
        return {};
    }
    Result<void> popup_menu(platform::WindowId id, const platform::NativeMenu& menu,
                            std::optional<platform::PhysicalPosition> at,
                            platform::MenuActivation on_activate) override {
        if (!states.count(id)) return platform::window_not_found();
        log.push_back("popup_menu " + std::to_string(id));
        popups.push_back({id, menu, at, std::move(on_activate)});
        return {};
    }

private:
    manifest::AppManifest m_manifest;
    manifest::PackageInfo m_package_info;
};

}  // namespace velorin::testing
