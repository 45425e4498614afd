// The web view module: which web views exist, and where a web view sits in its window. Each
// window holds one web view under the window's own label. Commands about one web view take an
// optional `label` argument; without it they are about the calling page's web view.
#pragma once

#include <string_view>

#include "bridge/table_module.h"

namespace velorin::bridge {

class WebviewModule final : public TableModule<WebviewModule> {
  public:
    WebviewModule();
};

}  // namespace velorin::bridge
