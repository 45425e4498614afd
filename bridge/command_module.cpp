#include "bridge/command_module.h"

#include "bridge/modules/app_module.h"
#include "bridge/modules/event_module.h"
#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_module.h"
#include "bridge/modules/path_module.h"
#include "bridge/modules/resources_module.h"
#include "bridge/modules/webview_module.h"
#include "bridge/modules/window_module.h"
#include "bridge/names.h"

namespace velorin::bridge {

Result<void> CommandModule::initialise(shell::App& app, std::string_view settings_json) {
    m_app = &app;
    if (m_initialised) return {};
    m_initialised = true;
    return setup(settings_json);
}

void CommandModule::invoke(std::string_view command, Invoke call) {
    call.resolve(refusal("Command " + std::string(command) + " not implemented"));
}

void ModuleStore::add(std::unique_ptr<CommandModule> module) {
    std::lock_guard lock(m_mutex);
    m_modules.push_back(std::move(module));
}

CommandModule* ModuleStore::find(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_modules)
        if (m->name() == name) return m.get();
    return nullptr;
}

std::vector<std::string> ModuleStore::names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& m : m_modules) out.push_back(m->name());
    return out;
}

std::vector<CommandModule*> ModuleStore::modules() const {
    std::lock_guard lock(m_mutex);
    std::vector<CommandModule*> out;
    for (const auto& m : m_modules) out.push_back(m.get());
    return out;
}

std::vector<std::unique_ptr<CommandModule>> make_core_modules() {
    std::vector<std::unique_ptr<CommandModule>> out;
    out.push_back(std::make_unique<PathModule>());
    out.push_back(std::make_unique<EventModule>());
    out.push_back(std::make_unique<WindowModule>());
    out.push_back(std::make_unique<WebviewModule>());
    out.push_back(std::make_unique<AppModule>());
    // Images and menus are resources of the page that made them, in one table.
    auto resources = std::make_shared<ResourceTable>();
    out.push_back(std::make_unique<ResourcesModule>(resources));
    out.push_back(std::make_unique<ImageModule>(resources));
    out.push_back(std::make_unique<MenuModule>(resources));
    return out;
}

}  // namespace velorin::bridge
