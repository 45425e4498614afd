/*
 * Takes a call that a page posted as JSON text, turns it into an InvokeRequest and sends the
 * outcome back as script run in that page. handle_channel_message parses the text and the document
 * address, fills the request, and hands it to bridge::decide together with a
 * MessageChannelResponder, which holds the two callback numbers until the answer comes. Requests
 * and responders are made per message, while the context, with its queue and environment, is
 * shared by the messages of one web view. The queue is held by reference throughout, so it must
 * outlive the handler and its pending responders.
 */
#include "bridge/message_channel.h"

#include <limits>

#include "base/url.h"
#include "bridge/bridge.h"
#include "bridge/callback_channel.h"
#include "bridge/names.h"
#include "bridge/wire_format.h"

namespace velorin::bridge {

namespace {

std::unexpected<Error> message_error(std::string text) {
    return std::unexpected(Error{ErrorKind::Parse, std::move(text)});
}

// The result points into `object`, so it is valid only while that JSON value lives and stays
// unchanged. A null member counts as present; the caller checks the type.
Result<const nlohmann::json*> member(const nlohmann::json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end())
        return message_error("missing field `" + std::string(name) + "`");
    return &*it;
}

// Accepts JSON integers from 0 to 4294967295. 4294967296 and -1 fail the range test, and 7.0 fails
// because it is parsed as a floating-point number. An unsigned value above the signed 64-bit range
// turns negative in the conversion and is refused too.
Result<std::uint32_t> u32_member(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = VELORIN_TRY(member(object, name));
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(n);
    }
    return message_error("invalid value for `" + std::string(name) +
                         "`: expected an unsigned 32-bit integer");
}

Result<std::string> string_member(const nlohmann::json& object, std::string_view name) {
    const nlohmann::json* value = VELORIN_TRY(member(object, name));
    if (!value->is_string())
        return message_error("invalid value for `" + std::string(name) + "`: expected a string");
    return value->get<std::string>();
}

}  // namespace

Result<ChannelMessage> parse_channel_message(std::string_view text) {
    const nlohmann::json json = VELORIN_TRY(parse_json_text(text));
    if (!json.is_object())
        return message_error("expected a JSON object");

    // The required members are read one after another and the first failure returns, so a message
    // with several faults reports just the first in this order.
    ChannelMessage out;
    out.cmd = VELORIN_TRY(string_member(json, "cmd"));
    out.callback = VELORIN_TRY(u32_member(json, "callback"));
    out.error = VELORIN_TRY(u32_member(json, "error"));
    out.payload = *VELORIN_TRY(member(json, "payload"));
    out.invoke_key = VELORIN_TRY(string_member(json, kInvokeKeyField));

    auto options = json.find("options");
    // Absent and null both leave the defaults of ChannelMessage in place: no headers, and the
    // custom scheme not blocked. A wrong type refuses the whole message.
    if (options != json.end() && !options->is_null()) {
        if (!options->is_object())
            return message_error("invalid value for `options`: expected an object");
        auto headers = options->find("headers");
        if (headers != options->end() && !headers->is_null()) {
            if (!headers->is_object())
                return message_error("invalid value for `headers`: expected an object of strings");
            for (const auto& [name, value] : headers->items()) {
                if (!value.is_string())
                    return message_error("invalid value for header `" + name +
                                         "`: expected a string");
                out.headers.emplace(name, value.get<std::string>());
            }
        }
        auto blocked = options->find("customProtocolIpcBlocked");
        if (blocked != options->end() && !blocked->is_null()) {
            if (!blocked->is_boolean())
                return message_error(
                    "invalid value for `customProtocolIpcBlocked`: expected a boolean");
            out.custom_protocol_ipc_blocked = blocked->get<bool>();
        }
    }
    return out;
}

// The channel flag is computed from m_command because `command` has already been moved from by
// then. This relies on m_command being declared before m_channel_allowed in the class, since
// members are initialised in declaration order.
MessageChannelResponder::MessageChannelResponder(EvaluateScript evaluate, std::string command,
                                                 std::uint32_t callback, std::uint32_t error,
                                                 bool custom_protocol_ipc_blocked,
                                                 ChannelDataQueue& queue)
    : m_evaluate(std::move(evaluate)),
      m_command(std::move(command)),
      m_callback(callback),
      m_error(error),
      // The fetch's own answer is never queued again: the page would fetch forever.
      m_channel_allowed(m_command != kFetchChannelDataCommand && !custom_protocol_ipc_blocked),
      m_queue(queue) {}

void MessageChannelResponder::respond(InvokeResponse response) {
    if (auto* failure = std::get_if<invoke_response::Failure>(&response)) {
        Result<std::string> value = write_json_text(failure->value);
        // A failure value that cannot be written as JSON still reaches the error callback, with
        // the writer's message as a string in its place, so the page's call does not stay open.
        if (!value)
            return m_evaluate(
                run_callback_script(m_error, json_string_literal(value.error().message)));
        return m_evaluate(run_callback_script(m_error, *value));
    }
    if (auto* bytes = std::get_if<invoke_response::Bytes>(&response)) {
        // With the channel allowed, send_to_callback gets both callback numbers and the queue.
        // Otherwise the bytes are spelled out as a JSON array inside the script, which needs no
        // second request from the page.
        if (m_channel_allowed)
            return send_to_callback(m_callback, std::move(*bytes), m_evaluate, m_queue, m_error);
        return m_evaluate(run_callback_script(m_callback, bytes_json_array(bytes->bytes)));
    }
    auto& json = std::get<invoke_response::Json>(response);
    // The first character tells objects and arrays from scalars: `{"a":1}` may go through the
    // channel, while `42` or `"done"` is put straight into the callback script. The emptiness test
    // comes first because front() on an empty string is undefined.
    const bool container =
        !json.json.empty() && (json.json.front() == '{' || json.json.front() == '[');
    if (container && m_channel_allowed)
        return send_to_callback(m_callback, std::move(json), m_evaluate, m_queue, m_error);
    m_evaluate(run_callback_script(m_callback, json.json));
}

void handle_channel_message(std::string_view text, std::string_view document_address,
                            const MessageChannelContext& context) {
    // An empty function counts as a web view that is gone; calling it would throw
    // std::bad_function_call. The test precedes parsing because a parse error is reported by
    // evaluating script in that web view.
    if (!context.webview_exists || !context.webview_exists())
        return;

    Result<ChannelMessage> message = parse_channel_message(text);
    if (!message) {
        // The message can quote text from the page, such as a header name, so it enters the script
        // as a string literal.
        context.evaluate("console.error(" +
                         json_string_literal("JSON error: " + message.error().message) + ")");
        return;
    }

    // The engine hands over the address of a live document, which always parses; should one not,
    // there is no page to classify, and the message is dropped.
    Result<base::Url> url = base::parse_url(document_address);
    if (!url)
        return;

    InvokeRequest request;
    // The command is copied, not moved, because the responder below needs it as well; payload,
    // headers and key have no later reader and are moved.
    request.command = message->cmd;
    request.callback = message->callback;
    request.error = message->error;
    request.url = std::move(*url);
    request.url_text = std::string(document_address);
    request.body = std::move(message->payload);
    request.headers = std::move(message->headers);
    request.invoke_key = std::move(message->invoke_key);

    auto responder = std::make_unique<MessageChannelResponder>(
        context.evaluate, message->cmd, message->callback, message->error,
        message->custom_protocol_ipc_blocked, context.queue);
    bridge::decide(std::move(request), std::move(responder), context.window_label,
                   context.webview_label, *context.environment);
}

std::function<void(std::string_view message, std::string_view document_address)>
make_message_channel_handler(Bridge& bridge, std::string window_label, std::string webview_label,
                             webhost::SchemeForm form, std::function<bool()> webview_exists,
                             EvaluateScript evaluate) {
    // The returned std::function must be copyable, so its copies share one immutable context
    // through a shared_ptr instead of each duplicating the labels and callbacks.
    auto context = std::make_shared<const MessageChannelContext>(MessageChannelContext{
        .window_label = std::move(window_label),
        .webview_label = std::move(webview_label),
        .webview_exists = std::move(webview_exists),
        .evaluate = std::move(evaluate),
        .environment =
            std::make_shared<const bridge::CallEnvironment>(bridge.call_environment(form)),
        .queue = bridge.channel_queue(),
    });
    return [context](std::string_view message, std::string_view document_address) {
        handle_channel_message(message, document_address, *context);
    };
}

}  // namespace velorin::bridge
