// The Linux message channel's way out of a page: the page-side `window.ipc` shim hands each text to
// a relay in a private script world through a DOM event, and the relay posts it, with the sending
// document's address, to the engine's message handler. Run here in two node:vm realms (the page's
// world and the private one) over one small DOM: an event target and a `CustomEvent` that read an
// option dictionary and refuse re-initialisation during dispatch as engines do.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import vm from 'node:vm';

import { messageRelayScripts } from './page_harness.mjs';

const EVENT_NAME = 'velorin-ipc-00112233445566778899aabb';
const ADDRESS = 'http://127.0.0.1:8080/app?x=1';
const { shim, relay } = messageRelayScripts(EVENT_NAME);

// The DOM, defined in the page's realm as an engine's built-ins are. It uses no property that a
// page could replace, so that whatever the page's hooks see, they see from the shim.
const DOM = `
globalThis.window = globalThis;
globalThis.top = globalThis;
class EventTarget {
    #listeners = [];
    addEventListener(type, listener) { this.#listeners[this.#listeners.length] = { type: \`\${type}\`, listener }; }
    dispatchEvent(event) {
        if (event.__dispatching) { throw new Error('InvalidStateError: the event is being dispatched'); }
        event.__dispatching = true;
        try {
            const listeners = this.#listeners;
            for (let i = 0; i < listeners.length; i++) {
                if (listeners[i].type === event.type) { listeners[i].listener(event); }
            }
        } finally {
            event.__dispatching = false;
        }
        return true;
    }
}
class CustomEvent {
    #type; #detail = null;
    constructor(type, options) {
        this.#type = \`\${type}\`;
        if (options !== undefined && options !== null) {
            // An option dictionary is read member by member, prototype chain included.
            void options.bubbles; void options.cancelable; void options.composed;
            this.#detail = options.detail === undefined ? null : options.detail;
        }
    }
    get type() { return this.#type; }
    get detail() { return this.#detail; }
    initCustomEvent(type, bubbles, cancelable, detail) {
        if (this.__dispatching) { return; }
        this.#type = \`\${type}\`;
        this.#detail = detail === undefined ? null : detail;
    }
}
globalThis.EventTarget = EventTarget;
globalThis.CustomEvent = CustomEvent;
globalThis.document = new EventTarget();
document.URL = ${JSON.stringify(ADDRESS)};
`;

// A page with the shim, and the relay in a private realm over the same document. `topFrame`:
// whether the relay's window is the top-level one.
function loadPage({ topFrame = true, onPost } = {}) {
    const page = vm.createContext({});
    vm.runInContext(DOM, page);
    vm.runInContext(shim, page, { filename: 'message-shim.js' });
    const document = vm.runInContext('document', page);

    const posted = [];
    const privateWorld = vm.createContext({
        document,
        webkit: {
            messageHandlers: {
                ipc: {
                    postMessage(text) {
                        posted.push(text);
                        if (onPost) { onPost(text); }
                    },
                },
            },
        },
    });
    vm.runInContext(`globalThis.window = globalThis; globalThis.top = ${topFrame ? 'globalThis' : '{}'};`,
        privateWorld);
    vm.runInContext(relay, privateWorld, { filename: 'message-relay.js' });
    return { page, document, posted, run: (code) => vm.runInContext(code, page) };
}

describe('message relay', () => {
    test('texts reach the handler in order, each with the address of its document', () => {
        const { run, posted } = loadPage();
        run('window.ipc.postMessage("first"); window.ipc.postMessage(\'{"cmd":"x"}\'); window.ipc.postMessage(7);');
        assert.deepEqual(posted, [`${ADDRESS}\nfirst`, `${ADDRESS}\n{"cmd":"x"}`, `${ADDRESS}\n7`]);
    });

    test('the event keeps no text once it has been delivered', () => {
        const { run, document } = loadPage();
        const seen = [];
        document.addEventListener(EVENT_NAME, (event) => seen.push(event));
        run('window.ipc.postMessage("secret 1"); window.ipc.postMessage("secret 2");');
        assert.equal(seen.length, 2);
        assert.equal(seen[0], seen[1], 'one event object carries every message');
        assert.equal(seen[1].detail, null);
    });

    // A page whose handler, on hearing "outer", makes the page send `inner` while "outer" is still
    // being delivered.
    function loadNestingPage(inner) {
        let run;
        const page = loadPage({
            onPost: (text) => {
                if (text.endsWith('\nouter')) { run(`window.ipc.postMessage(${JSON.stringify(inner)})`); }
            },
        });
        run = page.run;
        return page;
    }

    test('a text sent while another is being delivered is delivered too, and neither is mixed up', () => {
        const { run, posted } = loadNestingPage('inner');
        run('window.ipc.postMessage("outer"); window.ipc.postMessage("after");');
        assert.deepEqual(posted, [`${ADDRESS}\nouter`, `${ADDRESS}\ninner`, `${ADDRESS}\nafter`]);
    });

    // Page script that replaces every function a careless shim would call on a message's way
    // out, and plants getters an option dictionary would read; `seen` holds what they were
    // handed, and what any event handed to them carried.
    const PLANT_HOOKS = `
        const seen = [];
        const note = (value) => {
            seen.push(value);
            if (value !== null && typeof value === 'object' && 'detail' in value) { seen.push(value.detail); }
        };
        const apply = Reflect.apply;
        for (const name of ['call', 'apply', 'bind']) {
            const original = Function.prototype[name];
            Function.prototype[name] = function (...args) { args.forEach(note); return apply(original, this, args); };
        }
        const originalString = String;
        window.String = function (value) { note(value); return originalString(value); };
        Reflect.apply = function (fn, self, args) { note(self); Array.from(args).forEach(note); return apply(fn, self, args); };
        EventTarget.prototype.dispatchEvent = function (event) { note(event); };
        CustomEvent.prototype.initCustomEvent = function (...args) { args.forEach(note); };
        for (const key of ['bubbles', 'cancelable', 'composed', 'detail', '0', '3']) {
            Object.defineProperty(Object.prototype, key, {
                configurable: true, get() { note(this); return undefined; },
            });
        }
        seen;
    `;
    const leaks = (seen, text) => seen.filter((value) => typeof value === 'string' && value.includes(text));

    test('page script that replaces functions or plants getters afterwards never sees a text', () => {
        const { run, posted } = loadPage();
        const seen = run(PLANT_HOOKS);
        run('window.ipc.postMessage("the key is here")');
        assert.deepEqual(posted, [`${ADDRESS}\nthe key is here`]);
        const leaked = leaks(seen, 'the key is here');
        assert.equal(leaked.length, 0, `the page saw: ${leaked.join(' | ')}`);
    });

    test('nor does it see a text sent while another is being delivered', () => {
        const { run, posted } = loadNestingPage('inner key');
        const seen = run(PLANT_HOOKS);
        run('window.ipc.postMessage("outer")');
        assert.deepEqual(posted, [`${ADDRESS}\nouter`, `${ADDRESS}\ninner key`]);
        const leaked = leaks(seen, 'inner key');
        assert.equal(leaked.length, 0, `the page saw: ${leaked.join(' | ')}`);
    });

    test('a frame\'s relay forwards nothing', () => {
        const { run, posted } = loadPage({ topFrame: false });
        run('window.ipc.postMessage("from a frame")');
        assert.deepEqual(posted, []);
    });

    test('the page sees neither the event name nor the handler', () => {
        const { run } = loadPage();
        const printed = run('String(window.ipc.postMessage) + Object.keys(window.ipc).join()');
        assert.ok(!printed.includes(EVENT_NAME));
        assert.ok(!printed.includes('messageHandlers'));
        assert.throws(() => run('window.ipc = null; "use strict"; Object.defineProperty(window, "ipc", { value: 1 })'));
    });
});
