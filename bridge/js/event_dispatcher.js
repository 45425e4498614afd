// Delivers a host event to the page's listeners of it. The host calls this with the event and the
// ids of the listeners it is meant for.
/* global BRIDGE_NAMES */
(function () {
    'use strict';
    const bridge = window[BRIDGE_NAMES.bridgeGlobal];

    function dispatch(eventData, ids) {
        const registry = window[BRIDGE_NAMES.listenersObject];
        const listeners = registry && registry[eventData.event];
        if (!listeners) {
            return;
        }
        for (const id of ids) {
            const listener = listeners[id];
            if (listener) {
                eventData.id = id;
                bridge.runCallback(listener.handlerId, eventData);
            }
        }
    }

    Object.defineProperty(window, BRIDGE_NAMES.listenersFunction, { value: dispatch });
})();
