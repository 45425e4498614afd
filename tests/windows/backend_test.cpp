// The Windows backend against the real window system (Wine in an X server on the build host):
// placement, size limits, window events, the loop and posting to it.
#include "platform/win32/backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/utf16.h"
#include "shell/placement.h"

namespace velorin::platform::win32 {
namespace {

using namespace platform::window_event;
using ::testing::HasSubstr;

// Stands in for the shell. Events are kept in the order they arrive, each with the id of its
// window, so a test can count them and look at their order after the fact. A test that needs the
// shell to answer an event, such as destroying a window on a close request, sets react.
class RecordingSink final : public EventSink {
  public:
    std::vector<std::pair<WindowId, platform::WindowEvent>> events;
    std::function<void(WindowId, const platform::WindowEvent&)> react;
    bool quit = false;

    void on_window_event(WindowId id, const platform::WindowEvent& event) override {
        // Recorded before react runs. Events that react itself causes, such as Destroyed from
        // within a close handler, then come after the event that caused them.
        events.emplace_back(id, event);
        if (react)
            react(id, event);
    }
    // Runs the task on whatever thread the backend calls from, which is what lets the posting test
    // check the thread from inside the task.
    void on_posted_task(const std::function<void()>& task) override { task(); }
    void on_quit() override { quit = true; }

    // Copies out the events of type E that came from one window, oldest first. Events of other
    // types are skipped because get_if gives null for them, and an id that never reported anything
    // gives an empty vector.
    template <class E>
    std::vector<E> all(WindowId id) const {
        std::vector<E> out;
        for (const auto& [from, event] : events)
            if (from == id)
                if (const E* e = std::get_if<E>(&event))
                    out.push_back(*e);
        return out;
    }
};

// Dispatches what the queue holds until the condition is met; never blocks in GetMessageW.
template <class Predicate>
bool pump_until(Backend& backend, Predicate done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The steady clock keeps the timeout right even if the system time is changed while the test
    // runs.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // dispatching anything.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // PM_NOREMOVE leaves the message in the queue for wait_and_dispatch to take. Removing it
        // here would lose it, and the backend could then wait for a message that never comes.
        MSG peeked;
        if (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE))
            backend.wait_and_dispatch();
        else
            Sleep(5);
    }
    return true;
}

// The client rectangle starts at (0, 0), so right and bottom are the client width and height.
RECT client_rect(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// The client area's top-left corner in screen coordinates, which can be compared with the outer
// corner from window_rect.
POINT client_origin(HWND hwnd) {
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    return p;
}

// The outer rectangle in screen coordinates, frame included.
RECT window_rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// The sizes are logical. At 96 DPI they equal physical pixels; at 144 DPI the same definition
// gives 1800 x 1230. It sets no x or y, so its position comes from centring.
manifest::WindowDefinition main_window() {
    manifest::WindowDefinition d;
    d.title = "Velorin";
    d.width = 1200;
    d.height = 820;
    d.min_width = 960;
    d.min_height = 600;
    d.center = true;
    return d;
}

// What the window shell does with a definition, reduced to what the native window sees.
platform::Placement create_from_definition(Win32Backend& backend, WindowId id,
                                        const manifest::WindowDefinition& d) {
    const MonitorInfo monitor = backend.primary_monitor();
    // The core computes the position and size from the real monitor and frame, so the tests
    // compare the native window with the core's answer instead of with fixed numbers. The size
    // limits also reach the window through this placement, since the spec below copies none from
    // the definition.
    const platform::Placement placement =
        shell::place_window(d, {monitor.bounds, monitor.work_area, monitor.dpi,
                                backend.frame_insets(d.flags.decorations)});
    NativeWindowSpec spec;
    spec.title = d.title;
    spec.placement = placement;
    spec.flags.decorations = d.flags.decorations;
    spec.flags.resizable = d.flags.resizable;
    spec.theme = d.theme;
    auto created = backend.create_window(id, spec);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. Callers that go on
    // to use the window check its handle or would fail on the measurements.
    EXPECT_TRUE(created) << created.error().debug();
    return placement;
}

class Win32BackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_unique<Win32Backend>(sink);
        auto opened = backend->open();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // backend without checking that it opened.
        ASSERT_TRUE(opened) << opened.error().debug();
    }

    platform::Placement create(WindowId id, const manifest::WindowDefinition& d) {
        return create_from_definition(*backend, id, d);
    }

    // Declared before the backend, so it is destroyed after it. The backend is built on this sink
    // and may still report events while it goes away.
    RecordingSink sink;
    std::unique_ptr<Win32Backend> backend;
};

TEST_F(Win32BackendTest, OpenMakesTheProcessPerMonitorDpiAware) {
    // Which call succeeds depends on the system (Wine starts processes per-monitor aware already
    // and refuses to change it); the outcome is what counts.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    // A second backend in the same process does not try again.
    RecordingSink other_sink;
    Win32Backend other(other_sink);
    ASSERT_TRUE(other.open());
    EXPECT_EQ(other.dpi_awareness(), backend->dpi_awareness());
}

TEST_F(Win32BackendTest, PrimaryMonitorIsTheScreenAt96Dpi) {
    const MonitorInfo monitor = backend->primary_monitor();
    // The primary monitor has its top-left corner at (0, 0), and SM_CXSCREEN and SM_CYSCREEN are
    // its width and height in pixels.
    EXPECT_EQ(monitor.bounds, (platform::PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN),
                                                GetSystemMetrics(SM_CYSCREEN)}));
    // The work area and the DPI are optional values, so each is asserted before it is
    // dereferenced.
    ASSERT_TRUE(monitor.work_area);
    EXPECT_GT(monitor.work_area->width, 0);
    EXPECT_GT(monitor.work_area->height, 0);
    ASSERT_TRUE(monitor.dpi);
    EXPECT_EQ(*monitor.dpi, 96.0);
}

// The name becomes the last part of the test's name, so it must be unique in the list and hold no
// spaces or punctuation.
struct PlacementCase {
    const char* name;
    manifest::WindowDefinition definition;
};

// A definition with a fixed position and no limits of its own. The values are logical, and equal
// to pixels at 96 DPI.
manifest::WindowDefinition at(double x, double y, double w, double h, bool decorations = true) {
    manifest::WindowDefinition d;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.flags.decorations = decorations;
    return d;
}

// Inside this namespace the fixture's name hides platform::Placement, which is why that type is
// written with its namespace throughout.
class Placement : public Win32BackendTest, public ::testing::WithParamInterface<PlacementCase> {};

// The native window has exactly the client size the core chose, and its outer top-left corner is
// where the core put it, so that the client area starts one frame inset further in.
TEST_P(Placement, ClientSizeAndPositionFollowTheCore) {
    const manifest::WindowDefinition& d = GetParam().definition;
    const platform::Placement p = create(1, d);
    HWND hwnd = backend->native_window(1);
    ASSERT_TRUE(hwnd);
    // Each case either names a position or asks for centring, so the core must have chosen one; it
    // is dereferenced below.
    ASSERT_TRUE(p.position);

    const RECT client = client_rect(hwnd);
    EXPECT_EQ(client.right, static_cast<LONG>(p.inner.width));
    EXPECT_EQ(client.bottom, static_cast<LONG>(p.inner.height));

    // For the case at (40, 30) the outer corner is (40, 30) and the client area starts at (40 +
    // frame.left, 30 + frame.top). Without decorations the insets are zero and both corners
    // coincide.
    const platform::FrameInsets frame = backend->frame_insets(d.flags.decorations);
    const RECT outer = window_rect(hwnd);
    EXPECT_EQ(outer.left, p.position->x);
    EXPECT_EQ(outer.top, p.position->y);
    const POINT origin = client_origin(hwnd);
    // A frame that cannot be resized may have borders of another thickness, so the NotResizable
    // case is held to its outer corner and client size alone.
    if (d.flags.resizable) {  // the insets are those of a resizable frame
        EXPECT_EQ(origin.x, p.position->x + frame.left);
        EXPECT_EQ(origin.y, p.position->y + frame.top);
    }
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement,
                         ::testing::Values(PlacementCase{"MainWindowCentred", main_window()},
                                           PlacementCase{"AtAPosition", at(40, 30, 640, 480)},
                                           PlacementCase{"UndecoratedAtAPosition",
                                                         at(100, 50, 300, 200, false)},
                                           PlacementCase{"NotResizable",
                                                         [] {
                                                             // The helper takes no resizable argument, so the
                                                             // flag is changed on a copy within the list.
                                                             auto d = at(10, 20, 500, 400);
                                                             d.flags.resizable = false;
                                                             return d;
                                                         }()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32BackendTest, MainWindowIsCentredInTheWorkArea) {
    const platform::Placement p = create(1, main_window());
    HWND hwnd = backend->native_window(1);
    const platform::PixelRect work = *backend->primary_monitor().work_area;
    const platform::FrameInsets frame = backend->frame_insets(true);
    const RECT outer = window_rect(hwnd);
    // Centred on the client width plus side borders and the client height plus the top part of
    // the frame only.
    EXPECT_EQ(outer.left, work.x + (work.width - (1200 + frame.left + frame.right)) / 2);
    EXPECT_EQ(outer.top, work.y + (work.height - (820 + frame.top)) / 2);
    EXPECT_EQ(client_rect(hwnd).right, 1200);
    EXPECT_EQ(client_rect(hwnd).bottom, 820);
    EXPECT_EQ(p.scale, 1.0);
}

TEST_F(Win32BackendTest, TheFrameInsetsAreThoseOfAStandardWindow) {
    RECT zero{0, 0, 0, 0};
    // Growing an empty rectangle by the frame pushes left and top below zero and right and bottom
    // above it. Negating the first two turns all four into positive insets.
    AdjustWindowRectEx(&zero, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(backend->frame_insets(true),
              (platform::FrameInsets{-zero.left, -zero.top, zero.right, zero.bottom}));
    EXPECT_EQ(backend->frame_insets(false), platform::FrameInsets{});
}

TEST_F(Win32BackendTest, TheUserCannotResizeBelowTheMinimumOrAboveTheMaximum) {
    manifest::WindowDefinition d = main_window();
    d.max_width = 1300;
    d.max_height = 900;
    create(1, d);
    HWND hwnd = backend->native_window(1);
    // SetWindowPos takes the outer size while the limits are for the client area. The backend has
    // to add the frame to the limits for the client to come out at exactly 960 x 600, and at 1300
    // x 900 below.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(client_rect(hwnd).right, 960);
    EXPECT_EQ(client_rect(hwnd).bottom, 600);
    SetWindowPos(hwnd, nullptr, 0, 0, 3000, 3000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(client_rect(hwnd).right, 1300);
    EXPECT_EQ(client_rect(hwnd).bottom, 900);
}

TEST_F(Win32BackendTest, AnOpenMaximumLimitsOnlyTheAxisItNames) {
    manifest::WindowDefinition d = at(0, 0, 400, 300);
    d.max_width = 500;
    create(1, d);
    HWND hwnd = backend->native_window(1);
    // Both requested sides are beyond 500, so a width limit wrongly applied to the height as well
    // would show. The height is only compared with 500 because what remains of 700 depends on the
    // thickness of the frame.
    SetWindowPos(hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(client_rect(hwnd).right, 500);
    EXPECT_GT(client_rect(hwnd).bottom, 500);
}

TEST_F(Win32BackendTest, ReportsSizeAndPositionChangesOnce) {
    create(7, at(10, 10, 400, 300));
    HWND hwnd = backend->native_window(7);
    // Creating the window can report a size and position too, and those events must not be
    // counted.
    sink.events.clear();
    SetWindowPos(hwnd, nullptr, 120, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The same position again: the window does not move, so no second Moved is expected.
    SetWindowPos(hwnd, nullptr, 120, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT outer = window_rect(hwnd);
    // The outer size grows by 50 and 20 while the frame stays the same, so the client area goes
    // from 400 x 300 to 450 x 320.
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + 50, outer.bottom - outer.top + 20,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    const auto moves = sink.all<Moved>(7);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 120);  // the outer corner
    EXPECT_EQ(moves[0].y, 80);
    const auto sizes = sink.all<Resized>(7);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 450u);  // the client area
    EXPECT_EQ(sizes[0].height, 320u);
}

TEST_F(Win32BackendTest, CloseRequestLeavesTheDecisionToTheShell) {
    create(3, at(10, 10, 300, 200));
    HWND hwnd = backend->native_window(3);
    // Posted, not sent, so the message travels through the queue and the backend's own dispatch,
    // as a real close request does.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until(*backend, [&] { return !sink.all<CloseRequested>(3).empty(); }));
    EXPECT_TRUE(IsWindow(hwnd)) << "the close button alone must not destroy the window";
    EXPECT_TRUE(sink.all<Destroyed>(3).empty());

    backend->destroy_window(3);
    EXPECT_FALSE(IsWindow(hwnd));
    // Nothing is dispatched between the call and this check, so Destroyed must be reported before
    // destroy_window returns.
    EXPECT_EQ(sink.all<Destroyed>(3).size(), 1u);
    EXPECT_EQ(backend->native_window(3), nullptr);
    backend->destroy_window(3);  // a second time is nothing
    EXPECT_EQ(sink.all<Destroyed>(3).size(), 1u);
}

TEST_F(Win32BackendTest, TheShellMayDestroyTheWindowFromItsCloseHandler) {
    create(4, at(10, 10, 300, 200));
    HWND hwnd = backend->native_window(4);
    // The window goes away while its own close request is still being handled, so the code that
    // called the sink returns to a window that no longer exists.
    sink.react = [&](WindowId id, const platform::WindowEvent& e) {
        if (std::holds_alternative<CloseRequested>(e))
            backend->destroy_window(id);
    };
    // The command behind the close button and the system menu; default handling turns it into
    // WM_CLOSE.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(pump_until(*backend, [&] { return !sink.all<Destroyed>(4).empty(); }));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(sink.all<CloseRequested>(4).size(), 1u);
    EXPECT_EQ(sink.all<Destroyed>(4).size(), 1u);
}

TEST_F(Win32BackendTest, FocusChangesAreReported) {
    create(5, at(10, 10, 300, 200));
    create(6, at(400, 10, 300, 200));
    // Window 5 is given the focus first, so that moving it to window 6 has something to take away.
    SetFocus(backend->native_window(5));
    SetFocus(backend->native_window(6));
    const auto first = sink.all<Focused>(5);
    ASSERT_FALSE(first.empty());
    // Creating and showing the windows can shift the focus as well, so the last event of each
    // window counts, not the number of events.
    EXPECT_FALSE(first.back().focused);
    const auto second = sink.all<Focused>(6);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(second.back().focused);
}

TEST_F(Win32BackendTest, WindowsShowThePixelIcon) {
    // Four bytes for each pixel: 16 x 16 x 4 = 1024 bytes.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xFF);
    NativeWindowSpec spec;
    spec.placement.inner = {200, 100};
    spec.icon = manifest::Icon{pixels, 16, 16};
    ASSERT_TRUE(backend->create_window(1, spec));
    HWND hwnd = backend->native_window(1);
    // WM_GETICON answers with the handle set for that size, or zero when none is set, so both
    // sizes must have been given to the window.
    EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32BackendTest, AnIconWhosePixelsDisagreeWithItsSizeIsRefused) {
    // 1023 bytes, one short of what 16 x 16 needs. The smallest possible mismatch must already be
    // refused, and must leave no window behind under the id.
    std::vector<std::uint8_t> pixels(16 * 16 * 4 - 1, 0xFF);
    NativeWindowSpec spec;
    spec.placement.inner = {200, 100};
    spec.icon = manifest::Icon{pixels, 16, 16};
    EXPECT_FALSE(backend->create_window(1, spec));
    EXPECT_EQ(backend->native_window(1), nullptr);
}

TEST_F(Win32BackendTest, ACustomClassNameIsRegisteredAndUsed) {
    NativeWindowSpec spec;
    spec.placement.inner = {200, 100};
    spec.class_name = "velorin_test_class";
    ASSERT_TRUE(backend->create_window(1, spec));
    wchar_t name[64]{};
    GetClassNameW(backend->native_window(1), name, 64);
    EXPECT_STREQ(name, L"velorin_test_class");
    // A spec without a class name, created after the custom one, shows that the custom class
    // applies to its own window and does not replace the default.
    ASSERT_TRUE(backend->create_window(2, NativeWindowSpec{}));
    GetClassNameW(backend->native_window(2), name, 64);
    EXPECT_STREQ(name, kDefaultWindowClass);
}

TEST_F(Win32BackendTest, TasksPostedFromOtherThreadsRunOnTheMainThreadInOrder) {
    const DWORD main_thread = GetCurrentThreadId();
    // Written without a lock: the tasks run on the main thread, one after the other. The thread
    // check inside the task is what backs this up.
    std::vector<int> seen[2];
    std::atomic<int> wrong_thread{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                backend->post_to_main([&, t, i] {
                    if (GetCurrentThreadId() != main_thread)
                        ++wrong_thread;
                    seen[t].push_back(i);
                });
        });
    }
    // Joining before anything is dispatched also shows that posting does not wait for the main
    // thread; otherwise this would hang.
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(pump_until(*backend, [&] { return seen[0].size() + seen[1].size() == 200; }));
    EXPECT_EQ(wrong_thread, 0);
    // Order is promised among the tasks of one thread, not between the two, so each list is
    // checked by itself. Every list should hold 0 to 99.
    for (const auto& from_one_thread : seen) {
        ASSERT_EQ(from_one_thread.size(), 100u);
        EXPECT_TRUE(std::is_sorted(from_one_thread.begin(), from_one_thread.end()));
    }
}

TEST_F(Win32BackendTest, TheQuitMessageEndsTheLoop) {
    // The next GetMessageW returns zero for this message, so a single wait_and_dispatch is enough
    // to reach on_quit.
    PostQuitMessage(0);
    backend->wait_and_dispatch();
    EXPECT_TRUE(sink.quit);
}

TEST_F(Win32BackendTest, TasksThatNeverRanAreReleasedWithTheBackend) {
    auto token = std::make_shared<int>(0);
    backend->post_to_main([token] {});
    backend->post_to_main([token] {});
    // One reference is held here and one by each of the two queued tasks. Nothing is dispatched,
    // so destroying the backend has to free the tasks, which brings the count back to 1.
    EXPECT_EQ(token.use_count(), 3);
    backend.reset();
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(Win32BackendTest, LocalDataDirectoryIsTheUsersLocalAppData) {
    const std::string dir = backend->local_data_dir();
    ASSERT_FALSE(dir.empty());
    // The string is UTF-8. A path built from it directly would be read in the system's code page,
    // and a user name with other letters would then not be found.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(base::utf8_to_utf16(dir))))
        << dir;
    EXPECT_THAT(dir, HasSubstr("AppData\\Local"));
}

TEST_F(Win32BackendTest, OsNameIsWindows) {
    EXPECT_EQ(backend->os_name(), "windows");
}

// The user's app theme, changed for one test and put back afterwards.
class ScopedAppsUseLightTheme {
  public:
    // Changes the real registry of the current user. Whether the value existed is remembered apart
    // from its content, so the destructor can delete a value that was absent before instead of
    // leaving one behind.
    explicit ScopedAppsUseLightTheme(DWORD value) {
        DWORD size = sizeof(m_old);
        m_had = RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                             nullptr, &m_old, &size) == ERROR_SUCCESS;
        set(value);
    }
    ~ScopedAppsUseLightTheme() {
        if (m_had)
            set(m_old);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
    }
    // Writes the value and tells no window about it; the test sends the notification itself, and
    // so controls when the backend looks.
    void set(DWORD value) {
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }

  private:
    static constexpr wchar_t kKey[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    bool m_had = false;
    DWORD m_old = 0;
};

TEST_F(Win32BackendTest, AWindowThatFollowsTheSystemReportsThemeChanges) {
    // Set before the windows are created, so that the first window starts out light whatever the
    // user's setting was.
    ScopedAppsUseLightTheme setting(1);
    create(1, at(10, 10, 300, 200));
    manifest::WindowDefinition fixed = at(400, 10, 300, 200);
    fixed.theme = manifest::Theme::Light;
    create(2, fixed);
    // Windows announces a change of colours with this message and this text. It is sent straight
    // to both windows, so the handling is finished when notify returns and no pumping is needed.
    const auto notify = [&] {
        for (WindowId id : {1u, 2u})
            SendMessageW(backend->native_window(id), WM_SETTINGCHANGE, 0,
                         reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    };

    notify();  // nothing changed
    EXPECT_TRUE(sink.all<ThemeChanged>(1).empty());
    // The value goes from 1 to 0, is announced twice, then goes back to 1. That is two real
    // changes in three notifications: Dark, then Light.
    setting.set(0);
    notify();
    notify();  // reported once per change
    setting.set(1);
    notify();

    const auto changes = sink.all<ThemeChanged>(1);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].theme, manifest::Theme::Dark);
    EXPECT_EQ(changes[1].theme, manifest::Theme::Light);
    EXPECT_TRUE(sink.all<ThemeChanged>(2).empty()) << "a window with its own theme keeps it";
}

// ---- engine ----------------------------------------------------------------------------------

class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::string& value)
        : m_name(std::move(name)), m_old(base::environment_variable(m_name)) {
        EXPECT_TRUE(base::set_environment_variable(m_name, value));
    }
    ~ScopedEnvironment() {
        // Putting the variable back is best effort: a destructor has no one to tell, and a
        // variable that could not be set has already failed the test above.
        if (m_old)
            (void)base::set_environment_variable(m_name, *m_old);
        else
            (void)base::unset_environment_variable(m_name);
    }

  private:
    // Declared before m_old, whose initialiser reads it; members are initialised in the order of
    // declaration.
    std::string m_name;
    std::optional<std::string> m_old;
};

// Whatever an earlier run left under the name is deleted first, so the folder is certain to be
// empty. A failure throws and ends the test.
std::filesystem::path fresh_folder(const char* name) {
    auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The loader beside the test program looks where the variable says, and finds nothing there.
TEST_F(Win32BackendTest, AFolderOverrideWithoutTheRuntimeMeansNoEngine) {
    const auto folder = fresh_folder("velorin-no-runtime");
    ScopedEnvironment env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          base::utf16_to_utf8(folder.wstring()));
    // The fixture's backend was opened before the variable was set, so a second one is opened
    // under the override.
    RecordingSink other_sink;
    Win32Backend other(other_sink);
    ASSERT_TRUE(other.open());
    EXPECT_FALSE(other.engine_available());
    // A missing engine is not an error for open or for native windows; it shows first when a web
    // view is asked for.
    ASSERT_TRUE(other.create_window(1, NativeWindowSpec{}));
    auto webview = other.create_webview(1, webhost::WebViewRecord{});
    ASSERT_FALSE(webview);
    EXPECT_EQ(webview.error().message,
              "runtime error: Could not find the webview runtime, make sure it is installed");
}

// ---- at 144 DPI ------------------------------------------------------------------------------
// A process reads the system DPI when it starts, so this case runs in a child process started
// after the setting was changed; the parent puts the setting back.

constexpr char kHighDpiChild[] = "VELORIN_TEST_HIGH_DPI_CHILD";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Holds the user's DPI setting for the time the child process runs, and deletes it afterwards if
// there was none before.
class ScopedLogPixels {
  public:
    explicit ScopedLogPixels(DWORD dpi) {
        DWORD size = sizeof(m_old_value);
        m_had_value = RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD,
                                   nullptr, &m_old_value, &size) == ERROR_SUCCESS;
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi,
                                  sizeof(dpi)),
                  ERROR_SUCCESS);
    }
    ~ScopedLogPixels() {
        if (m_had_value)
            RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &m_old_value,
                            sizeof(m_old_value));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
    }

  private:
    bool m_had_value = false;
    DWORD m_old_value = 0;
};

// Starts this test program again and returns its exit status, or 0xFFFFFFFF if it could not be
// started. The child inherits the environment, which is how it learns its role.
DWORD run_this_program(const std::wstring& arguments) {
    // The quotes keep a path with spaces together as one argument.
    std::wstring command = L"\"" +
                           base::utf8_to_utf16(base::current_executable_path().value_or("")) +
                           L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0xFFFFFFFF;
    // A child still running after two minutes yields STILL_ACTIVE, which is 259; like any status
    // but 0, it fails the caller's check.
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

TEST(Win32BackendHighDpi, TheMainWindowAt144DpiHasOneAndAHalfTimesItsLogicalSize) {
    // The parent takes this branch and runs the same test in a child. The variable makes the child
    // skip it; without that, each child would start another.
    if (!base::environment_variable(kHighDpiChild)) {
        // Both objects must live until the child has ended, since their destructors put the
        // setting and the variable back.
        ScopedLogPixels dpi(144);
        ScopedEnvironment child(kHighDpiChild, "1");
        EXPECT_EQ(run_this_program(L"--gtest_filter=Win32BackendHighDpi.*"), 0u);
        return;
    }

    RecordingSink sink;
    Win32Backend backend(sink);
    ASSERT_TRUE(backend.open());
    const MonitorInfo monitor = backend.primary_monitor();
    ASSERT_EQ(monitor.dpi, 144.0) << "the DPI setting did not reach the child";

    const platform::Placement p = create_from_definition(backend, 1, main_window());
    EXPECT_EQ(p.scale, 1.5);
    HWND hwnd = backend.native_window(1);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(GetDpiForWindow(hwnd), 144u);
    // 1200 x 1.5 = 1800 and 820 x 1.5 = 1230.
    EXPECT_EQ(client_rect(hwnd).right, 1800);
    EXPECT_EQ(client_rect(hwnd).bottom, 1230);

    // The frame at 144 DPI, in the placement and in the native window alike.
    RECT zero{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&zero, WS_OVERLAPPEDWINDOW, FALSE, 0, 144);
    const platform::FrameInsets frame = backend.frame_insets(true);
    EXPECT_EQ(frame, (platform::FrameInsets{-zero.left, -zero.top, zero.right, zero.bottom}));
    const platform::PixelRect work = *monitor.work_area;
    const RECT outer = window_rect(hwnd);
    // The same centring as at 96 DPI, with the size, the frame and the work area all in physical
    // pixels.
    EXPECT_EQ(outer.left, work.x + (work.width - (1800 + frame.left + frame.right)) / 2);
    EXPECT_EQ(outer.top, work.y + (work.height - (1230 + frame.top)) / 2);
    EXPECT_EQ(client_origin(hwnd).x, outer.left + frame.left);
    EXPECT_EQ(client_origin(hwnd).y, outer.top + frame.top);

    // 960 x 600 logical is the floor: 1440 x 900 physical.
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(client_rect(hwnd).right, 1440);
    EXPECT_EQ(client_rect(hwnd).bottom, 900);
}

}  // namespace
}  // namespace velorin::platform::win32
