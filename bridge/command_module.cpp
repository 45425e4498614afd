/*
 * Ties command modules to their bridge and keeps them in the order they were added. Initialising
 * stores the bridge and runs the module's setup; the store then looks modules up by name under its
 * lock and hands out plain pointers while keeping ownership.
 */
#include "bridge/command_module.h"

#include "bridge/bridge.h"

namespace velorin::bridge {

Result<void> CommandModule::initialise(Bridge& bridge, std::string_view settings_json) {
    // Set before setup runs, so that setup can already reach the host. A repeated call still
    // replaces the bridge but skips setup, even if the first setup failed.
    m_bridge = &bridge;
    if (m_initialised) return {};
    m_initialised = true;
    return setup(settings_json);
}

Host* CommandModule::host() const { return m_bridge ? &m_bridge->host() : nullptr; }

InvokeResponse not_implemented(std::string_view command) {
    return refusal("Command " + std::string(command) + " not implemented");
}

void CommandModule::invoke(std::string_view command, Invoke call) {
    call.resolve(not_implemented(command));
}

void ModuleStore::add(std::unique_ptr<CommandModule> module) {
    std::lock_guard lock(m_mutex);
    m_modules.push_back(std::move(module));
}

// With duplicate names the module added first is found.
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

// A snapshot, so callers can run module code without holding the store's lock.
std::vector<CommandModule*> ModuleStore::modules() const {
    std::lock_guard lock(m_mutex);
    std::vector<CommandModule*> out;
    for (const auto& m : m_modules) out.push_back(m.get());
    return out;
}

}  // namespace velorin::bridge
