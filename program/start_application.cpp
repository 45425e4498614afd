#include "program/start_application.h"

#include <cstdio>
#include <cstdlib>

#include "program/context_thread.h"
#include "program/exit_status.h"

namespace velorin {

void start_application() {
    // 2.-3. The builder draws the invoke key; the set-up hook does nothing and succeeds.
    start_application_with(AppBuilder::create().setup([](shell::App&) -> Result<void> { return {}; }));
}

void start_application_with(AppBuilder builder) {
    int status = kExitSuccess;
    {
        // 4. The context, on its own thread.
        std::optional<context::AppContext> context =
            assemble_on_context_thread(context::assemble_context, context::embedded_asset_tables());
        if (!context) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(kContextFailedNotice.size()),
                         kContextFailedNotice.data());
            std::fflush(stderr);
            std::exit(kExitFatal);
        }

        std::unique_ptr<shell::App> app =
            build_application(std::move(builder), std::move(*context), platform::make_backend);
        // 12. The loop runs until the last window is gone; the callback does nothing of its own.
        status = app->run([](const platform::RunEvent&) {});
    }
    // Everything the application held is released by now.
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace velorin
