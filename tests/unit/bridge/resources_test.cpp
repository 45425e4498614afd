// The resource table and the resources module: ids per web view, `close`, and the release of a
// web view's resources with its window.
#include "bridge/resources.h"

#include <gtest/gtest.h>

#include "bridge/modules/image_module.h"
#include "bridge/modules/resources_module.h"
#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;

// Counts how many of its kind are alive.
struct Counted final : Resource {
    // The member is bound to the caller's counter, so construction and destruction both change the
    // test's own variable. Nothing is counted on a copy.
    explicit Counted(int& alive) : alive(alive) { ++alive; }
    ~Counted() override { --alive; }
    int& alive;
};

// Ids come from one sequence across web views, not one per label: a, b and c differ although b
// belongs to "other".
TEST(ResourceTable, IdsAreUniqueAndScopedToTheirWebView) {
    ResourceTable table;
    int alive = 0;
    const ResourceId a = table.add("main", std::make_shared<Counted>(alive));
    const ResourceId b = table.add("other", std::make_shared<Counted>(alive));
    const ResourceId c = table.add("main", std::make_shared<Counted>(alive));
    // Zero is not handed out as an id here.
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // A lookup needs the owner's label as well as the id. The same id a is found under "main" and
    // missing under "other".
    EXPECT_TRUE(table.find("main", a));
    EXPECT_FALSE(table.find("other", a));
    EXPECT_FALSE(table.find("main", b));
    // A resource of another type is no resource of the asked type.
    EXPECT_EQ(table.get<Image>("main", a).error().message,
              "resource id " + std::to_string(a) + " is invalid");
    EXPECT_TRUE(table.get<Counted>("main", a));
}

// The counter makes the moment of destruction visible, so the test can tell an entry removed from
// the table from an object really freed.
TEST(ResourceTable, ClosingFreesOnceAndOnlyTheNamedResource) {
    ResourceTable table;
    int alive = 0;
    const ResourceId a = table.add("main", std::make_shared<Counted>(alive));
    const ResourceId b = table.add("main", std::make_shared<Counted>(alive));
    ASSERT_EQ(alive, 2);
    // Another web view cannot free it.
    EXPECT_EQ(table.close("other", a).error().message,
              "resource id " + std::to_string(a) + " is invalid");
    // The table holds the last reference to a, so closing runs the destructor at once and alive
    // drops from 2 to 1. Closing the same id again fails and leaves b in place.
    EXPECT_TRUE(table.close("main", a));
    EXPECT_EQ(alive, 1);
    EXPECT_FALSE(table.close("main", a));
    EXPECT_EQ(table.size("main"), 1u);

    // A command that still works with a resource keeps it alive after the page freed it.
    std::shared_ptr<Resource> held = table.find("main", b);
    // The table lets go of b, but held still owns it: alive stays 1 until the reset below, then
    // becomes 0.
    table.close_all("main");
    EXPECT_EQ(alive, 1);
    held.reset();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(table.size("main"), 0u);
}

struct ResourcesModuleTest : ::testing::Test {
    test::ModuleHarness h;
    // Both modules share this one table, which is what lets the resources module close an id that
    // the image module handed out.
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    // These two pointers do not own their modules; the bridge does once the constructor has moved
    // them there.
    ResourcesModule* module = nullptr;
    ImageModule* images = nullptr;

    ResourcesModuleTest() {
        // Registered as start-up registers them, so that the shell's run events reach them.
        auto r = h.module(std::make_unique<ResourcesModule>(resources));
        auto i = h.module(std::make_unique<ImageModule>(resources));
        // The raw pointers must be taken before the moves below, because r and i are empty
        // afterwards and get() would return null.
        module = r.get();
        images = i.get();
        h.bridge.modules().add(std::move(r));
        h.bridge.modules().add(std::move(i));
    }

    // Makes the smallest valid image, one pixel of four RGBA bytes, owned by the web view named in
    // from. If creation fails, the expectation reports the error and the id falls back to 0
    // instead of an empty optional being read.
    ResourceId new_image(const std::string& from) {
        test::Answer a =
            h.call(*images, "new", json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, from);
        EXPECT_TRUE(a.value) << a.error.value_or("");
        return a.value.value_or(0).get<ResourceId>();
    }
};

// Clearing a whole web view is an operation of the table, not a command, so a page cannot ask for
// close_all.
TEST_F(ResourcesModuleTest, CloseFreesTheCallersResource) {
    EXPECT_TRUE(module->knows_command("close"));
    EXPECT_FALSE(module->knows_command("close_all"));
    const ResourceId rid = new_image("main");
    // A successful close answers null. From then on the id is invalid for the image module too,
    // and a second close gets the same error as an unknown id.
    EXPECT_EQ(h.call(*module, "close", json{{"rid", rid}}).value, json(nullptr));
    EXPECT_EQ(h.call(*images, "size", json{{"rid", rid}}).error,
              "resource id " + std::to_string(rid) + " is invalid");
    EXPECT_EQ(h.call(*module, "close", json{{"rid", rid}}).error,
              "resource id " + std::to_string(rid) + " is invalid");
}

TEST_F(ResourcesModuleTest, CloseArgumentsThatDoNotFit) {
    h.open_window("settings");
    // A live id that belongs to another web view. It gets the same message as an id that does not
    // exist, so the answer does not reveal that the resource is there.
    const ResourceId theirs = new_image("settings");
    struct Case {
        json args;
        std::string error;
    };
    // The first two cases fail while the argument is read, before the table is asked; -3 is
    // outside the unsigned 32-bit range. The last two are well formed and fail in the lookup.
    const std::vector<Case> cases{
        {json::object(), "invalid args `rid` for command `close`: missing required key rid"},
        {{{"rid", -3}},
         "invalid args `rid` for command `close`: expected a whole number from 0 to 4294967295"},
        {{{"rid", 77}}, "resource id 77 is invalid"},
        {{{"rid", theirs}}, "resource id " + std::to_string(theirs) + " is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.call(*module, "close", c.args).error, c.error) << c.args.dump();
    // The refused close must leave the other web view's image in the table.
    EXPECT_EQ(resources->size("settings"), 1u);
}

TEST_F(ResourcesModuleTest, ADestroyedWindowTakesItsPagesResourcesAlong) {
    h.open_window("settings");
    new_image("main");
    new_image("settings");
    new_image("settings");
    // Checked first, because a count of 0 after the window is destroyed proves nothing unless the
    // images were there before.
    ASSERT_EQ(resources->size("settings"), 2u);

    // The event reaches the resources module through the bridge, where the fixture registered it.
    // It clears the entries under that label and leaves the image of "main" alone.
    h.destroy_window("settings");
    EXPECT_EQ(resources->size("settings"), 0u);
    EXPECT_EQ(resources->size("main"), 1u);
}

}  // namespace
}  // namespace velorin::bridge
