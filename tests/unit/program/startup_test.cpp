// The start-up spine: invoke key, context assembly on its thread, the manager and the module
// registration order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/os_thread.h"
#include "base/process.h"
#include "program/app_builder.h"
#include "program/context_thread.h"
#include "base/fatal.h"
#include "program/fixed_runtime.h"
#include "base/main_thread.h"
#include "program/start_application.h"
#include "tests/support/fake_backend.h"

namespace velorin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Z85 writes four bytes as five characters, so a key of 20 characters stands for 16 bytes.
TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    std::string a = AppBuilder::create().invoke_key;
    std::string b = AppBuilder::create().invoke_key;
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_NE(a, b);
}

// Every call assembles afresh on the context thread, so a test may change its own copy without
// touching another's. What assemblies do have in common is read-only data such as the icon bytes.
context::AppContext assemble_product() {
    return *assemble_on_context_thread(context::assemble_context, context::embedded_asset_tables());
}

TEST(ContextAssembly, TwoAssembliesAreEqual) {
    context::AppContext a = assemble_product();
    context::AppContext b = assemble_product();
    EXPECT_TRUE(a == b);
    // And a difference is seen.
    b.manifest.app.windows.front().title = "Other";
    // Without this check, a comparison that ignored the manifest would pass the one above. The
    // change sits deep, in the title of a window in a list, so equality has to reach that far.
    EXPECT_FALSE(a == b);
}

// The expected values restate the product's manifest, so an edit to the manifest has to be
// repeated here.
TEST(ContextAssembly, HoldsTheManifestValues) {
    context::AppContext c = assemble_product();
    const auto& m = c.manifest;
    EXPECT_EQ(m.identity.product_name, "Velorin");
    EXPECT_EQ(m.identity.version, "1.0.0");
    EXPECT_EQ(m.identity.identifier, "com.marrowby.velorin");
    // Stops the test when the count is wrong, since front() on an empty list is undefined.
    ASSERT_EQ(m.app.windows.size(), 1u);
    const manifest::WindowDefinition& w = m.app.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Velorin");
    EXPECT_EQ(w.width, 1200);
    EXPECT_EQ(w.height, 820);
    EXPECT_EQ(w.min_width, 960);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.center);
    EXPECT_TRUE(w.create);
    // Has to hold before std::get below, which throws when the variant has another alternative.
    ASSERT_TRUE(std::holds_alternative<manifest::ExternalUrl>(w.url));
    const base::Url& endpoint = std::get<manifest::ExternalUrl>(w.url).url;
    // Either scheme will do and the host is not compared, so the endpoint can move without a
    // change here.
    EXPECT_TRUE(endpoint.scheme == "https" || endpoint.scheme == "http");
    EXPECT_EQ(endpoint.path, "/");

    ASSERT_TRUE(m.build.dev_url);
    EXPECT_EQ(m.build.dev_url->href(), "http://localhost:1420/");
    ASSERT_TRUE(m.build.frontend_dist);
    EXPECT_EQ(std::get<manifest::FrontendFolder>(*m.build.frontend_dist).path, "../www");
    EXPECT_FALSE(m.app.security.freeze_prototype);
    EXPECT_FALSE(m.app.security.csp);
    EXPECT_FALSE(m.app.security.dev_csp);
    EXPECT_FALSE(m.app.security.headers);
    EXPECT_FALSE(m.app.security.asset_protocol.enable);
    EXPECT_TRUE(std::holds_alternative<manifest::BrownfieldPattern>(m.app.security.pattern));
    EXPECT_TRUE(m.app.security.capabilities.empty());
    EXPECT_FALSE(m.app.with_global_api);
    EXPECT_FALSE(m.app.tray_icon);
    EXPECT_TRUE(m.plugins.empty());
    // StartUpSetsTheVariableForTheFixedModeOnly leans on this: it applies the product's own mode
    // and expects no variable to appear.
    EXPECT_FALSE(std::holds_alternative<manifest::FixedRuntime>(m.bundle.webview_install_mode));
    EXPECT_THAT(m.bundle.icon, ElementsAre("icons/32x32.png", "icons/128x128.png",
                                           "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"));
}

TEST(ContextAssembly, PackageInformation) {
    context::AppContext c = assemble_product();
    EXPECT_EQ(c.package_info.name, "Velorin");
    // The text 1.0.0 is split into numbers, and to_string must put the same text together again.
    EXPECT_EQ(c.package_info.version.major, 1u);
    EXPECT_EQ(c.package_info.version.minor, 0u);
    EXPECT_EQ(c.package_info.version.patch, 0u);
    EXPECT_TRUE(c.package_info.version.pre_release.empty());
    EXPECT_TRUE(c.package_info.version.build.empty());
    EXPECT_EQ(c.package_info.version.to_string(), "1.0.0");
    EXPECT_EQ(c.package_info.authors, "you");
    EXPECT_EQ(c.package_info.package_name, "app");
    EXPECT_FALSE(c.app_icon);
    EXPECT_EQ(c.pattern, context::BridgePattern::Brownfield);
    EXPECT_FALSE(c.module_scripts);
    EXPECT_NE(c.assets, nullptr);
}

// The callable runs on the context thread and writes to these locals. They can be read afterwards
// without a lock, because the call returns the assembled context and so has waited for the
// callable to finish.
TEST(ContextThread, RunsTheAssemblyOnAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::string name;
    auto c = assemble_on_context_thread(
        [&](context::AssetTables tables) {
            stack = base::current_thread_stack_size();
            name = current_thread_name();
            return context::assemble_context(tables);
        },
        context::embedded_asset_tables());
    ASSERT_TRUE(c);
    // A system may round a stack size up, so a range is checked instead of one value: with eight
    // mebibytes asked for, anything from 8 up to just under 9 passes.
    EXPECT_GE(stack, kContextThreadStackSize);
    EXPECT_LT(stack, kContextThreadStackSize + 1024 * 1024);
    EXPECT_EQ(name, kContextThreadName);
}

TEST(ContextThread, AFatalStopEndsOnlyThatThread) {
    ::testing::internal::CaptureStderr();
    auto c = assemble_on_context_thread(
        [](context::AssetTables) -> context::AppContext {
            // The failed result turns into a fatal stop here, so the callable never returns a
            // context. The tables are ignored, which is why empty ones will do.
            return expect_ok(Result<context::AppContext>(fail(ErrorKind::Parse, "empty host")));
        },
        {});
    std::string err = ::testing::internal::GetCapturedStderr();
    // The caller gets an empty result rather than an exception, and can decide for itself how to
    // end.
    EXPECT_FALSE(c);
    // The thread wrote its own one-line report, naming itself and the parser's error.
    EXPECT_THAT(err, HasSubstr("'" + std::string(kContextThreadName) + "'"));
    EXPECT_THAT(err, HasSubstr("unexpected error result: Parse(\"empty host\")"));
    // A second line would mean that the same stop had been reported again on its way out.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(FatalStop, ReportNamesThreadPositionAndMessage) {
    // The line break inside the message becomes a blank, which keeps a report on one line whatever
    // text it is given.
    EXPECT_EQ(fatal_report("main", "src/x.cpp", 12, 5, "boom\nagain"),
              "velorin: fatal error in thread 'main' at src/x.cpp:12:5: boom again");
    // The report takes the name from the running thread, so it is set first instead of relying on
    // the test runner.
    set_current_thread_name("main");
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(fatal_stop("stopped here"), FatalStop);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The text ends at the colon before the line number, so moving this test within the file does
    // not break it.
    EXPECT_THAT(err, HasSubstr("thread 'main' at tests/unit/program/startup_test.cpp:"));
    EXPECT_THAT(err, HasSubstr(": stopped here\n"));
}

TEST(FixedRuntime, OnlyTheFixedModeAnnouncesAFolder) {
    const std::optional<std::string> exe = "/opt/velorin/velorin";
    // A relative folder is resolved against the folder of the executable, not the working
    // directory.
    EXPECT_EQ(fixed_runtime_folder(manifest::FixedRuntime{"runtime"}, exe),
              (std::filesystem::path("/opt/velorin") / "runtime").string());
    // With no executable path there is nothing to resolve against, so no folder is announced, not
    // even the relative one.
    EXPECT_EQ(fixed_runtime_folder(manifest::FixedRuntime{"runtime"}, std::nullopt), std::nullopt);
    EXPECT_EQ(fixed_runtime_folder(manifest::DownloadBootstrapper{}, exe), std::nullopt);
    EXPECT_EQ(fixed_runtime_folder(manifest::SkipRuntime{}, exe), std::nullopt);
}

// The variable belongs to the whole process, so the test clears it before the first step and again
// at the end.
TEST(FixedRuntime, StartUpSetsTheVariableForTheFixedModeOnly) {
    const std::string name(kFixedRuntimeVariable);
    ASSERT_TRUE(base::unset_environment_variable(name));
    apply_fixed_runtime(assemble_product().manifest.bundle.webview_install_mode);
    EXPECT_FALSE(base::environment_variable(name));

    // A value that is already there must survive the other modes: they leave the variable alone
    // rather than clear it.
    ASSERT_TRUE(base::set_environment_variable(name, "kept"));
    apply_fixed_runtime(manifest::DownloadBootstrapper{});
    EXPECT_EQ(base::environment_variable(name), "kept");

    apply_fixed_runtime(manifest::FixedRuntime{"runtime"});
    // No path can be passed in here, so the expected folder is worked out from the test program's
    // own location.
    const auto exe = std::filesystem::path(*base::current_executable_path());
    EXPECT_EQ(base::environment_variable(name), (exe.parent_path() / "runtime").string());
    ASSERT_TRUE(base::unset_environment_variable(name));
}

TEST(BuildApplication, RegistersTheModulesInOrder) {
    // Needed before build_application, which refuses to create the loop on a thread that is not
    // marked as the main one.
    mark_main_thread();
    testing::FakeBackend* fake = nullptr;
    auto app = build_application(AppBuilder::create(), assemble_product(),
                                 [&](platform::EventSink& sink) {
                                     auto b = std::make_unique<testing::FakeBackend>(sink);
                                     // A borrowed pointer: ownership goes to the application, so
                                     // it may be used only while app lives.
                                     fake = b.get();
                                     return b;
                                 });
    ASSERT_NE(fake, nullptr);
    // Building opens the window system and nothing more; windows are made later, when the loop
    // runs.
    EXPECT_THAT(fake->log, ElementsAre("open"));
    std::vector<std::string> names = app->bridge().modules().names();
    // Checked before the first eight names are cut out below, which would run past the end of a
    // shorter list.
    ASSERT_EQ(names.size(), 9u);
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 8),
                ElementsAre("path", "event", "window", "webview", "app", "resources", "image", "menu"));
    EXPECT_EQ(app->bridge().modules().find("tray"), nullptr);
    // Each module must be tied to the bridge of this application.
    for (bridge::CommandModule* m : app->bridge().modules().modules()) EXPECT_EQ(m->bridge(), &app->bridge());
    EXPECT_EQ(app->manager().invoke_key().size(), 20u);
}

TEST(BuildApplication, AWindowSystemThatCannotOpenIsAFatalStop) {
    mark_main_thread();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(build_application(AppBuilder::create(), assemble_product(),
                                   [](platform::EventSink& sink) {
                                       auto b = std::make_unique<testing::FakeBackend>(sink);
                                       b->fail_open = true;
                                       return b;
                                   }),
                 FatalStop);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("error while running the application: Runtime(\"cannot open a display\")"));
    // One report for one failure, even though the stop passes through several callers.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(BuildApplication, RefusesToCreateTheLoopOffTheMainThread) {
    mark_main_thread();
    bool stopped = false;
    auto thread = base::OsThread::spawn("other", 1 << 20, [&] {
        ::testing::internal::CaptureStderr();
        // The stop is caught on the thread that raised it, where its message can be compared.
        try {
            build_application(AppBuilder::create(), assemble_product(), [](platform::EventSink& sink) {
                return std::make_unique<testing::FakeBackend>(sink);
            });
        } catch (const FatalStop& stop) {
            // Comparing the text makes sure that this refusal ended the build and not some other
            // fatal stop.
            stopped = stop.message == "the event loop must be created on the main thread";
        }
        ::testing::internal::GetCapturedStderr();
    });
    ASSERT_TRUE(thread);
    // The join comes before the flag is read, so the other thread's write is finished and visible.
    thread->join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

TEST(ContextAssembly, DefaultWindowIconIsTheCompiledInTable) {
    context::AppContext c = assemble_product();
    ASSERT_TRUE(c.default_window_icon);
    EXPECT_EQ(c.default_window_icon->width, 32u);
    EXPECT_EQ(c.default_window_icon->height, 32u);
    // 32 by 32 pixels at four bytes each make 4096.
    EXPECT_EQ(c.default_window_icon->rgba.size(), 4096u);
    // Referenced, not copied: two assemblies point at the same read-only bytes.
    EXPECT_EQ(c.default_window_icon->rgba.data(), assemble_product().default_window_icon->rgba.data());
}

}  // namespace
}  // namespace velorin
