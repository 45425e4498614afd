/*
 * Turns a page's close call, and the destruction of a window, into removals from the shared
 * resource table. Both are keyed by web view label, so an id that belongs to another web view is
 * simply not found.
 */
#include "bridge/modules/resources_module.h"

#include "bridge/modules/module_args.h"

namespace velorin::bridge {

namespace {

Result<nlohmann::json> close(ResourcesModule::Call& c) {
    const ResourceId rid = VELORIN_TRY(c.args.u32("rid"));
    VELORIN_TRY(c.module.resources().close(c.webview_label(), rid));
    return nullptr;
}

constexpr ResourcesModule::Row kCommands[] = {
    {"close", close},
};

}  // namespace

// The pointer must not be null: resources() and the window event handler dereference it unchecked.
ResourcesModule::ResourcesModule(std::shared_ptr<ResourceTable> resources)
    : TableModule("resources", kCommands, NeedsHost::No), m_resources(std::move(resources)) {}

void ResourcesModule::on_run_event(const platform::RunEvent& event) {
    // A window's web view carries the window's label.
    if (const auto* window = std::get_if<platform::run_event::Window>(&event))
        if (std::holds_alternative<platform::window_event::Destroyed>(window->event))
            m_resources->close_all(window->label);
}

}  // namespace velorin::bridge
