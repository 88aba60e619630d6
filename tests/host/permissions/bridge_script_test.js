// Runs the real bridge script in a fresh V8 context and drives both
// transports through recording stand-ins for the message handler and fetch.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const vm = require('node:vm');

const dump = process.argv[2];

function load(key, handler, fetchImpl) {
  const script = execFileSync(dump, [key], { encoding: 'utf8' });
  const window = {};
  if (handler) window.webkit = { messageHandlers: { quirewellIpc: handler } };
  const context = vm.createContext({ window, fetch: fetchImpl, JSON, Promise, String, Object });
  vm.runInContext(script, context);
  return window;
}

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
    assert.deepEqual(plain(sent), [{ cmd: 'do_merge', key: 'k1', payload: '{"a":1}' }]);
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
    }
  }],
  ['IPC scheme: posts to the encoded command with the key header; resolves on 200', async () => {
    const calls = [];
    const fetchImpl = (url, init) => {
      calls.push({ url, init });
      return Promise.resolve({ ok: true, text: () => Promise.resolve('[1]') });
    };
    const window = load('k2', null, fetchImpl);
    assert.deepEqual(plain(await window.__quirewell.invokeViaScheme('plugin:a|b c', { z: 'y' })), [1]);
    assert.equal(calls[0].url, 'quirewell-ipc://localhost/plugin%3Aa%7Cb%20c');
    assert.equal(calls[0].init.method, 'POST');
    assert.deepEqual(plain(calls[0].init.headers),
                     { 'Quirewell-Invoke-Key': 'k2', 'Content-Type': 'application/json' });
    assert.equal(calls[0].init.body, '{"z":"y"}');
  }],
  ['IPC scheme: an error answer rejects with the plain text', async () => {
    const fetchImpl = () => Promise.resolve({
      ok: false, text: () => Promise.resolve('"Command plugin:a|b not allowed by ACL"') });
    const window = load('k2', null, fetchImpl);
    assert.equal(await rejection(window.__quirewell.invokeViaScheme('plugin:a|b')),
                 'Command plugin:a|b not allowed by ACL');
  }],
  ['the API cannot be replaced and the key is not exposed', async () => {
    const window = load('secret-key', null);
    assert.equal(Reflect.set(window, '__quirewell', null), false);
    assert.equal(Reflect.set(window.__quirewell, 'invoke', null), false);
    assert.equal(typeof window.__quirewell.invoke, 'function');
    assert.deepEqual(Object.keys(window.__quirewell).sort(), ['invoke', 'invokeViaScheme']);
    assert.ok(!JSON.stringify(Object.getOwnPropertyNames(window)).includes('secret-key'));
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
