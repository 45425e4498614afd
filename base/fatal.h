// The fatal stop: how this program ends on an unrecoverable error.
//
// fatal_stop() writes one report line to standard error (thread name, source position, message)
// and then unwinds the calling thread, so that everything on its stack is released. The unwinding
// is caught only at a few boundaries: the entry of the context thread, the handler boundary of the
// event loop (which holds it and raises it again outside the handler) and the process entry, which
// turns it into exit status 101.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin {

// The exception object that carries a fatal stop up the stack. It is not an error to handle:
// only the boundaries above catch it.
struct FatalStop {
    std::string message;
};

[[noreturn]] void fatal_stop(std::string_view message,
                             std::source_location where = std::source_location::current());

// The report line, as fatal_stop writes it.
std::string fatal_report(std::string_view thread, std::string_view file, unsigned line,
                         unsigned column, std::string_view message);

// Name of the calling thread for reports. The process entry names the main thread "main".
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

// Returns the value, or stops with the message for an unexpected error result and the error's
// debugging description. Used by the generated context assembly for compiled-in values.
template <class T>
T expect_ok(Result<T>&& result, std::source_location where = std::source_location::current()) {
    if (!result) fatal_stop("unexpected error result: " + result.error().debug(), where);
    return std::move(result).value();
}

}  // namespace velorin
