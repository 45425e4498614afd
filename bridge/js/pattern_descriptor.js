// The bridge pattern as pages see it, frozen all the way down.
/* global BRIDGE_NAMES, RUN_VALUES */
(function () {
    'use strict';
    function deepFreeze(object) {
        for (const key of Reflect.ownKeys(object)) {
            const member = object[key];
            if ((typeof member === 'object' && member !== null) || typeof member === 'function') {
                deepFreeze(member);
            }
        }
        return Object.freeze(object);
    }

    Object.defineProperty(window[BRIDGE_NAMES.bridgeGlobal], BRIDGE_NAMES.patternDescriptor, {
        value: deepFreeze({ pattern: RUN_VALUES.pattern }),
    });
})();
