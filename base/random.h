// Bytes from the operating system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace velorin::base {

// Fills the buffer completely or fails; never falls back to a weaker source.
Result<void> os_random_bytes(std::span<std::uint8_t> out);

}  // namespace velorin::base
