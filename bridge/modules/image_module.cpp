/*
 * Answers a page's image commands from a table that pairs each name with a function. The functions
 * that make an image end in keep, which stores it under the label of the calling web view and
 * answers its id. The functions that read one go back from the id through image_by_rid with the
 * caller's label, so an id is looked up among the resources of the page that asks.
 */
#include "bridge/modules/image_module.h"

#include <string>

#include "bridge/modules/module_args.h"

namespace velorin::bridge {

using nlohmann::json;

namespace {

using Call = ImageModule::Call;

// Fails in two stages: first when the argument is absent, then when its value does not convert to
// bytes.
Result<std::vector<std::uint8_t>> required_bytes(const CallArgs& args, std::string_view name) {
    const json* value = VELORIN_TRY(args.required(name));
    return about_arg(bytes_from_json(*value), name, args.command());
}

// The new image, kept as a resource of the calling page; answers its id.
Result<json> keep(Call& c, std::shared_ptr<Image> image) {
    return json(c.module.resources().add(c.webview_label(), std::move(image)));
}

// The id alone is not enough: the lookup also takes the web view's label and the type Image.
Result<std::shared_ptr<Image>> image_by_rid(const Call& c) {
    const ResourceId rid = VELORIN_TRY(c.args.u32("rid"));
    return c.module.resources().get<Image>(c.webview_label(), rid);
}

Result<json> new_image(Call& c) {
    std::vector<std::uint8_t> rgba = VELORIN_TRY(required_bytes(c.args, "rgba"));
    const std::uint32_t width = VELORIN_TRY(c.args.u32("width"));
    const std::uint32_t height = VELORIN_TRY(c.args.u32("height"));
    // A refusal by Image::make is reported against rgba, even when the width or height is what
    // does not fit.
    return keep(c, VELORIN_TRY(about_arg(Image::make(std::move(rgba), width, height), "rgba",
                                         c.command())));
}

// An empty raw body does not count as data; the named bytes argument is then required. Errors name
// bytes in both cases.
Result<json> from_bytes(Call& c) {
    // The page may send the data as the raw body of the call.
    if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&c.invoke.request.body);
        raw && !raw->empty())
        return keep(c, VELORIN_TRY(about_arg(image_from_bytes(*raw), "bytes", c.command())));
    const std::vector<std::uint8_t> bytes = VELORIN_TRY(required_bytes(c.args, "bytes"));
    return keep(c, VELORIN_TRY(about_arg(image_from_bytes(bytes), "bytes", c.command())));
}

Result<json> from_path(Call& c) {
    const std::string path = VELORIN_TRY(c.args.string("path"));
    return keep(c, VELORIN_TRY(about_arg(image_from_file(path), "path", c.command())));
}

// Raw bytes: the answer takes the binary path, through the channel-data queue when large.
Result<InvokeResponse> rgba(Call& c) {
    // Holding the shared pointer keeps the image alive while the answer is built.
    const std::shared_ptr<Image> image = VELORIN_TRY(image_by_rid(c));
    return invoke_response::Bytes{*image->rgba()};
}

Result<json> size(Call& c) {
    const std::shared_ptr<Image> image = VELORIN_TRY(image_by_rid(c));
    return json{{"width", image->width()}, {"height", image->height()}};
}

// A row takes functions with either result type: rgba answers an InvokeResponse, the others json.
constexpr ImageModule::Row kCommands[] = {
    {"new", new_image},
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

// The resource table is shared, so images kept here can be found by other holders of the same
// table.
ImageModule::ImageModule(std::shared_ptr<ResourceTable> resources)
    : TableModule("image", kCommands, NeedsHost::No), m_resources(std::move(resources)) {}

}  // namespace velorin::bridge
