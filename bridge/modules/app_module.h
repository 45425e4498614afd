// The app module: who this program is (name, version, identifier, package type, the window
// shell's version), what it supports, and the page listeners of application events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/table_module.h"

namespace velorin::bridge {

// A page's listener of an application event: the page's callback number that receives it.
struct AppListener {
    std::uint32_t id = 0;
    std::string event;
    std::uint32_t handler = 0;
    std::string webview_label;  // the web view whose page registered it
    friend bool operator==(const AppListener&, const AppListener&) = default;
};

// Its commands run under the module's lock, which guards the listeners.
class AppModule final : public TableModule<AppModule> {
  public:
    AppModule();
    // A destroyed window takes its page's listeners along.
    void on_run_event(const platform::RunEvent& event) override;

    std::vector<AppListener> listeners() const;

  private:
    static Result<nlohmann::json> register_listener(Call& c);
    static Result<nlohmann::json> remove_listener(Call& c);
    static const Row kCommands[];

    std::vector<AppListener> m_listeners;
    std::uint32_t m_next_id = 1;
};

}  // namespace velorin::bridge
