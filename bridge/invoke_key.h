// The invoke key: drawn once per run, written into the page scripts, and required on every call
// that reaches the call decision.
#pragma once

#include <string>

#include "base/error.h"

namespace velorin::bridge {

// 16 random bytes from the system's generator, as 20 characters of Z85.
Result<std::string> generate_invoke_key();

}  // namespace velorin::bridge
