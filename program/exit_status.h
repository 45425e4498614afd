// Exit statuses of the process.
#pragma once

namespace velorin {

// The last window was destroyed and nothing prevented the exit, or the loop was told to quit.
inline constexpr int kExitSuccess = 0;
// Every fatal stop, and a failed context assembly.
inline constexpr int kExitFatal = 101;

}  // namespace velorin
