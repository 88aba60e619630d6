// Shared harness of the page tests: starts the page test server, one headless
// Chromium per test file and a fresh context per test, and observes the page
// from outside its script: pdf.js and pdf-lib calls are wrapped by an init
// script (renders, in-flight renders, destroys, loads), the save dialog is a
// test-provided showSaveFilePicker, and alerts, console messages and
// downloads are collected through Playwright.
//
// Environment: QW_PAGE_SERVER (server binary, prints its port first),
// QW_FIXTURES (fixture dir; made on the fly into a temp dir when unset).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');

export const MERGED_NAME = '合并后的文件.pdf';
export const PDFLIB_ID = 'pdf-lib (https://github.com/Hopding/pdf-lib)';

let fixtureDir;
export function fixtures() {
  if (fixtureDir) return fixtureDir;
  if (process.env.QW_FIXTURES && existsSync(join(process.env.QW_FIXTURES, 'stamp'))) {
    fixtureDir = process.env.QW_FIXTURES;
  } else {
    fixtureDir = mkdtempSync(join(tmpdir(), 'qw-fixtures-'));
    execFileSync(process.execPath, [join(repo, 'tests/fixtures/make_fixtures.mjs'), fixtureDir]);
  }
  return fixtureDir;
}
export const fixture = (name) => join(fixtures(), name);
export const fixtureBytes = (name) => readFileSync(fixture(name));

// Starts the server and resolves with its origin. The server ends when its
// standard input closes, which happens when this process ends.
export async function startServer(bin = process.env.QW_PAGE_SERVER) {
  if (!bin) throw new Error('QW_PAGE_SERVER is not set (path of page_test_server)');
  const child = bin.endsWith('.mjs')
    ? spawn(process.execPath, [bin], { stdio: ['pipe', 'pipe', 'inherit'] })
    : spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    lines.once('line', (l) => resolve(Number(l.trim())));
    child.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, stop: () => child.kill() };
}

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// One browser per test file. Playwright refuses --user-data-dir for a plain
// launch and gives every launch a fresh temporary profile of its own
// (--user-data-dir=<tmp>/playwright_chromiumdev_profile-*), removed on close.
export async function startBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  return { browser, close: () => browser.close() };
}

// The observation layer, installed before any page script runs.
function instrument(saveMode) {
  const qw = (window.__qw = {
    renders: [], inFlight: 0, maxInFlight: 0, docs: [], destroys: [], cleanups: [], docCleanups: [], canvases: [],
    loads: [], copies: 0, loadDelay: 0, copyDelay: 0,
    hold: null, held: new Map(),
    saveMode, pickerCalls: [], saves: [], writes: 0,
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  // Gates: while a gate is held, the library calls behind it wait (their
  // number in `waiting`) until the test lets them all go on with release().
  // holdIf(n), where a gate offers it, holds only its n-th call (from 1).
  const gate = () => {
    const g = {
      held: false,
      holdIf: null,
      waiting: [],
      holds: (n) => g.held || (g.holdIf !== null && g.holdIf(n)),
      pass: (n) => (g.holds(n) ? new Promise((go) => g.waiting.push(go)) : undefined),
      release() {
        g.held = false;
        g.holdIf = null;
        for (const go of g.waiting.splice(0)) go();
      },
    };
    return g;
  };
  // opens: pdf.js documents once parsed or failed (holdIf by the call's
  // number); copies: pdf-lib page copies.
  qw.gates = { opens: gate(), copies: gate() };

  // Renders: counted when started and when the page would see them end; a
  // test can hold any render (qw.hold) and end it later with qw.release.
  qw.release = (id, fail = false) => {
    const h = qw.held.get(id);
    if (!h) return false;
    qw.held.delete(id);
    if (fail) h.reject(new Error('render held by the test and failed'));
    else h.resolve();
    return true;
  };
  qw.releaseAll = () => { for (const id of [...qw.held.keys()]) qw.release(id); };
  let pageProtoDone = false;
  function patchPageProto(page) {
    if (pageProtoDone) return;
    pageProtoDone = true;
    const proto = Object.getPrototypeOf(page);
    const origRender = proto.render;
    proto.render = function (params) {
      const task = origRender.call(this, params);
      const info = {
        id: qw.renders.length + 1, doc: this.__qwDoc, page: this.pageNumber,
        width: Math.floor(params.viewport.width), height: Math.floor(params.viewport.height),
        start: performance.now(), end: null, ok: null,
        cardsAtStart: document.querySelectorAll('#file-list > .file-item').length,
      };
      qw.renders.push(info);
      qw.inFlight++;
      qw.maxInFlight = Math.max(qw.maxInFlight, qw.inFlight);
      const held = qw.hold && qw.hold(info);
      const orig = task.promise;
      const seen = orig.then((v) => held
        ? new Promise((resolve, reject) => qw.held.set(info.id, { resolve: () => resolve(v), reject, info }))
        : v);
      seen.then(() => { info.ok = true; }, () => { info.ok = false; }).finally(() => {
        info.end = performance.now();
        qw.inFlight--;
      });
      Object.defineProperty(task, 'promise', { value: seen, configurable: true });
      return task;
    };
    // Page cleanups, with whether pdf.js could release the page's resources.
    const origCleanup = proto.cleanup;
    proto.cleanup = function (...args) {
      const released = origCleanup.apply(this, args);
      qw.cleanups.push({ doc: this.__qwDoc, page: this.pageNumber, released, at: performance.now() });
      return released;
    };
  }
  function instrumentDoc(doc) {
    const id = qw.docs.length + 1;
    doc.__qwId = id;
    qw.docs.push({ id, numPages: doc.numPages });
    const getPage = doc.getPage;
    doc.getPage = function (n) {
      return getPage.call(this, n).then((p) => { p.__qwDoc = id; patchPageProto(p); return p; });
    };
    const cleanup = doc.cleanup;
    doc.cleanup = function (...args) {
      const done = cleanup.apply(this, args);
      qw.docCleanups.push({ id, done: null });
      const record = qw.docCleanups[qw.docCleanups.length - 1];
      done.then(() => { record.done = true; }, () => { record.done = false; });
      return done;
    };
    const destroy = doc.destroy;
    doc.destroy = function () {
      qw.destroys.push(id);
      return destroy.call(this);
    };
  }
  let lib;
  Object.defineProperty(window, 'pdfjsLib', {
    configurable: true, enumerable: true,
    get: () => lib,
    set(v) {
      const getDocument = v.getDocument;
      let opens = 0;
      const wrapped = function (...args) {
        const task = getDocument.apply(this, args);
        const n = ++opens;
        task.promise.then(instrumentDoc, () => {});
        const g = qw.gates.opens;
        if (g.holds(n)) {
          const held = task.promise.then(
            async (doc) => { await g.pass(n); return doc; },
            async (err) => { await g.pass(n); throw err; });
          Object.defineProperty(task, 'promise', { value: held, configurable: true });
        }
        return task;
      };
      try { v.getDocument = wrapped; } catch { /* fall through to the proxy */ }
      lib = v.getDocument === wrapped ? v
        : new Proxy(v, { get: (t, k) => (k === 'getDocument' ? wrapped : Reflect.get(t, k)) });
    },
  });

  // Every canvas whose picture is taken as a data URL, to see what is left of it.
  const toDataURL = HTMLCanvasElement.prototype.toDataURL;
  HTMLCanvasElement.prototype.toDataURL = function (...args) {
    qw.canvases.push(this);
    return toDataURL.apply(this, args);
  };

  // pdf-lib: loads and page copies, optionally slowed down to widen the
  // window in which a test acts during a merge, or held at their gate.
  document.addEventListener('DOMContentLoaded', () => {
    const PD = window.PDFLib && window.PDFLib.PDFDocument;
    if (!PD) return;
    const load = PD.load;
    PD.load = async function (...args) {
      qw.loads.push(args[0]);
      if (qw.loadDelay) await sleep(qw.loadDelay);
      return load.apply(this, args);
    };
    const copyPages = PD.prototype.copyPages;
    PD.prototype.copyPages = async function (...args) {
      qw.copies++;
      if (qw.copyDelay) await sleep(qw.copyDelay);
      await qw.gates.copies.pass();
      return copyPages.apply(this, args);
    };
  });

  // The save dialog: 'save' writes into qw.saves, 'abort' cancels,
  // 'writefail' fails the write, 'closeabort' fails the close with an
  // AbortError (as the web view reports many failures of the chosen file),
  // 'none' means the web view has no dialog.
  if (saveMode === 'none') {
    delete window.showSaveFilePicker;
  } else {
    window.showSaveFilePicker = async function (options) {
      qw.pickerCalls.push(JSON.parse(JSON.stringify(options)));
      if (qw.saveMode === 'abort') throw new DOMException('The user aborted a request.', 'AbortError');
      const parts = [];
      return {
        name: options && options.suggestedName,
        async createWritable() {
          return {
            async write(data) {
              qw.writes++;
              if (qw.saveMode === 'writefail') throw new DOMException('disk is full', 'QuotaExceededError');
              parts.push(data);
            },
            async close() {
              if (qw.saveMode === 'closeabort') throw new DOMException('The operation was aborted.', 'AbortError');
              const blob = new Blob(parts);
              qw.saves.push({ type: parts[0] && parts[0].type, bytes: new Uint8Array(await blob.arrayBuffer()) });
            },
          };
        },
      };
    };
  }
}

// A fresh context and page, loaded and ready. Collects alerts (accepted),
// console messages, page errors and downloads.
export async function openPage(browser, origin, { saveMode = 'save', viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  await context.addInitScript(instrument, saveMode);
  const page = await context.newPage();
  const P = { page, context, dialogs: [], consoles: [], errors: [], downloads: [], requests: [] };
  page.on('dialog', async (d) => { P.dialogs.push({ type: d.type(), message: d.message() }); await d.accept(); });
  page.on('console', (m) => P.consoles.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => P.errors.push(String(e)));
  page.on('download', (d) => P.downloads.push(d));
  page.on('request', (r) => P.requests.push(r.url()));
  await page.goto(origin + '/');
  await page.waitForFunction(() => typeof window.PDFLib === 'object' && document.readyState === 'complete');
  P.close = () => context.close();
  return P;
}

// File intake through the real file input. Each spec is a fixture name or
// { file, name, mimeType } to give a fixture another name or type.
export async function choose(P, ...specs) {
  const payload = specs.map((s) => {
    const o = typeof s === 'string' ? { file: s } : s;
    return {
      name: o.name ?? o.file,
      mimeType: o.mimeType ?? 'application/pdf',
      buffer: o.buffer ?? fixtureBytes(o.file),
    };
  });
  await P.page.setInputFiles('#file-input', payload);
}

// Files dropped from outside: a DataTransfer made in the page with File
// objects from fixture bytes, dispatched as dragenter/dragover/drop on the
// target element. Returns after the drop has been dispatched.
export async function dropFiles(P, selector, specs, { onDragOver } = {}) {
  const files = specs.map((s) => {
    const o = typeof s === 'string' ? { file: s } : s;
    return {
      name: o.name ?? o.file,
      type: o.type ?? 'application/pdf',
      b64: (o.buffer ?? fixtureBytes(o.file)).toString('base64'),
    };
  });
  const dt = await P.page.evaluateHandle((files) => {
    const dt = new DataTransfer();
    for (const f of files) {
      const bin = atob(f.b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      dt.items.add(new File([bytes], f.name, { type: f.type }));
    }
    return dt;
  }, files);
  await P.page.dispatchEvent(selector, 'dragenter', { dataTransfer: dt });
  await P.page.dispatchEvent(selector, 'dragover', { dataTransfer: dt });
  if (onDragOver) await onDragOver();
  await P.page.dispatchEvent(selector, 'drop', { dataTransfer: dt });
}

// The page's own state, read by name from the classic script's top level.
export async function state(P) {
  return P.page.evaluate(() => {
    const srcs = sources instanceof Map ? [...sources.entries()] : Object.entries(sources);
    return {
      items: items.map((i) => ({
        id: i.id, fileKey: i.fileKey, pageIndex: i.pageIndex, rotation: i.rotation,
        hasPreview: typeof i.previewUrl === 'string' && i.previewUrl.startsWith('data:image/png'),
      })),
      sources: srcs.map(([key, s]) => ({ key, name: s.name, pageCount: s.pageCount, bytes: s.buffer && s.buffer.byteLength })),
    };
  });
}

// What the cards show, in grid order.
export async function cards(P) {
  return P.page.$$eval('#file-list > .file-item', (els) => els.map((el) => {
    const img = el.querySelector('.file-preview img');
    return {
      id: Number(el.dataset.id),
      name: el.querySelector('.file-info .file-name')?.textContent,
      title: el.querySelector('.file-preview')?.getAttribute('title'),
      badge: el.querySelector('.page-badge')?.textContent ?? null,
      placeholder: el.querySelector('.preview-loading')?.textContent ?? null,
      img: !!img,
      transform: img ? img.style.transform : null,
      classes: [...el.classList],
    };
  }));
}

export async function waitForCards(P, n) {
  await P.page.waitForFunction((n) => items.length === n && document.querySelectorAll('#file-list > .file-item').length === n, n);
}

// Waits until every card shows its thumbnail image.
export async function waitForThumbs(P, n, { timeout } = {}) {
  await P.page.waitForFunction((n) => {
    const imgs = document.querySelectorAll('#file-list > .file-item .file-preview img');
    return items.length === n && imgs.length === n && [...imgs].every((i) => i.complete && i.naturalWidth > 0);
  }, n, { timeout });
}

export async function cardOrder(P) {
  return P.page.evaluate(() => items.map((i) => `${(sources instanceof Map ? sources.get(i.fileKey) : sources[i.fileKey]).name}#${i.pageIndex + 1}`));
}

export const qw = (P, fn, arg) => P.page.evaluate(fn, arg);

// Clicks the merge button and waits until the merge has ended (the button
// reads "合并PDF" and is enabled again).
export async function mergeAndWait(P) {
  await P.page.click('#merge-button');
  await waitMergeEnd(P);
}
export async function waitMergeEnd(P) {
  await P.page.waitForFunction(() => {
    const b = document.getElementById('merge-button');
    return !b.disabled && b.textContent.trim() === '合并PDF';
  }, null, { timeout: 60000 });
}

let tmpRoot;
function scratch(name) {
  tmpRoot ??= mkdtempSync(join(tmpdir(), 'qw-out-'));
  return join(tmpRoot, name);
}

// The i-th file written through the save dialog, as a path on disk.
export async function savedFile(P, i = 0) {
  const b64 = await P.page.evaluate(async (i) => {
    const s = window.__qw.saves[i];
    if (!s) return null;
    const blob = new Blob([s.bytes]);
    const url = await new Promise((r) => { const fr = new FileReader(); fr.onload = () => r(fr.result); fr.readAsDataURL(blob); });
    return url.slice(url.indexOf(',') + 1);
  }, i);
  if (b64 === null) return null;
  const path = scratch(`saved-${Date.now()}-${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(path, Buffer.from(b64, 'base64'));
  return path;
}

// Independent reading of a PDF: per page, the fixture marker (pdftotext) and
// the raw /Rotate of the page object (qpdf --json), null when absent.
export function readPdf(path) {
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-']).toString('utf8');
  const pageTexts = text.split('\f');
  const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=pages', '--json-key=qpdf', path], { maxBuffer: 64 << 20 }).toString());
  const objects = json.qpdf[1];
  return json.pages.map((p, i) => {
    const dict = objects[`obj:${p.object}`].value;
    const m = /QWFIX (\S+) p(\d+)/.exec(pageTexts[i] ?? '');
    return { marker: m ? `${m[1]}#${m[2]}` : null, rotate: dict['/Rotate'] ?? null };
  });
}

export function pdfInfo(path) {
  const out = execFileSync('pdfinfo', ['-isodates', path]).toString('utf8');
  const info = {};
  for (const line of out.split('\n')) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (m) info[m[1].trim()] = m[2].trim();
  }
  return info;
}

// Standard life cycle of a test file: server and browser once, a fresh page per test.
export function suite(hooks) {
  const env = {};
  hooks.before(async () => {
    fixtures();
    env.server = await startServer();
    env.b = await startBrowser();
  });
  hooks.after(async () => {
    await env.b?.close();
    env.server?.stop();
    if (tmpRoot) rmSync(tmpRoot, { recursive: true, force: true });
  });
  return {
    open: (opts) => openPage(env.b.browser, env.server.origin, opts),
    get origin() { return env.server.origin; },
  };
}

// Runs fn with a fresh page and always closes it.
export function withPage(S, opts, fn) {
  if (typeof opts === 'function') { fn = opts; opts = {}; }
  return async () => {
    const P = await S.open(opts);
    try { await fn(P); } finally { await P.close(); }
  };
}

// Polls from the test side (the page is blocked while an alert is open).
export async function until(fn, { timeout = 30000, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
export const waitForDialogs = (P, n) => until(() => P.dialogs.length >= n, { what: `${n} alert(s)` });

// A real mouse drag of one card onto the left ('before') or right ('after')
// half of another; cards are given as CSS selectors.
export async function dragCard(P, fromSel, toSel, side) {
  const a = await P.page.$eval(fromSel, (e) => e.getBoundingClientRect().toJSON());
  const b = await P.page.$eval(toSel, (e) => e.getBoundingClientRect().toJSON());
  const m = P.page.mouse;
  await m.move(a.left + a.width / 2, a.bottom - 12);
  await m.down();
  await m.move(a.left + a.width / 2 + 8, a.bottom - 8, { steps: 2 });
  await m.move(b.left + b.width * (side === 'before' ? 0.25 : 0.75), b.top + b.height / 2, { steps: 8 });
  await m.up();
}

// Resolves once every animation and transition running on the matched
// elements has finished (a turn animates its transform).
export async function animationsDone(P, selector) {
  await P.page.$$eval(selector, (els) => Promise.all(els.flatMap((e) => e.getAnimations()).map((a) => a.finished.catch(() => {}))));
}
