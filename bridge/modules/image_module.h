// The `image` module: pages make images from pixels or encoded data and read them back.
//
//   new {rgba: [bytes], width, height}   -> rid     straight RGBA, width × height × 4 bytes
//   from_bytes {bytes: [bytes]}          -> rid     PNG or ICO data; also as a raw-bytes body
//   from_path {path}                     -> rid     a PNG or ICO file
//   rgba {rid}                           -> the RGBA bytes, as a raw-bytes answer
//   size {rid}                           -> {width, height}
//
// Images are resources of the calling web view; menus take them as icons.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/modules/image.h"
#include "bridge/resources.h"
#include "bridge/table_module.h"

namespace velorin::bridge {

class ImageModule final : public TableModule<ImageModule> {
  public:
    explicit ImageModule(std::shared_ptr<ResourceTable> resources);

    ResourceTable& resources() const { return *m_resources; }

  private:
    std::shared_ptr<ResourceTable> m_resources;
};

}  // namespace velorin::bridge
