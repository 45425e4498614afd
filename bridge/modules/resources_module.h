// The `resources` module: `close {rid}` frees one of the calling page's resources. The module
// also frees everything a web view held when its window is destroyed.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/command_module.h"
#include "bridge/resources.h"

namespace velorin::bridge {

class ResourcesModule final : public CommandModule {
  public:
    explicit ResourcesModule(std::shared_ptr<ResourceTable> resources);

    bool knows_command(std::string_view command) const override;
    void invoke(std::string_view command, Invoke call) override;
    void on_run_event(const platform::RunEvent& event) override;

  private:
    std::shared_ptr<ResourceTable> m_resources;
};

}  // namespace velorin::bridge
