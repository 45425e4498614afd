/*
 * Makes the invoke key from system randomness; if the generator fails, its error is returned,
 * never a key.
 */
#include "bridge/invoke_key.h"

#include <array>
#include <cstdint>

#include "base/random.h"
#include "base/z85.h"

namespace velorin::bridge {

Result<std::string> generate_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    VELORIN_TRY(base::os_random_bytes(bytes));
    return base::z85_encode(bytes);
}

}  // namespace velorin::bridge
