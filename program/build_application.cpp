#include "program/start_application.h"

#include "base/fatal.h"
#include "base/main_thread.h"
#include "bridge/channel_module.h"
#include "bridge/modules/core_modules.h"
#include "program/fixed_runtime.h"
#include "program/process_args.h"

namespace velorin {
namespace {

std::string plugin_settings(const manifest::AppManifest& m, const std::string& name) {
    auto it = m.plugins.find(name);
    return it == m.plugins.end() ? std::string("null") : it->second;
}

Result<void> register_modules(shell::App& app) {
    auto& manager = app.manager();
    bridge::Bridge& bridge = app.bridge();
    for (auto& module : bridge::make_core_modules()) {
        const std::string settings = plugin_settings(manager.manifest(), module->name());
        VELORIN_TRY(bridge.add_module(std::move(module), settings));
    }
    // Managed state: the command line (stored, never read for our own purposes), the access scopes
    // (none) and, with the channel module, the queue of channel data.
    manager.state().process_args = process_args();
    manager.state().access_scopes.clear();
    auto channel = bridge::make_channel_module();
    const std::string channel_settings = plugin_settings(manager.manifest(), channel->name());
    VELORIN_TRY(bridge.add_module(std::move(channel), channel_settings));
    // Second pass: every module once more, in store order; only renews each module's handle.
    for (bridge::CommandModule* module : bridge.modules().modules())
        VELORIN_TRY(module->initialise(bridge, plugin_settings(manager.manifest(), module->name())));
    return {};
}

}  // namespace

std::unique_ptr<shell::App> build_application(AppBuilder builder, context::AppContext context,
                                              const BackendFactory& make_backend) {
    // 5. The manager takes the context and the builder's settings.
    const bool any_thread = builder.event_loop_any_thread;
    auto app = std::make_unique<shell::App>(
        std::move(context), shell::BuilderSettings{std::move(builder.invoke_key),
                                                   std::move(builder.bridge_init_script),
                                                   std::move(builder.setup_hook)});
    // 6. The web engine's fixed-runtime folder, for that installer mode only.
    apply_fixed_runtime(app->manager().manifest().bundle.webview_install_mode);

    // 7. The window shell and its event loop, on the main thread only.
    if (!any_thread && !on_main_thread())
        fatal_stop("the event loop must be created on the main thread");
    Result<void> ready = app->create_event_loop(make_backend(*app));
    // 8.-10. The application record and the command modules.
    if (ready) ready = register_modules(*app);
    // 11.
    if (!ready) fatal_stop(std::string(kRunErrorMessage) + ": " + ready.error().debug());
    return app;
}

}  // namespace velorin
