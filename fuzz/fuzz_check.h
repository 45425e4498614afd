// What every fuzz target shares: a failed property stops the run with a message, which libFuzzer
// reports as a crash (and the replay program as a failed test), with the input saved beside it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velorin::fuzz {

[[noreturn]] inline void failure(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz property failed: %.*s\n  detail: \"%.*s\"\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds)
        failure(what, detail);
}

}  // namespace velorin::fuzz
