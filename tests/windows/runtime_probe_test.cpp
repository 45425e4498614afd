// The real probe behind the runtime discovery: environment, registry and files of this process.
#include "platform/win32/runtime_probe.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/process.h"

namespace velorin::platform::win32 {
namespace {

// A key of our own under HKCU, removed with everything below it afterwards.
class ScratchKey : public ::testing::Test {
  protected:
    // The same path in both encodings: the fixture writes through the wide Windows calls, the
    // probe takes UTF-8. The two constants have to be changed together, or the tests would read a
    // key nobody wrote.
    static constexpr wchar_t kPath[] = L"Software\\velorin-tests\\runtime-probe";
    static constexpr char kPathUtf8[] = "Software\\velorin-tests\\runtime-probe";

    // Clears what an aborted earlier run may have left, since TearDown does not run when the
    // process dies. A missing key is no error here; the result is not looked at.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kPath); }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
        // RegDeleteKeyW refuses a key that still has subkeys, so the shared parent goes only when
        // nothing else is below it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\velorin-tests");
    }
    void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        // RegSetKeyValueW creates the key when it is absent, so no test has to open or create one
        // first.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPath, name, type, data, size), ERROR_SUCCESS);
    }
    // The size is in bytes and includes the terminator, as the registry expects for strings:
    // "143.0.3650.58" has 13 characters, so (13 + 1) * 2 = 28 bytes are stored.
    void set_text(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
        set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    SystemRuntimeProbe probe;
};

TEST_F(ScratchKey, ReadsStringValuesAsStored) {
    set_text(L"pv", L"143.0.3650.58");
    set_text(L"folder", L"%SystemRoot%\\rt", REG_EXPAND_SZ);
    set_text(L"unicode", L"C:\\Programme\\Laufzeit\u00e4");
    set_text(L"", L"default value");
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "pv"), "143.0.3650.58");
    // The variable reference must come back unexpanded: the probe reports the stored text, even
    // for REG_EXPAND_SZ.
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "folder"),
              "%SystemRoot%\\rt");
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "unicode"),
              "C:\\Programme\\Laufzeit\xc3\xa4");
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, ""), "default value");
}

TEST_F(ScratchKey, AbsentKeysValuesAndOtherTypesAreNothing) {
    const DWORD number = 1;
    set(L"number", REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "number"), std::nullopt);
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "missing"), std::nullopt);
    EXPECT_EQ(
        probe.registry_string(RegistryHive::CurrentUser, "Software\\velorin-tests\\absent", "pv"),
        std::nullopt);
    // The same path in the other hive is another key.
    EXPECT_EQ(probe.registry_string(RegistryHive::LocalMachine, kPathUtf8, "number"), std::nullopt);
}

TEST_F(ScratchKey, LongValuesAreReadWhole) {
    // With its terminator this takes 10,002 bytes, so a reader with a small fixed buffer would cut
    // it or fail.
    const std::wstring long_text(5000, L'x');
    set_text(L"long", long_text);
    EXPECT_EQ(probe.registry_string(RegistryHive::CurrentUser, kPathUtf8, "long"),
              std::string(5000, 'x'));
}

TEST(SystemRuntimeProbe, FilesAreFilesNotFolders) {
    SystemRuntimeProbe probe;
    const auto folder = std::filesystem::temp_directory_path() / "velorin-probe";
    std::filesystem::create_directories(folder / "msedgewebview2.exe");  // a folder by that name
    { std::ofstream(folder / "file.exe") << "x"; }
    // The file was closed at the end of its own block above. The folder with an .exe name shows
    // that existence alone is not enough.
    EXPECT_TRUE(probe.file_exists((folder / "file.exe").string()));
    EXPECT_FALSE(probe.file_exists((folder / "msedgewebview2.exe").string()));
    EXPECT_FALSE(probe.file_exists((folder / "absent.exe").string()));
    std::filesystem::remove_all(folder);
}

TEST(SystemRuntimeProbe, ExecutableNameIsTheFileNameOnly) {
    // The name of the test program itself, so renaming the build target means changing this text.
    EXPECT_EQ(SystemRuntimeProbe{}.executable_name(), "velorin_win32_tests.exe");
}

TEST(SystemRuntimeProbe, ReadsTheEnvironment) {
    ASSERT_TRUE(base::set_environment_variable("VELORIN_PROBE_TEST", "C:\\rt"));
    EXPECT_EQ(SystemRuntimeProbe{}.environment("VELORIN_PROBE_TEST"), "C:\\rt");
    ASSERT_TRUE(base::unset_environment_variable("VELORIN_PROBE_TEST"));
    // An unset variable is reported as nullopt, not as an empty string.
    EXPECT_EQ(SystemRuntimeProbe{}.environment("VELORIN_PROBE_TEST"), std::nullopt);
}

}  // namespace
}  // namespace velorin::platform::win32
