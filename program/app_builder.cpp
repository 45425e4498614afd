/*
 * Makes a builder holding a fresh invoke key; the other settings keep their defaults.
 */
#include "program/app_builder.h"

#include "base/fatal.h"
#include "bridge/invoke_key.h"

namespace velorin {

AppBuilder AppBuilder::create() {
    AppBuilder builder;
    builder.invoke_key = expect_ok(bridge::generate_invoke_key());
    return builder;
}

}  // namespace velorin
