// The page's side of every call: addresses of custom schemes, the callback registry and `invoke`.
/* global BRIDGE_NAMES, RUN_VALUES */
(function () {
    'use strict';
    const osName = RUN_VALUES.osName;
    const useHttpsScheme = RUN_VALUES.useHttpsScheme;
    const bridge = window[BRIDGE_NAMES.bridgeGlobal];
    const encode = encodeURIComponent;

    // Engines differ in how they address a custom scheme: as a host under .localhost, or as a
    // scheme of its own.
    function convertFileSrc(filePath, protocol = 'asset') {
        const path = encode(filePath);
        if (osName === 'windows' || osName === 'android') {
            const scheme = useHttpsScheme ? 'https' : 'http';
            return `${scheme}://${protocol}.localhost/${path}`;
        }
        return `${protocol}://localhost/${path}`;
    }

    const callbacks = new Map();

    function drawCallbackId() {
        const ids = new Uint32Array(1);
        // A live id is never handed out twice: its answer would reach the wrong call.
        do {
            window.crypto.getRandomValues(ids);
        } while (callbacks.has(ids[0]));
        return ids[0];
    }

    function registerCallback(callback, once = false) {
        const id = drawCallbackId();
        callbacks.set(id, (data) => {
            if (once) {
                unregisterCallback(id);
            }
            return callback && callback(data);
        });
        return id;
    }

    function unregisterCallback(id) {
        callbacks.delete(id);
    }

    function runCallback(id, data) {
        const callback = callbacks.get(id);
        if (callback) {
            callback(data);
        } else {
            console.warn(
                `Callback id ${id} was not found. This can happen when the page was reloaded ` +
                    'while the host was still working on a call.',
            );
        }
    }

    // Calls made before `ipc` exists wait for it, and then go out in the order they were made.
    const waiting = [];
    let waitTimer = null;

    function whenIpcExists(action) {
        if (bridge.ipc) {
            action();
            return;
        }
        waiting.push(action);
        if (waitTimer !== null) {
            return;
        }
        waitTimer = setInterval(() => {
            if (!bridge.ipc) {
                return;
            }
            clearInterval(waitTimer);
            waitTimer = null;
            for (const queued of waiting.splice(0)) {
                queued();
            }
        }, 50);
    }

    function invoke(cmd, payload = {}, options) {
        return new Promise((resolve, reject) => {
            const callback = registerCallback((value) => {
                resolve(value);
                unregisterCallback(error);
            }, true);
            const error = registerCallback((value) => {
                reject(value);
                unregisterCallback(callback);
            }, true);
            whenIpcExists(() => bridge.ipc({ cmd, callback, error, payload, options }));
        });
    }

    const members = {
        convertFileSrc,
        transformCallback: registerCallback,
        unregisterCallback,
        runCallback,
        callbacks,
        invoke,
    };
    for (const [name, value] of Object.entries(members)) {
        Object.defineProperty(bridge, name, { value });
    }
})();
