// The call decision over the compiled-in tables: who may call what, and the exact refusal texts.
#include "bridge/call_decision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/names.h"
#include "context/app_context.h"
#include "tests/support/test_context.h"

namespace velorin::bridge {
namespace {

using namespace velorin::access;
using webhost::SchemeForm;

// The context is built on the first call and kept in a function-local static, so the returned
// reference stays valid for every test and for the GuardedAuthority each fixture builds on it.
const PermissionAuthority& authority() {
    static const context::AppContext context =
        velorin::testing::test_context();
    return context.authority;
}

// decide() takes ownership of the responder, so the answers go to a vector owned by the caller,
// which must outlive the recorder. Appending, rather than overwriting, lets call() notice a second
// answer.
struct Recorder final : bridge::Responder {
    std::vector<bridge::InvokeResponse>* out;
    explicit Recorder(std::vector<bridge::InvokeResponse>* o) : out(o) {}
    void respond(bridge::InvokeResponse r) override { out->push_back(std::move(r)); }
};

// A module that knows a fixed set of commands and answers each with its name.
struct EchoModule final : bridge::CommandModule {
    explicit EchoModule(std::string name) : CommandModule(std::move(name)) {}
    // The same three commands are known under every module name. A command that is granted but not
    // listed here, such as bundle_type, therefore passes the access check and fails at this later
    // stage with "not found".
    bool knows_command(std::string_view c) const override { return c == "title" || c == "version" || c == "fetch"; }
    void invoke(std::string_view command, bridge::Invoke call) override {
        call.resolve(bridge::invoke_response::Json{"\"" + std::string(command) + "\""});
    }
};

class Decision : public ::testing::Test {
protected:
    void SetUp() override {
        // tray and log have no module here: a granted tray command gets as far as "plugin tray not
        // found", while plugin:log|log already stops at the access check.
        for (const char* m : {"path", "event", "window", "webview", "app", "resources", "image", "menu"})
            modules.add(std::make_unique<EchoModule>(m));
        modules.add(std::make_unique<EchoModule>(std::string(bridge::kChannelModule)));
        env.invoke_key = "0123456789abcdefghij";
        env.schemes = &schemes;
        env.modules = &modules;
        env.access = &guarded;
    }

    // The text of the one answer, "<ok>" + value or "<err>" + value; "" when nothing came back.
    std::string call(std::string command, std::string url, SchemeForm form = SchemeForm::SchemeHost,
                     std::string key = "0123456789abcdefghij", std::string window = "main") {
        env.local_origin.form = form;
        bridge::InvokeRequest r;
        r.command = std::move(command);
        // Callers must pass an address that parses, since the result is dereferenced directly.
        r.url = *base::parse_url(url);
        r.url_text = url;
        r.invoke_key = std::move(key);
        std::vector<bridge::InvokeResponse> out;
        // One label serves as both window and webview. EchoModule resolves inside invoke, so `out`
        // already holds any answer when decide() returns.
        decide(std::move(r), std::make_unique<Recorder>(&out), window, window, env);
        if (out.empty()) return "";
        EXPECT_EQ(out.size(), 1u);
        if (auto* j = std::get_if<bridge::invoke_response::Json>(&out[0])) return "<ok>" + j->json;
        if (auto* f = std::get_if<bridge::invoke_response::Failure>(&out[0])) return "<err>" + f->value.dump();
        return "<bytes>";
    }

    // env points to these three members, so they are declared before it and destroyed after it.
    GuardedAuthority guarded{authority()};
    bridge::ModuleStore modules;
    RegisteredSchemes schemes;
    CallEnvironment env;
};

constexpr const char* kRemote = "https://velorin.marrowby.com/page";

TEST_F(Decision, RemotePagesAreRefusedEveryModuleAndApplicationCommand) {
    EXPECT_EQ(call("plugin:window|title", kRemote), "<err>\"Command plugin:window|title not allowed by ACL\"");
    EXPECT_EQ(call("my_command", kRemote), "<err>\"Command my_command not allowed by ACL\"");
    // Going through the table's own keys covers each granted command: a grant to local pages must
    // not extend to this remote address.
    for (const auto& [key, entries] : authority().allowed_commands())
        EXPECT_EQ(call(key, kRemote), "<err>\"Command " + key + " not allowed by ACL\"") << key;
}

TEST_F(Decision, TheChannelFetchIsExemptFromTheCheck) {
    // The answer comes from EchoModule, so the call went past the access check and reached the
    // module although a remote page holds no grant.
    EXPECT_EQ(call(std::string(bridge::kFetchChannelDataCommand), kRemote), "<ok>\"fetch\"");
    // Only the exact key.
    EXPECT_EQ(call(std::string(bridge::kFetchChannelDataCommand) + " ", kRemote),
              "<err>\"Command " + std::string(bridge::kFetchChannelDataCommand) + "  not allowed by ACL\"");
}

TEST_F(Decision, LocalPagesReachTheGrantedCommands) {
    for (SchemeForm form : {SchemeForm::SchemeHost, SchemeForm::HostSuffix}) {
        const std::string local = form == SchemeForm::SchemeHost ? "velorin://localhost/" : "http://velorin.localhost/";
        EXPECT_EQ(call("plugin:window|title", local, form), "<ok>\"title\"");
        EXPECT_EQ(call("plugin:app|version", local, form), "<ok>\"version\"");
        // EchoModule does not know set_title either, so the refusal text shows that the access
        // check comes before the module is asked.
        EXPECT_EQ(call("plugin:window|set_title", local, form),
                  "<err>\"Command plugin:window|set_title not allowed by ACL\"");
        EXPECT_EQ(call("plugin:webview|set_webview_zoom", local, form),
                  "<err>\"Command plugin:webview|set_webview_zoom not allowed by ACL\"");
        EXPECT_EQ(call("plugin:log|log", local, form), "<err>\"Command plugin:log|log not allowed by ACL\"");
        // Keys are matched whole and exactly: a missing command part, a capital letter or a
        // trailing space each make a different key, and nothing is trimmed or folded.
        EXPECT_EQ(call("plugin:window", local, form), "<err>\"Command plugin:window not allowed by ACL\"");
        EXPECT_EQ(call("plugin:window|Title", local, form), "<err>\"Command plugin:window|Title not allowed by ACL\"");
        EXPECT_EQ(call("plugin:window|title ", local, form), "<err>\"Command plugin:window|title  not allowed by ACL\"");
        // The next three pass the access check and fail later, each with its own text: no such
        // module, a module that lacks the command, and an application command with no handler.
        // From a remote page my_command stops at the check instead.
        EXPECT_EQ(call("plugin:tray|set_tooltip", local, form), "<err>\"plugin tray not found\"");
        EXPECT_EQ(call("plugin:app|bundle_type", local, form), "<err>\"Command bundle_type not found\"");
        EXPECT_EQ(call("my_command", local, form), "<err>\"Command my_command not found\"");
        // Another window has no grant.
        EXPECT_EQ(call("plugin:window|title", local, form, env.invoke_key, "other"),
                  "<err>\"Command plugin:window|title not allowed by ACL\"");
    }
}

TEST_F(Decision, AWrongKeyGetsNoAnswerAndOneLineWithoutTheKeys) {
    ::testing::internal::CaptureStderr();
    // This key has 20 characters like the real one, so only its content differs; the empty key
    // below differs in length as well.
    EXPECT_EQ(call("plugin:window|title", "velorin://localhost/", SchemeForm::SchemeHost, "wrong-key-wrong-key-"), "");
    EXPECT_EQ(call("plugin:window|title", "velorin://localhost/", SchemeForm::SchemeHost, ""), "");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Exactly one line per refused call, two in all, and the checks below keep both the offered
    // and the expected key out of the log.
    EXPECT_EQ(err, std::string(kInvokeKeyMismatchLine) + "\n" + std::string(kInvokeKeyMismatchLine) + "\n");
    EXPECT_EQ(err.find("wrong-key"), std::string::npos);
    EXPECT_EQ(err.find(env.invoke_key), std::string::npos);
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));
    EXPECT_FALSE(constant_time_equal("ab", "abc"));
    // The explicit length 2 keeps the NUL in the view; a comparison that stopped at the NUL would
    // call these equal.
    EXPECT_FALSE(constant_time_equal(std::string_view("a\0", 2), "a"));
}

struct LocalCase {
    const char* url;
    bool local_on_linux;    // velorin://localhost form
    bool local_on_windows;  // http(s)://velorin.localhost form
};

TEST(IsLocal, OnlyTheRealLocalOriginIsLocal) {
    // Case, path, port and user info do not matter, but the host must match whole, as written. In
    // the row where velorin.localhost stands before an @, that text is only user info and the host
    // is what follows it.
    const LocalCase cases[] = {
        {"velorin://localhost/", true, false},
        {"velorin://localhost/any/path?q#f", true, false},
        {"VELORIN://localhost/", true, false},
        {"http://velorin.localhost/", false, true},
        {"https://velorin.localhost/", false, true},
        {"http://velorin.localhost:8080/", false, true},
        {"HTTP://VELORIN.LOCALHOST/", false, true},
        {"http://user:pw@velorin.localhost/", false, true},
        // Lookalikes.
        {"http://velorin.localhost.evil.com/", false, false},
        {"http://evil.com/velorin.localhost", false, false},
        {"http://velorin.localhost@evil.com/", false, false},
        {"http://evil.com\\@velorin.localhost/", false, false},
        {"http://velorin%2elocalhost/", false, false},  // parses to the local host, but no engine writes it
        {"http://velorin.localhost./", false, false},
        {"velorin://localhost./", false, false},
        {"velorin://evil.com/", false, false},
        {"http://ipc.localhost/", false, false},
        {"ipc://localhost/", false, false},
        {"file:///velorin.localhost", false, false},
        {"file://velorin.localhost/x", false, false},
        {"data:text/html,velorin.localhost", false, false},
        {"blob:http://velorin.localhost/uuid", false, false},
        {"blob:velorin://localhost/uuid", false, false},
        {"velorin:localhost", false, false},
        {"velorin://local%68ost/", false, false},
        {"", false, false},
        {"not a url", false, false},
        {"https://velorin.marrowby.com/", false, false},
        {"http://localhost/", false, false},
        {"ws://velorin.localhost/", false, false},
    };
    // With no registered scheme and no application URL, only the built-in velorin origin can
    // count. is_local_address takes text, so the rows that do not parse yield false.
    const std::set<std::string, std::less<>> none;
    for (const LocalCase& c : cases) {
        EXPECT_EQ(is_local_address(c.url, {SchemeForm::SchemeHost, std::nullopt}, none), c.local_on_linux) << c.url;
        EXPECT_EQ(is_local_address(c.url, {SchemeForm::HostSuffix, std::nullopt}, none), c.local_on_windows) << c.url;
    }
}

TEST(IsLocal, RegisteredSchemesAndTheApplicationUrl) {
    const std::set<std::string, std::less<>> schemes{"media"};
    auto local = [&](const char* u, SchemeForm f, std::optional<base::Url> app = std::nullopt) {
        return is_local_url(*base::parse_url(u), {f, std::move(app)}, schemes);
    };
    EXPECT_TRUE(local("http://media.localhost/a", SchemeForm::HostSuffix));
    EXPECT_TRUE(local("media://localhost/a", SchemeForm::SchemeHost));
    EXPECT_FALSE(local("http://other.localhost/a", SchemeForm::HostSuffix));
    EXPECT_FALSE(local("http://media.localhost/a", SchemeForm::SchemeHost));
    const std::optional<base::Url> app = *base::parse_url("http://127.0.0.1:5173/");
    // The path is free but the port must match: 5173 counts, 5174 does not.
    EXPECT_TRUE(local("http://127.0.0.1:5173/x", SchemeForm::HostSuffix, app));
    EXPECT_FALSE(local("http://127.0.0.1:5174/x", SchemeForm::HostSuffix, app));
}

}  // namespace
}  // namespace velorin::bridge

namespace velorin::access {
namespace {

TEST(IsLocal, TheApplicationUrlCountsOnTheLinuxFormToo) {
    const std::set<std::string, std::less<>> none;
    const std::optional<base::Url> app = *base::parse_url("http://127.0.0.1:5173/");
    EXPECT_TRUE(is_local_url(*base::parse_url("http://127.0.0.1:5173/x"), {webhost::SchemeForm::SchemeHost, app}, none));
    EXPECT_FALSE(is_local_url(*base::parse_url("http://127.0.0.1:5174/x"), {webhost::SchemeForm::SchemeHost, app}, none));
}

}  // namespace
}  // namespace velorin::access
