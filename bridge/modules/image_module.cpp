#include "bridge/modules/image_module.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "bridge/modules/image_codec.h"
#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;

Image::Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
    : m_rgba(std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))),
      m_width(width),
      m_height(height) {}

Result<std::shared_ptr<Image>> Image::make(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height) {
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected)
        return fail(ErrorKind::InvalidInput, "the RGBA buffer has " + std::to_string(rgba.size()) +
                                                 " bytes, expected " + std::to_string(expected) +
                                                 " for " + std::to_string(width) + "x" +
                                                 std::to_string(height));
    VELORIN_TRY_VOID(check_image_size(width, height));
    return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

Result<std::vector<std::uint8_t>> bytes_from_json(const json& value) {
    const auto not_bytes = [] {
        return fail(ErrorKind::InvalidInput,
                    "expected an array of bytes (whole numbers from 0 to 255)");
    };
    if (!value.is_array())
        return not_bytes();
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    for (const json& item : value) {
        // Pages send every number as a double; a whole one is as good as an integer.
        if (!item.is_number())
            return not_bytes();
        const double d = item.get<double>();
        if (!(d >= 0 && d <= 255) || static_cast<double>(static_cast<int>(d)) != d)
            return not_bytes();
        out.push_back(static_cast<std::uint8_t>(d));
    }
    return out;
}

Result<std::shared_ptr<Image>> image_from_file(std::string_view path) {
    namespace fs = std::filesystem;
    const fs::path file(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    const std::string named = "failed to read the image file `" + std::string(path) + "`: ";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return fail(ErrorKind::Io, named + (ec ? ec.message() : "not a file"));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!in && !in.eof())
        return fail(ErrorKind::Io, named + "read error");
    DecodedImage decoded = VELORIN_TRY(decode_image(bytes));
    return Image::make(std::move(decoded.rgba), decoded.width, decoded.height);
}

namespace {

Result<std::shared_ptr<Image>> image_from_bytes(std::span<const std::uint8_t> bytes) {
    DecodedImage decoded = VELORIN_TRY(decode_image(bytes));
    return Image::make(std::move(decoded.rgba), decoded.width, decoded.height);
}

// A failure of the argument's content, in the argument's words.
template <class T>
Result<T> about_arg(Result<T> result, std::string_view arg, std::string_view command) {
    if (!result)
        return invalid_args(arg, command, result.error().message);
    return result;
}

Result<std::vector<std::uint8_t>> required_bytes(const CallArgs& args, std::string_view name) {
    const json* value = VELORIN_TRY(args.required(name));
    return about_arg(bytes_from_json(*value), name, args.command());
}

constexpr std::string_view kCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};

}  // namespace

Result<std::shared_ptr<const Image>> image_argument(const json& value,
                                                    const ResourceTable& resources,
                                                    std::string_view webview_label,
                                                    std::string_view arg,
                                                    std::string_view command) {
    Result<std::shared_ptr<Image>> image = std::shared_ptr<Image>();
    if (value.is_number()) {
        const double d = value.get<double>();
        if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d)
            return invalid_args(arg, command, "expected a whole number from 0 to 4294967295");
        image = resources.get<Image>(webview_label, static_cast<ResourceId>(d));
    } else if (value.is_array()) {
        const std::vector<std::uint8_t> bytes =
            VELORIN_TRY(about_arg(bytes_from_json(value), arg, command));
        image = image_from_bytes(bytes);
    } else if (value.is_string()) {
        image = image_from_file(value.get<std::string>());
    } else {
        return invalid_args(arg, command,
                            "expected an image id, an array of PNG or ICO bytes, or a file path");
    }
    if (!image)
        return invalid_args(arg, command, image.error().message);
    return std::shared_ptr<const Image>(std::move(*image));
}

ImageModule::ImageModule(std::shared_ptr<ResourceTable> resources)
    : CommandModule("image"), m_resources(std::move(resources)) {}

bool ImageModule::knows_command(std::string_view command) const {
    return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

void ImageModule::invoke(std::string_view command, Invoke call) {
    if (!knows_command(command))
        return CommandModule::invoke(command, std::move(call));
    const CallArgs args(call.request, command);
    const std::string& webview = call.webview_label;
    const auto keep = [&](std::shared_ptr<Image> image) -> Result<json> {
        return json(m_resources->add(webview, std::move(image)));
    };

    if (command == "rgba") {
        // Raw bytes: the answer takes the binary path, through the channel-data queue when large.
        const auto image = [&]() -> Result<std::shared_ptr<Image>> {
            const ResourceId rid = VELORIN_TRY(args.u32("rid"));
            return m_resources->get<Image>(webview, rid);
        }();
        if (!image)
            return call.resolve(error_answer(image.error()));
        return call.resolve(invoke_response::Bytes{*(*image)->rgba()});
    }

    auto run = [&]() -> Result<json> {
        if (command == "new") {
            std::vector<std::uint8_t> rgba =
                VELORIN_TRY(required_bytes(args, "rgba"));
            const std::uint32_t width = VELORIN_TRY(args.u32("width"));
            const std::uint32_t height = VELORIN_TRY(args.u32("height"));
            return keep(VELORIN_TRY(
                about_arg(Image::make(std::move(rgba), width, height), "rgba", command)));
        }
        if (command == "from_bytes") {
            // The page may send the data as the raw body of the call.
            if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&call.request.body);
                raw && !raw->empty())
                return keep(VELORIN_TRY(about_arg(image_from_bytes(*raw), "bytes", command)));
            const std::vector<std::uint8_t> bytes =
                VELORIN_TRY(required_bytes(args, "bytes"));
            return keep(VELORIN_TRY(about_arg(image_from_bytes(bytes), "bytes", command)));
        }
        if (command == "from_path") {
            const std::string path = VELORIN_TRY(args.string("path"));
            return keep(VELORIN_TRY(about_arg(image_from_file(path), "path", command)));
        }
        // size
        const ResourceId rid = VELORIN_TRY(args.u32("rid"));
        const std::shared_ptr<Image> image = VELORIN_TRY(m_resources->get<Image>(webview, rid));
        return json{{"width", image->width()}, {"height", image->height()}};
    };
    call.resolve(answer(run()));
}

}  // namespace velorin::bridge
