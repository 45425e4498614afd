// Sends a page-side message to the host. The first choice is a POST to the ipc scheme, answered as
// an HTTP response; once that has failed in this document, every message goes through the web
// engine's message channel, answered by script that the host evaluates in the page.
//
// The invoke key lives only in this closure. Everything it passes through was taken here, before
// any script of the page ran, or is an object without a prototype, so page script cannot reach it
// by replacing a global function or by planting an accessor on Object.prototype.
/* global BRIDGE_NAMES, RUN_VALUES */
(function () {
    'use strict';
    const invokeKey = RUN_VALUES.invokeKey;
    const osName = RUN_VALUES.osName;
    const bridge = window[BRIDGE_NAMES.bridgeGlobal];
    const fetchFromHost = window.fetch.bind(window);
    const toJson = JSON.stringify;
    const createObject = Object.create;
    // Set for good once the custom scheme has failed in this document.
    let customSchemeFailed = false;

    // A payload is sent as raw bytes when it already is bytes, and as JSON otherwise.
    function processIpcMessage(message) {
        if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
            return { contentType: 'application/octet-stream', data: message };
        }
        const data = JSON.stringify(message, (_key, value) => {
            if (value instanceof Map) {
                return Object.fromEntries(value.entries());
            }
            if (value instanceof Uint8Array) {
                return Array.from(value);
            }
            if (value instanceof ArrayBuffer) {
                return Array.from(new Uint8Array(value));
            }
            if (typeof value === 'object' && value !== null && BRIDGE_NAMES.serializeHookKey in value) {
                return value[BRIDGE_NAMES.serializeHookKey]();
            }
            return value;
        });
        return { contentType: 'application/json', data };
    }

    // The request headers: the caller's own, then ours, which replace any caller header of the
    // same name in any letter case.
    function requestHeaders(message, contentType) {
        const ours = [
            ['Content-Type', contentType],
            [BRIDGE_NAMES.callbackHeader, String(message.callback)],
            [BRIDGE_NAMES.errorHeader, String(message.error)],
        ];
        const reserved = ours.map(([name]) => name.toLowerCase());
        reserved.push(BRIDGE_NAMES.invokeKeyHeader.toLowerCase());
        const headers = createObject(null);
        const extra = message.options && message.options.headers;
        if (extra) {
            for (const [name, value] of Object.entries(extra)) {
                if (!reserved.includes(String(name).toLowerCase())) {
                    headers[name] = value;
                }
            }
        }
        for (const [name, value] of ours) {
            headers[name] = value;
        }
        headers[BRIDGE_NAMES.invokeKeyHeader] = invokeKey;
        return headers;
    }

    function readAnswer(response) {
        const succeeded = response.headers.get(BRIDGE_NAMES.responseStatusHeader) === 'ok';
        const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
        let body;
        if (contentType === 'application/json') {
            body = response.json();
        } else if (contentType === 'text/plain') {
            body = response.text();
        } else {
            body = response.arrayBuffer();
        }
        return body.then((value) => ({ succeeded, value }));
    }

    function sendByCustomScheme(message) {
        const { contentType, data } = processIpcMessage(message.payload);
        const init = createObject(null);
        init.method = 'POST';
        // Bytes given as an array of numbers go out as those bytes, not as the array's text.
        init.body = Array.isArray(data) ? new Uint8Array(data) : data;
        init.headers = requestHeaders(message, contentType);
        fetchFromHost(bridge.convertFileSrc(message.cmd, 'ipc'), init)
            .then(readAnswer)
            .then(
                // Outside the fallback: a callback that throws must not send the call again.
                ({ succeeded, value }) =>
                    bridge.runCallback(succeeded ? message.callback : message.error, value),
                (error) => {
                    console.warn(
                        'The ipc custom protocol request failed; this page now sends bridge ' +
                            'messages through the message channel.',
                        error,
                    );
                    customSchemeFailed = true;
                    sendMessage(message);
                },
            );
    }

    function sendByMessageChannel(message) {
        const envelope = createObject(null);
        envelope.cmd = message.cmd;
        envelope.callback = message.callback;
        envelope.error = message.error;
        envelope.options = { ...message.options, customProtocolIpcBlocked: customSchemeFailed };
        envelope.payload = message.payload;
        const { data } = processIpcMessage(envelope);
        // The key joins the JSON text last, so no replacer, toJSON or serialisation hook of the
        // page ever sees it.
        const keyMember = toJson(BRIDGE_NAMES.invokeKeyField) + ':' + toJson(invokeKey);
        const text = data === '{}' ? '{' + keyMember + '}' : data.slice(0, -1) + ',' + keyMember + '}';
        window.ipc.postMessage(text);
    }

    function sendMessage(message) {
        // The custom scheme is always usable, except on Android where it only serves the
        // channel-data fetch command.
        const usable = osName !== 'android' || message.cmd === BRIDGE_NAMES.fetchChannelDataCommand;
        if (!customSchemeFailed && usable) {
            sendByCustomScheme(message);
        } else {
            sendByMessageChannel(message);
        }
    }

    Object.defineProperty(bridge, 'postMessage', { value: sendMessage });
})();
