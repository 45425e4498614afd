#include "bridge/modules/image_module.h"

#include <algorithm>
#include <string>

#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;

namespace {

Result<std::vector<std::uint8_t>> required_bytes(const CallArgs& args, std::string_view name) {
    const json* value = VELORIN_TRY(args.required(name));
    return about_arg(bytes_from_json(*value), name, args.command());
}

constexpr std::string_view kCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};

}  // namespace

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
