// First script of every document: the shell flag and the bridge object that the later scripts
// fill in. Neither can be replaced by the page afterwards.
/* global BRIDGE_NAMES */
(function () {
    'use strict';
    Object.defineProperty(window, BRIDGE_NAMES.shellFlag, { value: true });
    if (!(BRIDGE_NAMES.bridgeGlobal in window)) {
        const bridge = {};
        Object.defineProperty(bridge, 'plugins', { value: {} });
        Object.defineProperty(window, BRIDGE_NAMES.bridgeGlobal, { value: bridge });
    }
})();
