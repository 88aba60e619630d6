// The message bridge in the real web view, as strangers use it: frames of
// other origins, texts with NULs and lone surrogates, senders without the
// key, bursts of large dropped messages, page script that replaces what the
// bridge calls. Every case goes over both transports.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { TestHost } from './harness.mjs';
import { testHome, waitForDescendant } from '../support/session.mjs';
import { pause, poll } from '../support/wait.mjs';

const PENDING_MS = 1500;
// How long a call that must be answered may take on a loaded machine; only
// a failing test waits this long.
const ANSWER_MS = 10000;
let host;
let KEY;

before(async () => {
  assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)');
  host = TestHost.start({ env: testHome().env });
  KEY = await host.invokeKey();
  assert.match(KEY, /^[0-9a-f]{64}$/);
  await host.waitFor('load-finished', 60000);
});

after(async () => {
  const { code, stderr } = await host.close();
  assert.equal(code, 0);
  // Only the dropped messages' lines; nothing else reached stderr.
  for (const line of stderr.split('\n').filter(Boolean)) assert.match(line, /dropped a bridge message/);
});

// In the page: how a raw fetch on the IPC scheme ends. A scheme nobody
// serves fails with the same text, so "no answer" is a failure that tells
// the sender nothing, or a fetch that never ends.
const schemeOutcome = (address, init) => `
  const settle = (p) => Promise.race([
    p.then(async (r) => ({ status: r.status, body: await r.text() }), (e) => ({ failed: String(e.message ?? e) })),
    new Promise((r) => setTimeout(() => r('pending'), ${PENDING_MS}))]);
  const [got, nobody] = await Promise.all([
    settle(fetch(${JSON.stringify(address)}, ${init})),
    settle(fetch('quirewell-nobody://localhost/x', { method: 'POST' }))]);
  return got === 'pending' || (got.failed && got.failed === nobody.failed) ? 'no answer' : got;`;

// Posts one raw message to the handler wherever it can be reached (the
// bridge's own world, or the page's world where the handler used to live).
// A reply that the shell releases unanswered resolves with undefined, which
// the bridge script takes for no answer.
async function channelOutcome(messageSource) {
  const body = `
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirewellIpc;
    if (!handler) return 'unreachable';
    return await Promise.race([
      handler.postMessage(${messageSource}).then(
        (v) => (v === undefined ? 'no answer' : { resolved: v }),
        (e) => ({ rejected: JSON.parse(e.message) })),
      new Promise((r) => setTimeout(() => r('no answer'), ${PENDING_MS}))]);`;
  const inBridge = await host.evalBridge(body);
  return inBridge === 'unreachable' ? host.eval(body) : inBridge;
}

// The page's own calls, never thrown: the value or the rejection's text.
const call = (fn, cmdSource, argsSource = '{ a: 1 }') => `
  let promise;
  try { promise = window.__quirewell.${fn}(${cmdSource}, ${argsSource}); }
  catch (e) { return { threw: String(e) }; }
  if (!(promise instanceof Promise)) return { notAPromise: typeof promise };
  return await promise.then((v) => ({ resolved: v }), (e) => ({ rejected: typeof e === 'string' ? e : String(e) }));`;

const TRANSPORTS = ['invoke', 'invokeViaScheme'];
const VIAS = { invoke: 'message', invokeViaScheme: 'scheme' };

// In the page: sends the bridge's internal call event as page script can,
// with any fields, and reports the answer event's error or result, or
// 'pending' when none comes in time. `fields` is source for an object.
const rawCall = (via, fields) => `
  const id = 'raw-' + Math.random();
  const answered = new Promise((r) => addEventListener('quirewell-bridge-answer', function on(e) {
    const a = JSON.parse(e.detail);
    if (a.id !== id) return;
    removeEventListener('quirewell-bridge-answer', on, true);
    r(a.ok ? { resolved: a.json } : { rejected: a.error });
  }, true));
  dispatchEvent(new CustomEvent('quirewell-bridge-call', { detail: JSON.stringify({ ...(${fields}), id, via: ${JSON.stringify(via)} }) }));
  return await Promise.race([answered, new Promise((r) => setTimeout(() => r('pending'), ${ANSWER_MS}))]);`;

describe('each message is judged by the frame that sent it', () => {
  // Each frame waits for the key from the top page, then reports what it got
  // over every road it has: the page API of its own bridge, the handler, and
  // a raw fetch with the key.
  const FRAME_SCRIPT = `<script>
    addEventListener('message', async (event) => {
      const key = event.data;
      const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
      const api = window.__quirewell;
      const report = { origin: window.origin };
      for (const fn of ['invoke', 'invokeViaScheme'])
        report[fn] = api ? await api[fn]('greet', {}).then((v) => ({ resolved: v }), (e) => ({ rejected: text(e) })) : 'no bridge';
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirewellIpc;
      report.handler = handler
        ? await handler.postMessage({ cmd: 'greet', key, payload: '{}' }).then((v) => ({ resolved: v }), (e) => ({ rejected: JSON.parse(e.message) }))
        : 'unreachable';
      report.fetch = await fetch('quirewell-ipc://localhost/', { method: 'POST', body: '{}',
          headers: { 'Quirewell-Invoke-Key': key, 'Quirewell-Command': 'greet', 'Content-Type': 'application/json' } })
        .then(async (r) => ({ status: r.status, body: JSON.parse(await r.text()) }), (e) => ({ failed: text(e) }));
      parent.postMessage(report, '*');
    });
  <\/script>`;
  const FRAMES = [
    { what: 'a sandboxed srcdoc frame', attrs: `sandbox="allow-scripts" srcdoc="${FRAME_SCRIPT.replaceAll('"', '&quot;')}"`,
      origin: 'null', answer: 'Command greet not allowed by ACL' },
    { what: 'a data: frame', attrs: `src="data:text/html,${encodeURIComponent(FRAME_SCRIPT)}"`,
      origin: 'null', answer: 'Command greet not allowed by ACL' },
    { what: 'a same-origin srcdoc frame', attrs: `srcdoc="${FRAME_SCRIPT.replaceAll('"', '&quot;')}"`,
      origin: 'quirewell://localhost', answer: 'Command greet not found' },
  ];

  // Puts a frame in the top page, posts `data` to it and resolves with the
  // first message it posts back; the frame is removed again.
  const frameReport = (attrs, data) => host.eval(`
    document.body.insertAdjacentHTML('beforeend', '<iframe ' + ${JSON.stringify(attrs)} + '></iframe>');
    const el = document.body.lastElementChild;
    await new Promise((r) => el.addEventListener('load', r, { once: true }));
    const report = new Promise((r) => addEventListener('message', function on(e) {
      if (e.source !== el.contentWindow) return;
      removeEventListener('message', on); r(e.data); }));
    el.contentWindow.postMessage(${JSON.stringify(data)}, '*');
    const got = await report;
    el.remove();
    return got;`);

  for (const f of FRAMES) {
    it(`${f.what}: the same answer over both transports, for the frame's own origin`, async () => {
      const got = await frameReport(f.attrs, KEY);
      assert.equal(got.origin, f.origin);
      assert.equal(got.handler, 'unreachable', 'the handler lies outside the page\'s reach');
      const refusal = { rejected: f.answer };
      assert.deepEqual(got.invoke, refusal, 'message channel, through the frame\'s own bridge');
      assert.deepEqual(got.invokeViaScheme, refusal, 'IPC scheme, through the frame\'s own bridge');
      assert.deepEqual(got.fetch, { status: 400, body: f.answer }, 'a raw fetch with the key, judged by its Origin');
    });
  }

  // Page script of the frame sends the internal call event itself and
  // claims the program's own origin in it.
  const CLAIM_SCRIPT = `<script>
    addEventListener('message', async () => {
      const send = (via) => Promise.race([new Promise((resolve) => {
        const id = 'claim-' + via;
        addEventListener('quirewell-bridge-answer', function on(e) {
          const a = JSON.parse(e.detail);
          if (a.id !== id) return;
          removeEventListener('quirewell-bridge-answer', on, true);
          resolve(a.ok ? { resolved: a.json } : { rejected: a.error });
        }, true);
        dispatchEvent(new CustomEvent('quirewell-bridge-call', { detail: JSON.stringify(
          { id, via, cmd: 'greet', payload: '{}', origin: 'quirewell://localhost' }) }));
      }), new Promise((r) => setTimeout(() => r('pending'), ${ANSWER_MS}))]);
      parent.postMessage({ origin: window.origin, message: await send('message'), scheme: await send('scheme') }, '*');
    });
  <\/script>`;
  const CLAIMERS = [
    { what: 'a sandboxed srcdoc frame', attrs: `sandbox="allow-scripts" srcdoc="${CLAIM_SCRIPT.replaceAll('"', '&quot;')}"` },
    { what: 'a data: frame', attrs: `src="data:text/html,${encodeURIComponent(CLAIM_SCRIPT)}"` },
  ];
  for (const f of CLAIMERS) {
    it(`${f.what} that claims the program's origin in its call is still judged by its own, on both transports`, async () => {
      const got = await frameReport(f.attrs, 'go');
      const refusal = { rejected: 'Command greet not allowed by ACL' };
      assert.deepEqual(got, { origin: 'null', message: refusal, scheme: refusal });
    });
  }

  it('the top page keeps its answers on both transports', async () => {
    for (const fn of TRANSPORTS)
      assert.deepEqual(await host.eval(call(fn, "'greet'")), { rejected: 'Command greet not found' }, fn);
  });
});

describe('both transports judge the text as sent', () => {
  // Texts that a URL parser would rewrite (dot segments, "%2e" among them)
  // or cut ("?", "#"), and ones that header handling trims.
  const TEXTS = ['.', '..', 'a/..', './x', 'x/.', '%2e', '%2E%2e', '/..', 'a?b#c', 'a\\b', 'a b', ' a ', '\t', '', 'a,b'];
  it('each command, whatever a URL or a header would make of it, is refused by its own text', async () => {
    const want = {};
    const got = {};
    for (const fn of TRANSPORTS) {
      for (const text of TEXTS) {
        const row = `${fn} ${JSON.stringify(text)}`;
        want[row] = { rejected: `Command ${text} not found` };
        got[row] = await host.eval(call(fn, JSON.stringify(text)));
      }
    }
    assert.deepEqual(got, want);
  });

  // Page script can send the internal call event itself, with fields of any
  // type; a field that is not a well-formed text is unreadable on both.
  const UNREADABLE = { rejected: 'unreadable bridge message' };
  const FIELDS = [
    { what: 'a null command', fields: "{ cmd: null, payload: '{}' }", answer: UNREADABLE },
    { what: 'an object command', fields: "{ cmd: {}, payload: '{}' }", answer: UNREADABLE },
    { what: 'a numeric command', fields: "{ cmd: 5, payload: '{}' }", answer: UNREADABLE },
    { what: 'no command', fields: "{ payload: '{}' }", answer: UNREADABLE },
    { what: 'no payload', fields: "{ cmd: 'greet' }", answer: UNREADABLE },
    { what: 'a null payload', fields: "{ cmd: 'greet', payload: null }", answer: UNREADABLE },
    { what: 'an object payload', fields: "{ cmd: 'greet', payload: { a: 1 } }", answer: UNREADABLE },
    { what: 'a payload with a lone surrogate', fields: "{ cmd: 'greet', payload: '{\"a\":\"\\uD800\"}' }", answer: UNREADABLE },
    { what: 'a command with a lone surrogate', fields: "{ cmd: 'greet\\uDC00', payload: '{}' }", answer: UNREADABLE },
    { what: 'an empty payload is a text', fields: "{ cmd: 'greet', payload: '' }", answer: { rejected: 'Command greet not found' } },
    { what: 'a payload with a surrogate pair', fields: "{ cmd: 'greet', payload: '{\"a\":\"\\uD83D\\uDCC4\"}' }",
      answer: { rejected: 'Command greet not found' } },
    { what: 'the fetch command with a payload that is not JSON', fields: "{ cmd: 'plugin:quirewell-channel|fetch', payload: '{' }",
      answer: { rejected: 'channel data not found' } },
  ];
  it('a command or payload that is not a well-formed text is unreadable, on both transports', async () => {
    const want = {};
    const got = {};
    for (const fn of TRANSPORTS) {
      for (const f of FIELDS) {
        want[`${fn}: ${f.what}`] = f.answer;
        got[`${fn}: ${f.what}`] = await host.eval(rawCall(VIAS[fn], f.fields));
      }
    }
    assert.deepEqual(got, want);
  });
});

describe('texts are read whole', () => {
  const UNREADABLE = 'unreadable bridge message';
  const TEXTS = [
    { what: 'a NUL inside an application command', cmd: "'abc\\0def'", answer: 'Command abc\0def not found' },
    { what: 'a NUL after the fetch command', cmd: "'plugin:quirewell-channel|fetch\\0junk'",
      answer: 'Command plugin:quirewell-channel|fetch\0junk not allowed by ACL' },
    { what: 'a lone high surrogate after the fetch command', cmd: "'plugin:quirewell-channel|fetch\\uD800junk'", answer: UNREADABLE },
    { what: 'a lone low surrogate at the end', cmd: "'greet\\uDC00'", answer: UNREADABLE },
    { what: 'a surrogate pair is a character', cmd: "'greet\\uD83D\\uDCC4'", answer: 'Command greet\u{1F4C4} not found' },
    { what: 'the fetch command itself', cmd: "'plugin:quirewell-channel|fetch'", answer: 'channel data not found' },
  ];
  for (const fn of TRANSPORTS) {
    it(`${fn}: each command text as sent, or refused as unreadable`, async () => {
      for (const t of TEXTS)
        assert.deepEqual(await host.eval(call(fn, t.cmd)), { rejected: t.answer }, t.what);
    });
  }

  const KEYS = [
    { what: 'the key followed by a NUL and more', key: (k) => `${JSON.stringify(k)} + '\\0garbage'` },
    { what: 'the key followed by a lone surrogate and more', key: (k) => `${JSON.stringify(k)} + '\\uDC00junk'` },
    { what: 'the key cut at a NUL', key: (k) => `${JSON.stringify(k.slice(0, 32))} + '\\0' + ${JSON.stringify(k.slice(33))}` },
  ];
  it('a key with more after a NUL or a lone surrogate is not the key, on either transport', async () => {
    for (const k of KEYS)
      assert.equal(await channelOutcome(`{ cmd: 'greet', key: ${k.key(KEY)}, payload: '{}' }`), 'no answer', `channel: ${k.what}`);
    // No page can put such a key on the IPC scheme: fetch and
    // XMLHttpRequest refuse a header value with a NUL or a character above
    // U+00FF before anything is sent, and the libsoup headers that the
    // shell is handed hold each value as a C string. The shell's reading of
    // the key header is tested on its own (shell_ipc_headers_test).
    for (const k of KEYS) {
      const got = await host.eval(`const refused = [];
        try { await fetch('quirewell-ipc://localhost/', { method: 'POST', body: '{}',
          headers: { 'Quirewell-Invoke-Key': ${k.key(KEY)}, 'Quirewell-Command': 'greet' } }); } catch (e) { refused.push('fetch'); }
        const xhr = new XMLHttpRequest();
        xhr.open('POST', 'quirewell-ipc://localhost/');
        try { xhr.setRequestHeader('Quirewell-Invoke-Key', ${k.key(KEY)}); } catch (e) { refused.push('XMLHttpRequest'); }
        return refused;`);
      assert.deepEqual(got, ['fetch', 'XMLHttpRequest'], `scheme: ${k.what}`);
    }
    // What a page can send does reach the shell: the key with more after it
    // gets no answer where the key alone gets its refusal.
    const keyed = (keySource) => `{ method: 'POST', body: '{}',
      headers: { 'Quirewell-Invoke-Key': ${keySource}, 'Quirewell-Command': 'greet' } }`;
    assert.deepEqual(await host.eval(schemeOutcome('quirewell-ipc://localhost/', keyed(JSON.stringify(KEY)))),
      { status: 400, body: JSON.stringify('Command greet not found') }, 'the key alone');
    const MORE = [
      { what: 'the key and an escaped NUL', key: `${JSON.stringify(KEY)} + '%00'` },
      { what: 'the key, a space and more', key: `${JSON.stringify(KEY)} + ' garbage'` },
      { what: 'the key and a Latin-1 character', key: `${JSON.stringify(KEY)} + '\\u00e9'` },
      { what: 'the key twice, as a repeated header reads', key: `${JSON.stringify(KEY)} + ', ' + ${JSON.stringify(KEY)}` },
      { what: 'the key without its last character', key: JSON.stringify(KEY.slice(0, -1)) },
    ];
    for (const m of MORE)
      assert.equal(await host.eval(schemeOutcome('quirewell-ipc://localhost/', keyed(m.key))), 'no answer', `scheme: ${m.what}`);
  });

  it('the scheme reads the command header\'s escapes, %00 too, and refuses ill-formed UTF-8 as unreadable', async () => {
    const rows = [
      ['a plain command', 'quirewell-ipc://localhost/', 'greet', 'Command greet not found'],
      ['an escaped NUL', 'quirewell-ipc://localhost/', 'abc%00def', 'Command abc\0def not found'],
      ['an escaped dot', 'quirewell-ipc://localhost/', '%2e', 'Command . not found'],
      ['an escaped percent sign', 'quirewell-ipc://localhost/', '%252e', 'Command %2e not found'],
      ['a path of its own is not read', 'quirewell-ipc://localhost/other/../x?y#z', 'greet', 'Command greet not found'],
      ['an encoded surrogate', 'quirewell-ipc://localhost/', 'greet%ED%A0%80', UNREADABLE],
      ['a byte that is not UTF-8', 'quirewell-ipc://localhost/', 'greet%FF', UNREADABLE],
      ['a bad escape', 'quirewell-ipc://localhost/', 'a%zz', UNREADABLE],
      ['an escape cut short', 'quirewell-ipc://localhost/', 'a%2', UNREADABLE],
    ];
    for (const [what, address, command, want] of rows) {
      const got = await host.eval(`const r = await fetch(${JSON.stringify(address)}, { method: 'POST', body: '{}',
        headers: { 'Quirewell-Invoke-Key': ${JSON.stringify(KEY)}, 'Quirewell-Command': ${JSON.stringify(command)},
          'Content-Type': 'application/json' } });
        return { status: r.status, body: JSON.parse(await r.text()) };`);
      assert.deepEqual(got, { status: 400, body: want }, what);
    }
  });
});

describe('the key comes before the shape', () => {
  const STRANGERS = [
    { what: 'a text, not an object', message: "'hello'" },
    { what: 'a numeric key', message: "{ cmd: 'greet', key: 5, payload: '{}' }" },
    { what: 'no key at all', message: "{ cmd: 'greet', payload: '{}' }" },
    { what: 'a wrong key and a numeric command', message: `{ cmd: 1, key: '${'f'.repeat(64)}', payload: '{}' }` },
    { what: 'a wrong key and an object payload', message: `{ cmd: 'greet', key: '${'f'.repeat(64)}', payload: {} }` },
    { what: 'the right key wrapped in an object', message: () => `{ cmd: 'greet', key: { k: ${JSON.stringify(KEY)} }, payload: '{}' }` },
  ];
  it('message channel: no answer to a message without the run\'s key, whatever its shape', async () => {
    for (const s of STRANGERS) {
      const message = typeof s.message === 'function' ? s.message() : s.message;
      assert.equal(await channelOutcome(message), 'no answer', s.what);
    }
  });

  it('message channel: with the key, a message of another shape is refused as unreadable', async () => {
    const rows = [
      `{ cmd: 1, key: ${JSON.stringify(KEY)}, payload: '{}' }`,
      `{ cmd: 'greet', key: ${JSON.stringify(KEY)}, payload: {} }`,
      `{ cmd: 'greet', key: ${JSON.stringify(KEY)} }`,
    ];
    for (const message of rows)
      assert.deepEqual(await channelOutcome(message), { rejected: 'unreadable bridge message' }, message);
  });

  const KEYLESS = [
    { what: 'a GET', address: 'quirewell-ipc://localhost/greet', init: "{ method: 'GET' }" },
    { what: 'a PUT', address: 'quirewell-ipc://localhost/greet', init: "{ method: 'PUT', body: '{}' }" },
    { what: 'an OPTIONS', address: 'quirewell-ipc://localhost/greet', init: "{ method: 'OPTIONS' }" },
    { what: 'a POST to another host', address: 'quirewell-ipc://elsewhere/greet', init: "{ method: 'POST', body: '{}' }" },
    { what: 'a POST without the key', address: 'quirewell-ipc://localhost/greet', init: "{ method: 'POST', body: '{}' }" },
    { what: 'a POST with a wrong key', address: 'quirewell-ipc://localhost/greet',
      init: `{ method: 'POST', body: '{}', headers: { 'Quirewell-Invoke-Key': '${'f'.repeat(64)}' } }` },
    { what: 'a GET with a wrong key', address: 'quirewell-ipc://localhost/greet',
      init: `{ method: 'GET', headers: { 'Quirewell-Invoke-Key': '${'f'.repeat(64)}' } }` },
  ];
  it('IPC scheme: no answer to a request without the run\'s key, whatever its method, host or path', async () => {
    for (const k of KEYLESS) assert.equal(await host.eval(schemeOutcome(k.address, k.init)), 'no answer', k.what);
  });

  it('IPC scheme: with the key, another method or host is refused', async () => {
    const keyed = (init) => `{ ...${init}, headers: { 'Quirewell-Invoke-Key': ${JSON.stringify(KEY)}, 'Quirewell-Command': 'greet' } }`;
    const got = async (address, init) => host.eval(`const r = await fetch(${JSON.stringify(address)}, ${keyed(init)});
      return { status: r.status, body: JSON.parse(await r.text()) };`);
    assert.deepEqual(await got('quirewell-ipc://localhost/', "{ method: 'GET' }"),
      { status: 405, body: 'the IPC scheme takes POST requests only' });
    assert.deepEqual(await got('quirewell-ipc://elsewhere/', "{ method: 'POST', body: '{}' }"),
      { status: 400, body: 'unreadable bridge message' });
  });
});

describe('calls never throw', () => {
  const ARGS = [
    { what: 'circular arguments', cmd: "'greet'", args: '(() => { const a = {}; a.self = a; return a; })()', rejected: /TypeError/ },
    { what: 'a BigInt argument', cmd: "'greet'", args: '{ n: 1n }', rejected: /TypeError/ },
    { what: 'a lone-surrogate command', cmd: "'greet\\uD800'", args: '{}', rejected: /^unreadable bridge message$/ },
  ];
  for (const fn of TRANSPORTS) {
    it(`${fn} returns a rejected promise instead of throwing`, async () => {
      for (const a of ARGS) {
        const got = await host.eval(call(fn, a.cmd, a.args));
        assert.ok(got.rejected !== undefined, `${a.what}: ${JSON.stringify(got)}`);
        assert.match(got.rejected, a.rejected, a.what);
      }
    });
  }
});

describe('page script never sees the key', () => {
  // In the page's world: the places page script can read by itself, each
  // searched for `needle`; resolves with the names of those that hold it.
  // Values are read as text and objects one level deep.
  const search = (needle) => host.eval(`
    const needle = ${JSON.stringify(needle)};
    const found = new Set();
    const look = (place, value) => {
      let text = '';
      try { text += String(value); } catch (e) {}
      try { if (value && typeof value === 'object') text += JSON.stringify(value); } catch (e) {}
      try { if (value && typeof value === 'object') for (const k of Object.keys(value)) text += k + String(value[k]); } catch (e) {}
      if (text.includes(needle)) found.add(place);
    };
    look('markup', document.documentElement.outerHTML);
    for (const el of document.querySelectorAll('*')) {
      for (const name of el.getAttributeNames()) look('attribute', name + '=' + el.getAttribute(name));
      if (typeof el.value === 'string') look('form value', el.value);
      if (el.shadowRoot) look('markup', el.shadowRoot.innerHTML);
    }
    look('text', document.documentElement.textContent);
    const own = new Set(Object.getOwnPropertyNames(window));
    for (const name of own) { look('window own property', name); try { look('window own property', window[name]); } catch (e) {} }
    for (const name in window) {
      if (own.has(name)) continue;
      look('window inherited property', name);
      try { look('window inherited property', window[name]); } catch (e) {}
    }
    look('address', [document.URL, document.referrer, window.name, JSON.stringify(history.state)].join(' '));
    look('cookie', document.cookie);
    for (const [place, store] of [['localStorage', localStorage], ['sessionStorage', sessionStorage]])
      for (let i = 0; i < store.length; i++) look(place, store.key(i) + '=' + store.getItem(store.key(i)));
    for (const entry of performance.getEntries()) look('performance', entry.toJSON());
    return [...found].sort();`);
  const consoleHolds = (needle) => host.consoleMessages().some((m) => JSON.stringify(m).includes(needle));

  it('the search reaches every place it names', async () => {
    const canary = 'canary-' + Math.random().toString(16).slice(2);
    await host.eval(`
      const canary = ${JSON.stringify(canary)};
      document.documentElement.setAttribute('data-canary', canary);
      const text = document.createElement('span');
      text.id = 'canary-text';
      text.textContent = canary;
      document.body.append(text);
      window.canaryOwn = canary;
      Object.defineProperty(Window.prototype, 'canaryInherited', { value: canary, enumerable: true, configurable: true });
      localStorage.setItem('canary', canary);
      sessionStorage.setItem('canary', canary);
      performance.mark(canary);
      console.log(canary);`);
    const found = await search(canary);
    await host.eval(`
      document.documentElement.removeAttribute('data-canary');
      document.getElementById('canary-text').remove();
      delete window.canaryOwn;
      delete Window.prototype.canaryInherited;
      localStorage.removeItem('canary');
      sessionStorage.removeItem('canary');
      performance.clearMarks();`);
    // Cookies are not kept for the program's scheme, so none can be planted.
    assert.deepEqual(found, ['attribute', 'localStorage', 'markup', 'performance', 'sessionStorage', 'text',
      'window inherited property', 'window own property']);
    await poll(() => consoleHolds(canary), { timeout: 5000, every: 50 });
    assert.ok(consoleHolds(canary), 'the page\'s console output');
    assert.deepEqual(await search(canary), [], 'the canary was taken away again');
  });

  it('the key is nowhere page script can read, once the bridge has started and after a call on each transport', async () => {
    assert.deepEqual(await search(KEY), [], 'after the bridge started');
    for (const fn of TRANSPORTS)
      assert.deepEqual(await host.eval(call(fn, "'greet'")), { rejected: 'Command greet not found' }, fn);
    assert.deepEqual(await search(KEY), [], 'after a call on each transport');
    assert.equal(consoleHolds(KEY), false, 'the page\'s console output');
  });


  // Replaces, in the page's own world, everything a bridge script could call
  // while it sends, records every argument, then calls both transports.
  it('no replacement of fetch, postMessage, JSON, String, Promise, events or headers receives the key', async () => {
    const got = await host.eval(`
      const seen = [];
      // The recorder uses only what it took before anything is replaced, and
      // records nothing while it runs.
      const stringify = JSON.stringify, Str = String, keys = Object.keys, apply = Reflect.apply, construct = Reflect.construct;
      const isHeaders = (a) => a instanceof Headers;
      let recording = false;
      const record = (what, args) => {
        if (recording) return;
        recording = true;
        try {
          for (const a of args) {
            let text = '';
            try { text += stringify(a); } catch (e) {}
            try { text += Str(a); } catch (e) {}
            try { if (a && typeof a === 'object') for (const k of keys(a)) text += k + Str(a[k]); } catch (e) {}
            try { if (isHeaders(a)) for (const [k, v] of a) text += k + v; } catch (e) {}
            try { if (a && a.headers) text += stringify(a.headers) + (isHeaders(a.headers) ? [...a.headers].join() : ''); } catch (e) {}
            try { if (a && a.detail !== undefined) text += Str(a.detail); } catch (e) {}
            seen.push(what + ' ' + text);
          }
        } finally {
          recording = false;
        }
      };
      const restore = [];
      const wrap = (owner, name, what) => {
        if (!owner || typeof owner[name] !== 'function') return;
        const original = owner[name];
        const wrapped = function (...args) { record(what, args); return new.target ? construct(original, args, new.target) : apply(original, this, args); };
        wrapped.prototype = original.prototype;
        owner[name] = wrapped;
        restore.push(() => { owner[name] = original; });
      };
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirewellIpc;
      if (handler) wrap(handler, 'postMessage', 'postMessage');
      wrap(window, 'fetch', 'fetch');
      wrap(window, 'Request', 'Request');
      wrap(window, 'Headers', 'Headers');
      wrap(Headers.prototype, 'append', 'Headers.append');
      wrap(Headers.prototype, 'set', 'Headers.set');
      wrap(XMLHttpRequest.prototype, 'setRequestHeader', 'XHR.setRequestHeader');
      wrap(JSON, 'stringify', 'JSON.stringify');
      wrap(JSON, 'parse', 'JSON.parse');
      wrap(window, 'String', 'String');
      wrap(window, 'encodeURIComponent', 'encodeURIComponent');
      wrap(Promise, 'resolve', 'Promise.resolve');
      wrap(Promise.prototype, 'then', 'Promise.then');
      wrap(Object, 'freeze', 'Object.freeze');
      wrap(EventTarget.prototype, 'dispatchEvent', 'dispatchEvent');
      wrap(window, 'CustomEvent', 'CustomEvent');
      const listener = (e) => record('event ' + e.type, [e]);
      for (const type of ['quirewell-bridge-call', 'quirewell-bridge-answer', 'message']) window.addEventListener(type, listener, true);
      let answers;
      try {
        answers = [];
        for (const fn of ['invoke', 'invokeViaScheme'])
          answers.push(await window.__quirewell[fn]('greet', { a: 1 }).then((v) => v, (e) => e));
      } finally {
        for (const undo of restore.reverse()) undo();
        for (const type of ['quirewell-bridge-call', 'quirewell-bridge-answer', 'message']) window.removeEventListener(type, listener, true);
      }
      return { answers, leaks: seen.filter((s) => s.includes(${JSON.stringify(KEY)})).map((s) => s.split(' ')[0]), seen: seen.length };`);
    assert.deepEqual(got.answers, ['Command greet not found', 'Command greet not found'], 'the calls still work');
    assert.deepEqual(got.leaks, [], 'roads by which the key reached page script');
  });
});

describe('dropped messages keep nothing', () => {
  const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  const BODY_MIB = 64;
  const REQUESTS = 6;
  const MESSAGES = 3000;

  it('a burst of large wrong-key messages leaves the shell\'s memory and stderr as they were', async (t) => {
    const pid = await waitForDescendant(host.child.pid, 'quirewell_test_host');
    const linesBefore = host.stderr().split('\n').filter(Boolean).length;
    const before = rssMiB(pid);
    // Large bodies over the scheme, without and with a wrong key.
    await host.eval(`
      const body = 'y'.repeat(${BODY_MIB} << 20);
      const sends = [];
      for (let i = 0; i < ${REQUESTS}; i++)
        sends.push(fetch('quirewell-ipc://localhost/greet', { method: 'POST', body,
          headers: i % 2 ? { 'Quirewell-Invoke-Key': '${'f'.repeat(64)}' } : {} }).catch(() => {}));
      await Promise.race([Promise.all(sends), new Promise((r) => setTimeout(r, 20000))]);`, 60000);
    // Many wrong-key messages on the channel, from where the handler is.
    const burst = `
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirewellIpc;
      if (!handler) return false;
      const payload = 'z'.repeat(64 << 10);
      for (let i = 0; i < ${MESSAGES}; i++) handler.postMessage({ cmd: 'greet', key: '${'f'.repeat(64)}', payload });
      return true;`;
    if (!(await host.evalBridge(burst))) await host.eval(burst);
    // Messages are handled in order: once a later call is answered, the
    // burst has been handled too.
    for (const fn of TRANSPORTS)
      assert.deepEqual(await host.eval(call(fn, "'greet'")), { rejected: 'Command greet not found' });
    // Freed memory goes back to the system when WebKit's allocator next
    // scavenges, within seconds; a body still held never does.
    let grown = rssMiB(pid) - before;
    for (const deadline = Date.now() + 30000; grown >= BODY_MIB && Date.now() < deadline;) {
      await pause(500);
      grown = rssMiB(pid) - before;
    }
    t.diagnostic(`shell RSS ${before.toFixed(1)} MiB before, grown by ${grown.toFixed(1)} MiB`);
    assert.ok(grown < BODY_MIB, `the shell grew by ${grown.toFixed(1)} MiB after ${REQUESTS} bodies of ${BODY_MIB} MiB and ${MESSAGES} messages`);
    const lines = host.stderr().split('\n').filter(Boolean).slice(linesBefore);
    assert.ok(lines.length <= 12, `${lines.length} stderr lines for ${REQUESTS + MESSAGES} dropped messages`);
    for (const line of lines) assert.match(line, /dropped a bridge message/);
    assert.doesNotMatch(lines.join('\n'), new RegExp(KEY));
    assert.ok(lines.some((l) => /\b\d+ so far\b/.test(l)), 'a count, not a line each');
  });
});
