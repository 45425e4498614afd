#include "context/generated_tables.h"

#include "manifest/default_icon.h"

namespace velorin::context {

// The icon's pixels stay in read-only data; the record only points at them.
std::optional<manifest::Icon> generated_default_window_icon() {
    return manifest::Icon{std::span<const std::uint8_t>(manifest::kDefaultWindowIconRgba),
                          manifest::kDefaultWindowIconWidth, manifest::kDefaultWindowIconHeight};
}

}  // namespace velorin::context
