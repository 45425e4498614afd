// Window icons from the core's RGBA pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "manifest/icon.h"
#include "platform/win32/handles.h"

namespace velorin::platform::win32 {

// The pixels in the order 32-bit Windows bitmaps use: blue, green, red, alpha (alpha kept,
// not premultiplied), rows top to bottom.
std::vector<std::uint8_t> rgba_to_bgra(const manifest::Icon& icon);

// The monochrome AND mask: one bit per pixel, set where the pixel is fully transparent, rows
// padded to 16 bits as monochrome bitmaps require.
std::vector<std::uint8_t> mask_from_alpha(const manifest::Icon& icon);

// An alpha icon (CreateIconIndirect from a 32-bit top-down DIB section and the mask).
Result<UniqueIcon> make_native_icon(const manifest::Icon& icon);

}  // namespace velorin::platform::win32
