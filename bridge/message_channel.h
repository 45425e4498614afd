// The bridge's fallback transport: the web engine's script-to-host message channel. A page posts
// the whole call as JSON text; the answer goes back as script evaluated in the page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/call_decision.h"
#include "base/error.h"
#include "bridge/channel_data.h"
#include "bridge/invoke.h"
#include "bridge/script_evaluation.h"
#include "webhost/local_origin.h"

namespace velorin::bridge {

class Bridge;

// One message as a page posts it.
struct ChannelMessage {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    nlohmann::json payload;
    std::map<std::string, std::string> headers;  // options.headers
    bool custom_protocol_ipc_blocked = false;    // options.customProtocolIpcBlocked
    std::string invoke_key;
};

// Reads the message text: `cmd`, `callback`, `error`, `payload` and the invoke-key field are
// required; `options` may be absent or null, and so may its `headers` and
// `customProtocolIpcBlocked`. Other members are ignored.
Result<ChannelMessage> parse_channel_message(std::string_view text);

// Answers one call of the message channel by evaluating script in the page. The channel (and so the
// channel data queue) is used only when the call is not the channel-data fetch itself and the page
// has not given up on the custom scheme.
class MessageChannelResponder final : public Responder {
  public:
    MessageChannelResponder(EvaluateScript evaluate, std::string command, std::uint32_t callback,
                            std::uint32_t error, bool custom_protocol_ipc_blocked,
                            ChannelDataQueue& queue);
    void respond(InvokeResponse response) override;

  private:
    EvaluateScript m_evaluate;
    std::string m_command;
    std::uint32_t m_callback;
    std::uint32_t m_error;
    bool m_channel_allowed;
    ChannelDataQueue& m_queue;
};

// What the receiver of one web view needs besides the message.
struct MessageChannelContext {
    std::string window_label;
    std::string webview_label;
    // Whether the web view still exists; messages for one that is gone are dropped.
    std::function<bool()> webview_exists;
    EvaluateScript evaluate;
    std::shared_ptr<const bridge::CallEnvironment> environment;
    // Where answers too large for one script wait for the page's fetch.
    ChannelDataQueue& queue;
};

// Receives one message posted by the document at `document_address`. A message that does not
// parse is answered with a console.error line in the page, and its call stays unanswered.
void handle_channel_message(std::string_view text, std::string_view document_address,
                            const MessageChannelContext& context);

// The message handler of one web view of the application. The call environment is taken from the
// bridge once, here.
std::function<void(std::string_view message, std::string_view document_address)>
make_message_channel_handler(Bridge& bridge, std::string window_label,
                             std::string webview_label, webhost::SchemeForm form,
                             std::function<bool()> webview_exists, EvaluateScript evaluate);

}  // namespace velorin::bridge
