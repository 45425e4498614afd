// Window lifecycle and the event loop, driven through a scripted backend.
#include "shell/app.h"
#include "bridge/modules/core_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bridge/ipc_scheme.h"
#include "bridge/script_evaluation.h"
#include "bridge/page_events.h"
#include "tests/support/test_context.h"
#include "tests/support/fake_backend.h"

namespace velorin::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FakeBackend;

// Puts a real App on top of a FakeBackend and records what comes out on two sides: run_events
// holds what the run callback saw, page_events what the bridge would tell the pages. A test queues
// steps in backend->script before run(), and each step is played as one dispatch of the loop. The
// emitter below captures this, so a Harness must stay where it was built; its declared destructor
// and its unique_ptr keep it from being moved or copied.
struct Harness {
    std::unique_ptr<App> app;
    // Borrowed from app, which owns the backend once the loop is created.
    FakeBackend* backend = nullptr;
    std::vector<std::string> run_events;
    std::vector<std::string> page_events;
    std::filesystem::path data_dir;

    // The hooks run at fixed points: adjust changes the context and adjust_settings the settings,
    // both before the App takes them over by move. Neither could have an effect later.
    explicit Harness(std::function<void(context::AppContext&)> adjust = nullptr,
                     std::function<Result<void>(App&)> setup = nullptr,
                     std::function<void(BuilderSettings&)> adjust_settings = nullptr) {
        auto context = velorin::testing::test_context();
        if (adjust) adjust(context);
        // AppCalls sends this same "key" as the invoke key of its requests.
        BuilderSettings settings{"key", "", std::move(setup)};
        if (adjust_settings) adjust_settings(settings);
        app = std::make_unique<App>(std::move(context), std::move(settings));
        // The backend reports its events to the App, so the App has to exist first and receives
        // its backend in a second step.
        auto fake = std::make_unique<FakeBackend>(*app);
        backend = fake.get();
        // The process id keeps test programs that run side by side out of each other's folder.
        // Tests within one process share the path, and each Harness removes it when it goes.
        data_dir = std::filesystem::temp_directory_path() / ("velorin-app-test-" + std::to_string(::getpid()));
        backend->data_dir = data_dir.string();
        EXPECT_TRUE(app->create_event_loop(std::move(fake)));
        // Writes entries such as event@main and drops the payload; WindowEvents puts in its own
        // emitter to see the payloads.
        app->bridge().set_page_event_emitter([this](std::string_view e, std::string_view label, std::string_view) {
            page_events.push_back(std::string(e) + "@" + std::string(label));
        });
    }
    // A folder that was never made is no error for remove_all.
    ~Harness() { std::filesystem::remove_all(data_dir); }

    // Runs the loop to its end and returns the exit status, turning each run event into a short
    // text. A close request on the main window becomes window:main:2, where 2 is the position of
    // that alternative in the event variant. Run events without a branch of their own are noted as
    // webview.
    int run() {
        return app->run([this](const platform::RunEvent& e) {
            std::visit(
                [this](const auto& ev) {
                    using E = std::decay_t<decltype(ev)>;
                    if constexpr (std::is_same_v<E, platform::run_event::Ready>) run_events.push_back("ready");
                    else if constexpr (std::is_same_v<E, platform::run_event::Window>)
                        run_events.push_back("window:" + ev.label + ":" + std::to_string(ev.event.index()));
                    else if constexpr (std::is_same_v<E, platform::run_event::ExitRequested>) run_events.push_back("exit-requested");
                    else if constexpr (std::is_same_v<E, platform::run_event::Exit>) run_events.push_back("exit");
                    else run_events.push_back("webview");
                },
                e);
        });
    }
};

// Positions of the alternatives in the window event variant; they must follow if its order
// changes.
constexpr std::size_t kCloseRequestedIndex = 2, kDestroyedIndex = 3;

// Follows one close from the button to the exit status. No page listens for the request, so the
// shell destroys the window itself, and losing the last window brings the exit request and then
// the exit.
TEST(AppLifecycle, CloseButtonDestroysTheWindowAndTheLoopExitsZero) {
    Harness h;
    // Window ids are given out from 1, so 1 is the main window here and in the other tests.
    h.backend->script.push_back([&] { h.backend->emit(1, platform::window_event::CloseRequested{}); });
    EXPECT_EQ(h.run(), 0);
    EXPECT_THAT(h.backend->log, ElementsAre("open", "create_window 1", "create_webview 1", "destroy_window 1"));
    EXPECT_THAT(h.run_events,
                ElementsAre("ready", "window:main:" + std::to_string(kCloseRequestedIndex),
                            "window:main:" + std::to_string(kDestroyedIndex), "exit-requested", "exit"));
    // The destroyed event still carries the label main, so the label has to be known until that
    // event has gone out, even though the window cannot be looked up afterwards.
    EXPECT_THAT(h.page_events, ElementsAre(std::string(bridge::page_event::kWindowCreated) + "@main",
                                           std::string(bridge::page_event::kWebviewCreated) + "@main",
                                           std::string(bridge::page_event::kCloseRequested) + "@main",
                                           std::string(bridge::page_event::kDestroyed) + "@main"));
    EXPECT_EQ(h.app->window_count(), 0u);
    EXPECT_FALSE(h.app->manager().window_by_label("main"));
}

TEST(AppLifecycle, MainWindowIsBuiltFromItsDefinition) {
    Harness h;
    // Quitting leaves the window undestroyed, so that its specification and webview record can
    // still be read after the loop.
    h.backend->script.push_back([&] { h.backend->quit(); });
    EXPECT_EQ(h.run(), 0);
    ASSERT_EQ(h.backend->windows.count(1), 1u);
    const platform::NativeWindowSpec& spec = h.backend->windows.at(1);
    EXPECT_EQ(spec.title, "Velorin");
    EXPECT_EQ(spec.placement.inner, (platform::PhysicalSize{1200, 820}));
    EXPECT_EQ(spec.placement.min_inner, (platform::PhysicalSize{960, 600}));
    // This is the corner of the outer frame. The content starts 8 to the right and 31 below it, at
    // 360, 125, as SeesTheLiveWindowAndNothingOfAGoneOne shows.
    EXPECT_EQ(spec.placement.position, (platform::PhysicalPosition{352, 94}));
    const webhost::WebViewRecord& record = h.backend->webviews.at(1);
    EXPECT_EQ(record.label, "main");
    ASSERT_TRUE(record.start_address);
    EXPECT_THAT(*record.start_address, ::testing::EndsWith("/"));
    // A window without a data folder of its own gets one named after the application identifier,
    // inside the backend's data folder.
    EXPECT_EQ(record.data_directory, (h.data_dir / "com.marrowby.velorin").string());
    ASSERT_TRUE(spec.icon);
    EXPECT_EQ(spec.icon->width, 32u);
    // The folder must be on disk by the time the webview has been made, not just be named in the
    // record.
    EXPECT_TRUE(std::filesystem::is_directory(record.data_directory));
    EXPECT_FALSE(record.devtools);
}

TEST(AppLifecycle, ABrowsingDataFolderThatCannotBeMadeFailsTheWindow) {
    Harness h;
    // A file where a parent folder would have to be.
    std::filesystem::create_directories(h.data_dir);
    // A regular file in the place of a parent makes the failure certain, even for a user whose
    // rights would get past a read-only folder.
    const std::filesystem::path file = h.data_dir / "a-file";
    { std::ofstream(file) << "x"; }
    manifest::WindowDefinition d;
    d.label = "second";
    d.data_directory = (file / "profile").string();
    // Windows can be created as soon as the loop exists; it does not have to be running.
    auto created = h.app->create_window(d);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, ErrorKind::Io);
    EXPECT_THAT(created.error().message, ::testing::StartsWith("failed to create the browsing-data folder "));
    // A failed creation must leave nothing behind: no label taken, no webview and no script
    // evaluator for a page that never was.
    EXPECT_FALSE(h.app->manager().window_by_label("second"));
    EXPECT_TRUE(h.backend->webviews.empty());
    EXPECT_FALSE(h.app->bridge().evaluators().get("second"));
}

TEST(AppLifecycle, APageListeningForTheCloseRequestKeepsTheWindowOpen) {
    Harness h;
    h.backend->script.push_back([&] {
        // The listener is aimed at the window itself, which hands the decision to the page: it
        // gets the event, and the shell leaves the window alone.
        h.app->bridge().listeners().add(std::string(bridge::page_event::kCloseRequested),
                                         {bridge::EventTarget::Kind::Window, "main"}, "main");
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    // The window stays open, so this second step has to end the loop.
    h.backend->script.push_back([&] { h.backend->quit(); });
    EXPECT_EQ(h.run(), 0);
    EXPECT_THAT(h.backend->log, ::testing::Not(::testing::Contains("destroy_window 1")));
    EXPECT_EQ(h.app->window_count(), 1u);
    EXPECT_THAT(h.page_events, ::testing::Contains(std::string(bridge::page_event::kCloseRequested) + "@main"));
}

TEST(AppLifecycle, ListenersOnOtherTargetsDoNotKeepTheWindowOpen) {
    Harness h;
    h.backend->script.push_back([&] {
        auto& l = h.app->bridge().listeners();
        // Three near misses: the right event for another window, the right event for any target,
        // and the right window with another event. Event and target must both match before a close
        // is held back.
        l.add(std::string(bridge::page_event::kCloseRequested), {bridge::EventTarget::Kind::Window, "other"}, "main");
        l.add(std::string(bridge::page_event::kCloseRequested), {bridge::EventTarget::Kind::Any, ""}, "main");
        l.add(std::string(bridge::page_event::kResized), {bridge::EventTarget::Kind::Window, "main"}, "main");
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    // No step quits the loop here. It ends because the close goes through and the last window is
    // gone.
    EXPECT_EQ(h.run(), 0);
    EXPECT_THAT(h.backend->log, ::testing::Contains("destroy_window 1"));
}

// A fatal stop is not thrown through the backend's frames. The loop holds it until the current
// dispatch is over and then throws it out of run().
TEST(AppLifecycle, AFatalStopInAHandlerEndsTheLoopAfterThatDispatch) {
    Harness h;
    bool later_event_seen = false;
    h.backend->script.push_back([&] {
        h.backend->run_task([] { fatal_stop("handler failed"); });
        // Still inside the same dispatch: a held stop keeps further events from the handlers.
        h.backend->run_task([&] { later_event_seen = true; });
    });
    // Would set the flag if the loop went round once more after the stop.
    h.backend->script.push_back([&] { later_event_seen = true; });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("handler failed"));
    EXPECT_FALSE(later_event_seen);
}

TEST(AppLifecycle, AFailingWindowStopsStartUpWithTheSetupMessage) {
    // The blank makes the label invalid. The manifest is changed before the App is built, so the
    // error comes up when the loop starts and creates the windows.
    Harness h([](context::AppContext& c) { c.manifest.app.windows.front().label = "bad label"; });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Failed to setup app: Window labels must only include alphanumeric "
                               "characters, `-`, `/`, `:` and `_`."));
    // The label is checked before the backend is asked for a window.
    EXPECT_TRUE(h.backend->windows.empty());
}

TEST(AppLifecycle, AMissingEngineFailsWithTheRuntimeError) {
    Harness h;
    // Recreate the loop with an engine that is not there.
    auto fake = std::make_unique<FakeBackend>(*h.app);
    // Set before the loop is created, so the missing engine is in place when the first window is
    // due.
    fake->engine = false;
    fake->data_dir = h.data_dir.string();
    // From here on this pointer is the one to use; h.backend still names the backend of the loop
    // that was replaced.
    FakeBackend* backend = fake.get();
    ASSERT_TRUE(h.app->create_event_loop(std::move(fake)));
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Failed to setup app: runtime error: Could not find the webview runtime, "
                          "make sure it is installed"));
    // The user is told once, and no window was made for nothing.
    EXPECT_THAT(backend->log, ElementsAre("open", "show_runtime_missing"));
}

TEST(AppLifecycle, TheSetupHookRunsOnceAfterTheWindowsAndCanFail) {
    // The counters are declared before the Harness because the hook refers to them for as long as
    // the App exists.
    int calls = 0;
    std::size_t windows_at_setup = 0;
    Harness h(nullptr, [&](App& app) -> Result<void> {
        ++calls;
        // One window at this point shows that those of the manifest are made before the hook is
        // called.
        windows_at_setup = app.window_count();
        return fail(ErrorKind::Runtime, "hook said no");
    });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    // An error from the hook gets the same prefix as a window that could not be made.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Failed to setup app: hook said no"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(windows_at_setup, 1u);
}

TEST(AppLifecycle, DuplicateLabelsAreRefused) {
    Harness h;
    h.backend->script.push_back([&] {
        // The main window already exists when this step runs, so its own definition, used again,
        // clashes on the label.
        auto second = h.app->create_window(h.app->manager().manifest().app.windows.front());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "a window with label `main` already exists");
        h.backend->quit();
    });
    EXPECT_EQ(h.run(), 0);
}

// Any handled event puts the loop back to running, unless the pending exit has status 0. An exit
// with 3 is thus lost when another handler runs, while an exit with 0 stays.
TEST(EventLoop, OnlyExitZeroSurvivesTheNextEvent) {
    EventLoop loop;
    loop.set_control(ControlFlow::exit_with(3));
    loop.handle([] {});
    EXPECT_FALSE(loop.control().is_exit());
    loop.set_control(ControlFlow::exit_with(0));
    loop.handle([] {});
    EXPECT_EQ(loop.control(), ControlFlow::exit_with(0));
}

// Asking for an exit inside a handler does not cut it short: the handler still counts as running
// on the next line, and pump leaves once that dispatch is over. One dispatch is therefore enough.
TEST(EventLoop, LeavesOnlyWhenNoHandlerRuns) {
    EventLoop loop;
    int dispatches = 0;
    int status = loop.pump([&] {
        ++dispatches;
        loop.handle([&] {
            loop.set_control(ControlFlow::exit_with(0));
            EXPECT_TRUE(loop.handling());
        });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dispatches, 1);
}

}  // namespace
}  // namespace velorin::shell

namespace velorin::shell {
namespace {

// Turns each answer into one text: the message of a failure, or ok. The responder is given away
// with its call, so the texts go to a list that the test owns and that must outlive it.
struct Answers final : bridge::Responder {
    std::vector<std::string>* out;
    explicit Answers(std::vector<std::string>* o) : out(o) {}
    void respond(bridge::InvokeResponse r) override {
        if (auto* f = std::get_if<bridge::invoke_response::Failure>(&r)) out->push_back(f->value.get<std::string>());
        else out->push_back("ok");
    }
};

TEST(AppCalls, TheManagerDecidesWithItsAuthorityAndModules) {
    Harness h;
    // The Harness registers no modules, so they are added by hand. Each one is initialised while
    // the test still owns it, as add takes it over.
    for (auto& m : bridge::make_core_modules()) {
        ASSERT_TRUE(m->initialise(h.app->bridge(), "null"));
        h.app->bridge().modules().add(std::move(m));
    }
    const bridge::CallEnvironment env = h.app->bridge().call_environment(webhost::SchemeForm::SchemeHost);
    std::vector<std::string> answers;
    // Sends one call as the page main of the window main would, with nothing but the command and
    // the calling address varying. The address must parse, since the result is dereferenced at
    // once.
    auto ask = [&](const char* command, const char* url) {
        bridge::InvokeRequest r;
        r.command = command;
        r.url = *base::parse_url(url);
        r.url_text = url;
        r.invoke_key = "key";
        bridge::decide(std::move(r), std::make_unique<Answers>(&answers), "main", "main", env);
    };
    // The three calls stop at three stages. The remote address is refused by the access rules
    // before a module is asked; the local address passes and the window module answers; the tray
    // command passes the rules too but finds no module of that name.
    ask("plugin:window|title", "https://velorin.marrowby.com/");
    ask("plugin:window|title", "velorin://localhost/");
    ask("plugin:tray|set_tooltip", "velorin://localhost/");
    EXPECT_THAT(answers, ElementsAre("Command plugin:window|title not allowed by ACL",
                                     // The call reaches the window module; before the loop
                                     // runs there is no window to answer about.
                                     "window not found", "plugin tray not found"));
}

}  // namespace
}  // namespace velorin::shell

namespace velorin::shell {
namespace {

TEST(EventLoop, AnEscapedExceptionBecomesAFatalStopAfterThatDispatch) {
    EventLoop loop;
    ::testing::internal::CaptureStderr();
    // handle() returns normally although its callback throws: the exception is reported and kept
    // as a held stop.
    loop.handle([] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(loop.stop_held());
    EXPECT_FALSE(loop.handling());
    // The dispatch does nothing, so the exception thrown here can only be the stop held from
    // before.
    EXPECT_THROW(loop.pump([] {}), FatalStop);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("unexpected exception in an event handler: boom"));
}

// A module that refuses navigations to one host and notes the page loads it hears of.
class GatekeeperModule final : public bridge::CommandModule {
public:
    // The log is kept by reference and the App owns the module, so tests declare the log before
    // the Harness.
    GatekeeperModule(std::vector<std::string>& log) : CommandModule("gatekeeper"), m_log(log) {}
    // Knows no command, so just its navigation and page load hooks come into play.
    bool knows_command(std::string_view) const override { return false; }
    bool allows_navigation(const base::Url& target) override {
        // Noted before the decision, so a refused address shows up in the log as well.
        m_log.push_back("module " + target.href());
        return target.host != "refused-by-module.example";
    }
    void on_page_load(std::string_view label, webhost::PageLoad kind, std::string_view address) override {
        m_log.push_back("module load " + std::string(label) + " " + std::to_string(static_cast<int>(kind)) + " " +
                        std::string(address));
    }

private:
    std::vector<std::string>& m_log;
};

TEST(WebViewHandlers, NavigationAndPageLoadsGoThroughTheHooksInOrder) {
    std::vector<std::string> log;
    Harness h(nullptr, nullptr, [&](BuilderSettings& s) {
        s.navigation_hook = [&](const base::Url& target) {
            log.push_back("own " + target.href());
            return target.host != "refused-by-own-hook.example";
        };
        s.page_load_hook = [&](std::string_view label, webhost::PageLoad kind, std::string_view address) {
            log.push_back("app load " + std::string(label) + " " + std::to_string(static_cast<int>(kind)) + " " +
                          std::string(address));
        };
    });
    // Added before the loop runs and makes the window, so the module is there from the first
    // navigation.
    h.app->bridge().modules().add(std::make_unique<GatekeeperModule>(log));
    std::vector<std::pair<std::string, bool>> decisions;
    h.backend->script.push_back([&] {
        const webhost::WebViewHandlers& handlers = h.backend->webviews.at(1).handlers;
        ASSERT_TRUE(handlers.navigation && handlers.page_load);
        // These callbacks stay empty when the settings ask for none of them.
        EXPECT_FALSE(handlers.new_window || handlers.document_title || handlers.download_started ||
                     handlers.download_finished);
        // The application's own hook is asked first and a refusal there is final, so the module
        // never hears of refused-by-own-hook. Text that does not parse as an address is allowed
        // without asking either, and leaves no line in the log.
        for (const char* address : {"https://fine.example/", "https://refused-by-own-hook.example/",
                                    "https://refused-by-module.example/", "not a url"})
            decisions.emplace_back(address, handlers.navigation(address));
        handlers.page_load(webhost::PageLoad::Started, "https://fine.example/");
        handlers.page_load(webhost::PageLoad::Finished, "https://fine.example/");
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    EXPECT_EQ(h.run(), 0);
    EXPECT_THAT(decisions, ElementsAre(std::pair<std::string, bool>{"https://fine.example/", true},
                                       std::pair<std::string, bool>{"https://refused-by-own-hook.example/", false},
                                       std::pair<std::string, bool>{"https://refused-by-module.example/", false},
                                       std::pair<std::string, bool>{"not a url", true}));
    // The application hears of a page load before the modules do. The digits are the enum values:
    // 0 for Started and 1 for Finished.
    EXPECT_THAT(log, ElementsAre("own https://fine.example/", "module https://fine.example/",
                                 "own https://refused-by-own-hook.example/",
                                 "own https://refused-by-module.example/", "module https://refused-by-module.example/",
                                 "app load main 0 https://fine.example/", "module load main 0 https://fine.example/",
                                 "app load main 1 https://fine.example/", "module load main 1 https://fine.example/"));
}

// An engine may still call back once its window is gone. The callback must then give an answer
// without going through the modules.
TEST(WebViewHandlers, ANavigationAfterTheWindowIsGoneIsAllowed) {
    std::vector<std::string> log;
    Harness h;
    h.app->bridge().modules().add(std::make_unique<GatekeeperModule>(log));
    webhost::WebViewHandlers kept;
    h.backend->script.push_back([&] {
        // A copy, so that the callbacks can be called after the window and its record have gone.
        kept = h.backend->webviews.at(1).handlers;
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    EXPECT_EQ(h.run(), 0);
    // The module would refuse this address, so the answer true and the empty log together show
    // that it was not asked.
    EXPECT_TRUE(kept.navigation("https://refused-by-module.example/"));
    EXPECT_TRUE(log.empty());
}

// The engine calls back from inside its own frames; the shell's record puts every callback
// inside the loop's handler boundary, so a backend calls them as they are.
TEST(WebViewHandlers, AFatalStopInAnEngineCallbackEndsTheLoopAfterThatDispatch) {
    std::vector<std::string> log;
    Harness h(nullptr, nullptr, [&](BuilderSettings& s) {
        // This hook never returns a value, so the answer below has to come from the handler
        // boundary around it.
        s.navigation_hook = [&](const base::Url&) -> bool { fatal_stop("decision failed"); };
        s.page_load_hook = [&](std::string_view, webhost::PageLoad, std::string_view) { log.push_back("load"); };
    });
    // Starts empty, so a callback that was never reached differs from one that answered false.
    std::optional<bool> allowed;
    h.backend->script.push_back([&] {
        const webhost::WebViewHandlers& handlers = h.backend->webviews.at(1).handlers;
        allowed = handlers.navigation("https://fine.example/");
        // Comes in the same dispatch with a stop already held, so the page load hook must not run.
        handlers.page_load(webhost::PageLoad::Started, "https://fine.example/");
    });
    // A second step, to show that the loop does not go round again.
    h.backend->script.push_back([&] { log.push_back("next dispatch"); });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("decision failed"));
    EXPECT_EQ(allowed, true);  // the engine is never left without an answer
    EXPECT_TRUE(log.empty());
}

// The same two requests are made before and after a fatal stop in one dispatch. The first pair is
// answered as usual, and the second must be let go, so that the engine sees failed requests
// instead of waiting for ever.
TEST(WebViewHandlers, SchemeRequestsAreTakenIntoTheLoopAndFailOnceItStops) {
    Harness h;
    struct Outcome {
        bool answered = false;
        bool dropped = false;  // the responder went without an answer: the request fails
    };
    std::map<std::string, Outcome> before, after;
    // Sends one request for each custom scheme and keeps its outcome under the scheme's name. The
    // references handed to the callbacks stay valid while the second entry is added, since a
    // std::map does not move its elements.
    auto request = [&](std::map<std::string, Outcome>& outcomes) {
        const webhost::WebViewRecord& record = h.backend->webviews.at(1);
        for (std::string_view scheme : {webhost::kLocalScheme, bridge::kIpcScheme}) {
            Outcome& outcome = outcomes[std::string(scheme)];
            // Tells when the responder is destroyed. A shared_ptr built with a deleter runs it
            // even for a null pointer, once the last copy goes, and the responder holds one. If no
            // answer came before that, the request counts as dropped.
            std::shared_ptr<void> guard(nullptr, [&outcome](void*) { outcome.dropped = !outcome.answered; });
            record.custom_schemes.at(std::string(scheme))(
                webhost::HttpRequest{"GET", std::string(scheme) + "://localhost/index.html", {}, {}},
                [&outcome, guard](webhost::HttpResponse) { outcome.answered = true; });
        }
    };
    std::size_t workers_before = 0;
    bool detached = false;
    h.backend->script.push_back([&] {
        request(before);
        // Counted before the stop, so that a worker started by the later requests would show as a
        // difference.
        workers_before = std::ranges::count(h.backend->log, "post_to_worker");
        h.backend->run_task([] { fatal_stop("handler failed"); });
        // Still inside the same dispatch: the engine hands over more.
        request(after);
        // With a stop held, this callback is skipped as well, so the page's evaluator must still
        // be registered on the next line.
        h.backend->webviews.at(1).handlers.closed();
        detached = !h.app->bridge().evaluators().get("main");
    });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(h.run(), FatalStop);
    ::testing::internal::GetCapturedStderr();

    // The local content goes to a worker; the bridge's requests are served where they arrive.
    EXPECT_EQ(workers_before, 1u);
    for (const auto& [scheme, outcome] : before) {
        SCOPED_TRACE(scheme);
        EXPECT_TRUE(outcome.answered);
    }
    for (const auto& [scheme, outcome] : after) {
        SCOPED_TRACE(scheme);
        // Both are needed: unanswered alone could also mean that the request is still waiting
        // somewhere.
        EXPECT_FALSE(outcome.answered);
        EXPECT_TRUE(outcome.dropped);
    }
    // Still the one from before the stop, so the later request for local content never reached a
    // worker.
    EXPECT_EQ(std::ranges::count(h.backend->log, "post_to_worker"), 1);
    EXPECT_FALSE(detached);
}

TEST(WindowEvents, BecomePageEventsWithTheirPayloads) {
    Harness h;
    std::vector<std::string> seen;
    // Replaces the emitter set by the Harness, so h.page_events stays empty in this test.
    h.app->bridge().set_page_event_emitter([&](std::string_view e, std::string_view label, std::string_view payload) {
        seen.push_back(std::string(e) + "@" + std::string(label) + " " + std::string(payload));
    });
    h.backend->script.push_back([&] {
        // The new size fits the factor: 1200 and 820 times 1.5 give 1800 and 1230.
        h.backend->emit(1, platform::window_event::ScaleFactorChanged{1.5, 1800, 1230});
        h.backend->emit(1, platform::window_event::ThemeChanged{manifest::Theme::Dark});
        // The quotes in the path must be escaped in the payload, and the negative coordinate must
        // pass through unchanged.
        h.backend->emit(1, platform::window_event::DragDrop{platform::window_event::DragKind::Drop, {"/tmp/a \"b\".txt"}, 10, -2});
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    EXPECT_EQ(h.run(), 0);
    // Created, close and destroyed events are in the list too, so it is searched for these three
    // in whatever order.
    EXPECT_THAT(seen, ::testing::IsSupersetOf({
                          std::string(bridge::page_event::kScaleChanged) +
                              "@main {\"scaleFactor\":1.5,\"size\":{\"width\":1800,\"height\":1230}}",
                          std::string(bridge::page_event::kThemeChanged) + "@main \"dark\"",
                          std::string(bridge::page_event::kDragDrop) +
                              "@main {\"paths\":[\"/tmp/a \\\"b\\\".txt\"],\"position\":{\"x\":10,\"y\":-2}}",
                      }));
}

// A listener holds the close button only while its page is there to answer. The first request
// leaves the window open; closed() then drops the page's evaluator, and the second request
// destroys the window.
TEST(WebViewHandlers, APageThatClosedItselfNoLongerHoldsTheCloseButton) {
    Harness h;
    bool kept_open = false;
    bool evaluator_dropped = false;
    h.backend->script.push_back([&] {
        h.app->bridge().listeners().add(std::string(bridge::page_event::kCloseRequested),
                                         {bridge::EventTarget::Kind::Window, "main"}, "main");
        h.backend->emit(1, platform::window_event::CloseRequested{});
        kept_open = h.app->manager().window_by_label("main").has_value();
        h.backend->webviews.at(1).handlers.closed();
        evaluator_dropped = !h.app->bridge().evaluators().get("main");
        h.backend->emit(1, platform::window_event::CloseRequested{});
    });
    EXPECT_EQ(h.run(), 0);
    EXPECT_TRUE(kept_open);
    EXPECT_TRUE(evaluator_dropped);
    EXPECT_FALSE(h.app->manager().window_by_label("main"));
}

TEST(WebViewHandlers, TheEngineIsToldTheSystemThemeWhenTheWindowHasNone) {
    manifest::WindowDefinition d;
    d.label = "second";
    Harness h;
    // Must be set before the window is created, because the theme is written into the webview
    // record at that time.
    h.backend->theme = manifest::Theme::Dark;
    ASSERT_TRUE(h.app->create_window(d));
    // The records are ordered by window id, so the first belongs to the earlier window and the
    // last, read further down, to the later one. The loop has not run, so there is no main window
    // among them.
    EXPECT_EQ(h.backend->webviews.begin()->second.theme, manifest::Theme::Dark);
    d.label = "third";
    d.theme = manifest::Theme::Light;
    ASSERT_TRUE(h.app->create_window(d));
    EXPECT_EQ(h.backend->webviews.rbegin()->second.theme, manifest::Theme::Light);
}

// The bridge reaches windows only through the application: what it sees is the backend's live
// window, and a window that went away is not found by any of the calls that act on one.
TEST(AppAsBridgeHost, SeesTheLiveWindowAndNothingOfAGoneOne) {
    Harness h;
    bridge::Host& host = *h.app;
    // The loop is not running here, so the main window is made by hand from its own definition.
    const auto main_window = h.app->create_window(h.app->manager().manifest().app.windows.front());
    ASSERT_TRUE(main_window);
    EXPECT_EQ(host.window_by_label("main"), *main_window);
    EXPECT_THAT(host.window_labels(), ElementsAre("main"));
    // Placed as the manifest asks, in the fake's 8/31/8/8 frame.
    const auto state = host.window_state(*main_window);
    ASSERT_TRUE(state);
    // The frame adds 8 on the left, right and bottom and 31 on top: 1200 + 8 + 8 = 1216 wide and
    // 820 + 31 + 8 = 859 high. The content then starts at 352 + 8 = 360 and 94 + 31 = 125.
    EXPECT_EQ(state->outer, (platform::PixelRect{352, 94, 1216, 859}));
    EXPECT_EQ(state->inner, (platform::PixelRect{360, 125, 1200, 820}));
    EXPECT_EQ(state->title, "Velorin");
    ASSERT_TRUE(host.webview_bounds(*main_window));
    // Measured from the content area of the window and not from the screen, hence the origin at 0,
    // 0.
    EXPECT_EQ(host.webview_bounds(*main_window)->rect, (platform::PixelRect{0, 0, 1200, 820}));

    // No page listens for the request, so the window is gone when this returns, and main_window is
    // a stale id from here on.
    host.request_close(*main_window);
    EXPECT_FALSE(host.window_by_label("main"));
    EXPECT_FALSE(host.window_state(*main_window));
    EXPECT_FALSE(host.webview_bounds(*main_window));
    const platform::NativeMenu menu;
    // The three calls are made while the list is built, before the first result is checked.
    for (const Result<void>& r : {host.toggle_maximize(*main_window),
                                  host.set_window_menu(*main_window, menu, nullptr),
                                  host.popup_menu(*main_window, menu, std::nullopt, nullptr)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "window not found");
    }
    // The calls must fail before they get to the backend, which would otherwise have logged an
    // entry with menu in it.
    EXPECT_THAT(h.backend->log, ::testing::Not(::testing::Contains(HasSubstr("menu"))));
}

}  // namespace
}  // namespace velorin::shell
