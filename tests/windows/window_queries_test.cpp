// What the bridge's modules read from live Win32 windows, checked against the window system
// itself (Wine in an X server on the build host).
#include "platform/win32/backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/utf16.h"

namespace velorin::platform::win32 {
namespace {

// Ignores window events and quit, but runs each posted task at once on the thread that hands it
// over, so work that arrives as a task still gets done during a test.
class QuietSink final : public EventSink {
  public:
    void on_window_event(WindowId, const platform::WindowEvent&) override {}
    void on_posted_task(const std::function<void()>& task) override { task(); }
    void on_quit() override {}
};

// Keeps dispatching for the whole of `for_time`, even after the queue has run empty, since further
// messages may still arrive. Sleeping between looks spares the processor.
void pump(Backend& backend, std::chrono::milliseconds for_time = std::chrono::milliseconds(300)) {
    const auto until = std::chrono::steady_clock::now() + for_time;
    while (std::chrono::steady_clock::now() < until) {
        MSG peeked;
        // PM_NOREMOVE leaves the message queued for wait_and_dispatch to take. Entering that call
        // just when something is queued keeps a wait on an empty queue from outlasting the
        // deadline.
        if (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE))
            backend.wait_and_dispatch();
        else
            Sleep(5);
    }
}

// The size is that of the client area, while the position is that of the outer frame: spec_at(40,
// 30, 640, 480) is expected to give an outer x of 40 and an inner rectangle of 640 by 480.
NativeWindowSpec spec_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    NativeWindowSpec spec;
    spec.title = "Queries \xC3\xBC";  // a non-ASCII title survives the round trip
    spec.placement.inner = {w, h};
    spec.placement.position = platform::PhysicalPosition{x, y};
    return spec;
}

class Win32WindowQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_unique<Win32Backend>(sink);
        auto opened = backend->open();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // backend that did not open.
        ASSERT_TRUE(opened) << opened.error().debug();
    }

    // Checks with EXPECT because a fatal assertion needs a function returning void. After a
    // failure the caller gets a default WindowState and its own checks still run. The pump lets
    // messages from the creation be handled before the state is read.
    WindowState create(WindowId id, const NativeWindowSpec& spec) {
        auto created = backend->create_window(id, spec);
        EXPECT_TRUE(created) << (created ? "" : created.error().debug());
        pump(*backend);
        auto state = backend->window_state(id);
        EXPECT_TRUE(state);
        return state.value_or(WindowState{});
    }

    // Declared before `backend`, which is built on it: members are destroyed in reverse order, so
    // the sink outlives the backend.
    QuietSink sink;
    std::unique_ptr<Win32Backend> backend;
};

TEST_F(Win32WindowQueries, StateIsWhatTheWindowSystemSays) {
    const WindowState state = create(1, spec_at(40, 30, 640, 480));
    HWND hwnd = backend->native_window(1);
    ASSERT_TRUE(hwnd);
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    // Client coordinates start at (0, 0), so converting that point gives the client area's place
    // on the screen, the form `state.inner` is compared in.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);

    EXPECT_EQ(state.title, "Queries \xC3\xBC");
    // A RECT holds edges and a PixelRect a size, hence the subtractions: edges at 40 and 700 would
    // mean a width of 660.
    EXPECT_EQ(state.outer, (platform::PixelRect{outer.left, outer.top, outer.right - outer.left,
                                             outer.bottom - outer.top}));
    EXPECT_EQ(state.outer.x, 40);
    EXPECT_EQ(state.inner, (platform::PixelRect{origin.x, origin.y, 640, 480}));
    // Holds for a display at 96 dots per inch; on a scaled desktop this check would fail.
    EXPECT_EQ(state.scale_factor, 1.0);
    EXPECT_TRUE(state.decorated);
    EXPECT_TRUE(state.resizable);
    EXPECT_TRUE(state.maximizable);
    EXPECT_TRUE(state.minimizable);
    EXPECT_TRUE(state.closable);
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.always_on_top);
    EXPECT_FALSE(state.fullscreen);
    EXPECT_FALSE(state.maximized);
    EXPECT_FALSE(state.minimized);
    ASSERT_TRUE(state.monitor);
    EXPECT_TRUE(state.monitor->primary);
    EXPECT_EQ(state.monitor->bounds, backend->primary_monitor().bounds);
}

TEST_F(Win32WindowQueries, FlagsFollowTheWindowsStyle) {
    NativeWindowSpec spec = spec_at(60, 60, 320, 240);
    spec.flags.resizable = false;
    spec.flags.maximizable = false;
    spec.flags.minimizable = false;
    spec.flags.closable = false;
    spec.flags.always_on_top = true;
    const WindowState state = create(1, spec);
    EXPECT_FALSE(state.resizable);
    EXPECT_FALSE(state.maximizable);
    EXPECT_FALSE(state.minimizable);
    EXPECT_FALSE(state.closable);
    EXPECT_TRUE(state.always_on_top);
    // Losing its buttons and sizing border must not make a window count as undecorated; that takes
    // the `decorations` flag, as the next window shows.
    EXPECT_TRUE(state.decorated);

    NativeWindowSpec bare = spec_at(400, 60, 320, 240);
    bare.flags.decorations = false;
    EXPECT_FALSE(create(2, bare).decorated);

    NativeWindowSpec full = spec_at(0, 0, 320, 240);
    full.flags.fullscreen = true;
    const WindowState covering = create(3, full);
    EXPECT_TRUE(covering.fullscreen);
    // Full screen overrides the requested 320 by 240: the outer rectangle has to equal the primary
    // monitor's.
    EXPECT_EQ(covering.outer, backend->primary_monitor().bounds);
}

TEST_F(Win32WindowQueries, ToggleMaximizeMaximisesAndRestores) {
    create(1, spec_at(40, 30, 640, 480));
    ASSERT_TRUE(backend->toggle_maximize(1));
    pump(*backend);
    EXPECT_TRUE(backend->window_state(1)->maximized);
    ASSERT_TRUE(backend->toggle_maximize(1));
    pump(*backend);
    const WindowState restored = *backend->window_state(1);
    EXPECT_FALSE(restored.maximized);
    EXPECT_EQ(restored.inner.width, 640);

    NativeWindowSpec fixed = spec_at(60, 60, 320, 240);
    fixed.flags.maximizable = false;
    create(2, fixed);
    // The toggle reports success here although the window may not be maximised and stays as it
    // was. An id without a window, such as 99 below, is what makes it fail.
    ASSERT_TRUE(backend->toggle_maximize(2));
    pump(*backend);
    EXPECT_FALSE(backend->window_state(2)->maximized);

    EXPECT_FALSE(backend->toggle_maximize(99));
    EXPECT_FALSE(backend->window_state(99));
}

TEST_F(Win32WindowQueries, MonitorsPointerFoldersAndNoWebView) {
    const std::vector<MonitorDetails> monitors = backend->monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(),
                            [](const MonitorDetails& m) { return m.primary; }),
              1);
    for (const MonitorDetails& m : monitors) {
        EXPECT_FALSE(m.name.empty());
        EXPECT_GT(m.scale_factor, 0.0);
    }
    EXPECT_TRUE(backend->cursor_position());

    EXPECT_EQ(backend->known_folder(KnownFolder::LocalData), backend->local_data_dir());
    const std::optional<std::string> temp = backend->known_folder(KnownFolder::Temp);
    ASSERT_TRUE(temp);
    // Windows itself hands out the temporary path with a trailing backslash, so the backend has to
    // strip it.
    EXPECT_FALSE(temp->ends_with('\\')) << *temp;
    EXPECT_TRUE(backend->known_folder(KnownFolder::Home));
    EXPECT_TRUE(backend->known_folder(KnownFolder::RoamingData));

    create(1, spec_at(40, 30, 200, 100));
    // The window was created without a web view, so there are no bounds to report, which is an
    // empty result and not an empty rectangle.
    EXPECT_FALSE(backend->webview_bounds(1));
}

}  // namespace
}  // namespace velorin::platform::win32
