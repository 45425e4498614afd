// Decoding with gdk-pixbuf: PNG is built into the library, ICO is one of its loader modules.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <string>

#include "bridge/modules/image_codec.h"

namespace velorin::bridge {

namespace {

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};

// Takes over the error: the text is copied out before the error is freed, so the pointer must not
// be used afterwards. Null is accepted.
std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return message;
}

}  // namespace

Result<DecodedImage> decode_with_system_codec(std::span<const std::uint8_t> bytes,
                                              ImageFormat format) {
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(
        gdk_pixbuf_loader_new_with_type(format == ImageFormat::Png ? "png" : "ico", &error));
    // A null loader means that the library has no loader for this type, so the failure is reported
    // as unsupported and not as bad data.
    if (!loader)
        return fail(ErrorKind::Unsupported,
                    "failed to decode the image: no decoder: " + take_message(error));
    // A GError that is already set must not be handed to another call. After a failed write the
    // close therefore gets null, and the message of the write is the one reported.
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    // The loader is closed in every case; its error only matters when the data went in.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed)
        return fail(ErrorKind::InvalidInput, "failed to decode the image: " + take_message(error));
    // It lives only as long as the loader, so the pixels are copied out before this function
    // returns.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return fail(ErrorKind::InvalidInput, "failed to decode the image: no 8-bit RGB pixels");

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // Negative sides count as 0 and are refused as empty. The check has to come before the resize
    // below, whose allocation it bounds.
    VELORIN_TRY(check_image_size(width < 0 ? 0 : width, height < 0 ? 0 : height));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (alpha ? 4 : 3))
        return fail(ErrorKind::InvalidInput, "failed to decode the image: unexpected pixel layout");
    // Rows may be padded: three RGB pixels fill 9 bytes but can occupy 12. The stride therefore
    // locates each source row, while the output is packed.
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    std::uint8_t* out = image.rgba.data();
    for (std::size_t y = 0; y < image.height; ++y) {
        const guint8* row = pixels + y * stride;
        // With alpha, gdk-pixbuf already stores straight RGBA, so a row can be copied as it is,
        // without its padding.
        if (alpha) {
            std::memcpy(out, row, std::size_t{image.width} * 4);
            out += std::size_t{image.width} * 4;
            continue;
        }
        // Without alpha each pixel has three bytes, so pixel 2 starts at byte 6 of the row and is
        // written at byte 8, with full opacity added.
        for (std::size_t x = 0; x < image.width; ++x, out += 4) {
            out[0] = row[x * 3];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3 + 2];
            out[3] = 0xff;
        }
    }
    return image;
}

}  // namespace velorin::bridge
