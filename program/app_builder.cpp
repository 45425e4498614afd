#include "program/app_builder.h"

#include <array>
#include <cstdint>

#include "base/random.h"
#include "base/z85.h"
#include "base/fatal.h"

namespace velorin {

Result<std::string> generate_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    VELORIN_TRY_VOID(base::os_random_bytes(bytes));
    return base::z85_encode(bytes);
}

AppBuilder AppBuilder::create() {
    AppBuilder builder;
    builder.invoke_key = expect_ok(generate_invoke_key());
    return builder;
}

}  // namespace velorin
