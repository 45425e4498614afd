// `ipc`: hands a message to the transport the bridge pattern calls for. The plain pattern posts it
// straight to the host; the isolation pattern is not used by this program.
/* global BRIDGE_NAMES */
(function () {
    'use strict';
    const bridge = window[BRIDGE_NAMES.bridgeGlobal];
    const pattern = bridge[BRIDGE_NAMES.patternDescriptor].pattern;

    function ipc(message) {
        if (pattern === 'brownfield') {
            bridge.postMessage(message);
        } else if (pattern === 'error') {
            console.error('The bridge pattern is an error; the message was not sent.', message);
        } else {
            console.error('No bridge pattern was understood; the message was not sent.', pattern);
        }
    }

    Object.defineProperty(bridge, 'ipc', { value: Object.freeze(ipc) });
})();
