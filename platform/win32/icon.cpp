/*
 * Turns raw RGBA pixels into a Windows icon handle. The pixels are first checked against the
 * stated size, then copied in blue-green-red-alpha order into a 32-bit colour bitmap, while a
 * one-bit mask is derived from the alpha channel. Both bitmaps are joined into one icon and freed
 * on return, so the caller owns just the result.
 */
#include "platform/win32/icon.h"

#include <cstring>
#include <string>

namespace velorin::platform::win32 {

std::vector<std::uint8_t> rgba_to_bgra(const manifest::Icon& icon) {
    std::vector<std::uint8_t> out(icon.rgba.begin(), icon.rgba.end());
    // The bound skips a trailing partial pixel, so the swap stays inside the buffer.
    for (std::size_t i = 0; i + 3 < out.size(); i += 4)
        std::swap(out[i], out[i + 2]);
    return out;
}

std::vector<std::uint8_t> mask_from_alpha(const manifest::Icon& icon) {
    // Each row takes whole 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes, a width
    // of 16 gives 2.
    const std::size_t stride = (static_cast<std::size_t>(icon.width) + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(stride * icon.height, 0);
    for (std::uint32_t y = 0; y < icon.height; ++y) {
        for (std::uint32_t x = 0; x < icon.width; ++x) {
            const std::size_t pixel = (static_cast<std::size_t>(y) * icon.width + x) * 4;
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its
            // row.
            if (icon.rgba[pixel + 3] == 0)
                mask[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return mask;
}

Result<UniqueIcon> make_native_icon(const manifest::Icon& icon) {
    // Both sides stay within 0x7FFF, so the casts to LONG and int below keep their value. The
    // exact byte count is what lets the two helpers index rgba without checks of their own.
    if (icon.width == 0 || icon.height == 0 || icon.width > 0x7FFF || icon.height > 0x7FFF ||
        icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return fail(ErrorKind::InvalidInput, "invalid icon: " + std::to_string(icon.width) + "x" +
                                                 std::to_string(icon.height) + " with " +
                                                 std::to_string(icon.rgba.size()) +
                                                 " bytes of pixels");

    // A version 5 header with explicit channel masks: the documented way to hand the system a
    // bitmap whose alpha channel it must use.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(icon.width);
    header.bV5Height = -static_cast<LONG>(icon.height);  // top-down, like our rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    UniqueGdiObject color(CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                           DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!color || !bits)
        return fail(ErrorKind::Os,
                    "CreateDIBSection failed (os error " + std::to_string(GetLastError()) + ")");
    // Rows of 32-bit pixels need no padding, so the whole image goes over in one copy; bits
    // belongs to color and is valid only while that bitmap lives.
    const std::vector<std::uint8_t> bgra = rgba_to_bgra(icon);
    std::memcpy(bits, bgra.data(), bgra.size());

    const std::vector<std::uint8_t> mask_bits = mask_from_alpha(icon);
    UniqueGdiObject mask(CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height),
                                      1, 1, mask_bits.data()));
    if (!mask)
        return fail(ErrorKind::Os,
                    "CreateBitmap failed (os error " + std::to_string(GetLastError()) + ")");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = static_cast<HBITMAP>(mask.get());
    info.hbmColor = static_cast<HBITMAP>(color.get());
    // The icon keeps copies; our bitmaps are freed on return.
    UniqueIcon result(CreateIconIndirect(&info));
    if (!result)
        return fail(ErrorKind::Os,
                    "CreateIconIndirect failed (os error " + std::to_string(GetLastError()) + ")");
    return result;
}

}  // namespace velorin::platform::win32
