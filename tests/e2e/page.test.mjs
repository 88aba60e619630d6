// The page in the real web view, through quirewell_test_host: every asset
// comes over the private scheme, pdf.js runs a real worker, and the message
// bridge refuses whatever the page sends, over both transports.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost } from './harness.mjs';
import { fixture, fixtureBytes } from '../support/files.mjs';
import { testHome } from '../support/session.mjs';
import { inPage, thumbCount } from '../support/page_queries.mjs';
import { FONT_SCRIPT_MARKER, drawWithEvaluation } from '../fixtures/font_script.mjs';

const SRC = join(import.meta.dirname, '..', '..', 'src');
const ORIGIN = 'quirewell://localhost';

const ASSETS = [
  { path: '/index.html', type: 'text/html' },
  { path: '/style.css', type: 'text/css' },
  { path: '/app.js', type: 'text/javascript' },
  { path: '/vendor/pdf.min.js', type: 'text/javascript' },
  { path: '/vendor/pdf.worker.min.js', type: 'text/javascript' },
  { path: '/vendor/pdf-lib.min.js', type: 'text/javascript' },
];

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// In the page: fetch one address, return status, headers and the body's hash.
const fetchInPage = (address) => `
  const r = await fetch(${JSON.stringify(address)});
  const body = new Uint8Array(await r.arrayBuffer());
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
  return { status: r.status, type: r.headers.get('content-type'),
           acao: r.headers.get('access-control-allow-origin'),
           csp: r.headers.get('content-security-policy'),
           sha: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };`;

// A one-page PDF made in the page, then opened with pdf.js.
const openWithPdfjs = `
  const doc = await PDFLib.PDFDocument.create();
  doc.addPage([200, 200]);
  const task = pdfjsLib.getDocument({ data: await doc.save() });
  const pdf = await task.promise;
  const WorkerType = window.__qwSavedWorker ?? Worker;
  const result = { pages: pdf.numPages, realWorker: task._worker._webWorker instanceof WorkerType,
                   pdfjsWorker: typeof window.pdfjsWorker };
  await task.destroy();
  return result;`;

let host;

before(async () => {
  host = await TestHost.loaded({ env: testHome().env });
});

after(async () => {
  const { code, stderr } = await host.close();
  assert.equal(code, 0);
  // Only the dropped messages' lines; nothing else reached stderr.
  for (const line of stderr.split('\n').filter(Boolean)) assert.match(line, /dropped a bridge message/);
});

// First: the fake-worker check below leaves pdf.js without its worker.
describe('documents run nothing in the page', () => {
  // fontscript.pdf: a Type 1 font without a matrix of its own, whose
  // dictionary's /FontMatrix ends in script, and text drawn in render mode 4.
  it('a font matrix holding script: card, thumbnail and enlarged view, and the script never runs', async () => {
    const ran = `return window.${FONT_SCRIPT_MARKER} ?? 0`;
    await host.chooseThroughPage([fixture('fontscript.pdf')]);
    await host.until(`
      const imgs = Array.from(document.querySelectorAll('#file-list .file-item .file-preview img'));
      return imgs.length === 1 && imgs[0].complete && imgs[0].naturalWidth === 220;`, 60000, 'its card with a thumbnail');
    assert.equal(await host.eval(ran), 0, 'drawing the thumbnail ran the document\'s script');
    await host.eval("document.querySelector('.file-item .file-preview img').click()");
    await host.until(`const img = document.getElementById('zoom-img');
      return img.style.display === 'block' && img.complete && img.naturalWidth === 1500;`, 60000, 'the enlarged view');
    assert.equal(await host.eval(ran), 0, 'drawing the enlarged view ran the document\'s script');
    await host.eval('closeZoom(); clearFiles()');
    // Control: the same bytes, drawn by pdf.js in this page with evaluation
    // on, do run it.
    const b64 = fixtureBytes('fontscript.pdf').toString('base64');
    assert.ok(await host.eval(drawWithEvaluation(b64), 60000) >= 1, 'with evaluation on, pdf.js runs the probe\'s script');
  });
});

describe('thumbnails in the real web view', () => {
  it('a many-file intake: the first file\'s thumbnails show before the last file is parsed', async () => {
    const FILES = ['ten.pdf', 'p200.pdf', 'portrait3.pdf', 'bench50.pdf', '1.pdf', '2.pdf', '10.pdf', 'one.pdf'];
    // The last file's parse reaches the page only when the test lets it.
    await host.eval(`const lib = window.__qwPdfjs = pdfjsLib;
      let opened = 0;
      window.pdfjsLib = new Proxy(lib, { get: (t, k) => (k !== 'getDocument' ? Reflect.get(t, k) : (src) => {
        const task = lib.getDocument(src);
        opened += 1;
        if (opened === ${FILES.length}) {
          const parsed = task.promise;
          Object.defineProperty(task, 'promise', { value: new Promise((resolve) => { window.__qwReleaseLast = () => resolve(parsed); }) });
        }
        return task;
      }) });`);
    try {
      await host.chooseThroughPage(FILES.map(fixture));
      await host.until('return typeof window.__qwReleaseLast === "function"', 120000, 'the last file opened');
      await host.until(`
        const first = items.filter((i) => i.fileKey === items[0].fileKey);
        return first.length === 10 && first.every((i) => document.querySelector(\`.file-item[data-id="\${i.id}"] .file-preview img\`));`,
      120000, 'the first file\'s thumbnails');
      assert.equal(await host.eval('return sources.size'), FILES.length - 1, 'the last file is not in yet');
      await host.eval('window.__qwReleaseLast()');
      await host.until(`return sources.size === ${FILES.length}
        && ${inPage(thumbCount)} === items.length`, 120000, 'every thumbnail');
    } finally {
      await host.eval('window.pdfjsLib = window.__qwPdfjs; clearFiles()');
    }
  });
});

describe('the page on the private scheme', () => {
  it('starts at the bare origin, a secure context', async () => {
    assert.equal(await host.waitFor('load-finished'), `load-finished ${ORIGIN}/`);
    assert.deepEqual(await host.eval('return [location.href, location.origin, isSecureContext]'),
      [`${ORIGIN}/`, ORIGIN, true]);
  });

  it('serves each of the six assets byte for byte with its type, no policy header', async () => {
    for (const asset of ASSETS) {
      const got = await host.eval(fetchInPage(`.${asset.path}`));
      assert.deepEqual(got, {
        status: 200, type: asset.type, acao: ORIGIN, csp: null,
        sha: sha256(readFileSync(join(SRC, asset.path))),
      }, asset.path);
    }
  });

  it('answers the start address with index.html', async () => {
    const got = await host.eval(fetchInPage(`${ORIGIN}/`));
    assert.equal(got.type, 'text/html');
    assert.equal(got.sha, sha256(readFileSync(join(SRC, 'index.html'))));
  });

  it('has loaded the style sheet and run both libraries', async () => {
    const got = await host.eval(`return {
      sheets: Array.from(document.styleSheets, (s) => [s.href, s.cssRules.length > 0]),
      scripts: Array.from(document.scripts, (s) => s.src).filter(Boolean),
      pdfjs: typeof pdfjsLib, pdflib: typeof PDFLib, pdfjsVersion: pdfjsLib.version };`);
    assert.deepEqual(got.sheets, [[`${ORIGIN}/style.css`, true]]);
    for (const script of ['vendor/pdf.min.js', 'vendor/pdf-lib.min.js', 'app.js'])
      assert.ok(got.scripts.includes(`${ORIGIN}/${script}`), script);
    assert.deepEqual([got.pdfjs, got.pdflib, got.pdfjsVersion], ['object', 'object', '3.4.120']);
  });

  it('lets pdf.js parse in a real Web Worker from ./vendor/pdf.worker.min.js', async () => {
    assert.equal(await host.eval('return pdfjsLib.GlobalWorkerOptions.workerSrc'), './vendor/pdf.worker.min.js');
    assert.deepEqual(await host.eval(openWithPdfjs), { pages: 1, realWorker: true, pdfjsWorker: 'undefined' });
    assert.ok(!host.consoleMessages().some((m) => /fake worker/i.test(m.text)), 'no fake-worker warning');
  });

  // Negative control: the same check does see pdf.js's fallback when there is
  // no Worker (runs last: the fallback leaves window.pdfjsWorker behind).
  it('would notice the fake worker if Web Workers were missing', async () => {
    const got = await host.eval(`window.__qwSavedWorker = window.Worker; window.Worker = undefined;
      try { ${openWithPdfjs} } finally { window.Worker = window.__qwSavedWorker; }`);
    assert.deepEqual(got, { pages: 1, realWorker: false, pdfjsWorker: 'object' });
    await host.waitFor((l) => l.startsWith('console ') && /Setting up fake worker/.test(l), 10000);
  });
});

describe('the message bridge', () => {
  const REFUSALS = [
    { what: 'a plug-in command is not allowed', cmd: 'plugin:window|close', error: 'Command plugin:window|close not allowed by ACL' },
    { what: 'a default-set command gets no grant either', cmd: 'plugin:webview|get_all_webviews', error: 'Command plugin:webview|get_all_webviews not allowed by ACL' },
    { what: '"plugin:" alone is a plug-in command', cmd: 'plugin:', error: 'Command plugin: not allowed by ACL' },
    { what: 'an app command from the own origin is not found', cmd: 'greet', error: 'Command greet not found' },
    { what: 'a wrong-case prefix makes an app command', cmd: 'Plugin:window|close', error: 'Command Plugin:window|close not found' },
    { what: 'a text shorter than the prefix is an app command', cmd: 'plug', error: 'Command plug not found' },
    { what: 'non-ASCII and reserved characters survive the trip', cmd: '合并 a/b?c#d', error: 'Command 合并 a/b?c#d not found' },
    { what: 'the channel fetch passes the check and finds no data', cmd: 'plugin:quirewell-channel|fetch', error: 'channel data not found' },
  ];
  const TRANSPORTS = [
    { name: 'message channel', call: 'invoke' },
    { name: 'IPC scheme', call: 'invokeViaScheme' },
  ];

  for (const t of TRANSPORTS) {
    it(`answers every command over the ${t.name} with its refusal as the call's error`, async () => {
      for (const c of REFUSALS) {
        const got = await host.eval(`
          try { return { resolved: await window.__quirewell.${t.call}(${JSON.stringify(c.cmd)}, { a: 1 }) }; }
          catch (e) { return { rejected: e }; }`);
        assert.deepEqual(got, { rejected: c.error }, c.what);
      }
    });
  }

  const WRONG_KEY = 'f'.repeat(64);
  const PENDING_MS = 1500;
  // No answer: on the channel the reply is released unanswered (WebKit
  // resolves it with undefined, which the bridge script takes for no answer)
  // or never comes; on the scheme the fetch fails exactly as on a scheme
  // nobody serves, or never ends.
  const outcome = (promise) => `
    const settle = (p) => Promise.race([
      p.then((v) => (v === undefined ? 'released' : 'resolved'), (e) => 'failed: ' + e.message),
      new Promise((r) => setTimeout(() => r('pending'), ${PENDING_MS}))]);
    const [got, nobody] = await Promise.all([settle(${promise}),
      settle(fetch('quirewell-nobody://localhost/x', { method: 'POST' }))]);
    return got === 'pending' || got === 'released' || got === nobody ? 'no answer' : got;`;
  // The channel's handler lies in the bridge's own world, the only place
  // that can post to it.
  const WRONG_KEY_SENDS = [
    { name: 'message channel', world: 'bridge',
      send: `window.webkit.messageHandlers.quirewellIpc.postMessage({ cmd: 'greet', key: '${WRONG_KEY}', payload: '{}' })` },
    { name: 'IPC scheme', world: 'page',
      send: `fetch('quirewell-ipc://localhost/greet', { method: 'POST', body: '{}',
               headers: { 'Quirewell-Invoke-Key': '${WRONG_KEY}', 'Content-Type': 'application/json' } })` },
    { name: 'IPC scheme, no key at all', world: 'page',
      send: `fetch('quirewell-ipc://localhost/greet', { method: 'POST', body: '{}',
               headers: { 'Content-Type': 'application/json' } })` },
  ];

  it('gives a message with a wrong invoke key no answer at all, on either transport', async () => {
    const before = host.stderr().split('\n').filter(Boolean).length;
    for (const w of WRONG_KEY_SENDS) {
      const run = w.world === 'bridge' ? (b) => host.evalBridge(b) : (b) => host.eval(b);
      assert.equal(await run(outcome(w.send)), 'no answer', w.name);
    }
    const lines = host.stderr().split('\n').filter(Boolean).slice(before);
    assert.equal(lines.length, WRONG_KEY_SENDS.length, 'one stderr line per dropped message');
    for (const line of lines) assert.doesNotMatch(line, new RegExp(WRONG_KEY), 'the line names no key');
  });

  it('refuses a message with the key that it cannot read instead of leaving it open', async () => {
    const key = await host.invokeKey();
    const got = await host.evalBridge(`return await window.webkit.messageHandlers.quirewellIpc
      .postMessage({ cmd: 'greet', key: ${JSON.stringify(key)} })
      .then((v) => ({ resolved: v }), (e) => ({ rejected: String(e.message ?? e) }));`);
    assert.deepEqual(got, { rejected: '"unreadable bridge message"' });
  });
});
