/*
 * Creates images from pixels, encoded bytes or files, and resolves the image a command argument
 * names. Every path that decodes data ends in Image::make, which checks the pixel buffer against
 * the dimensions before an Image exists. image_argument picks the source by the JSON type of the
 * value and rewords failures to name the argument and command.
 */
#include "bridge/modules/image.h"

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
    // Widened before multiplying: in 32 bits, 65536 x 65536 x 4 would wrap to 0 and match an empty
    // buffer. A 2x3 image needs 24 bytes.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected)
        return fail(ErrorKind::InvalidInput, "the RGBA buffer has " + std::to_string(rgba.size()) +
                                                 " bytes, expected " + std::to_string(expected) +
                                                 " for " + std::to_string(width) + "x" +
                                                 std::to_string(height));
    // A 0x0 image with an empty buffer passes the length test, so refusing empty images is left to
    // this check.
    VELORIN_TRY(check_image_size(width, height));
    // The constructor is private, which std::make_shared could not reach.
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
        // The range is tested first because converting an out-of-range double to int is undefined,
        // and the negated form also refuses NaN. 12.0 passes, 12.5 becomes 12 and differs, and 256
        // is out of range.
        if (!(d >= 0 && d <= 255) || static_cast<double>(static_cast<int>(d)) != d)
            return not_bytes();
        out.push_back(static_cast<std::uint8_t>(d));
    }
    return out;
}

Result<std::shared_ptr<Image>> image_from_file(std::string_view path) {
    namespace fs = std::filesystem;
    // Going through char8_t makes the path UTF-8 on every platform; a plain char string would be
    // read in the platform's narrow encoding on Windows.
    const fs::path file(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    const std::string named = "failed to read the image file `" + std::string(path) + "`: ";
    std::error_code ec;
    // A directory gives false without an error code, hence the fixed text as the other choice.
    if (!fs::is_regular_file(file, ec))
        return fail(ErrorKind::Io, named + (ec ? ec.message() : "not a file"));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A file that could not be opened has the fail bit but not the end-of-file bit, so it stops
    // here instead of reaching the decoder as zero bytes.
    if (!in && !in.eof())
        return fail(ErrorKind::Io, named + "read error");
    DecodedImage decoded = VELORIN_TRY(decode_image(bytes));
    return Image::make(std::move(decoded.rgba), decoded.width, decoded.height);
}

Result<std::shared_ptr<Image>> image_from_bytes(std::span<const std::uint8_t> bytes) {
    DecodedImage decoded = VELORIN_TRY(decode_image(bytes));
    return Image::make(std::move(decoded.rgba), decoded.width, decoded.height);
}

Result<std::shared_ptr<const Image>> image_argument(const json& value,
                                                    const ResourceTable& resources,
                                                    std::string_view webview_label,
                                                    std::string_view arg,
                                                    std::string_view command) {
    // A null placeholder; each branch below either replaces it or returns.
    Result<std::shared_ptr<Image>> image = std::shared_ptr<Image>();
    if (value.is_number()) {
        const double d = value.get<double>();
        // Checked before the cast to an id: 7.0 names resource 7, while 7.5, -1 and 4294967296 are
        // refused.
        if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d)
            return invalid_args(arg, command, "expected a whole number from 0 to 4294967295");
        image = resources.get<Image>(webview_label, static_cast<ResourceId>(d));
    } else if (value.is_array()) {
        // Conversion errors are worded and returned here, so they do not pass through the wrapping
        // after the branches and get the prefix twice.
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
    // The result shares ownership, so the image stays alive for the caller even if its table entry
    // is removed.
    return std::shared_ptr<const Image>(std::move(*image));
}

}  // namespace velorin::bridge
