#include "platform/platform.h"

namespace velorin::platform {

Result<void> Backend::create_window(WindowId id, const NativeWindowSpec& spec) {
    if (spec.icon) {
        // Re-checked here because an icon can also come from a page command later.
        VELORIN_TRY(manifest::make_icon(spec.icon->rgba, spec.icon->width, spec.icon->height));
    }
    return create_window_impl(id, spec);
}

}  // namespace velorin::platform
