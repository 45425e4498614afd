// A platform backend for tests: windows are records, the "native loop" is a queue of scripted
// events, and everything the core asks of it is logged.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velorin::testing {

class FakeBackend final : public platform::Backend {
public:
    explicit FakeBackend(platform::EventSink& sink) : Backend(sink) {}

    // Knobs.
    bool fail_open = false;
    bool engine = true;
    std::string data_dir = "/tmp";
    platform::MonitorInfo monitor{{0, 0, 1920, 1080}, shell::PixelRect{0, 0, 1920, 1040}, 96.0};
    shell::FrameInsets frame{8, 31, 8, 8};

    // What happened.
    std::map<platform::WindowId, platform::NativeWindowSpec> windows;
    std::map<platform::WindowId, webhost::WebViewRecord> webviews;
    std::vector<std::string> log;

    // Scripted native events, one per wait_and_dispatch.
    std::deque<std::function<void()>> script;

    void emit(platform::WindowId id, const shell::WindowEvent& e) { sink().on_window_event(id, e); }
    void quit() { sink().on_quit(); }
    void run_task(const std::function<void()>& f) { sink().on_posted_task(f); }

private:
    Result<void> open_impl() override {
        log.push_back("open");
        if (fail_open) return fail(ErrorKind::Runtime, "cannot open a display");
        return {};
    }
    std::string_view os_name_impl() const override { return "linux"; }
    bool engine_available_impl() override { return engine; }
    void show_runtime_missing_impl() override { log.push_back("show_runtime_missing"); }
    std::string local_data_dir_impl() override { return data_dir; }
    platform::MonitorInfo primary_monitor_impl() override { return monitor; }
    shell::FrameInsets frame_insets_impl() override { return frame; }
    Result<void> create_window_impl(platform::WindowId id, const platform::NativeWindowSpec& spec) override {
        log.push_back("create_window " + std::to_string(id));
        windows[id] = spec;
        return {};
    }
    Result<void> create_webview_impl(platform::WindowId id, const webhost::WebViewRecord& r) override {
        log.push_back("create_webview " + std::to_string(id));
        webviews[id] = r;
        return {};
    }
    void destroy_window_impl(platform::WindowId id) override {
        log.push_back("destroy_window " + std::to_string(id));
        webviews.erase(id);
        if (windows.erase(id)) emit(id, shell::window_event::Destroyed{});
    }
    void wait_and_dispatch_impl() override {
        if (script.empty()) {
            // A test whose loop would block forever is a failing test, not a hang.
            log.push_back("idle");
            sink().on_quit();
            return;
        }
        auto step = std::move(script.front());
        script.pop_front();
        step();
    }
    void post_to_main_impl(std::function<void()> task) override {
        script.push_back([this, task = std::move(task)] { sink().on_posted_task(task); });
    }
};

}  // namespace velorin::testing
