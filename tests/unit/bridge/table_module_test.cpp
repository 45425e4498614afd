// The table-driven base of the command modules: which row runs, what it is told, how its answer
// goes back, and when the module's lock is held.
#include "bridge/table_module.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorin::bridge {
namespace {

using nlohmann::json;

// Kept apart from the responder so that the answers can still be read after the call and its
// responder are gone.
struct Recording {
    std::vector<InvokeResponse> answers;
};

// Appends instead of overwriting, so a second answer to the same call shows up as a count of 2.
class RecordingResponder final : public Responder {
  public:
    explicit RecordingResponder(std::shared_ptr<Recording> out) : m_out(std::move(out)) {}
    void respond(InvokeResponse response) override { m_out->answers.push_back(std::move(response)); }

  private:
    std::shared_ptr<Recording> m_out;
};

// Declared ahead because the Call alias, and through it the handlers' signatures, name the class
// before it is defined.
class TestModule;
using Call = ModuleCall<TestModule>;

class TestModule final : public TableModule<TestModule> {
  public:
    // Defined further down, after kRows, since it hands that table to the base class.
    TestModule(NeedsHost needs_host, ModuleLock lock);

    // Whether another thread finds the module's lock taken (this one may not ask: it may hold it).
    bool lock_taken() const {
        // launch::async forces a real second thread; a deferred task would run on the calling
        // thread, which may own the mutex already, and try_lock is undefined there. A lock gained
        // by the probe is given back at once, and get() waits for the result.
        return std::async(std::launch::async, [this] {
                   const bool got = mutex().try_lock();
                   if (got)
                       mutex().unlock();
                   return !got;
               }).get();
    }

    // Empty until the handler or settle has run, so "not reached" differs from "reached with the
    // lock free".
    std::optional<bool> lock_taken_in_handler;
    std::optional<bool> lock_taken_in_settle;
    std::optional<Invoke> kept;  // the call that "later" answers on its own

  private:
    // Runs after the handler and may still replace its result. That is how refused_in_settle fails
    // although its row uses the same handler as note_lock.
    void settle(Call& call, Result<json>& result) override {
        lock_taken_in_settle = lock_taken();
        if (call.command() == "refused_in_settle")
            result = fail(ErrorKind::Runtime, "the backend said no");
    }
};

// A missing or unfit text leaves the handler early with the argument error. Otherwise the answer
// names the calling web view: "hi" from "main" gives "hi from main".
Result<json> echo(Call& c) {
    return json(VELORIN_TRY(c.args.string("text")) + " from " + c.webview_label());
}

Result<json> note_lock(Call& c) {
    c.module.lock_taken_in_handler = c.module.lock_taken();
    return json(nullptr);
}

// Returns a finished response instead of JSON, so the bytes go back as they are. With n = 3 the
// answer holds three bytes.
Result<InvokeResponse> bytes(Call& c) {
    const std::uint32_t n = VELORIN_TRY(c.args.u32("n"));
    return invoke_response::Bytes{std::vector<std::uint8_t>(n, 7)};
}

// Returns nothing and takes the invoke out of the call, so answering becomes the job of whoever
// holds kept. The module must not answer on its behalf.
void later(Call& c) {
    c.module.kept = std::move(c.invoke);
}

// The handlers' return types differ on purpose: JSON, a ready response, or void for a row that
// resolves its own call.
constexpr TestModule::Row kRows[] = {
    {"echo", echo},
    {"note_lock", note_lock},
    {"refused_in_settle", note_lock},
    {"bytes", bytes},
    {"later", later},
};

TestModule::TestModule(NeedsHost needs_host, ModuleLock lock)
    : TableModule("test", kRows, needs_host, lock) {}

// Calls as the call decision would, from the web view "main", and collects every answer.
std::shared_ptr<Recording> call(TestModule& module, std::string_view command, json body = {}) {
    auto out = std::make_shared<Recording>();
    Invoke invoke;
    // The request carries the full plugin name, while invoke receives the bare command. The bare
    // one selects the row and appears in the error texts.
    invoke.request.command = "plugin:test|" + std::string(command);
    invoke.request.body = std::move(body);
    invoke.window_label = "main";
    invoke.webview_label = "main";
    invoke.responder = std::make_unique<RecordingResponder>(out);
    module.invoke(command, std::move(invoke));
    return out;
}

// Turns the three kinds of response into text that can be compared. Bytes are reduced to their
// count, and the last line relies on the two earlier checks having ruled out the other kinds.
std::string text_of(const InvokeResponse& response) {
    if (const auto* ok = std::get_if<invoke_response::Json>(&response))
        return "ok " + ok->json;
    if (const auto* failure = std::get_if<invoke_response::Failure>(&response))
        return "failed " + failure->value.get<std::string>();
    return "bytes " + std::to_string(std::get<invoke_response::Bytes>(response).bytes.size());
}

std::string only_answer(const Recording& recording) {
    EXPECT_EQ(recording.answers.size(), 1u);
    // EXPECT_EQ does not stop the function, so the empty case needs its own result; front() on an
    // empty vector is undefined.
    return recording.answers.empty() ? "no answer" : text_of(recording.answers.front());
}

TEST(TableModule, AnswersEachKindOfRowOnceAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::string_view command;
        json body;
        std::string answer;
    };
    const Case cases[] = {
        {"echo", {{"text", "hi"}}, R"(ok "hi from main")"},
        {"echo", json::object(),
         "failed invalid args `text` for command `echo`: missing required key text"},
        {"bytes", {{"n", 3}}, "bytes 3"},
        {"bytes", {{"n", -1}},
         "failed invalid args `n` for command `bytes`: expected a whole number from 0 to "
         "4294967295"},
        {"refused_in_settle", json::object(), "failed the backend said no"},
        {"close", json::object(), "failed Command close not implemented"},
    };
    // One module serves the whole table of cases, so an earlier failure must not affect a later
    // command.
    TestModule module(NeedsHost::No, ModuleLock::None);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // "close" has no row, so it is both unknown and refused when called anyway. The other
        // commands are known even where their arguments or settle make them fail.
        EXPECT_EQ(module.knows_command(c.command), c.command != "close");
        EXPECT_EQ(only_answer(*call(module, c.command, c.body)), c.answer);
    }
}

TEST(TableModule, AModuleThatNeedsTheApplicationRefusesEveryCommandBeforeItHasOne) {
    // No application is ever given to this module. The command is still known, yet calling it gets
    // the same text as a command without a row.
    TestModule module(NeedsHost::Yes, ModuleLock::None);
    EXPECT_TRUE(module.knows_command("echo"));
    EXPECT_EQ(only_answer(*call(module, "echo", {{"text", "hi"}})),
              "failed Command echo not implemented");
}

TEST(TableModule, ARowThatResolvesItselfIsNotAnsweredForIt) {
    TestModule module(NeedsHost::No, ModuleLock::PerCall);
    const std::shared_ptr<Recording> recording = call(module, "later");
    // No answer yet, and the lock is already free: a pending call does not keep the module locked
    // until it is resolved.
    EXPECT_TRUE(recording->answers.empty());
    // Fatal on failure, because kept is dereferenced below.
    ASSERT_TRUE(module.kept);
    EXPECT_FALSE(module.lock_taken());

    // The kept call still owns its responder, so resolving it later reaches the same recording,
    // exactly once.
    module.kept->resolve(invoke_response::Json{"42"});
    EXPECT_EQ(only_answer(*recording), "ok 42");
}

TEST(TableModule, TheModuleLockIsHeldWhileTheHandlerRunsAndReleasedBeforeSettling) {
    // With PerCall the lock covers the handler but is gone by the time settle runs, so settle may
    // take time or call back without blocking the module.
    TestModule locking(NeedsHost::No, ModuleLock::PerCall);
    call(locking, "note_lock");
    EXPECT_EQ(locking.lock_taken_in_handler, true);
    EXPECT_EQ(locking.lock_taken_in_settle, false);
    EXPECT_FALSE(locking.lock_taken());

    // The counter-check: the same handler finds the lock free under None, so the lock seen above
    // came from the PerCall setting and not from the probe.
    TestModule unlocked(NeedsHost::No, ModuleLock::None);
    call(unlocked, "note_lock");
    EXPECT_EQ(unlocked.lock_taken_in_handler, false);
}

}  // namespace
}  // namespace velorin::bridge
