// Which window and web view this document belongs to.
/* global BRIDGE_NAMES, RUN_VALUES */
(function () {
    'use strict';
    Object.defineProperty(window[BRIDGE_NAMES.bridgeGlobal], 'metadata', {
        value: {
            currentWindow: { label: RUN_VALUES.windowLabel },
            currentWebview: { label: RUN_VALUES.webviewLabel },
        },
    });
})();
