// Whether a top-level navigation may start. Asked before the engine sends any request for the new
// document; a refusal cancels it. The decision keeps no state between navigations.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/url.h"

namespace velorin::webhost {

using NavigationHook = std::function<bool(const base::Url& target)>;

struct NavigationChain {
    // The web view's own hook, given when it was built; none in this program.
    NavigationHook own_hook;
    // Whether the web view is still registered with the shell. One that is gone allows everything.
    std::function<bool()> registered;
    // The command modules' hooks, in registration order, read after the registry lookup.
    std::function<std::vector<NavigationHook>()> module_hooks;
};

// In order: an address that does not parse is allowed; the own hook; the registry lookup; the
// module hooks, stopping at the first refusal.
bool navigation_allowed(std::string_view address, const NavigationChain& chain);

}  // namespace velorin::webhost
