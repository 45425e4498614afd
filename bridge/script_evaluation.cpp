/*
 * Maps web view labels to the functions that run script in them, guarded by one mutex. evaluate()
 * copies the function out through get() and calls the copy unlocked, so a concurrent remove() does
 * not stop a call already under way.
 */
#include "bridge/script_evaluation.h"

namespace velorin::bridge {

// A second call for the same label replaces the earlier evaluator.
void ScriptEvaluators::set(std::string webview_label, EvaluateScript evaluate) {
    std::lock_guard lock(m_mutex);
    m_evaluators.insert_or_assign(std::move(webview_label), std::move(evaluate));
}

void ScriptEvaluators::remove(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_evaluators.find(webview_label); it != m_evaluators.end())
        m_evaluators.erase(it);
}

EvaluateScript ScriptEvaluators::get(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_evaluators.find(webview_label);
    return it == m_evaluators.end() ? EvaluateScript{} : it->second;
}

bool ScriptEvaluators::evaluate(std::string_view webview_label, std::string script) const {
    // Called outside the lock: an evaluator may post, and posting may take locks of its own.
    EvaluateScript evaluate = get(webview_label);
    // An evaluator that was set but is itself empty counts as none, because calling it would
    // throw.
    if (!evaluate)
        return false;
    evaluate(std::move(script));
    return true;
}

// A copy of the labels, so callers can loop over it while evaluators come and go.
std::vector<std::string> ScriptEvaluators::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [label, evaluate] : m_evaluators)
        out.push_back(label);
    return out;
}

}  // namespace velorin::bridge
