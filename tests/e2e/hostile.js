// What a hostile or broken page does to the host, run by a page of the endpoint and by a page of
// the local origin (run_e2e.py, case hostile). Each step runs in a program of its own and reports
// to the test server; the test samples the program's memory meanwhile, checks the reports and
// then closes the window.
//
//   hostileRun({ names, key, report, local, step, next })
//
// names   the bridge's literal names (bridge/names.json)
// key     the run's invoke key, which the test build lets the test choose and hand to the page,
//         so that malformed requests get past the key check and reach the decoder
// report  sends one report: report({ phase: ..., ... })
// local   whether this page is of the local origin
// step    which part to run: "ipc" (a burst on the ipc scheme, then malformed requests),
//         "channel" (a burst on the message channel, then malformed channel messages),
//         "midstream" (window.open in a loop, many listeners, a 10 MB title), "large" (large
//         answers that are not fetched in time; local pages only) or "navigate" (one step of the
//         navigation loop)
// next    for "navigate": the address of the next step, given its number
// slow    how many times longer than usual the program may take (a sanitizer build's)
//
// Every step ends, after 5 s of idling, with the report "<local|remote>-<step>-done".
/* exported hostileRun */
'use strict';

const BURST = 100000;
const NAVIGATIONS = 100;
const WINDOW_OPENS = 1000;
const LISTENERS = 5000;
const TITLE_BYTES = 10 * 1024 * 1024;
// Large answers: images of LARGE_SIDE x LARGE_SIDE pixels (16 MiB of RGBA each), LARGE_ANSWERS
// of them at once, three times what the host's queue of unfetched answers holds (128 MiB). The
// page keeps its thread busy for BUSY_MS meanwhile, so that the host has queued them all before
// the page runs the first fetch.
const LARGE_SIDE = 2048;
const LARGE_ANSWERS = 24;
const BUSY_MS = 5000;
// After a burst the page does nothing for this long, so that the test sees the memory settle.
const SETTLE_MS = 5000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `done()` holds or `ms` have passed, then a little longer, so that anything that
// should not come has the time to come too.
async function settle(done, ms) {
  for (const end = performance.now() + ms; !done() && performance.now() < end;) await sleep(50);
  await sleep(500);
}

function outcome(promise, ms = 10000) {
  return Promise.race([
    promise.then((v) => 'resolved ' + JSON.stringify(v),
                 (e) => 'rejected ' + (typeof e === 'string' ? e : JSON.stringify(e))),
    sleep(ms).then(() => 'pending'),
  ]);
}

// `count` calls at once, each to a command of its own name that no module has: every one must
// be refused with the text that names its own command (so each answer reached its own callback),
// "not allowed" for a remote page, "not found" for a local one; and none answered twice (a second
// answer finds its callback gone, which the bridge reports with a warning).
async function burst(bridge, count, local, slow) {
  const refusal = (name) => 'Command ' + name + (local ? ' not found' : ' not allowed by ACL');
  const warn = console.warn;
  let unknown = 0;
  console.warn = function (...args) {
    if (String(args[0]).includes('was not found')) unknown++;
    return warn.apply(console, args);
  };
  const started = performance.now();
  const calls = new Array(count);
  for (let i = 0; i < count; i++) {
    calls[i] = bridge.invoke('burst-' + i).then(
      (v) => 'resolved ' + JSON.stringify(v),
      (e) => (e === refusal('burst-' + i) ? '' : 'call ' + i + ' got ' + e));
  }
  const answers = await Promise.race([Promise.all(calls), sleep(240000 * slow).then(() => null)]);
  const seconds = ((performance.now() - started) / 1000).toFixed(2);
  // A second answer would come after the first: leave it the time to arrive.
  await sleep(500);
  console.warn = warn;
  if (answers === null) return { burst: 'pending', seconds };
  const wrong = answers.filter(Boolean);
  if (wrong.length) return { burst: wrong.length + ' wrong answers, the first: ' + wrong[0], seconds };
  return { burst: unknown ? unknown + ' answers to calls already answered' : 'all answered once', seconds };
}

// Requests to the ipc scheme that no page script of ours would make. Each must get an error
// answer at once, and none may make a command act: they all name plugin:event|emit with an event
// this page listens for.
function malformedRequests(names, key) {
  const good = () => ({
    'Content-Type': 'application/json',
    [names.callbackHeader]: '1',
    [names.errorHeader]: '2',
    [names.invokeKeyHeader]: key || 'not-the-key',
  });
  const without = (name) => { const h = good(); delete h[name]; return h; };
  const withHeader = (name, value) => ({ ...good(), [name]: value });
  const probe = JSON.stringify({ event: 'hostile-probe', payload: 1 });
  const invalidUtf8 = new Uint8Array([0x7b, 0x22, 0x65, 0x76, 0x65, 0x6e, 0x74, 0x22, 0x3a, 0x22,
                                      0xff, 0xfe, 0xc3, 0x28, 0x22, 0x7d]);
  const big = new Uint8Array(64 * 1024 * 1024).fill(0x20);
  big[big.length - 1] = 0x78;  // 64 MiB of spaces and one "x": no JSON
  const duplicated = (name, a, b) => { const h = new Headers(good()); h.set(name, a); h.append(name, b); return h; };
  return [
    ['empty body', { headers: good(), body: '' }],
    ['64 MiB body', { headers: good(), body: big }],
    ['invalid UTF-8 body', { headers: good(), body: invalidUtf8 }],
    ['text/plain', { headers: withHeader('Content-Type', 'text/plain'), body: probe }],
    ['form', { headers: withHeader('Content-Type', 'application/x-www-form-urlencoded'), body: probe }],
    ['no media type', { headers: withHeader('Content-Type', 'json'), body: probe }],
    ['no callback header', { headers: without(names.callbackHeader), body: probe }],
    ['no error header', { headers: without(names.errorHeader), body: probe }],
    ['no key header', { headers: without(names.invokeKeyHeader), body: probe }],
    ['two callback headers', { headers: duplicated(names.callbackHeader, '1', '3'), body: probe }],
    ['two content types', { headers: duplicated('Content-Type', 'application/json', 'text/plain'), body: probe }],
    ['callback 2^32', { headers: withHeader(names.callbackHeader, '4294967296'), body: probe }],
    ['callback -1', { headers: withHeader(names.callbackHeader, '-1'), body: probe }],
    ['callback 1e3', { headers: withHeader(names.callbackHeader, '1e3'), body: probe }],
    ['error id 20 digits', { headers: withHeader(names.errorHeader, '99999999999999999999'), body: probe }],
    ['GET', { method: 'GET', headers: good() }],
  ];
}

async function malformed(bridge, names, key) {
  const address = bridge.convertFileSrc('plugin:event|emit', 'ipc');
  const results = {};
  for (const [name, init] of malformedRequests(names, key)) {
    const answered = (async () => {
      try {
        const r = await fetch(address, { method: 'POST', ...init });
        return r.status + ' ' + (r.headers.get(names.responseStatusHeader) || '-') + ' ' + await r.text();
      } catch (e) {
        return 'failed ' + e;
      }
    })();
    results[name] = await Promise.race([answered, sleep(60000).then(() => 'pending')]);
  }
  return results;
}

// Messages on the engine's message channel that no page script of ours would post.
function malformedChannelMessages(names, key) {
  const keyed = (o) => JSON.stringify({ ...o, [names.invokeKeyField]: key || 'not-the-key' });
  return [
    '',
    'not json',
    '[]',
    '{"cmd": 1}',
    keyed({ cmd: 'plugin:event|emit', callback: -1, error: 2, payload: { event: 'hostile-probe' } }),
    keyed({ cmd: 'plugin:event|emit', callback: 4294967296, error: 2, payload: { event: 'hostile-probe' } }),
    keyed({ cmd: 'plugin:event|emit', callback: '1', error: 2, payload: { event: 'hostile-probe' } }),
    keyed({ cmd: 'plugin:event|emit', error: 2, payload: { event: 'hostile-probe' } }),
    '\ud800',
    '{"cmd":"plugin:event|emit","callback":1,"error":2,"payload":' + '['.repeat(100000),
  ];
}

async function transportStep(bridge, names, key, report, local, transport, slow) {
  const where = local ? 'local' : 'remote';
  // Events of the probe: any malformed call that made emit act would be heard here. Remote
  // pages may not listen; for them the refusal of every call is the proof.
  let probes = 0;
  if (local) {
    const heard = bridge.transformCallback(() => { probes++; });
    await bridge.invoke('plugin:event|listen', {
      event: 'hostile-probe', target: { kind: 'Any' }, handler: heard });
  }
  if (transport === 'channel' && local) {
    // A page's own header with a name fetch refuses makes the scheme request fail at once; from
    // then on this document's calls take the message channel. (The remote page's own CSP blocks
    // the scheme.)
    await outcome(bridge.invoke('plugin:app|version', {}, { headers: { 'bad name': 'x' } }));
  }
  await report({ phase: where + '-' + transport + '-start' });
  await sleep(2000);
  await report({ phase: where + '-' + transport + '-burst', ...(await burst(bridge, BURST, local, slow)) });
  await sleep(SETTLE_MS);
  await report({ phase: where + '-' + transport + '-settled' });

  const results = { phase: where + '-' + transport + '-malformed' };
  if (transport === 'ipc') {
    for (const [name, got] of Object.entries(await malformed(bridge, names, key))) {
      results['ipc ' + name] = got;
    }
  }
  // An answer to any malformed channel message would run a callback this page never registered,
  // which the bridge reports with a warning. The messages are handled in order, so once the
  // well-formed call after them is answered, any such answer has come.
  const warn = console.warn;
  let stray = 0;
  console.warn = function (...args) {
    if (String(args[0]).includes('was not found')) stray++;
    return warn.apply(console, args);
  };
  if (transport === 'channel') {
    for (const message of malformedChannelMessages(names, key)) {
      window.ipc.postMessage(message);
    }
  }
  // The bridge still answers, and a well-formed emit is heard (so the listener above works).
  results.after = await outcome(bridge.invoke('plugin:app|version'));
  console.warn = warn;
  if (transport === 'channel') results.stray_answers = String(stray);
  if (local) {
    results.probes_before_emit = String(probes);
    results.emit = await outcome(bridge.invoke('plugin:event|emit', { event: 'hostile-probe', payload: 1 }));
    await settle(() => probes >= 1, 20000);
    results.probes = String(probes);
  }
  await report(results);
}

async function midstream(bridge, local) {
  const changes = { phase: (local ? 'local' : 'remote') + '-midstream' };
  // window.open in a loop: no window may appear.
  let opened = 0;
  for (let i = 0; i < WINDOW_OPENS; i++) {
    if (window.open(i % 2 ? 'about:blank' : '/opened?' + i, '_blank')) opened++;
  }
  changes.opened = String(opened);
  // Thousands of listeners, never removed (refused for a remote page).
  const listening = [];
  let heard = 0;
  for (let i = 0; i < LISTENERS; i++) {
    const handler = bridge.transformCallback(() => { heard++; });
    listening.push(bridge.invoke('plugin:event|listen', {
      event: 'hostile-many', target: { kind: 'Any' }, handler }).then(() => 'ok', (e) => String(e)));
  }
  const listened = await Promise.all(listening);
  changes.listened = String(listened.filter((v) => v === 'ok').length);
  changes.listen_refusal = listened.find((v) => v !== 'ok') || '';
  if (local) {
    await bridge.invoke('plugin:event|emit', { event: 'hostile-many', payload: 1 });
    await settle(() => heard >= LISTENERS, 60000);
  }
  changes.heard = String(heard);
  // A 10 MB title, which must not reach the window.
  document.title = 'T'.repeat(TITLE_BYTES);
  await sleep(1000);
  changes.title_length = String(document.title.length);
  changes.after = await outcome(bridge.invoke('plugin:app|version'));
  return changes;
}

// Large answers that the page does not fetch in time. Messages posted on the channel directly,
// with the custom scheme not blocked, have their large answers queued in the host until the page
// fetches them. Here they come faster than the page fetches: the host keeps the newest within its
// budget, and the calls whose answers it dropped fail with "data not found".
async function largeAnswers(bridge, names, key, report) {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = LARGE_SIDE;
  const context = canvas.getContext('2d');
  context.fillStyle = '#3a7';
  context.fillRect(0, 0, LARGE_SIDE, LARGE_SIDE);
  const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const rid = await bridge.invoke('plugin:image|from_bytes', {
    bytes: Array.from(new Uint8Array(await png.arrayBuffer())) });
  const expected = LARGE_SIDE * LARGE_SIDE * 4;
  const results = { phase: 'local-large', answered: 0, wrong: 0, settled: 0 };
  const errors = {};
  await report({ phase: 'local-large-start' });
  await sleep(2000);
  for (let i = 0; i < LARGE_ANSWERS; i++) {
    const message = {
      cmd: 'plugin:image|rgba',
      callback: bridge.transformCallback((value) => {
        results.settled++;
        if (value instanceof ArrayBuffer && value.byteLength === expected) results.answered++;
        else results.wrong++;
      }, true),
      error: bridge.transformCallback((error) => {
        results.settled++;
        errors[String(error)] = (errors[String(error)] || 0) + 1;
      }, true),
      payload: { rid },
      options: { customProtocolIpcBlocked: false },
    };
    message[names.invokeKeyField] = key;
    window.ipc.postMessage(JSON.stringify(message));
  }
  // The page's thread is busy: the host's answers, each of which would fetch its body, wait.
  for (const end = performance.now() + BUSY_MS; performance.now() < end;) { /* busy */ }
  await settle(() => results.settled === LARGE_ANSWERS, 120000);
  results.errors = JSON.stringify(errors);
  results.after = await outcome(bridge.invoke('plugin:app|version'));
  await report(results);
  await sleep(SETTLE_MS);
  await report({ phase: 'local-large-settled' });
}

async function hostileRun({ names, key, report, local, step, next, slow = 1 }) {
  const bridge = window[names.bridgeGlobal];
  const where = local ? 'local' : 'remote';
  if (step === 'navigate') {
    const number = Number(new URLSearchParams(location.search).get('nav') || '0');
    if (number < NAVIGATIONS) {
      location.replace(next(number + 1));
      return;
    }
    // The end of the loop: the bridge still answers here.
    const answer = await outcome(bridge.invoke('plugin:app|version'));
    await report({ phase: where + '-navigated', count: String(number), answer });
  } else if (step === 'midstream') {
    await report(await midstream(bridge, local));
  } else if (step === 'large') {
    await largeAnswers(bridge, names, key, report);
  } else {
    await transportStep(bridge, names, key, report, local, step, slow);
  }
  // Idle before the end, so that the test sees where the memory settles.
  await sleep(SETTLE_MS);
  await report({ phase: where + '-' + step + '-done' });
}
