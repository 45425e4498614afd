/*
 * Blocks the caller while a second thread builds the context, then hands it back through a local
 * optional.
 */
#include "program/context_thread.h"

#include "base/os_thread.h"
#include "base/fatal.h"

namespace velorin {

std::optional<context::AppContext> assemble_on_context_thread(const AssembleFn& assemble,
                                                              context::AssetTables tables,
                                                              std::size_t stack_size) {
    std::optional<context::AppContext> result;
    auto thread = base::OsThread::spawn("velorin-context", stack_size, [&] {
        set_current_thread_name(std::string(kContextThreadName));
        try {
            result.emplace(assemble(tables));
        } catch (const FatalStop&) {
            // The report is written; the main thread sees the failure through the empty result.
        }
    });
    if (!thread)
        fatal_stop("unable to create thread with 8MiB stack: " + thread.error().message);
    // The lambda holds references to this frame's locals, so the join must finish before `result`
    // is read or the function returns.
    thread->join();
    return result;
}

}  // namespace velorin
