#include "access/call_decision.h"

#include <cstdio>

#include "bridge/names.h"

namespace velorin::access {

void RegisteredSchemes::add(std::string scheme) {
    std::lock_guard lock(m_mutex);
    m_schemes.insert(std::move(scheme));
}

bool RegisteredSchemes::contains(std::string_view scheme) const {
    std::lock_guard lock(m_mutex);
    return m_schemes.find(scheme) != m_schemes.end();
}

std::set<std::string, std::less<>> RegisteredSchemes::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_schemes;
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

Origin classify_origin(const base::Url& url, std::string_view url_text, const CallEnvironment& env) {
    // The scheme lock is taken and released here, before the authority's lock is taken.
    const auto schemes = env.schemes ? env.schemes->snapshot() : std::set<std::string, std::less<>>{};
    const bool local = url_text.empty() ? is_local_url(url, env.local_origin, schemes)
                                        : is_local_address(url, url_text, env.local_origin, schemes);
    return local ? Origin::local() : Origin::remote(url);
}

void decide(bridge::InvokeRequest request, std::unique_ptr<bridge::Responder> responder,
            std::string_view window_label, std::string_view webview_label, const CallEnvironment& env) {
    auto refuse = [&](std::string text) { responder->respond(bridge::refusal(std::move(text))); };

    // 1. The invoke key. A mismatch gets no answer at all.
    if (!constant_time_equal(request.invoke_key, env.invoke_key)) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(kInvokeKeyMismatchLine.size()),
                     kInvokeKeyMismatchLine.data());
        std::fflush(stderr);
        return;
    }

    // 2. Local or remote.
    const Origin origin = classify_origin(request.url, request.url_text, env);

    // 3. The grant, under the authority's lock and nothing else.
    auto [grant, has_app_manifest] = env.resolve(request.command, window_label, webview_label, origin);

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
    const bool checked = key != bridge::kFetchChannelDataCommand &&
                         (is_module_command || !origin.is_local() || has_app_manifest);
    if (checked && !grant) return refuse("Command " + request.command + " not allowed by ACL");

    bridge::Invoke call{std::move(request), std::string(window_label), std::string(webview_label),
                        std::move(responder)};
    // 6. A module command goes to the module of that name.
    if (is_module_command) {
        bridge::CommandModule* module = env.modules ? env.modules->find(module_name) : nullptr;
        if (!module) return call.resolve(bridge::refusal("plugin " + module_name + " not found"));
        if (!module->knows_command(command_name))
            return call.resolve(bridge::refusal("Command " + command_name + " not found"));
        return module->invoke(command_name, std::move(call));
    }
    // 7. An application command goes to the application's handler.
    if (env.app_handler && env.app_handler(call)) return;
    call.resolve(bridge::refusal("Command " + call.request.command + " not found"));
}

}  // namespace velorin::access
