// Assembly of the application context on a thread of its own with a large, explicit stack.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "context/app_context.h"

namespace velorin {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;  // 8 MiB
inline constexpr std::string_view kContextThreadName = "create generated application context";

using AssembleFn = std::function<context::AppContext(context::AssetTables)>;

// Runs the assembly on the context thread and joins it. Nothing when the thread ended in a fatal
// stop (it has written its own report). A thread that cannot be created is a fatal stop here.
std::optional<context::AppContext> assemble_on_context_thread(
    const AssembleFn& assemble, context::AssetTables tables,
    std::size_t stack_size = kContextThreadStackSize);

// The notice the main thread writes when the context thread failed.
inline constexpr std::string_view kContextFailedNotice =
    "velorin: the generated application context failed during its creation";

}  // namespace velorin
