#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/random.h"

namespace velorin::base {

Result<void> os_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom(2) blocks only until the kernel pool is initialised, which it is long before
        // a desktop session starts; requests up to 256 bytes are never interrupted.
        ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorKind::Os, std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace velorin::base
