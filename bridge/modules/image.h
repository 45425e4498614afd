// Images that pages make and menus show: straight RGBA pixels, shared without a lock, and the
// ways a command names one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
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

// Decodes PNG or ICO data.
Result<std::shared_ptr<Image>> image_from_bytes(std::span<const std::uint8_t> bytes);

// Reads and decodes a PNG or ICO file; the path is UTF-8.
Result<std::shared_ptr<Image>> image_from_file(std::string_view path);

}  // namespace velorin::bridge
