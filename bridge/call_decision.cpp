#include "bridge/call_decision.h"

#include <cstdio>

#include "bridge/names.h"

namespace velorin::bridge {

AccessAnswer GuardedAuthority::resolve(std::string_view command, std::string_view window,
                                       std::string_view webview, const access::Origin& origin) const {
    std::lock_guard lock(m_mutex);
    return {m_authority.resolve_access(command, window, webview, origin), m_authority.has_app_manifest()};
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Every byte of the longer text is visited, so the time says nothing about where the texts
    // first differ.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = static_cast<unsigned char>(a.size() != b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

access::Origin classify_origin(const base::Url& url, std::string_view url_text,
                               const CallEnvironment& env) {
    return access::classify_origin(url, url_text, env.local_origin, env.schemes);
}

void decide(InvokeRequest request, std::unique_ptr<Responder> responder,
            std::string_view window_label, std::string_view webview_label, const CallEnvironment& env) {
    auto refuse = [&](std::string text) { responder->respond(refusal(std::move(text))); };

    // 1. The invoke key. A mismatch gets no answer at all.
    if (!constant_time_equal(request.invoke_key, env.invoke_key)) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(kInvokeKeyMismatchLine.size()),
                     kInvokeKeyMismatchLine.data());
        std::fflush(stderr);
        return;
    }

    // 2. Local or remote.
    const access::Origin origin = classify_origin(request.url, request.url_text, env);

    // 3. The grant, under the authority's lock and nothing else.
    const AccessAnswer answer = env.access ? env.access->resolve(request.command, window_label, webview_label, origin)
                                            : AccessAnswer{};

    // 4. Module command or application command.
    constexpr std::string_view kPluginPrefix = "plugin:";
    const std::string_view key = request.command;
    const bool is_module_command = key.starts_with(kPluginPrefix);
    std::string module_name, command_name;
    if (is_module_command) {
        std::string_view rest = key.substr(kPluginPrefix.size());
        const std::size_t bar = rest.find('|');
        module_name = std::string(rest.substr(0, bar));
        if (bar != std::string_view::npos) {
            std::string_view after = rest.substr(bar + 1);
            command_name = std::string(after.substr(0, after.find('|')));  // later pieces ignored
        }
    }

    // 5. The permission check; only the exact channel-data fetch key is exempt.
    const bool checked = key != kFetchChannelDataCommand &&
                         (is_module_command || !origin.is_local() || answer.has_app_manifest);
    if (checked && !answer.grant) return refuse("Command " + request.command + " not allowed by ACL");

    Invoke call{std::move(request), std::string(window_label), std::string(webview_label),
                        std::move(responder)};
    // 6. A module command goes to the module of that name.
    if (is_module_command) {
        CommandModule* module = env.modules ? env.modules->find(module_name) : nullptr;
        if (!module) return call.resolve(refusal("plugin " + module_name + " not found"));
        if (!module->knows_command(command_name))
            return call.resolve(refusal("Command " + command_name + " not found"));
        return module->invoke(command_name, std::move(call));
    }
    // 7. An application command goes to the application's handler.
    if (env.app_handler && env.app_handler(call)) return;
    call.resolve(refusal("Command " + call.request.command + " not found"));
}

}  // namespace velorin::bridge
