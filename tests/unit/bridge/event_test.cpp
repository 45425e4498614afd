// Host events in pages: event names, which listeners an event reaches, the scripts, and the event
// module's four commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/event_scripts.h"
#include "bridge/modules/event_module.h"
#include "bridge/names.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace velorin::bridge {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::ScriptLog;
using Kind = EventTarget::Kind;

// The empty name passes, as nothing requires a character, and letters means ASCII letters: an
// accented one is refused. The error repeats the name as given.
TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
    for (const char* ok : {"", "a", "Z9", "velorin://resize", "my-event_1/x:y", "__proto__"})
        EXPECT_TRUE(validate_event_name(ok)) << ok;
    for (const char* bad : {"a b", "a.b", "a\"b", "e\xc3\xa9", "a\nb", "x'); alert(1); ('", "a*"}) {
        auto r = validate_event_name(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(
            r.error().message,
            std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names: ") + bad);
    }
}

// target_matches takes the listener's target first and the event's second. Any on either side
// matches; App matches only itself or Any; labelled targets need equal labels. AnyLabel ignores
// the kind, and WebviewWindow counts as both a window and a webview, whereas Window and Webview do
// not match each other.
TEST(EventTargets, MatchingRules) {
    const EventTarget any{Kind::Any, ""}, app{Kind::App, ""}, any_main{Kind::AnyLabel, "main"},
        window_main{Kind::Window, "main"}, window_other{Kind::Window, "other"},
        webview_main{Kind::Webview, "main"}, both_main{Kind::WebviewWindow, "main"};
    struct Case {
        EventTarget listener, emitted;
        bool heard;
    };
    const Case cases[] = {
        {any, window_main, true},
        {window_main, any, true},
        {any, app, true},
        {app, app, true},
        {app, window_main, false},
        {window_main, app, false},
        {window_main, window_main, true},
        {window_main, window_other, false},
        {any_main, window_main, true},
        {any_main, webview_main, true},
        {window_other, any_main, false},
        {window_main, webview_main, false},
        {both_main, window_main, true},
        {webview_main, both_main, true},
        {both_main, window_other, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(target_matches(c.listener, c.emitted), c.heard)
            << event_target_to_json(c.listener).dump() << " hears "
            << event_target_to_json(c.emitted).dump();
}

TEST(EventTargets, JsonForms) {
    EXPECT_EQ(*event_target_from_json(json{{"kind", "Any"}}), (EventTarget{Kind::Any, ""}));
    EXPECT_EQ(*event_target_from_json(json{{"kind", "Window"}, {"label", "main"}}),
              (EventTarget{Kind::Window, "main"}));
    // A bare string is taken as a label of any kind.
    EXPECT_EQ(*event_target_from_json(json("main")), (EventTarget{Kind::AnyLabel, "main"}));
    // Window needs a label, unlike Any; an unknown kind and a number are refused as well, so none
    // of these falls back to a default.
    EXPECT_FALSE(event_target_from_json(json{{"kind", "Window"}}));
    EXPECT_FALSE(event_target_from_json(json{{"kind", "Planet"}}));
    EXPECT_FALSE(event_target_from_json(json(3)));
    EXPECT_EQ(event_target_to_json({Kind::WebviewWindow, "w"}),
              (json{{"kind", "WebviewWindow"}, {"label", "w"}}));
    EXPECT_EQ(event_target_to_json({Kind::App, "ignored"}), (json{{"kind", "App"}}));
}

TEST(EventScripts, EmitCallsTheDispatcherOnlyWhenDefined) {
    const std::string fn = json(std::string(kListenersFunction)).dump();
    const std::uint32_t ids[] = {3, 4};
    // The typeof check makes the script do nothing in a page where the dispatcher is not defined,
    // instead of throwing. The payload is JSON text pasted in as it is, so it must already be
    // valid.
    EXPECT_EQ(emit_script("velorin://resize", R"({"width":1})", ids),
              "(function () { const dispatch = window[" + fn +
                  "]; if (typeof dispatch === \"function\") dispatch({ event: "
                  "\"velorin://resize\", payload: "
                  "{\"width\":1} }, [3,4]); })()");
}

TEST(EventScripts, ListenAndUnlistenWorkOnTheListenersObject) {
    const std::string store = json(std::string(kListenersObject)).dump();
    // The arguments are event, listener id 5, target and handler id 77. The id is the property key
    // under the event, and configurable: true is needed because defineProperty otherwise makes a
    // property that delete cannot remove, and unlisten relies on delete.
    const std::string listen = listen_script("a:b", 5, {Kind::Window, "main"}, 77);
    EXPECT_THAT(listen, HasSubstr("window[" + store + "]"));
    EXPECT_THAT(
        listen,
        HasSubstr(
            "Object.defineProperty(events[\"a:b\"], 5, { value: { target: "
            "{\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 77 }, configurable: true })"));
    // Only the event and listener id are passed, so the handler id has to come from the page's own
    // entry before that entry is gone; it is then unregistered as a callback.
    const std::string unlisten = unlisten_script("a:b", 5);
    EXPECT_THAT(unlisten, HasSubstr("delete listeners[5]"));
    EXPECT_THAT(unlisten, HasSubstr(std::string(kBridgeGlobal) + ".unregisterCallback(handlerId)"));
}

TEST(EventScripts, EmitReachesEachListeningWebviewWithItsOwnIds) {
    ListenerRegistry registry;
    ScriptEvaluators evaluators;
    ScriptLog main_page, other_page;
    evaluators.set("main", main_page.evaluator());
    evaluators.set("other", other_page.evaluator());
    // The last argument is the page that holds the listener, apart from the target it listens for:
    // `b` lives in main but waits for events to window other.
    const auto a = registry.add("e", {Kind::Any, ""}, "main");
    const auto b = registry.add("e", {Kind::Window, "other"}, "main");
    const auto c = registry.add("e", {Kind::Window, "main"}, "other");
    registry.add("f", {Kind::Any, ""}, "other");

    // `a` matches through Any and `c` by label, while `b` waits for another window. Each page gets
    // one script with only its own ids.
    emit_to_pages(registry, evaluators, "e", {Kind::Window, "main"}, "1");
    EXPECT_THAT(main_page.only(), HasSubstr("payload: 1 }, [" + std::to_string(a) + "])"));
    EXPECT_THAT(other_page.only(), HasSubstr("[" + std::to_string(c) + "])"));

    ScriptLog all;
    evaluators.set("main", all.evaluator());
    // The default target acts as Any and so reaches `b` as well; both ids go out in one script.
    emit_to_pages(registry, evaluators, "e", {}, "null");
    EXPECT_THAT(all.only(), HasSubstr("[" + std::to_string(a) + "," + std::to_string(b) + "])"));

    ScriptLog none;
    evaluators.set("main", none.evaluator());
    // Without a match there is no script at all, not one with an empty id list.
    emit_to_pages(registry, evaluators, "nobody", {}, "null");
    EXPECT_TRUE(none.scripts().empty());
}

TEST(EventScripts, WindowEventsReachTheWindowsListeners) {
    ListenerRegistry registry;
    ScriptEvaluators evaluators;
    ScriptLog page;
    evaluators.set("main", page.evaluator());
    const auto a = registry.add("velorin://move", {Kind::WebviewWindow, "main"}, "main");
    registry.add("velorin://move", {Kind::Window, "other"}, "main");
    registry.add("velorin://move", {Kind::App, ""}, "main");
    // A window event is addressed as the bridge addresses it: to the window, by its label.
    emit_to_pages(registry, evaluators, "velorin://move", {Kind::Window, "main"},
                  R"({"x":1,"y":2})");
    // Of the three listeners only `a` matches: the second has another label and App does not hear
    // window events.
    const std::uint32_t ids[] = {a};
    EXPECT_EQ(page.only(), emit_script("velorin://move", R"({"x":1,"y":2})", ids));
}

class EventModuleTest : public ::testing::Test {
  protected:
    EventModuleTest() {
        // Only main and other have an evaluator; a label without one, such as "gone", makes listen
        // fail.
        evaluators.set("main", main_page.evaluator());
        evaluators.set("other", other_page.evaluator());
    }

    // The call's answer: "<ok>" + JSON or "<err>" + text.
    std::string call(std::string_view command, json args, std::string webview = "main") {
        struct Capture final : Responder {
            std::string* out;
            explicit Capture(std::string* o) : out(o) {}
            void respond(InvokeResponse r) override {
                if (auto* j = std::get_if<invoke_response::Json>(&r))
                    *out = "<ok>" + j->json;
                if (auto* f = std::get_if<invoke_response::Failure>(&r))
                    *out = "<err>" + f->value.get<std::string>();
            }
        };
        std::string out;
        Invoke invoke;
        // The request carries the full command name, but invoke() is given the part after the "|".
        // The answer is read straight after it, so the module has to respond before returning.
        invoke.request.command = "plugin:event|" + std::string(command);
        invoke.request.body = std::move(args);
        invoke.window_label = webview;
        invoke.webview_label = webview;
        invoke.responder = std::make_unique<Capture>(&out);
        EXPECT_TRUE(module.knows_command(command));
        module.invoke(command, std::move(invoke));
        return out;
    }

    ListenerRegistry registry;
    ScriptEvaluators evaluators;
    ScriptLog main_page, other_page;
    // The module is given pointers to registry and evaluators, so both are declared before it and
    // outlive it.
    EventModule module{&registry, &evaluators};
};

TEST_F(EventModuleTest, ListenRegistersInThePageAndAnswersTheId) {
    EXPECT_FALSE(module.knows_command("once"));
    const std::string answer = call("listen", {{"event", "velorin://resize"},
                                               {"target", {{"kind", "Window"}, {"label", "main"}}},
                                               {"handler", 9u}});
    ASSERT_THAT(answer, ::testing::StartsWith("<ok>"));
    const auto listeners = registry.snapshot();
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(answer, "<ok>" + std::to_string(listeners[0].id));
    EXPECT_EQ(listeners[0].webview_label, "main");
    EXPECT_EQ(main_page.only(),
              listen_script("velorin://resize", listeners[0].id, {Kind::Window, "main"}, 9));
    EXPECT_TRUE(other_page.scripts().empty());
}

TEST_F(EventModuleTest, EmitAndEmitToReachTheListeners) {
    call("listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}, "main");
    call(
        "listen",
        {{"event", "ping"}, {"target", {{"kind", "Webview"}, {"label", "other"}}}, {"handler", 2u}},
        "other");
    // Each listen already ran a script in its page, so the counts are taken here and later checks
    // compare against them.
    const std::size_t main_before = main_page.scripts().size(),
                      other_before = other_page.scripts().size();

    // Without a target the event goes to both listeners, one new script per page.
    EXPECT_EQ(call("emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), "<ok>null");
    EXPECT_EQ(main_page.scripts().size(), main_before + 1);
    EXPECT_EQ(other_page.scripts().size(), other_before + 1);
    EXPECT_THAT(main_page.scripts().back(), HasSubstr("payload: {\"n\":1} }"));

    // The event is addressed to webview main, so main's Any listener hears it and the one for
    // webview other does not. A missing payload arrives as null.
    EXPECT_EQ(
        call("emit_to", {{"event", "ping"}, {"target", {{"kind", "Webview"}, {"label", "main"}}}}),
        "<ok>null");
    EXPECT_EQ(main_page.scripts().size(), main_before + 2);  // the Any listener
    EXPECT_EQ(other_page.scripts().size(), other_before + 1);
    EXPECT_THAT(main_page.scripts().back(), HasSubstr("payload: null }"));
}

TEST_F(EventModuleTest, UnlistenRemovesTheListenerAndItsPageEntry) {
    call("listen", {{"event", "ping"}, {"target", "main"}, {"handler", 1u}});
    const std::uint32_t id = registry.snapshot().at(0).id;
    // Another page cannot take this page's listener away.
    EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", id}}, "other"), "<ok>null");
    // The call from the other page was answered with null like a success, so only the registry
    // shows that the listener is still there.
    EXPECT_EQ(registry.snapshot().size(), 1u);
    EXPECT_EQ(call("unlisten", {{"event", "ping"}, {"eventId", id}}), "<ok>null");
    EXPECT_TRUE(registry.snapshot().empty());
    EXPECT_EQ(main_page.scripts().back(), unlisten_script("ping", id));
}

TEST_F(EventModuleTest, BadEventNamesAndArgumentsAreRefused) {
    const std::string bad =
        "<err>only alphanumeric, '-', '/', ':', '_' permitted for event names: a b";
    EXPECT_EQ(call("listen", {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}),
              bad);
    EXPECT_EQ(call("unlisten", {{"event", "a b"}, {"eventId", 1u}}), bad);
    EXPECT_EQ(call("emit", {{"event", "a b"}}), bad);
    EXPECT_EQ(call("emit_to", {{"event", "a b"}, {"target", {{"kind", "Any"}}}}), bad);
    // A missing target and one of unknown kind give the same start of text, which names the
    // argument and the command.
    EXPECT_THAT(call("listen", {{"event", "e"}, {"handler", 1u}}),
                ::testing::StartsWith("<err>invalid args `target` for command `listen`"));
    EXPECT_THAT(call("listen", {{"event", "e"}, {"target", {{"kind", "Nope"}}}, {"handler", 1u}}),
                ::testing::StartsWith("<err>invalid args `target` for command `listen`"));
    EXPECT_THAT(call("emit", json::object()),
                ::testing::StartsWith("<err>invalid args `event` for command `emit`"));
    EXPECT_EQ(call("emit_to", json::array({"e"})),
              "<err>invalid args `target` for command `emit_to`: the arguments must be a JSON object");
    EXPECT_EQ(
        call("listen", {{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}, "gone"),
        "<err>webview not found");
    // No refused call may leave anything behind, including the last one, whose page does not
    // exist: a listener registered before that check would stay without a page.
    EXPECT_TRUE(registry.snapshot().empty());
    EXPECT_TRUE(main_page.scripts().empty());
}

}  // namespace
}  // namespace velorin::bridge
