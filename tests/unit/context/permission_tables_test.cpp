// The compiled-in permission catalogue and grant table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "context/app_context.h"
#include "tests/support/test_context.h"

namespace velorin::access {
namespace {

// The context is built on the first call and shared by the tests after that. The returned
// reference points into this static object, so it stays valid between tests; a local context would
// leave it dangling.
const PermissionAuthority& authority() {
    static const context::AppContext context =
        velorin::testing::test_context();
    return context.authority;
}

TEST(PermissionTables, NinetyTwoKeysWithOneLocalEntryForMainEach) {
    const CommandTable& allowed = authority().allowed_commands();
    EXPECT_EQ(allowed.size(), 92u);
    for (const auto& [key, entries] : allowed) {
        // Must stop the test on failure, because front() on an empty list is undefined. The same
        // holds for the windows check below.
        ASSERT_EQ(entries.size(), 1u) << key;
        const ResolvedCommand& e = entries.front();
        EXPECT_TRUE(e.context.local) << key;
        ASSERT_EQ(e.windows.size(), 1u) << key;
        EXPECT_EQ(e.windows.front().pattern(), "main") << key;
        // With no webview patterns, only the window label can make an entry match.
        EXPECT_TRUE(e.webviews.empty()) << key;
        EXPECT_FALSE(e.scope_id) << key;
    }
    EXPECT_TRUE(authority().denied_commands().empty());
    EXPECT_TRUE(authority().command_scopes().empty());
    EXPECT_TRUE(authority().global_scopes().empty());
    EXPECT_FALSE(authority().has_app_manifest());
}

TEST(PermissionTables, KeysPerModule) {
    std::map<std::string, int> per_module;
    for (const auto& [key, entries] : authority().allowed_commands()) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // The module name sits between the 7 characters of "plugin:" and the bar. In
        // "plugin:app|version" the bar is at index 10, so 10 - 7 = 3 characters are taken, giving
        // "app".
        per_module[key.substr(7, key.find('|') - 7)]++;
    }
    // The whole map is compared, so an extra module fails as well as a wrong count. The counts add
    // up to the 92 keys expected above.
    EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                       {"path", 8}, {"resources", 1}, {"tray", 12},
                                                       {"webview", 4}, {"window", 28}}));
    const auto& allowed = authority().allowed_commands();
    for (const char* key : {"plugin:app|version", "plugin:app|name", "plugin:app|toolkit_version",
                            "plugin:app|bundle_type", "plugin:window|title", "plugin:window|inner_size",
                            "plugin:window|internal_toggle_maximize", "plugin:webview|webview_size",
                            "plugin:tray|set_tooltip", "plugin:event|emit_to", "plugin:resources|close"})
        EXPECT_TRUE(allowed.contains(key)) << key;
    // Being in the catalogue is not a grant: the log module has one command there, yet no key of
    // that module is allowed.
    for (const char* key : {"plugin:window|set_title", "plugin:window|close", "plugin:window|destroy",
                            "plugin:webview|set_webview_zoom", "plugin:log|log", "plugin:app|app_hide",
                            "plugin:app|default_window_icon", "plugin:window|create"})
        EXPECT_FALSE(allowed.contains(key)) << key;
}

TEST(PermissionCatalogue, CountsPerModule) {
    struct Row {
        const char* module;
        std::size_t commands, permissions, default_members;
    };
    // Each command brings one allow and one deny permission, so the second number is twice the
    // first, as in 78 and 156 for core:window. The default member counts of the nine "core:"
    // modules equal the granted counts per module above. Plain "core" has no commands of its own;
    // its nine members are the defaults of those modules.
    const Row rows[] = {
        {"core", 0, 0, 9},           {"core:app", 15, 30, 8},   {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},    {"core:menu", 22, 44, 22}, {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12}, {"core:webview", 18, 36, 4},
        {"core:window", 78, 156, 28}, {"log", 1, 2, 1},
    };
    const PermissionCatalogue& catalogue = authority().catalogue();
    // Together with the lookup of each row below, this size rules out any module not listed.
    ASSERT_EQ(catalogue.size(), 11u);
    std::size_t total_commands = 0, total_permissions = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(catalogue.contains(row.module)) << row.module;
        const PermissionManifest& m = catalogue.at(row.module);
        std::set<std::string> commands;
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            // A permission covers exactly one command, either allowing or denying it.
            EXPECT_EQ(p.allow.size() + p.deny.size(), 1u) << id;
            EXPECT_FALSE(p.scope_allow || p.scope_deny || p.platforms || p.version || p.description);
            for (const auto& c : p.allow) {
                commands.insert(c);
                std::string dashed = c;
                // Commands use underscores and identifiers use dashes: inner_size becomes
                // allow-inner-size, paired with deny-inner-size.
                std::replace(dashed.begin(), dashed.end(), '_', '-');
                EXPECT_EQ(id, "allow-" + dashed);
                EXPECT_TRUE(m.permissions.contains("deny-" + dashed)) << id;
            }
        }
        EXPECT_EQ(commands.size(), row.commands) << row.module;
        // Every allow permission has its deny partner, so a total of twice the commands leaves no
        // room for other permissions.
        EXPECT_EQ(m.permissions.size(), row.permissions) << row.module;
        ASSERT_TRUE(m.default_set) << row.module;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->permissions.size(), row.default_members) << row.module;
        EXPECT_TRUE(m.permission_sets.empty());
        EXPECT_FALSE(m.global_scope_schema);
        total_commands += commands.size();
        total_permissions += m.permissions.size();
    }
    EXPECT_EQ(total_commands, 164u);
    EXPECT_EQ(total_permissions, 328u);
    // ElementsAre also compares the order, so reordering the members fails here.
    EXPECT_THAT(catalogue.at("core").default_set->permissions,
                ::testing::ElementsAre("core:path:default", "core:event:default", "core:window:default",
                                       "core:webview:default", "core:app:default", "core:image:default",
                                       "core:resources:default", "core:menu:default", "core:tray:default"));
}

TEST(Authority, ResolvesOnlyForLocalPagesOfMain) {
    const PermissionAuthority& a = authority();
    const Origin remote = Origin::remote(*base::parse_url("https://app.example.com/"));
    EXPECT_TRUE(a.resolve_access("plugin:window|title", "main", "main", Origin::local()));
    EXPECT_FALSE(a.resolve_access("plugin:window|title", "main", "main", remote));
    EXPECT_FALSE(a.resolve_access("plugin:window|title", "other", "other", Origin::local()));
    // Window labels are compared with case. The webview label "main" does not rescue the call,
    // since the entry has no webview patterns.
    EXPECT_FALSE(a.resolve_access("plugin:window|title", "Main", "main", Origin::local()));
    EXPECT_FALSE(a.resolve_access("plugin:window|set_title", "main", "main", Origin::local()));
    // Keys must match in full: case, trailing spaces and extra parts all count.
    for (const char* near_miss : {"plugin:window|Title", "plugin:window|title ", "Plugin:window|title",
                                  "plugin:window", "plugin:window|title|x"})
        EXPECT_FALSE(a.resolve_access(near_miss, "main", "main", Origin::local())) << near_miss;
}

TEST(Authority, WebviewPatternsAndDeniedEntries) {
    CommandTable allowed, denied;
    // One entry with both kinds of pattern; matching either the window or the webview is enough.
    // The compiled globs are dereferenced unchecked, so the patterns here must be valid.
    allowed["k"].push_back({ExecutionContext::local_pages(), {*base::Glob::compile("win-*")},
                            {*base::Glob::compile("view-?")}, std::nullopt});
    PermissionAuthority a({}, allowed, {}, {}, {}, false);
    EXPECT_TRUE(a.resolve_access("k", "nomatch", "view-1", Origin::local()));
    EXPECT_TRUE(a.resolve_access("k", "win-3", "nomatch", Origin::local()));
    // "?" stands for exactly one character, so "view-1" matches but "view-12" does not.
    EXPECT_FALSE(a.resolve_access("k", "nomatch", "view-12", Origin::local()));
    denied["k"].push_back({ExecutionContext::local_pages(), {*base::Glob::compile("*")}, {}, std::nullopt});
    PermissionAuthority d({}, allowed, denied, {}, {}, false);
    // Both labels match the allowed entry, yet the denied entry wins.
    EXPECT_FALSE(d.resolve_access("k", "win-3", "view-1", Origin::local()));
}

}  // namespace
}  // namespace velorin::access
