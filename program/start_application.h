// The start-up sequence: from the builder to the running event loop.
#pragma once

#include <functional>
#include <memory>

#include "context/app_context.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "program/app_builder.h"

namespace velorin {

// Runs the whole sequence on the main thread and ends the process with the loop's exit status.
// Never returns normally; a fatal stop leaves as a FatalStop exception for the process entry.
// Compiled into each program, which links the generated context and the backend it is built with.
[[noreturn]] void start_application();
// The same sequence from step 4 on, with a builder made by the caller (test builds of the
// program use it to run with an invoke key of their own).
[[noreturn]] void start_application_with(AppBuilder builder);

using BackendFactory = std::function<std::unique_ptr<platform::Backend>(platform::EventSink&)>;

// The steps after the context is assembled (5 to 11), exposed so that tests can drive them with
// a backend of their own. Fails like start-up step 11 does, through a fatal stop.
std::unique_ptr<shell::App> build_application(AppBuilder builder, context::AppContext context,
                                              const BackendFactory& make_backend);

// The message of start-up step 11.
inline constexpr std::string_view kRunErrorMessage = "error while running the application";

}  // namespace velorin
