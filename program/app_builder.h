// The application builder: the settings that exist before the application context is joined to
// them. Creating it draws the run's invoke key.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "shell/app.h"

namespace velorin {

struct AppBuilder {
    std::string invoke_key;
    std::string bridge_init_script;
    std::function<Result<void>(shell::App&)> setup_hook;
    bool event_loop_any_thread = false;

    // Draws the invoke key; a generator that fails is a fatal stop.
    static AppBuilder create();
    AppBuilder&& setup(std::function<Result<void>(shell::App&)> hook) && {
        setup_hook = std::move(hook);
        return std::move(*this);
    }
};

}  // namespace velorin
