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

#include "bridge/command_module.h"
#include "bridge/resources.h"
#include "manifest/icon.h"

namespace velorin::bridge {

// Pixels never change after creation, so an image can be shared without a lock.
class Image final : public Resource {
  public:
    // A buffer whose length is not width × height × 4, or an empty image, is refused.
    static Result<std::shared_ptr<Image>> make(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height);

    const std::shared_ptr<const std::vector<std::uint8_t>>& rgba() const { return m_rgba; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The pixels as an icon; it references them, so it must not outlive the image.
    manifest::Icon icon() const { return {*m_rgba, m_width, m_height}; }

  private:
    Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

    std::shared_ptr<const std::vector<std::uint8_t>> m_rgba;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

// An array of whole numbers from 0 to 255.
Result<std::vector<std::uint8_t>> bytes_from_json(const nlohmann::json& value);

// An image named in a command argument: the rid of one of the web view's images, PNG or ICO data
// as an array of bytes, or the path of a PNG or ICO file. Failures read "invalid args `<arg>` for
// command `<command>`: ...".
Result<std::shared_ptr<const Image>> image_argument(const nlohmann::json& value,
                                                    const ResourceTable& resources,
                                                    std::string_view webview_label,
                                                    std::string_view arg, std::string_view command);

// Reads and decodes a PNG or ICO file; the path is UTF-8.
Result<std::shared_ptr<Image>> image_from_file(std::string_view path);

class ImageModule final : public CommandModule {
  public:
    explicit ImageModule(std::shared_ptr<ResourceTable> resources);

    bool knows_command(std::string_view command) const override;
    void invoke(std::string_view command, Invoke call) override;

  private:
    std::shared_ptr<ResourceTable> m_resources;
};

}  // namespace velorin::bridge
