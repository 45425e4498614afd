// A fake window for the page scripts: a node:vm context with the few host facilities the scripts
// use (fetch, crypto.getRandomValues, the message channel, timers on a fake clock, a console that
// records). The scripts are the ones the host renders, printed by velorin_page_scripts_dump.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import { setImmediate as nextTurn } from 'node:timers/promises';
import vm from 'node:vm';

export const NAMES = JSON.parse(
    readFileSync(new URL('../../bridge/names.json', import.meta.url), 'utf8'),
).names;

// Twenty characters of the Z85 alphabet, with the ones that would need escaping in other
// languages.
export const INVOKE_KEY = 'k3<Y&]x%Q.9)a=W:7!b$';

function dump(request) {
    const program = process.env.VELORIN_PAGE_SCRIPTS_DUMP;
    if (!program) {
        throw new Error('VELORIN_PAGE_SCRIPTS_DUMP must name the velorin_page_scripts_dump program');
    }
    return JSON.parse(execFileSync(program, [JSON.stringify(request)], { encoding: 'utf8' }));
}

const rendered = new Map();

export function renderScripts(settings) {
    const request = { invokeKey: INVOKE_KEY, osName: 'linux', ...settings };
    const key = JSON.stringify(request);
    if (!rendered.has(key)) {
        rendered.set(key, dump(request));
    }
    return rendered.get(key);
}

// The Linux message shim and its private-world relay, for the event name given.
export function messageRelayScripts(eventName) {
    return dump({ messageRelay: eventName });
}

// The scripts the host evaluates in a page, e.g. hostScripts(['runCallback', 7, '1']).
export function hostScripts(...calls) {
    return dump({ hostScripts: calls });
}

class FakeClock {
    now = 0;
    #timers = new Map();
    #next = 1;

    setInterval(fn, ms) {
        const id = this.#next++;
        this.#timers.set(id, { fn, ms, due: this.now + ms, repeat: true });
        return id;
    }

    setTimeout(fn, ms = 0) {
        const id = this.#next++;
        this.#timers.set(id, { fn, ms, due: this.now + ms, repeat: false });
        return id;
    }

    clear(id) {
        this.#timers.delete(id);
    }

    get pending() {
        return this.#timers.size;
    }

    // Runs every timer that falls due within the next `ms` milliseconds, in time order.
    advance(ms) {
        const end = this.now + ms;
        for (;;) {
            let nextId = null;
            let next = null;
            for (const [id, timer] of this.#timers) {
                if (timer.due <= end && (next === null || timer.due < next.due)) {
                    nextId = id;
                    next = timer;
                }
            }
            if (next === null) {
                break;
            }
            this.now = next.due;
            if (next.repeat) {
                next.due += next.ms;
            } else {
                this.#timers.delete(nextId);
            }
            next.fn();
        }
        this.now = end;
    }
}

// A page with the bridge loaded.
//   settings: values for the dump program (osName, useHttpsScheme, labels, ...)
//   answer(request): the host's answer to a POST, a Response or a promise of one; throwing or
//     rejecting is a failed request. `request` is { url, method, headers (a Headers), body }.
//   before: page-realm code that runs before the scripts.
//   channel: false leaves window.ipc undefined.
export function createPage({ settings = {}, answer, before, channel = true, randomIds = [] } = {}) {
    const clock = new FakeClock();
    const record = { requests: [], messages: [], warnings: [], errors: [] };
    const ids = [...randomIds];
    const window = {
        console: {
            log: () => {},
            warn: (...args) => record.warnings.push(args),
            error: (...args) => record.errors.push(args),
        },
        setInterval: (fn, ms) => clock.setInterval(fn, ms),
        clearInterval: (id) => clock.clear(id),
        setTimeout: (fn, ms) => clock.setTimeout(fn, ms),
        clearTimeout: (id) => clock.clear(id),
        crypto: {
            getRandomValues(array) {
                if (ids.length) {
                    array[0] = ids.shift();
                    return array;
                }
                return webcrypto.getRandomValues(array);
            },
        },
        fetch(url, init) {
            const request = {
                url,
                method: init.method,
                headers: new Headers(init.headers),
                body: init.body,
                init,
            };
            record.requests.push(request);
            try {
                return Promise.resolve(
                    (answer ?? (() => new Promise(() => {})))(request),
                );
            } catch (e) {
                return Promise.reject(e);
            }
        },
    };
    if (channel) {
        window.ipc = Object.freeze({ postMessage: (text) => record.messages.push(text) });
    }
    const context = vm.createContext(window);
    vm.runInContext('globalThis.window = globalThis;', context);
    if (before) {
        vm.runInContext(before, context);
    }
    renderScripts(settings).forEach((script, i) => {
        vm.runInContext(script.text, context, { filename: `page-script-${i}.js` });
    });
    const run = (code) => vm.runInContext(code, context);
    return {
        context,
        clock,
        record,
        run,
        window: run('window'),
        bridge: run(`window[${JSON.stringify(NAMES.bridgeGlobal)}]`),
        // Lets the fake host's promises and the page's callbacks run.
        async settle() {
            for (let i = 0; i < 10; i++) {
                await nextTurn();
            }
        },
    };
}

// An answer of the custom-scheme receiver.
export function hostAnswer(body, { status = 'ok', contentType = 'application/json' } = {}) {
    const headers = {};
    if (status !== null) {
        headers[NAMES.responseStatusHeader] = status;
    }
    if (contentType !== null) {
        headers['Content-Type'] = contentType;
    } else if (typeof body === 'string') {
        // A text body would get a text/plain type of its own.
        body = new TextEncoder().encode(body);
    }
    return new Response(body, { status: 200, headers });
}

// The bytes a fetch body would put on the wire.
export async function bodyBytes(body) {
    return [...new Uint8Array(await new Response(body).arrayBuffer())];
}
