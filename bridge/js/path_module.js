// Script of the path module: the separators of the host's file paths.
/* global BRIDGE_NAMES, RUN_VALUES */
'use strict';
const windows = RUN_VALUES.osName === 'windows';
Object.defineProperty(window[BRIDGE_NAMES.bridgeGlobal].plugins, 'path', {
    value: { sep: windows ? '\\' : '/', delimiter: windows ? ';' : ':' },
});
