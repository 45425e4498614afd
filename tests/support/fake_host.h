// A bridge host for tests: the application's identity from a generated context, windows that are
// only labels, and nothing on screen.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bridge/host.h"
#include "context/app_context.h"

namespace velorin::testing {

class FakeHost final : public bridge::Host {
public:
    explicit FakeHost(const context::AppContext& context)
        : m_manifest(context.manifest), m_package_info(context.package_info) {}

    // Knobs.
    std::map<std::string, platform::WindowId, std::less<>> windows;
    // What happened.
    std::vector<platform::WindowId> close_requests;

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
    std::optional<platform::WindowState> window_state(platform::WindowId) override { return std::nullopt; }
    std::vector<platform::MonitorDetails> monitors() override { return {}; }
    std::optional<platform::PhysicalPosition> cursor_position() override { return std::nullopt; }
    Result<void> toggle_maximize(platform::WindowId) override {
        return fail(ErrorKind::NotFound, "window not found");
    }
    std::optional<platform::WebviewBounds> webview_bounds(platform::WindowId) override { return std::nullopt; }
    std::optional<std::string> known_folder(platform::KnownFolder) override { return std::nullopt; }
    Result<void> set_window_menu(platform::WindowId, const platform::NativeMenu&,
                                 platform::MenuActivation) override {
        return fail(ErrorKind::NotFound, "window not found");
    }
    Result<void> popup_menu(platform::WindowId, const platform::NativeMenu&,
                            std::optional<platform::PhysicalPosition>, platform::MenuActivation) override {
        return fail(ErrorKind::NotFound, "window not found");
    }

private:
    manifest::AppManifest m_manifest;
    manifest::PackageInfo m_package_info;
};

}  // namespace velorin::testing
