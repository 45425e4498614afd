#include "bridge/modules/resources_module.h"

#include "bridge/modules/module_args.h"

namespace velorin::bridge {

ResourcesModule::ResourcesModule(std::shared_ptr<ResourceTable> resources)
    : CommandModule("resources"), m_resources(std::move(resources)) {}

bool ResourcesModule::knows_command(std::string_view command) const {
    return command == "close";
}

void ResourcesModule::invoke(std::string_view command, Invoke call) {
    if (!knows_command(command))
        return CommandModule::invoke(command, std::move(call));
    const CallArgs args(call.request, command);
    auto run = [&]() -> Result<nlohmann::json> {
        const ResourceId rid = VELORIN_TRY(args.u32("rid"));
        VELORIN_TRY_VOID(m_resources->close(call.webview_label, rid));
        return nullptr;
    };
    call.resolve(answer(run()));
}

void ResourcesModule::on_run_event(const platform::RunEvent& event) {
    // A window's web view carries the window's label.
    if (const auto* window = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(window->event))
            m_resources->close_all(window->label);
}

}  // namespace velorin::bridge
