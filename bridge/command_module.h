// Command modules: the host services that pages reach through the bridge, each under a module
// name (`window`, `app`, ...). The call decision finds a module by name and asks whether it knows
// a command; modules also see the loop's run events and may veto navigations.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/url.h"
#include "bridge/invoke.h"
#include "platform/run_event.h"
#include "webhost/webview_record.h"

namespace velorin::bridge {

class Bridge;
class Host;

// "Command <command> not implemented": the answer of a module that cannot run the command.
InvokeResponse not_implemented(std::string_view command);

class CommandModule {
public:
    explicit CommandModule(std::string name) : m_name(std::move(name)) {}
    virtual ~CommandModule() = default;

    const std::string& name() const { return m_name; }

    // Called at registration and once more after all modules are registered. Only the first call
    // runs the module's own set-up; later calls just renew its handle to the bridge.
    Result<void> initialise(Bridge& bridge, std::string_view settings_json);
    // The bridge the module serves, and through it the application; null before initialise.
    Bridge* bridge() const { return m_bridge; }
    Host* host() const;

    virtual bool knows_command(std::string_view command) const = 0;
    // Runs a command this module knows; answers through the call's responder, now or later.
    virtual void invoke(std::string_view command, Invoke call);
    virtual void on_run_event(const platform::RunEvent&) {}
    // A module that defines no navigation hook allows every navigation.
    virtual bool allows_navigation(const base::Url& /*target*/) { return true; }
    // Load started and finished in one of the web views; ignored unless a module cares.
    virtual void on_page_load(std::string_view /*webview_label*/, webhost::PageLoad /*kind*/,
                              std::string_view /*address*/) {}

protected:
    virtual Result<void> setup(std::string_view /*settings_json*/) { return {}; }

private:
    std::string m_name;
    Bridge* m_bridge = nullptr;
    bool m_initialised = false;
};

// The registered modules, in registration order. Each access holds the store's lock briefly.
class ModuleStore {
public:
    void add(std::unique_ptr<CommandModule> module);
    CommandModule* find(std::string_view name) const;
    std::vector<std::string> names() const;
    std::vector<CommandModule*> modules() const;  // a snapshot, in order

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<CommandModule>> m_modules;
};

}  // namespace velorin::bridge
