/*
 * Checks which callbacks navigation_allowed consults, in what order, and what verdict it returns.
 * A Recorder builds a NavigationChain whose callbacks append a label to one shared list and then
 * answer from the Recorder's flags. A test can therefore compare both the verdict and the exact
 * sequence of questions that led to it. The table varies the flags and the address, and a last
 * test passes a chain with no callbacks set.
 */
#include "webhost/navigation_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::webhost {
namespace {

// A chain whose every step records that it was asked, and refuses where told to.
struct Recorder {
    std::vector<std::string> asked;
    bool own_refuses = false;
    bool registered = true;
    std::vector<bool> module_refuses = {false, false, false};

    // The callbacks capture this, so the Recorder must stay in place for as long as the chain is
    // used.
    NavigationChain chain() {
        NavigationChain c;
        c.own_hook = [this](const base::Url&) {
            asked.push_back("own");
            return !own_refuses;
        };
        c.registered = [this] {
            asked.push_back("registry");
            return registered;
        };
        c.module_hooks = [this] {
            // One hook is built per flag, so the length of module_refuses sets how many modules
            // exist. The index is captured by value because the loop variable is gone by the time
            // a hook runs.
            std::vector<NavigationHook> hooks;
            for (std::size_t i = 0; i < module_refuses.size(); ++i)
                hooks.push_back([this, i](const base::Url&) {
                    asked.push_back("module" + std::to_string(i));
                    return !module_refuses[i];
                });
            return hooks;
        };
        return c;
    }
};

TEST(NavigationDecision, AsksTheChainInOrderAndStopsAtTheFirstRefusal) {
    struct Case {
        const char* what;
        std::string address;
        bool own_refuses, registered;
        std::vector<bool> modules;
        bool allowed;
        std::vector<std::string> asked;
    };
    const std::vector<std::string> all = {"own", "registry", "module0", "module1", "module2"};
    // A false from the registry ends the questions but yields a true verdict, unlike a false from
    // a hook. In the row for the unregistered web view all modules would refuse, yet the list
    // stops at "registry" and the navigation is allowed.
    const Case cases[] = {
        {"nothing refuses", "https://example.com/", false, true, {false, false, false}, true, all},
        {"a non-http scheme is judged like any other", "mailto:someone@example.com", false, true,
         {false, false, false}, true, all},
        {"an address that does not parse is allowed unasked", "http://exa mple.com/", true, true,
         {true, true, true}, true, {}},
        {"the own hook refuses first", "https://example.com/", true, true, {true, false, false}, false, {"own"}},
        {"a web view no longer registered allows", "https://example.com/", false, false, {true, true, true},
         true, {"own", "registry"}},
        {"the second module refuses; the third is not asked", "https://example.com/", false, true,
         {false, true, true}, false, {"own", "registry", "module0", "module1"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.own_refuses = c.own_refuses;
        r.registered = c.registered;
        r.module_refuses = c.modules;
        EXPECT_EQ(navigation_allowed(c.address, r.chain()), c.allowed) << c.what;
        EXPECT_EQ(r.asked, c.asked) << c.what;
    }
}

TEST(NavigationDecision, AnEmptyChainAllows) {
    EXPECT_TRUE(navigation_allowed("https://example.com/", NavigationChain{}));
}

}  // namespace
}  // namespace velorin::webhost
