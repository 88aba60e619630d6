// Runs the real page and bridge scripts in two fresh V8 contexts, standing
// for the page's world and the bridge's world of one frame: they share only
// the frame's event target, as the two worlds share the DOM. Both transports
// are driven through recording stand-ins for the message handler and fetch.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const vm = require('node:vm');

const dump = process.argv[2];
const ORIGIN = 'quirewell://localhost';

// Returns the page world's window and global object.
function load(key, handler, fetchImpl) {
  const frame = new EventTarget();
  const bridgeWindow = {
    origin: ORIGIN,
    addEventListener: frame.addEventListener.bind(frame),
    dispatchEvent: frame.dispatchEvent.bind(frame),
  };
  if (handler) bridgeWindow.webkit = { messageHandlers: { quirewellIpc: handler } };
  const bridgeWorld = vm.createContext({ window: bridgeWindow, fetch: fetchImpl, CustomEvent });
  vm.runInContext(execFileSync(dump, ['bridge', key], { encoding: 'utf8' }), bridgeWorld);
  const pageWorld = vm.createContext({ window: frame, EventTarget, CustomEvent });
  vm.runInContext(execFileSync(dump, ['page'], { encoding: 'utf8' }), pageWorld);
  return Object.assign(frame, { world: pageWorld, bridgeWindow });
}

const settledWithin = (promise, ms) => Promise.race([
  promise.then(() => 'settled', () => 'settled'),
  new Promise((r) => setTimeout(() => r('pending'), ms))]);

// Values made in the script's context have that context's prototypes.
const plain = (value) => JSON.parse(JSON.stringify(value));

async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    return e;
  }
  assert.fail('expected a rejection');
}

const cases = [
  ['message channel: sends cmd, key and JSON payload; resolves with the parsed result', async () => {
    const sent = [];
    const window = load('k1', { postMessage: (m) => { sent.push(m); return Promise.resolve('{"n":2}'); } });
    assert.deepEqual(plain(await window.__quirewell.invoke('do_merge', { a: 1 })), { n: 2 });
    assert.deepEqual(plain(sent), [{ cmd: 'do_merge', key: 'k1', payload: '{"a":1}', origin: ORIGIN }]);
  }],
  ['message channel: no args sends an empty object', async () => {
    const sent = [];
    const window = load('k1', { postMessage: (m) => { sent.push(m); return Promise.resolve('null'); } });
    assert.equal(await window.__quirewell.invoke('x'), null);
    assert.equal(sent[0].payload, '{}');
  }],
  ['message channel: a JSON string error becomes the plain text', async () => {
    const window = load('k1', { postMessage: () => Promise.reject(new Error('"Command x not found"')) });
    assert.equal(await rejection(window.__quirewell.invoke('x')), 'Command x not found');
  }],
  ['message channel: missing handler rejects', async () => {
    const window = load('k1', null);
    assert.equal(await rejection(window.__quirewell.invoke('x')), 'message bridge unavailable');
  }],
  ['keys that look like code arrive byte for byte', async () => {
    for (const key of ['"; window.pwned = 1; "', "'\\\n</script>", '\u2028\u2029', '合并']) {
      const sent = [];
      const window = load(key, { postMessage: (m) => { sent.push(m); return Promise.resolve('0'); } });
      await window.__quirewell.invoke('x');
      assert.equal(sent[0].key, key);
      assert.equal(window.pwned, undefined);
      assert.equal(window.bridgeWindow.pwned, undefined);
    }
  }],
  ['IPC scheme: posts the encoded command in its header and the payload\'s UTF-8 as body; resolves on 200', async () => {
    const calls = [];
    const fetchImpl = (url, init) => {
      calls.push({ url, init });
      return Promise.resolve({ ok: true, text: () => Promise.resolve('[1]') });
    };
    const window = load('k2', null, fetchImpl);
    assert.deepEqual(plain(await window.__quirewell.invokeViaScheme('plugin:a|b c', { z: 'y\u00e9' })), [1]);
    assert.equal(calls[0].url, 'quirewell-ipc://localhost/');
    assert.equal(calls[0].init.method, 'POST');
    assert.deepEqual(plain(calls[0].init.headers),
                     { 'Quirewell-Invoke-Key': 'k2', 'Content-Type': 'application/json', 'Quirewell-Command': 'plugin%3Aa%7Cb%20c' });
    assert.equal(Buffer.from(Array.from(calls[0].init.body)).toString('utf8'), '{"z":"y\u00e9"}');
  }],
  ['IPC scheme: the address is the same for every command, the header is plain ASCII', async () => {
    const calls = [];
    const window = load('k2', null, (url, init) => {
      calls.push({ url, command: init.headers['Quirewell-Command'] });
      return Promise.resolve({ ok: true, text: () => Promise.resolve('0') });
    });
    for (const cmd of ['.', '..', 'a/..', ' a ', 'a?b#c', '%2e', '\u5408\uD83D\uDCC4'])
      await window.__quirewell.invokeViaScheme(cmd);
    assert.deepEqual(plain(calls), [
      { url: 'quirewell-ipc://localhost/', command: '%2E' },
      { url: 'quirewell-ipc://localhost/', command: '%2E%2E' },
      { url: 'quirewell-ipc://localhost/', command: 'a%2F%2E%2E' },
      { url: 'quirewell-ipc://localhost/', command: '%20a%20' },
      { url: 'quirewell-ipc://localhost/', command: 'a%3Fb%23c' },
      { url: 'quirewell-ipc://localhost/', command: '%252e' },
      { url: 'quirewell-ipc://localhost/', command: '%E5%90%88%F0%9F%93%84' },
    ]);
  }],
  ['a call event with fields that are not texts: the channel gets them as they are, the scheme no command', async () => {
    const posted = [];
    const fetched = [];
    const window = load('k3', { postMessage: (m) => { posted.push(m); return Promise.reject(new Error('"no"')); } },
                        (url, init) => { fetched.push(init); return Promise.resolve({ ok: false, text: () => Promise.resolve('"no"') }); });
    const waiting = new Map();
    window.addEventListener('quirewell-bridge-answer', (e) => waiting.get(JSON.parse(e.detail).id)?.(), true);
    let next = 0;
    const send = (via, fields) => new Promise((resolve) => {
      const id = 'raw-' + ++next;
      waiting.set(id, resolve);
      window.dispatchEvent(new CustomEvent('quirewell-bridge-call', { detail: JSON.stringify({ ...fields, id, via }) }));
    });
    const rows = [{ cmd: null, payload: '{}' }, { cmd: {}, payload: '{}' }, { payload: '{}' }, { cmd: 'x' },
                  { cmd: 'x', payload: null }, { cmd: 'x', payload: { a: 1 } }];
    for (const fields of rows) {
      await send('message', fields);
      await send('scheme', fields);
    }
    assert.deepEqual(plain(posted.map((m) => [m.cmd, m.payload])), rows.map((f) => [f.cmd, f.payload]).map(plain));
    assert.deepEqual(fetched.map((init) => 'Quirewell-Command' in init.headers), rows.map(() => false));
    await send('scheme', { cmd: 'x', payload: '{"a":"\uD800"}' });
    assert.equal(fetched.at(-1).headers['Quirewell-Command'], 'x');
    assert.deepEqual(Array.from(fetched.at(-1).body).slice(6, 9), [0xED, 0xA0, 0x80],
                     'a lone surrogate in the payload is sent as its three bytes');
  }],
  ['IPC scheme: an error answer rejects with the plain text', async () => {
    const fetchImpl = () => Promise.resolve({
      ok: false, text: () => Promise.resolve('"Command plugin:a|b not allowed by ACL"') });
    const window = load('k2', null, fetchImpl);
    assert.equal(await rejection(window.__quirewell.invokeViaScheme('plugin:a|b')),
                 'Command plugin:a|b not allowed by ACL');
  }],
  ['the API cannot be replaced', async () => {
    const window = load('secret-key', null);
    assert.equal(Reflect.set(window, '__quirewell', null), false);
    assert.equal(Reflect.set(window.__quirewell, 'invoke', null), false);
    assert.equal(typeof window.__quirewell.invoke, 'function');
    assert.deepEqual(Object.keys(window.__quirewell).sort(), ['invoke', 'invokeViaScheme']);
  }],
  ['page script that replaces what the scripts call never sees the key', async () => {
    const KEY = 'a1'.repeat(32);
    const window = load(KEY, { postMessage: () => Promise.resolve('"ok"') },
                        () => Promise.resolve({ ok: true, text: () => Promise.resolve('"ok"') }));
    // In the page's world, after the scripts ran: replace everything they
    // could call, record every argument, listen to every bridge event.
    vm.runInContext(`
      var seen = [];
      var restore = [];
      var original = { stringify: JSON.stringify, String: String, apply: Reflect.apply };
      var record = function (args) {
        for (var i = 0; i < args.length; i++) {
          try { seen.push(original.stringify(args[i])); } catch (e) {}
          try { seen.push(original.String(args[i] && args[i].detail !== undefined ? args[i].detail : args[i])); } catch (e) {}
        }
      };
      var wrap = function (owner, name) {
        var f = owner[name];
        owner[name] = function () { record(arguments); return original.apply(f, this, arguments); };
        restore.push(function () { owner[name] = f; });
      };
      wrap(JSON, 'stringify'); wrap(JSON, 'parse'); wrap(Reflect, 'apply'); wrap(Object, 'freeze');
      wrap(EventTarget.prototype, 'dispatchEvent'); wrap(EventTarget.prototype, 'addEventListener');
      wrap(Promise.prototype, 'then'); wrap(Promise, 'resolve');
      String = function (x) { record([x]); return original.String(x); };
      ['quirewell-bridge-call', 'quirewell-bridge-answer'].forEach(function (type) {
        window.addEventListener(type, function (e) { record([e]); }, true);
      });`, window.world);
    assert.equal(await window.__quirewell.invoke('x', { a: 1 }), 'ok');
    assert.equal(await window.__quirewell.invokeViaScheme('x', { a: 1 }), 'ok');
    // EventTarget is shared with this test's own realm: put it back.
    vm.runInContext('restore.forEach(function (undo) { undo(); })', window.world);
    const seen = vm.runInContext('seen', window.world);
    assert.ok(seen.length > 0, 'the recorder saw the calls');
    assert.deepEqual(plain(seen.filter((t) => String(t).includes(KEY))), []);
  }],
  ['a dropped message leaves the call pending', async () => {
    const window = load('k1', { postMessage: () => Promise.resolve(undefined) });
    assert.equal(await settledWithin(window.__quirewell.invoke('x'), 200), 'pending');
  }],
  ['calls that cannot be sent reject instead of throwing', async () => {
    const sent = [];
    const window = load('k1', { postMessage: () => Promise.resolve('0') },
                        (url, init) => { sent.push(init.headers['Quirewell-Command']); return Promise.resolve({ ok: false, text: () => Promise.resolve('"no"') }); });
    const cyclic = {};
    cyclic.self = cyclic;
    for (const fn of ['invoke', 'invokeViaScheme']) {
      for (const args of [cyclic, { n: 1n }]) {
        let promise;
        assert.doesNotThrow(() => { promise = window.__quirewell[fn]('x', args); });
        assert.equal((await rejection(promise)).name, 'TypeError');
      }
    }
    assert.equal(await rejection(window.__quirewell.invokeViaScheme('x\uD800y')), 'no');
    assert.deepEqual(sent, ['x%ED%A0%80y'], 'a lone surrogate is sent as its three bytes');
  }],
];

(async () => {
  let failed = 0;
  for (const [name, run] of cases) {
    try {
      await run();
      console.log('ok   ' + name);
    } catch (e) {
      failed++;
      console.log('FAIL ' + name + '\n     ' + e.message);
    }
  }
  process.exit(failed ? 1 : 0);
})();
