// Path arithmetic in both systems' rules, and the path module's commands over it.
#include "bridge/modules/path_module.h"

#include <gtest/gtest.h>

#include "bridge/modules/path_algebra.h"
#include "tests/unit/bridge/module_test_harness.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
constexpr PathStyle P = PathStyle::Posix;
constexpr PathStyle W = PathStyle::Windows;

// One input and its answer. An empty expected means the function should give no value at all,
// which differs from an empty string: "a." has the extension "", while "a" has none.
struct One {
    PathStyle style;
    std::string path;
    std::optional<std::string> expected;
};

std::string style_name(PathStyle s) {
    return s == P ? "posix " : "windows ";
}

// A name cancels against a following "..", so "a/./b/../c" loses the dot, then b, and gives "a/c".
// In a relative path a ".." with no name before it is kept: in "a/b/../../.." the first two use up
// b and a, and the third stays. When nothing is left the answer is ".".
TEST(PathAlgebra, Normalize) {
    // In the Windows rows slashes become backslashes, except after a verbatim prefix. A drive
    // without a root is relative, so "C:a\..\.." keeps one ".." and gives "C:..", but "C:\..\x"
    // stops at the root. "./1:x" needs no ".\" in front, since a digit is not a drive letter. Each
    // row must hold a value, because expected is dereferenced unchecked.
    for (const One& c : std::vector<One>{
             {P, "", "."},
             {P, ".", "."},
             {P, "/", "/"},
             {P, "//a//b/", "/a/b"},
             {P, "a/./b/../c", "a/c"},
             {P, "a/..", "."},
             {P, "../a/..", ".."},
             {P, "a/b/../../..", ".."},
             {P, "/../a", "/a"},   // nothing is above the root
             {P, "a\\b", "a\\b"},  // a backslash is a character on POSIX
             {W, "C:/a/b/../c", "C:\\a\\c"},
             // A first component that would read as a drive stays behind ".\".
             {W, "./C:.\\basA.", ".\\C:.\\basA."},
             {W, "a/../C:x", ".\\C:x"},
             {W, ".\\C:", ".\\C:"},
             {W, "./1:x", "1:x"},
             {W, "c:\\", "c:\\"},
             {W, "C:a\\..\\..", "C:.."},
             {W, "C:\\..\\x", "C:\\x"},
             {W, "/a//b\\", "\\a\\b"},
             {W, "a/b\\c", "a\\b\\c"},
             {W, "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
             {W, "//server/share/..", "\\\\server\\share\\"},
             {W, "\\\\?\\C:\\a\\..\\b/c", "\\\\?\\C:\\a\\..\\b/c"},  // verbatim: taken literally
             {W, "\\\\.\\pipe\\x\\.\\y", "\\\\.\\pipe\\x\\y"},
         })
        EXPECT_EQ(path_normalize(c.path, c.style), *c.expected) << style_name(c.style) << c.path;
}

// A normal path is its own normal form, also where a prefix is cut short.
TEST(PathAlgebra, NormalizeIsIdempotent) {
    // The risk with these inputs is that the first pass leaves text which the second reads as
    // another kind of path. With "a/../C:x", plain cancelling would leave "C:x", a path on drive
    // C, where the answer must be ".\C:x".
    for (const std::string path : {"\\\\.", "/\\.", "\\\\?", "\\\\srv", "\\\\.\\", "\\\\?\\UNC",
                                   "\\\\?\\UNC\\srv", "C:", "\\\\srv\\share", "./C:.\\basA.",
                                   "a/../C:x"}) {
        const std::string once = path_normalize(path, W);
        EXPECT_EQ(path_normalize(once, W), once) << path;
        // Normalising must not turn a relative path into an absolute one, or the reverse.
        EXPECT_EQ(path_is_absolute(once, W), path_is_absolute(path, W)) << path;
    }
}

TEST(PathAlgebra, IsAbsolute) {
    struct Case {
        PathStyle style;
        std::string path;
        bool absolute;
    };
    // On Windows a drive alone or a root alone is not enough: "C:a" still depends on the current
    // folder of drive C, and "\a" on the current drive. A share or a verbatim path is absolute.
    // Under POSIX rules "C:\a" is an ordinary relative name.
    for (const Case& c : std::vector<Case>{{P, "/a", true},
                                           {P, "/", true},
                                           {P, "a", false},
                                           {P, "", false},
                                           {P, "C:\\a", false},
                                           {W, "C:\\a", true},
                                           {W, "C:/a", true},
                                           {W, "C:a", false},
                                           {W, "\\a", false},
                                           {W, "/a", false},
                                           {W, "\\\\server\\share", true},
                                           {W, "\\\\?\\C:\\x", true},
                                           {W, "a", false},
                                           {W, "", false}})
        EXPECT_EQ(path_is_absolute(c.path, c.style), c.absolute) << style_name(c.style) << c.path;
}

TEST(PathAlgebra, Join) {
    struct Case {
        PathStyle style;
        std::vector<std::string> parts;
        std::string expected;
    };
    // The parts are put together with separators and the result is normalised: "a", "b", "../c"
    // make a/b/../c and then a/c. Empty parts add nothing, not even a separator, so "" and "x"
    // give "x" and not the absolute "/x".
    for (const Case& c : std::vector<Case>{
             {P, {"a", "b", "../c"}, "a/c"},
             {P, {"/a", "/b"}, "/a/b"},  // joining never starts afresh; resolve does
             {P, {"a/", "/b/"}, "a/b"},
             {P, {"", ""}, "."},
             {P, {}, "."},
             {P, {"", "x"}, "x"},
             {W, {"C:\\a", "b/c"}, "C:\\a\\b\\c"},
             {W, {"a", "..", ".."}, ".."},
             {W, {"\\\\srv\\share", "x"}, "\\\\srv\\share\\x"},
         })
        EXPECT_EQ(path_join(c.parts, c.style), c.expected)
            << style_name(c.style) << json(c.parts).dump();
}

TEST(PathAlgebra, Resolve) {
    struct Case {
        PathStyle style;
        std::vector<std::string> parts;
        std::string expected;
    };
    // The base is handed in, so the answers do not depend on where the test runs. The current
    // drive of the Windows rows comes from it too.
    const std::string posix_base = "/home/u", windows_base = "C:\\work";
    // A later absolute part discards what came before: "a", "/b", "c" give /b/c, with neither the
    // base nor a in it. On Windows a rooted part without a drive keeps the drive reached so far,
    // so "D:\x" and "\y" give D:\y. Going up stops at the root or share, as "../../.." from
    // /home/u does at "/".
    for (const Case& c : std::vector<Case>{
             {P, {}, "/home/u"},
             {P, {"a"}, "/home/u/a"},
             {P, {"/x", "y", "../z"}, "/x/z"},
             {P, {"a", "/b", "c"}, "/b/c"},
             {P, {"../../.."}, "/"},
             {P, {"", "./a/"}, "/home/u/a"},
             {W, {}, "C:\\work"},
             {W, {"a"}, "C:\\work\\a"},
             {W, {"\\x"}, "C:\\x"},  // the root of the current drive
             {W, {"D:\\x", "y"}, "D:\\x\\y"},
             {W, {"D:\\x", "\\y"}, "D:\\y"},
             {W, {"D:y"}, "D:\\y"},        // another drive: from its root
             {W, {"c:y"}, "C:\\work\\y"},  // the current drive, in any case
             {W, {"\\\\srv\\share\\a", "..\\b"}, "\\\\srv\\share\\b"},
             {W, {"\\\\srv\\share", "..\\.."}, "\\\\srv\\share\\"},
             {W, {"a/b", "../c"}, "C:\\work\\a\\c"},
             // A server without a share takes the next name as its share, as the text reads.
             {W, {"\\\\srv", "a"}, "\\\\srv\\a\\"},
             {W, {"\\\\srv", "\\a", "b"}, "\\\\srv\\a\\b"},
         })
        EXPECT_EQ(path_resolve(c.parts, c.style == P ? posix_base : windows_base, c.style),
                  c.expected)
            << style_name(c.style) << json(c.parts).dump();
}

TEST(PathAlgebra, BasenameDirnameExtname) {
    // A trailing separator or "." does not hide the last name, so "/a/b/" gives b and "a/." gives
    // a. There is no value when the path is empty, ends in ".." or is only a root, drive or share,
    // as none of these is a name.
    for (const One& c : std::vector<One>{{P, "/a/b.txt", "b.txt"},
                                         {P, "/a/b/", "b"},
                                         {P, "a/.", "a"},
                                         {P, "b", "b"},
                                         {P, "/", std::nullopt},
                                         {P, "", std::nullopt},
                                         {P, "..", std::nullopt},
                                         {P, "a/..", std::nullopt},
                                         {W, "C:\\a\\b", "b"},
                                         {W, "C:/x/y.tar.gz", "y.tar.gz"},
                                         {W, "C:\\", std::nullopt},
                                         {W, "C:", std::nullopt},
                                         {W, "\\\\srv\\share", std::nullopt},
                                         {W, "\\\\srv\\share\\f", "f"}})
        EXPECT_EQ(path_basename(c.path, c.style), c.expected)
            << "basename " << style_name(c.style) << c.path;

    // The suffix is compared as plain text, with no dot supplied: removing "txt" from b.txt leaves
    // "b.". One that does not match changes nothing.
    EXPECT_EQ(path_basename("/a/b.txt", P, ".txt"), "b");
    EXPECT_EQ(path_basename("/a/b.txt", P, "txt"), "b.");
    EXPECT_EQ(path_basename("/a/.txt", P, ".txt"), ".txt");  // never down to nothing
    EXPECT_EQ(path_basename("/a/b.txt", P, ".md"), "b.txt");

    // A lone name has the parent ".", while a root, a bare share, "" and "." have no parent at
    // all. On Windows the prefix survives: "C:a" gives "C:", still relative, and a file directly
    // in a share gives the share's root with its closing backslash.
    for (const One& c : std::vector<One>{{P, "/a/b", "/a"},
                                         {P, "/a", "/"},
                                         {P, "a", "."},
                                         {P, "a/b/", "a"},
                                         {P, "/", std::nullopt},
                                         {P, "", std::nullopt},
                                         {P, ".", std::nullopt},
                                         {W, "C:\\a", "C:\\"},
                                         {W, "C:\\", std::nullopt},
                                         {W, "C:a", "C:"},
                                         {W, "C:/a/b", "C:\\a"},
                                         {W, "\\\\srv\\share\\x", "\\\\srv\\share\\"},
                                         {W, "\\\\srv\\share", std::nullopt}})
        EXPECT_EQ(path_dirname(c.path, c.style), c.expected)
            << "dirname " << style_name(c.style) << c.path;

    // Only the text after the last dot of the last name counts, so a.tar.gz gives gz and the dot
    // in dir.d is ignored. A dot that starts the name, as in .profile, does not begin an
    // extension. Letter case is kept.
    for (const One& c : std::vector<One>{{P, "a.txt", "txt"},
                                         {P, "/x/a.tar.gz", "gz"},
                                         {P, "a.", ""},
                                         {P, ".profile", std::nullopt},
                                         {P, "a", std::nullopt},
                                         {P, "dir.d/file", std::nullopt},
                                         {P, "/", std::nullopt},
                                         {W, "C:\\dir.d\\file.EXE", "EXE"},
                                         {W, "C:\\dir.d\\file", std::nullopt}})
        EXPECT_EQ(path_extname(c.path, c.style), c.expected)
            << "extname " << style_name(c.style) << c.path;
}

// ---- the module ---------------------------------------------------------------------------------

struct PathModuleTest : ::testing::Test {
    // Declared first because the next member is made through it. Members are destroyed in reverse,
    // so the module goes before the bridge it was initialised with.
    test::ModuleHarness h;
    // POSIX rules on every build, so that the answers below hold under Wine as well.
    std::unique_ptr<PathModule> module = h.module(std::make_unique<PathModule>(PathStyle::Posix));

    test::Answer call(std::string_view command, json args) {
        return h.call(*module, command, std::move(args));
    }
    // For commands that should succeed. After a failure it returns the string "no value", so the
    // caller's comparison fails too and no empty optional is read.
    json value(std::string_view command, json args) {
        test::Answer a = call(command, std::move(args));
        EXPECT_FALSE(a.error) << command << ": " << a.error.value_or("");
        return a.value.value_or(json("no value"));
    }
};

TEST_F(PathModuleTest, CommandsAnswerWithTheAlgebra) {
    EXPECT_EQ(value("basename", {{"path", "/a/b.txt"}}), json("b.txt"));
    EXPECT_EQ(value("basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), json("b"));
    EXPECT_EQ(value("dirname", {{"path", "/a/b.txt"}}), json("/a"));
    EXPECT_EQ(value("extname", {{"path", "/a/b.txt"}}), json("txt"));
    EXPECT_EQ(value("is_absolute", {{"path", "/a"}}), json(true));
    EXPECT_EQ(value("is_absolute", {{"path", "a"}}), json(false));
    EXPECT_EQ(value("normalize", {{"path", "/a/./b/.."}}), json("/a"));
    EXPECT_EQ(value("join", {{"paths", {"a", "b", "../c"}}}), json("a/c"));
    EXPECT_EQ(value("resolve", {{"paths", {"/x", "y"}}}), json("/x/y"));
    // Relative parts are taken from the folder the program runs in.
    const json resolved = value("resolve", {{"paths", {"y"}}});
    // Only the ending is known, as the folder the test runs in varies. This check must be an
    // ASSERT, because get<std::string>() throws on other types.
    ASSERT_TRUE(resolved.is_string());
    EXPECT_TRUE(resolved.get<std::string>().ends_with("/y")) << resolved;
}

TEST_F(PathModuleTest, ArgumentsThatDoNotFit) {
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // The texts are compared whole. Where the algebra gives no value, as for the basename of "/",
    // the module makes it an error about the argument. Directory names must match in case:
    // "AppData" is unknown here, although "appData" resolves in the next test. An unexpected
    // success leaves error empty and fails the comparison.
    for (const Case& c : std::vector<Case>{
             {"basename", json::object(),
              "invalid args `path` for command `basename`: missing required key path"},
             {"basename",
              {{"path", "/"}},
              "invalid args `path` for command `basename`: the path has no last component"},
             {"basename",
              {{"path", "a"}, {"ext", 1}},
              "invalid args `ext` for command `basename`: expected a string"},
             {"dirname",
              {{"path", "/"}},
              "invalid args `path` for command `dirname`: the path has no parent"},
             {"extname",
              {{"path", "/a/b"}},
              "invalid args `path` for command `extname`: the path has no extension"},
             {"is_absolute",
              {{"path", false}},
              "invalid args `path` for command `is_absolute`: expected a string"},
             {"normalize",
              {{"path", json::array()}},
              "invalid args `path` for command `normalize`: expected a string"},
             {"join",
              {{"paths", "a/b"}},
              "invalid args `paths` for command `join`: expected an array of strings"},
             {"resolve",
              {{"paths", {"a", 2}}},
              "invalid args `paths` for command `resolve`: expected an array of strings"},
             {"resolve", json::object(),
              "invalid args `paths` for command `resolve`: missing required key paths"},
             {"resolve_directory", json::object(),
              "invalid args `directory` for command `resolve_directory`: missing required key "
              "directory"},
             {"resolve_directory",
              {{"directory", 14}},
              "invalid args `directory` for command `resolve_directory`: expected a string"},
             {"resolve_directory",
              {{"directory", "AppData"}},
              "invalid args `directory` for command `resolve_directory`: unknown directory "
              "`AppData`"},
             {"resolve_directory",
              {{"directory", "home"}, {"path", 3}},
              "invalid args `path` for command `resolve_directory`: expected a string"},
         })
        EXPECT_EQ(call(c.command, c.args).error, c.error) << c.command << " " << c.args.dump();
}

TEST_F(PathModuleTest, ResolveDirectoryUsesTheKnownFoldersAndTheIdentifier) {
    using platform::KnownFolder;
    // Roaming and local data lie in different places, so a mix-up of the two would show. The cache
    // folder ends in a slash, which the answers must not keep. No entry serves `download`, and the
    // last check relies on that.
    h.host.folders = {{KnownFolder::Home, "/home/u"},
                          {KnownFolder::Temp, "/tmp"},
                          {KnownFolder::RoamingData, "/home/u/.roaming"},
                          {KnownFolder::LocalData, "/home/u/.local/share"},
                          {KnownFolder::Config, "/home/u/.config"},
                          {KnownFolder::Cache, "/home/u/.cache/"},
                          {KnownFolder::Documents, "/home/u/Documents"}};
    struct Case {
        std::string directory;
        std::string expected;
    };
    // The app folders are a system folder with the program's identifier added. The log folder goes
    // one level deeper: local data, then the identifier, then logs.
    for (const Case& c : std::vector<Case>{
             {"home", "/home/u"},
             {"temp", "/tmp"},
             {"document", "/home/u/Documents"},
             {"data", "/home/u/.roaming"},
             {"localData", "/home/u/.local/share"},
             {"config", "/home/u/.config"},
             {"cache", "/home/u/.cache"},
             {"appData", "/home/u/.roaming/com.marrowby.velorin"},
             {"appLocalData", "/home/u/.local/share/com.marrowby.velorin"},
             {"appConfig", "/home/u/.config/com.marrowby.velorin"},
             {"appCache", "/home/u/.cache/com.marrowby.velorin"},
             {"appLog", "/home/u/.local/share/com.marrowby.velorin/logs"},
         })
        EXPECT_EQ(value("resolve_directory", {{"directory", c.directory}}), json(c.expected))
            << c.directory;

    // The optional path is added below the directory and the whole is normalised, which removes
    // the "./".
    EXPECT_EQ(value("resolve_directory", {{"directory", "appConfig"}, {"path", "sub/./x.json"}}),
              json("/home/u/.config/com.marrowby.velorin/sub/x.json"));
    // A folder the system does not have is not an argument error.
    EXPECT_EQ(call("resolve_directory", {{"directory", "download"}}).error,
              "the system has no `download` folder");
}

}  // namespace
}  // namespace velorin::bridge
