/*
 * Checks how find_webview2_runtime chooses a browser runtime: the environment variable first, then
 * the folder policy in the machine and user hives, then the installed versions. A ScriptedProbe
 * takes the place of the real registry and disk and answers from plain containers that a test
 * fills beforehand. Each row of the table fills one probe, runs one search and compares either the
 * whole result or the kind and text of the error. The tests outside the table cover the exact path
 * that is looked up and the version filter by itself.
 */
#include "platform/webview2_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velorin::platform {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kPolicy = kBrowserFolderPolicyKey;

// One registry string: data comes back only for a lookup with this same hive, key and value name.
struct RegistryEntry {
    RegistryHive hive;
    std::string key, value, data;
};

// Lookups compare text exactly, without folding case or trimming. A row with blanks or a trailing
// separator therefore passes only if the searching code deals with them itself.
class ScriptedProbe final : public RuntimeProbe {
  public:
    std::map<std::string, std::string> env;
    std::vector<RegistryEntry> registry;
    std::set<std::string> files;
    std::string exe = "velorin.exe";
    // Mutable because the interface makes file_exists const; it holds the paths in the order they
    // were asked for.
    mutable std::vector<std::string> files_asked;

    std::optional<std::string> environment(std::string_view name) const override {
        auto it = env.find(std::string(name));
        // An unset variable gives nullopt while a blank one gives its text, so the
        // BlankEnvironmentIsUnset row really hands blanks to the search.
        if (it == env.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> registry_string(RegistryHive hive, std::string_view key,
                                               std::string_view value) const override {
        // The first match wins if a row lists the same value twice. A missing value is nullopt,
        // which is a different answer from a value that is present but empty.
        for (const auto& e : registry)
            if (e.hive == hive && e.key == key && e.value == value)
                return e.data;
        return std::nullopt;
    }
    bool file_exists(std::string_view path) const override {
        // Noted before the answer is known, so that misses show up too.
        files_asked.emplace_back(path);
        return files.contains(std::string(path));
    }
    std::string executable_name() const override { return exe; }
};

// The two installs carry different versions, so a result shows by its version as well as its
// source which one was taken.
const RegistryEntry kMachineInstalled{RegistryHive::LocalMachine, std::string(kMachineClientKey),
                                      "pv", "143.0.3650.58"};
const RegistryEntry kUserInstalled{RegistryHive::CurrentUser, std::string(kUserClientKey), "pv",
                                   "142.0.3595.94"};

struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<RegistryEntry> registry;
    std::set<std::string> files;
    std::optional<WebView2Runtime> expected;  // nothing: no runtime
    // Matched as a substring, and read only for rows that expect no runtime.
    const char* error = "";                   // a part of the error text when there is none
};

class FindWebView2Runtime : public ::testing::TestWithParam<Case> {};

TEST_P(FindWebView2Runtime, AppliesOverridesThenTheInstalledRuntimes) {
    const Case& c = GetParam();
    ScriptedProbe probe;
    probe.env = c.env;
    probe.registry = c.registry;
    probe.files = c.files;
    auto found = find_webview2_runtime(probe);
    if (c.expected) {
        // This must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(found) << found.error().debug();
        // Compares the whole record: a folder override leaves the version blank, and an installed
        // runtime leaves the folder blank.
        EXPECT_EQ(*found, *c.expected);
    } else {
        ASSERT_FALSE(found) << "found a runtime in " << found->folder << found->version;
        // A broken override and a machine with nothing registered share this kind; the message is
        // what tells them apart.
        EXPECT_EQ(found.error().kind, ErrorKind::NotFound);
        EXPECT_THAT(found.error().message, HasSubstr(c.error));
    }
}

const std::string kEnv(kBrowserFolderVariable);

// Rows about precedence offer two sources at once and make both usable, so that only the order can
// decide. MachinePolicyBeforeUserPolicy gives the user hive the exact executable name and the
// machine hive just the wildcard, and the machine folder still wins: the hive is weighed before
// the name. Within one hive the name goes first, so D:\mine beats D:\all. An override folder is
// returned as it was written, with its trailing separator, though the path looked up has a single
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindWebView2Runtime,
    ::testing::Values(
        // Nothing at all: the state of a fresh Wine prefix.
        Case{"Nothing", {}, {}, {}, std::nullopt, "no WebView2 Runtime is registered"},
        Case{"MachineInstall",
             {},
             {kMachineInstalled},
             {},
             WebView2Runtime{RuntimeSource::MachineInstall, "", "143.0.3650.58"}},
        Case{"UserInstall",
             {},
             {kUserInstalled},
             {},
             WebView2Runtime{RuntimeSource::UserInstall, "", "142.0.3595.94"}},
        Case{"MachineWinsOverUser",
             {},
             {kUserInstalled, kMachineInstalled},
             {},
             WebView2Runtime{RuntimeSource::MachineInstall, "", "143.0.3650.58"}},
        // An uninstalled runtime leaves its key behind with a null version.
        Case{"UninstalledMachineFallsToUser",
             {},
             {{RegistryHive::LocalMachine, std::string(kMachineClientKey), "pv", "0.0.0.0"},
              kUserInstalled},
             {},
             WebView2Runtime{RuntimeSource::UserInstall, "", "142.0.3595.94"}},
        Case{"EmptyAndNullVersions",
             {},
             {{RegistryHive::LocalMachine, std::string(kMachineClientKey), "pv", ""},
              {RegistryHive::CurrentUser, std::string(kUserClientKey), "pv", "0.0.0.0"}},
             {},
             std::nullopt,
             "no WebView2 Runtime"},
        // The per-user registration lives in HKCU only: the same path under HKLM is not it.
        Case{"UserKeyInTheWrongHive",
             {},
             {{RegistryHive::LocalMachine, std::string(kUserClientKey), "pv", "143.0.3650.58"}},
             {},
             std::nullopt,
             "no WebView2 Runtime"},
        Case{"VersionIsTrimmed",
             {},
             {{RegistryHive::LocalMachine, std::string(kMachineClientKey), "pv",
               " 143.0.3650.58\n"}},
             {},
             WebView2Runtime{RuntimeSource::MachineInstall, "", "143.0.3650.58"}},
        // The environment variable names a folder, which must hold the runtime executable.
        Case{"EnvironmentFolder",
             {{kEnv, "C:\\rt"}},
             {},
             {"C:\\rt\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::EnvironmentFolder, "C:\\rt", ""}},
        Case{"EnvironmentFolderWithTrailingSeparator",
             {{kEnv, "C:\\rt\\"}},
             {},
             {"C:\\rt\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::EnvironmentFolder, "C:\\rt\\", ""}},
        // A broken override is not rescued by an installed runtime.
        Case{"EnvironmentFolderWithoutRuntimeHidesTheInstall",
             {{kEnv, "C:\\empty"}},
             {kMachineInstalled},
             {},
             std::nullopt,
             "C:\\empty named by the environment variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER holds "
             "no "
             "msedgewebview2.exe"},
        Case{"BlankEnvironmentIsUnset",
             {{kEnv, "  "}},
             {kMachineInstalled},
             {},
             WebView2Runtime{RuntimeSource::MachineInstall, "", "143.0.3650.58"}},
        Case{"EnvironmentBeforePolicy",
             {{kEnv, "D:\\env"}},
             {{RegistryHive::LocalMachine, std::string(kPolicy), "*", "D:\\policy"}},
             {"D:\\env\\msedgewebview2.exe", "D:\\policy\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::EnvironmentFolder, "D:\\env", ""}},
        Case{"MachinePolicyForThisExecutable",
             {},
             {{RegistryHive::LocalMachine, std::string(kPolicy), "velorin.exe", "D:\\fixed"}},
             {"D:\\fixed\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::MachinePolicyFolder, "D:\\fixed", ""}},
        Case{"PolicyForAnotherExecutableIsIgnored",
             {},
             {{RegistryHive::LocalMachine, std::string(kPolicy), "other.exe", "D:\\fixed"},
              kUserInstalled},
             {"D:\\fixed\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::UserInstall, "", "142.0.3595.94"}},
        Case{"ExecutableNameBeforeWildcard",
             {},
             {{RegistryHive::CurrentUser, std::string(kPolicy), "*", "D:\\all"},
              {RegistryHive::CurrentUser, std::string(kPolicy), "velorin.exe", "D:\\mine"}},
             {"D:\\all\\msedgewebview2.exe", "D:\\mine\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::UserPolicyFolder, "D:\\mine", ""}},
        Case{"MachinePolicyBeforeUserPolicy",
             {},
             {{RegistryHive::CurrentUser, std::string(kPolicy), "velorin.exe", "D:\\user"},
              {RegistryHive::LocalMachine, std::string(kPolicy), "*", "D:\\machine"}},
             {"D:\\user\\msedgewebview2.exe", "D:\\machine\\msedgewebview2.exe"},
             WebView2Runtime{RuntimeSource::MachinePolicyFolder, "D:\\machine", ""}},
        Case{
            "UserPolicyFolderWithoutRuntime",
            {},
            {{RegistryHive::CurrentUser, std::string(kPolicy), "*", "D:\\gone"}, kMachineInstalled},
            {},
            std::nullopt,
            "D:\\gone named by the user's BrowserExecutableFolder policy"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FindWebView2Runtime, LooksForTheRuntimeExecutableInsideTheOverrideFolder) {
    ScriptedProbe probe;
    probe.env[kEnv] = "C:\\Program Files\\rt";
    // No files are listed, so the search has to fail; what matters is the path it tried.
    ASSERT_FALSE(find_webview2_runtime(probe));
    // Comparing the whole list also rules out a second lookup elsewhere. The blank in the folder
    // name must come through without quotes or escapes.
    EXPECT_EQ(probe.files_asked,
              std::vector<std::string>{"C:\\Program Files\\rt\\msedgewebview2.exe"});
}

TEST(IsInstalledVersion, TreatsEmptyAndNullVersionsAsNotInstalled) {
    const std::vector<std::tuple<std::string_view, bool>> cases{
        {"143.0.3650.58", true}, {"1.0.0.0", true}, {"0.0.0.0", false}, {"", false}, {" ", false},
        {" 0.0.0.0 ", false},
    };
    for (const auto& [pv, installed] : cases)
        EXPECT_EQ(is_installed_version(pv), installed) << '"' << pv << '"';
}

}  // namespace
}  // namespace velorin::platform
