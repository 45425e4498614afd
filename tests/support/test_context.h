// The compiled-in application context, as tests use it: assembled on the calling thread, which
// has room enough for it in a test program.
#pragma once

#include "context/app_context.h"

namespace velorin::testing {

inline context::AppContext test_context() {
    return context::assemble_context(context::embedded_asset_tables());
}

}  // namespace velorin::testing
