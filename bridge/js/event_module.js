// Script of the event module: lets the page drop one of its listeners.
/* global BRIDGE_NAMES */
'use strict';
function unregisterListener(event, id) {
    const registry = window[BRIDGE_NAMES.listenersObject];
    const listeners = registry && registry[event];
    const listener = listeners && listeners[id];
    if (listener) {
        delete listeners[id];
        window[BRIDGE_NAMES.bridgeGlobal].unregisterCallback(listener.handlerId);
    }
}

Object.defineProperty(window, BRIDGE_NAMES.eventSupportObject, {
    value: { unregisterListener },
});
