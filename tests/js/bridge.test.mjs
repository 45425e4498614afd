// The page side of the bridge, run as the host renders it in a fake window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import vm from 'node:vm';

import {
    INVOKE_KEY,
    NAMES,
    bodyBytes,
    createPage,
    hostAnswer,
    hostScripts,
    renderScripts,
} from './page_harness.mjs';

const B = JSON.stringify(NAMES.bridgeGlobal);

// A value of the page's realm as a plain value of ours, for deep comparisons.
const plain = (value) => JSON.parse(JSON.stringify(value));

// Every call the page made on the message channel, parsed.
function channelMessages(page) {
    return page.record.messages.map((text) => JSON.parse(text));
}

// An invoke whose outcome the test can read once the page has settled.
function track(page, code) {
    const outcome = { state: 'pending' };
    page.run(code).then(
        (value) => Object.assign(outcome, { state: 'resolved', value }),
        (value) => Object.assign(outcome, { state: 'rejected', value }),
    );
    return outcome;
}

describe('invoke before ipc exists', () => {
    // The bridge object already exists, as a proxy that hides `ipc` until the test reveals it.
    const before = `
        globalThis.ipcHidden = true;
        let ipc;
        window[${B}] = new Proxy({ plugins: {} }, {
            defineProperty(target, key, descriptor) {
                if (key !== 'ipc') return Reflect.defineProperty(target, key, descriptor);
                ipc = descriptor.value;
                return true;
            },
            get: (target, key) => (key === 'ipc' ? (ipcHidden ? undefined : ipc) : target[key]),
            has: (target, key) => (key === 'ipc' ? !ipcHidden : key in target),
        });`;

    test('waits, polling every 50 ms, and then sends the calls in call order', () => {
        // [when ipc appears, when the queued calls go out]
        const cases = [[30, 50], [60, 100], [140, 150]];
        for (const [appears, sent] of cases) {
            const page = createPage({ before });
            page.run(`window[${B}].invoke('first')`);
            page.clock.advance(20);
            page.run(`window[${B}].invoke('second', [1])`);
            assert.equal(page.clock.pending, 1, 'one wait for all queued calls');
            page.clock.advance(appears - 20);
            page.run('ipcHidden = false');
            page.clock.advance(sent - 1 - appears);
            assert.equal(page.record.requests.length, 0, `appears ${appears}`);
            page.clock.advance(1);
            assert.deepEqual(
                page.record.requests.map((r) => r.url),
                ['ipc://localhost/first', 'ipc://localhost/second'],
                `appears ${appears}`,
            );
            assert.equal(page.clock.pending, 0, 'the wait ends once ipc exists');
            page.run(`window[${B}].invoke('third')`);
            assert.equal(page.record.requests.length, 3, 'later calls go out at once');
        }
    });
});

describe('custom-scheme transport', () => {
    test('posts to the ipc origin with the call in headers', async () => {
        const cases = [
            { osName: 'linux', useHttpsScheme: false, url: 'ipc://localhost/plugin%3Awindow%7Ctitle' },
            { osName: 'windows', useHttpsScheme: false, url: 'http://ipc.localhost/plugin%3Awindow%7Ctitle' },
            { osName: 'windows', useHttpsScheme: true, url: 'https://ipc.localhost/plugin%3Awindow%7Ctitle' },
        ];
        for (const { url, ...settings } of cases) {
            const page = createPage({ settings });
            page.run(`window[${B}].invoke('plugin:window|title', { a: 1 }, {
                headers: { 'X-Extra': 'yes', 'content-type': 'text/evil', 'velorin-invoke-key': 'forged' },
            })`);
            const [request] = page.record.requests;
            assert.equal(request.url, url, JSON.stringify(settings));
            assert.equal(request.method, 'POST');
            const headers = Object.fromEntries(request.headers);
            const callback = headers[NAMES.callbackHeader.toLowerCase()];
            const error = headers[NAMES.errorHeader.toLowerCase()];
            assert.match(callback, /^\d+$/);
            assert.match(error, /^\d+$/);
            assert.notEqual(callback, error);
            assert.ok(page.bridge.callbacks.has(Number(callback)));
            assert.ok(page.bridge.callbacks.has(Number(error)));
            assert.deepEqual(headers, {
                'content-type': 'application/json',
                'x-extra': 'yes',
                [NAMES.callbackHeader.toLowerCase()]: callback,
                [NAMES.errorHeader.toLowerCase()]: error,
                [NAMES.invokeKeyHeader.toLowerCase()]: INVOKE_KEY,
            });
        }
    });

    test('sends bytes as octet-stream and every other value as JSON', async () => {
        const hook = JSON.stringify(NAMES.serializeHookKey);
        const cases = [
            { payload: '[1, 2, 255]', type: 'application/octet-stream', bytes: [1, 2, 255] },
            { payload: 'new Uint8Array([4, 5])', type: 'application/octet-stream', bytes: [4, 5] },
            { payload: 'new Uint8Array([6, 7]).buffer', type: 'application/octet-stream', bytes: [6, 7] },
            { payload: 'new Uint16Array([0x0102])', type: 'application/octet-stream', bytes: [2, 1] },
            { payload: 'new DataView(new Uint8Array([9]).buffer)', type: 'application/octet-stream', bytes: [9] },
            { payload: 'undefined', type: 'application/json', json: '{}' },
            { payload: '"text"', type: 'application/json', json: '"text"' },
            { payload: 'null', type: 'application/json', json: 'null' },
            { payload: '({ m: new Map([["k", 1], ["j", [2]]]) })', type: 'application/json', json: '{"m":{"k":1,"j":[2]}}' },
            { payload: '({ b: new Uint8Array([1, 2]) })', type: 'application/json', json: '{"b":[1,2]}' },
            { payload: '({ b: new Uint8Array([3]).buffer })', type: 'application/json', json: '{"b":[3]}' },
            { payload: `({ c: { [${hook}]() { return { kind: 'custom' }; } } })`, type: 'application/json', json: '{"c":{"kind":"custom"}}' },
            { payload: '({ n: [1, "x"], d: 1.5 })', type: 'application/json', json: '{"n":[1,"x"],"d":1.5}' },
        ];
        for (const c of cases) {
            const page = createPage();
            page.run(`window[${B}].invoke('cmd', ${c.payload})`);
            const [request] = page.record.requests;
            assert.equal(request.headers.get('Content-Type'), c.type, c.payload);
            if (c.bytes) {
                assert.deepEqual(await bodyBytes(request.body), c.bytes, c.payload);
            } else {
                assert.equal(request.body, c.json, c.payload);
            }
        }
    });

    test('answers by status header and content type', async () => {
        const cases = [
            { answer: ['{"a":[1]}', {}], state: 'resolved', value: { a: [1] } },
            { answer: ['"refused"', { status: 'error' }], state: 'rejected', value: 'refused' },
            { answer: ['boom', { status: null, contentType: 'text/plain' }], state: 'rejected', value: 'boom' },
            { answer: ['"x"', { status: 'OK' }], state: 'rejected', value: 'x' },
            { answer: ['plain', { contentType: 'text/plain' }], state: 'resolved', value: 'plain' },
            { answer: ['[2]', { contentType: 'application/json, text/plain' }], state: 'resolved', value: [2] },
            { answer: [new Uint8Array([1, 2]), { contentType: 'application/octet-stream' }], state: 'resolved', bytes: [1, 2] },
            { answer: [new Uint8Array([3]), { contentType: null }], state: 'resolved', bytes: [3] },
            { answer: ['{}', { contentType: 'application/json; charset=utf-8' }], state: 'resolved', bytes: [123, 125] },
        ];
        for (const c of cases) {
            const label = JSON.stringify(c.answer[1]);
            const page = createPage({ answer: () => hostAnswer(...c.answer) });
            const outcome = track(page, `window[${B}].invoke('cmd')`);
            await page.settle();
            assert.equal(outcome.state, c.state, label);
            if (c.bytes) {
                assert.equal(Object.prototype.toString.call(outcome.value), '[object ArrayBuffer]', label);
                assert.deepEqual([...new Uint8Array(outcome.value)], c.bytes, label);
            } else {
                assert.deepEqual(outcome.value, c.value, label);
            }
            assert.equal(page.bridge.callbacks.size, 0, `${label}: both callbacks are gone`);
            assert.equal(page.record.messages.length, 0, label);
        }
    });

    test('a callback that throws does not send the call again', async (t) => {
        const page = createPage({ answer: () => hostAnswer('1') });
        // The page's error surfaces as an unhandled rejection, as in a browser; the test runner
        // would count it against this test.
        const seen = [];
        const runners = process.listeners('unhandledRejection');
        process.removeAllListeners('unhandledRejection');
        process.on('unhandledRejection', (reason) => seen.push(reason));
        t.after(() => {
            process.removeAllListeners('unhandledRejection');
            runners.forEach((listener) => process.on('unhandledRejection', listener));
        });
        page.run(`
            const bridge = window[${B}];
            bridge.postMessage({
                cmd: 'cmd',
                callback: bridge.transformCallback(() => { throw new Error('page bug'); }),
                error: bridge.transformCallback(() => {}),
                payload: {},
            });`);
        await page.settle();
        assert.equal(page.record.requests.length, 1);
        assert.equal(page.record.messages.length, 0);
        assert.equal(page.record.warnings.length, 0);
        assert.equal(seen[0]?.message, 'page bug');
    });
});

describe('falling back to the message channel', () => {
    const failures = {
        'the request fails': () => Promise.reject(new TypeError('Load failed')),
        'the request throws': () => {
            throw new TypeError('blocked');
        },
        'the body cannot be read': () => hostAnswer('{not json', {}),
    };
    for (const [why, answer] of Object.entries(failures)) {
        test(`when ${why}, the call and every later one go by the channel`, async () => {
            const page = createPage({ answer });
            const first = track(page, `window[${B}].invoke('plugin:window|title', { m: new Map([['k', 1]]) }, { headers: { 'X-A': 'b' } })`);
            await page.settle();
            assert.equal(page.record.requests.length, 1);
            assert.equal(page.record.warnings.length, 1);
            assert.match(String(page.record.warnings[0][0]), /message channel/);

            page.run(`window[${B}].invoke('second', [1, 2])`);
            await page.settle();
            assert.equal(page.record.requests.length, 1, 'no further custom-scheme requests');

            const [resent, second] = channelMessages(page);
            const [request] = page.record.requests;
            assert.deepEqual(resent, {
                cmd: 'plugin:window|title',
                callback: Number(request.headers.get(NAMES.callbackHeader)),
                error: Number(request.headers.get(NAMES.errorHeader)),
                payload: { m: { k: 1 } },
                options: { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true },
                [NAMES.invokeKeyField]: INVOKE_KEY,
            });
            assert.deepEqual(second.payload, [1, 2]);
            assert.deepEqual(second.options, { customProtocolIpcBlocked: true });
            assert.equal(second[NAMES.invokeKeyField], INVOKE_KEY);

            // The host answers a channel call by evaluating runCallback.
            const [script] = hostScripts(['runCallback', resent.callback, '"title"']);
            page.run(script);
            await page.settle();
            assert.deepEqual(first, { state: 'resolved', value: 'title' });
        });
    }

    test('on Android only the channel-data fetch uses the custom scheme', async () => {
        const page = createPage({ settings: { osName: 'android' } });
        page.run(`window[${B}].invoke('plugin:window|title')`);
        page.run(`window[${B}].invoke(${JSON.stringify(NAMES.fetchChannelDataCommand)}, null)`);
        assert.deepEqual(
            page.record.requests.map((r) => r.url),
            [`http://ipc.localhost/${encodeURIComponent(NAMES.fetchChannelDataCommand)}`],
        );
        const [message] = channelMessages(page);
        assert.equal(message.cmd, 'plugin:window|title');
        assert.equal(message.options.customProtocolIpcBlocked, false);
    });
});

describe('bridge object', () => {
    test('convertFileSrc addresses both forms of custom schemes', () => {
        const cases = [
            [{ osName: 'linux' }, ['/home/a b/c#1.png'], 'asset://localhost/%2Fhome%2Fa%20b%2Fc%231.png'],
            [{ osName: 'linux' }, ['x', 'ipc'], 'ipc://localhost/x'],
            [{ osName: 'windows' }, ['C:\\a\\b.txt'], 'http://asset.localhost/C%3A%5Ca%5Cb.txt'],
            [{ osName: 'windows', useHttpsScheme: true }, ['é', 'velorin'], 'https://velorin.localhost/%C3%A9'],
            [{ osName: 'linux', useHttpsScheme: true }, ['p'], 'asset://localhost/p'],
        ];
        for (const [settings, args, expected] of cases) {
            const page = createPage({ settings });
            assert.equal(page.bridge.convertFileSrc(...args), expected, JSON.stringify([settings, args]));
        }
    });

    test('no member can be replaced or removed by the page', () => {
        const page = createPage();
        const members = [
            'plugins', 'postMessage', 'metadata', NAMES.patternDescriptor, 'ipc', 'convertFileSrc',
            'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke',
        ];
        assert.deepEqual(Reflect.ownKeys(page.bridge).sort(), [...members].sort());
        const owners = [
            ['window', page.window, [NAMES.shellFlag, NAMES.bridgeGlobal, NAMES.listenersFunction, NAMES.eventSupportObject]],
            ['bridge', page.bridge, members],
            ['plugins', page.bridge.plugins, ['path']],
        ];
        for (const [owner, object, names] of owners) {
            for (const name of names) {
                const d = Object.getOwnPropertyDescriptor(object, name);
                assert.ok(d && 'value' in d, `${owner}.${name} is a value`);
                assert.equal(d.writable, false, `${owner}.${name}`);
                assert.equal(d.configurable, false, `${owner}.${name}`);
            }
        }
        assert.equal(page.window[NAMES.shellFlag], true);
        // The page's TypeError is of the page's realm.
        assert.throws(() => page.run(`'use strict'; window[${B}].invoke = () => 1;`), { name: 'TypeError' });
        assert.throws(() => page.run(`'use strict'; window[${B}] = {};`), { name: 'TypeError' });
        assert.ok(Object.isFrozen(page.bridge.ipc));
        assert.ok(Object.isFrozen(page.bridge[NAMES.patternDescriptor]));
        assert.deepEqual({ ...page.bridge[NAMES.patternDescriptor] }, { pattern: 'brownfield' });
    });

    test('metadata carries the labels exactly', () => {
        const odd = 'a"b\\c\n\u2028</script>\'é';
        const page = createPage({ settings: { windowLabel: odd, webviewLabel: 'view-1' } });
        assert.equal(page.bridge.metadata.currentWindow.label, odd);
        assert.equal(page.bridge.metadata.currentWebview.label, 'view-1');
    });

    test('the path module gives the host separators', () => {
        for (const [osName, sep, delimiter] of [['linux', '/', ':'], ['windows', '\\', ';']]) {
            const page = createPage({ settings: { osName } });
            assert.deepEqual({ ...page.bridge.plugins.path }, { sep, delimiter }, osName);
        }
    });

    test('the prototype is frozen only when asked', () => {
        assert.equal(createPage().run('Object.isFrozen(Object.prototype)'), false);
        assert.equal(createPage({ settings: { freezePrototype: true } }).run('Object.isFrozen(Object.prototype)'), true);
    });

    test('a pattern other than brownfield sends nothing and says why', () => {
        for (const pattern of ['error', 'isolation', 'other']) {
            const page = createPage({ settings: { pattern } });
            page.run(`window[${B}].invoke('cmd')`);
            assert.equal(page.record.requests.length + page.record.messages.length, 0, pattern);
            assert.equal(page.record.errors.length, 1, pattern);
            assert.match(String(page.record.errors[0][0]), pattern === 'error' ? /is an error/ : /No bridge pattern/);
        }
    });
});

describe('callback registry', () => {
    test('registers, runs, removes and warns about unknown ids', () => {
        const page = createPage({ randomIds: [7, 7, 8, 9] });
        page.run(`
            globalThis.seen = [];
            const bridge = window[${B}];
            globalThis.kept = bridge.transformCallback((v) => seen.push(['kept', v]));
            globalThis.once = bridge.transformCallback((v) => seen.push(['once', v]), true);
            globalThis.empty = bridge.transformCallback(undefined, true);`);
        assert.deepEqual(plain(page.run('[kept, once, empty]')), [7, 8, 9], 'a live id is not handed out twice');
        page.run(`const b = window[${B}]; b.runCallback(kept, 1); b.runCallback(kept, 2);
                  b.runCallback(once, 3); b.runCallback(once, 4); b.runCallback(empty, 5);`);
        assert.deepEqual(plain(page.run('seen')), [['kept', 1], ['kept', 2], ['once', 3]]);
        assert.deepEqual([...page.bridge.callbacks.keys()], [7]);
        assert.equal(page.record.warnings.length, 1);
        assert.match(String(page.record.warnings[0][0]), /8 was not found.*reloaded/);
        page.bridge.unregisterCallback(7);
        assert.equal(page.bridge.callbacks.size, 0);
    });
});

describe('the invoke key', () => {
    // Every value reachable from the page's window: properties of every kind, accessors,
    // prototypes, Map and Set contents, and the source text of every function.
    function findKey(page) {
        const found = [];
        const seen = new Set();
        const queue = [[page.window, 'window']];
        const visit = (value, path) => {
            if (typeof value === 'string') {
                if (value.includes(INVOKE_KEY)) found.push(path);
            } else if ((typeof value === 'object' && value !== null) || typeof value === 'function') {
                if (!seen.has(value)) {
                    seen.add(value);
                    queue.push([value, path]);
                }
            }
        };
        const toSource = page.run('Function.prototype.toString');
        while (queue.length) {
            const [object, path] = queue.shift();
            if (typeof object === 'function') {
                visit(toSource.call(object), `${path}.toString()`);
            }
            visit(Object.getPrototypeOf(object), `${path}.__proto__`);
            for (const key of Reflect.ownKeys(object)) {
                const d = Object.getOwnPropertyDescriptor(object, key);
                const at = `${path}.${String(key)}`;
                visit(d.value, at);
                visit(d.get, `${at}<get>`);
                visit(d.set, `${at}<set>`);
            }
            const tag = Object.prototype.toString.call(object);
            if (tag === '[object Map]' || tag === '[object Set]') {
                let entries;
                try {
                    entries = [...page.run('(o) => [...o]')(object)];
                } catch {
                    entries = [];
                }
                entries.flat().forEach((v, i) => visit(v, `${path}[${i}]`));
            }
        }
        return found;
    }

    test('is not reachable from the window, before or during calls', async () => {
        const page = createPage();
        assert.deepEqual(findKey(page), []);
        page.run(`window[${B}].invoke('pending', { a: 1 })`);
        assert.deepEqual(findKey(page), []);
        assert.ok(renderScripts({}).some((s) => s.text.includes(INVOKE_KEY)), 'the rendered scripts do carry it');
    });

    test('never reaches functions or accessors the page put in place', async () => {
        const hook = JSON.stringify(NAMES.serializeHookKey);
        const page = createPage({ answer: () => Promise.reject(new TypeError('blocked')) });
        // Installed after the scripts, as page script would: every function it touches records
        // its receiver and arguments.
        page.run(`
            globalThis.spied = [];
            const spy = (name, fn) => function (...args) { spied.push([name, this, ...args]); return fn && fn.apply(this, args); };
            window.fetch = spy('fetch');
            JSON.stringify = spy('JSON.stringify', JSON.stringify);
            Object.create = spy('Object.create', Object.create);
            String.prototype.slice = spy('slice', String.prototype.slice);
            String.prototype.toLowerCase = spy('toLowerCase', String.prototype.toLowerCase);
            Object.defineProperty(Object.prototype, 'toJSON', { value: spy('toJSON', function () { return this; }), configurable: true });
            for (const name of ['headers', 'body', 'method', 'signal', 'mode', 'referrer']) {
                Object.defineProperty(Object.prototype, name, { get: spy('get ' + name), configurable: true });
            }
            Object.defineProperty(Object.prototype, ${hook}, { value: spy('hook', function () { return this; }), configurable: true });
            Object.defineProperty(Map, Symbol.hasInstance, { value: spy('hasInstance', () => false) });
            window[${B}].invoke('cmd', { a: [1] }, { headers: { 'X-A': 'b' } });`);
        await page.settle();
        const messages = channelMessages(page);
        assert.equal(messages.length, 1, 'the call went out by the channel after the failure');
        assert.equal(messages[0][NAMES.invokeKeyField], INVOKE_KEY);
        assert.equal(page.record.requests[0].headers.get(NAMES.invokeKeyHeader), INVOKE_KEY);
        const called = new Set(Array.from(page.run('spied'), ([name]) => name));
        for (const name of ['toJSON', 'hook', 'hasInstance', 'slice']) {
            assert.ok(called.has(name), `the page's ${name} ran`);
        }
        assert.ok(!called.has('fetch'), 'the page fetch was not used');
        // What the spies saw is reachable from the window now.
        assert.deepEqual(findKey(page), []);
    });
});

describe('events', () => {
    test('dispatch reaches the listeners named, and removal drops them', async () => {
        const page = createPage();
        page.run(`
            globalThis.got = [];
            const bridge = window[${B}];
            globalThis.h1 = bridge.transformCallback((e) => got.push(['h1', { ...e }]));
            globalThis.h2 = bridge.transformCallback((e) => got.push(['h2', { ...e }]));`);
        const [h1, h2] = page.run('[h1, h2]');
        for (const script of hostScripts(
            ['listen', 'app:ping', 1, h1],
            ['listen', 'app:ping', 2, h2],
            ['listen', '__proto__', 3, h1],
        )) {
            page.run(script);
        }
        const registry = page.window[NAMES.listenersObject];
        assert.deepEqual(plain(registry['app:ping'][1]), { target: { kind: 'Any' }, handlerId: h1 });
        assert.equal(Object.getOwnPropertyDescriptor(registry['app:ping'], '1').configurable, true);
        assert.equal(page.run('({}).handlerId'), undefined, 'Object.prototype is untouched');

        const emit = (event, payload, ids) => page.run(hostScripts(['emit', event, payload, ids])[0]);
        emit('app:ping', '{"n":1}', [1]);
        emit('app:ping', 'null', [2, 1, 9]);
        emit('other', '1', [1]);
        emit('__proto__', '"p"', [3]);
        assert.deepEqual(plain(page.run('got')), [
            ['h1', { event: 'app:ping', payload: { n: 1 }, id: 1 }],
            ['h2', { event: 'app:ping', payload: null, id: 2 }],
            ['h1', { event: 'app:ping', payload: null, id: 1 }],
            ['h1', { event: '__proto__', payload: 'p', id: 3 }],
        ]);

        // The page's own removal, then the host's.
        page.window[NAMES.eventSupportObject].unregisterListener('app:ping', 1);
        assert.equal(registry['app:ping'][1], undefined);
        assert.equal(page.bridge.callbacks.has(h1), false);
        page.run(hostScripts(['unlisten', 'app:ping', 2])[0]);
        assert.equal(registry['app:ping'][2], undefined);
        assert.equal(page.bridge.callbacks.has(h2), false);
        page.window[NAMES.eventSupportObject].unregisterListener('app:ping', 42);
        page.run('got.length = 0');
        emit('app:ping', '1', [1, 2]);
        assert.equal(page.run('got.length'), 0);
        assert.equal(page.record.warnings.length, 0);
    });

    test('an emit into a page without the bridge does nothing', () => {
        const context = vm.createContext({});
        vm.runInContext('globalThis.window = globalThis;', context);
        const [script] = hostScripts(['emit', 'e', '1', [1]]);
        assert.doesNotThrow(() => vm.runInContext(script, context));
    });
});

describe('host scripts', () => {
    test('fetch queued channel data and hand it to the callback', async () => {
        const cases = [
            { index: null, body: '{"big":true}', expected: { big: true } },
            { index: 4, body: '[1]', expected: { message: [1], index: 4 } },
        ];
        for (const { index, body, expected } of cases) {
            const page = createPage({ answer: () => hostAnswer(body) });
            page.run(`globalThis.got = []; globalThis.id = window[${B}].transformCallback((v) => got.push(v));`);
            page.run(hostScripts(['fetchThenCall', page.run('id'), 77, index])[0]);
            const [request] = page.record.requests;
            assert.equal(request.url, `ipc://localhost/${encodeURIComponent(NAMES.fetchChannelDataCommand)}`);
            assert.equal(request.headers.get(NAMES.channelIdHeader), '77');
            assert.equal(request.body, 'null');
            await page.settle();
            assert.deepEqual(plain(page.run('got')), [expected]);
        }
    });

    test('a failed fetch of channel data is logged', async () => {
        const page = createPage({ answer: () => hostAnswer('"data not found"', { status: 'error' }) });
        page.run(hostScripts(['fetchThenCall', 5, 1, null])[0]);
        await page.settle();
        assert.deepEqual(page.record.errors, [['data not found']]);
    });

    test('an array buffer made by the host arrives as those bytes', () => {
        const page = createPage();
        page.run(`globalThis.got = []; globalThis.id = window[${B}].transformCallback((v) => got.push(v));`);
        const [bytes] = hostScripts(['arrayBuffer', [0, 1, 255]]);
        page.run(hostScripts(['runCallback', page.run('id'), bytes])[0]);
        const [value] = page.run('got');
        assert.equal(Object.prototype.toString.call(value), '[object ArrayBuffer]');
        assert.deepEqual([...new Uint8Array(value)], [0, 1, 255]);
    });
});
