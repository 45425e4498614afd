// The `resources` module: `close {rid}` frees one of the calling page's resources. The module
// also frees everything a web view held when its window is destroyed.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/resources.h"
#include "bridge/table_module.h"

namespace velorin::bridge {

class ResourcesModule final : public TableModule<ResourcesModule> {
  public:
    explicit ResourcesModule(std::shared_ptr<ResourceTable> resources);

    ResourceTable& resources() const { return *m_resources; }
    void on_run_event(const platform::RunEvent& event) override;

  private:
    std::shared_ptr<ResourceTable> m_resources;
};

}  // namespace velorin::bridge
