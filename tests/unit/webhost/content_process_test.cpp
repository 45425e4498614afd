#include "webhost/content_process.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorin::webhost {
namespace {

using Clock = ContentProcessRecovery::Clock;
using std::chrono::seconds;

// Each case: the seconds (from a common start) at which the process went away, and what each
// loss decided.
TEST(ContentProcessRecovery, ReloadsUntilTooManyLossesFallInTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> at;
        std::vector<bool> reloads;
    };
    const Case cases[] = {
        {"one loss", {0}, {true}},
        {"three quick losses are all reloaded", {0, 1, 2}, {true, true, true}},
        {"the fourth within the window is not", {0, 1, 2, 3}, {true, true, true, false}},
        {"nor any after it while the window is full", {0, 1, 2, 3, 4, 5}, {true, true, true, false, false, false}},
        {"losses far apart are each reloaded", {0, 60, 120, 180, 240}, {true, true, true, true, true}},
        // The refused losses count too: a page that keeps failing (the user reloads it by hand)
        // is given up on again until fewer than three losses remain within the window.
        {"refused losses count", {0, 1, 2, 3, 50, 62, 62}, {true, true, true, false, false, true, false}},
        {"a quiet window starts afresh", {0, 1, 2, 3, 70, 71}, {true, true, true, false, true, true}},
        {"exactly one window later the first loss no longer counts", {0, 1, 2, 60}, {true, true, true, true}},
    };
    const Clock::time_point start{};
    for (const Case& c : cases) {
        ContentProcessRecovery recovery;
        std::vector<bool> got;
        for (int t : c.at) got.push_back(recovery.should_reload(start + seconds(t)));
        EXPECT_EQ(got, c.reloads) << c.name;
    }
}

TEST(ContentProcessRecovery, LineNamesTheWebViewTheReasonAndTheOutcome) {
    EXPECT_EQ(content_process_line("main", ContentProcessEnd::Crashed, true),
              "velorin: the web content process of \"main\" crashed; loading the page again");
    EXPECT_EQ(content_process_line("main", ContentProcessEnd::ExceededMemory, false),
              "velorin: the web content process of \"main\" was ended for exceeding its memory limit; it "
              "failed too often in a short time, so the page is not loaded again");
    EXPECT_EQ(content_process_line("other", ContentProcessEnd::Unresponsive, true),
              "velorin: the web content process of \"other\" was ended for not responding; loading the page again");
}

}  // namespace
}  // namespace velorin::webhost
