// The default window icon: the program's picture as raw pixels, compiled in. Windows created
// without an icon of their own show it. The pixel table is drawn at build time by
// tools/gen_icons.py, which also writes the executable's icon images from the same drawing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velorin::manifest {

inline constexpr std::uint32_t kDefaultWindowIconWidth = 32;
inline constexpr std::uint32_t kDefaultWindowIconHeight = 32;

// Red, green, blue, alpha bytes per pixel, straight (not premultiplied) alpha, rows from top to
// bottom without padding.
extern const std::uint8_t kDefaultWindowIconRgba[4096];

static_assert(sizeof(kDefaultWindowIconRgba) ==
              std::size_t{kDefaultWindowIconWidth} * kDefaultWindowIconHeight * 4);

}  // namespace velorin::manifest
