// How the host runs script in a page: one function per web view that evaluates a script in its
// current document. Responders and event emitters call it from any thread; the platform layer
// posts the evaluation to the main thread, in the order of the calls, and ignores its result.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::bridge {

// Evaluates one script in the page of one web view. Callable from any thread.
using EvaluateScript = std::function<void(std::string script)>;

// The evaluators of the live web views, by web view label. The bridge adds one when a web view is
// attached and removes it when the web view goes away.
class ScriptEvaluators {
  public:
    void set(std::string webview_label, EvaluateScript evaluate);
    void remove(std::string_view webview_label);
    // The evaluator of a web view; an empty function when there is none.
    EvaluateScript get(std::string_view webview_label) const;
    // Evaluates in the web view; false when it has no evaluator.
    bool evaluate(std::string_view webview_label, std::string script) const;
    std::vector<std::string> labels() const;

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, EvaluateScript, std::less<>> m_evaluators;
};

}  // namespace velorin::bridge
