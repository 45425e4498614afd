/*
 * Builds the scripts a web view runs before the page's own by filling the slots in embedded script
 * pieces. The constructor renders once what depends only on the settings; for_webview adds the one
 * script that carries the labels and puts all of them in running order. Both go through render(),
 * which escapes the text values as it inserts them.
 */
#include "bridge/page_scripts.h"

#include "bridge/wire_format.h"
#include "page_script_sources.h"

namespace velorin::bridge {

namespace sources = page_script_sources;

namespace {

// Only borrows the settings and labels, so it must not outlive the call that builds it.
struct RunValues {
    const PageScriptSettings& settings;
    std::string_view window_label;
    std::string_view webview_label;
};

// Each piece is a stretch of fixed text followed by at most one slot, so the output alternates
// text, value, text, value, in the order of the pieces.
std::string render(std::span<const sources::Piece> pieces, const RunValues& values) {
    std::string out;
    for (const sources::Piece& piece : pieces) {
        out += piece.text;
        // There is no default case: a slot kind added without a case here would silently insert
        // nothing.
        switch (piece.slot) {
            case sources::Slot::None:
                break;
            case sources::Slot::PrototypeFreeze:
                if (values.settings.freeze_prototype)
                    out += sources::kPrototypeFreeze;
                break;
            case sources::Slot::InvokeKey:
                // Inserted as a complete, quoted literal, so the script text around the slot must
                // not add quotes of its own.
                out += json_string_literal(values.settings.invoke_key);
                break;
            case sources::Slot::OsName:
                out += json_string_literal(values.settings.os_name);
                break;
            case sources::Slot::WindowLabel:
                out += json_string_literal(values.window_label);
                break;
            case sources::Slot::WebviewLabel:
                out += json_string_literal(values.webview_label);
                break;
            case sources::Slot::UseHttpsScheme:
                // A bare JavaScript boolean; as a quoted string, "false" would count as true in a
                // condition.
                out += values.settings.use_https_scheme ? "true" : "false";
                break;
            case sources::Slot::Pattern:
                out += json_string_literal(values.settings.pattern);
                break;
        }
    }
    return out;
}

// Each module script runs in a function of its own, so its declarations stay out of the page.
std::string module_script(std::span<const sources::Piece> pieces, const RunValues& values) {
    return "(function () { " + render(pieces, values) + " })();";
}

}  // namespace

PageScripts::PageScripts(const PageScriptSettings& settings) : m_settings(settings) {
    // No labels exist yet, so the scripts rendered here must not contain label slots. Those belong
    // in the metadata script, which is rendered for each web view.
    const RunValues values{settings, {}, {}};
    m_bootstrap = render(sources::kBootstrap, values);
    m_transport = render(sources::kTransport, values);
    m_core_bundle = render(sources::kCoreBundle, values);
    m_path_module = module_script(sources::kPathModule, values);
    m_event_module = module_script(sources::kEventModule, values);
}

std::vector<webhost::InitScript> PageScripts::for_webview(
    std::string_view window_label, std::string_view webview_label,
    std::span<const std::string> extra_scripts) const {
    // The labels are the only values that differ between web views.
    const RunValues labels{m_settings, window_label, webview_label};
    std::vector<webhost::InitScript> scripts;
    // Six scripts of the bridge's own come before the extra ones; keep this number in step with
    // the add calls below.
    scripts.reserve(6 + extra_scripts.size());
    // Takes its text by value: the stored scripts are copied in and stay intact for the next web
    // view.
    const auto add = [&](std::string text) {
        if (!text.empty())
            scripts.push_back(webhost::InitScript{std::move(text), true});
    };
    add(m_bootstrap);
    add(m_transport);
    add(render(sources::kMetadata, labels));
    add(m_core_bundle);
    add(m_path_module);
    add(m_event_module);
    for (const std::string& extra : extra_scripts)
        add(extra);
    return scripts;
}

std::vector<webhost::InitScript> page_init_scripts(const PageScriptSettings& settings,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   std::span<const std::string> extra_scripts) {
    // The PageScripts object is a temporary; the returned scripts own their text and do not depend
    // on it.
    return PageScripts(settings).for_webview(window_label, webview_label, extra_scripts);
}

}  // namespace velorin::bridge
