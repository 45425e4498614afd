#include "webhost/navigation_decision.h"

namespace velorin::webhost {

bool navigation_allowed(std::string_view address, const NavigationChain& chain) {
    auto target = base::parse_url(address);
    // Nothing can be judged about an address that does not parse; the engine handles it.
    if (!target) return true;
    if (chain.own_hook && !chain.own_hook(*target)) return false;
    if (chain.registered && !chain.registered()) return true;
    if (!chain.module_hooks) return true;
    for (const NavigationHook& hook : chain.module_hooks())
        if (hook && !hook(*target)) return false;
    return true;
}

}  // namespace velorin::webhost
