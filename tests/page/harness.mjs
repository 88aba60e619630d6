// Shared harness of the page tests: starts the page test server, one headless
// Chromium per test file and a fresh context per test, and observes the page
// from outside its script: pdf.js and pdf-lib calls are wrapped by an init
// script (renders, in-flight renders, destroys, loads), the save dialog is a
// test-provided showSaveFilePicker, and alerts, console messages and
// downloads are collected through Playwright.
//
// Built on tests/support (fixtures, scratch folders, polling, page queries).
//
// Environment: QW_PAGE_SERVER (server binary, prints its port first),
// QW_FIXTURES (see tests/support/files.mjs).
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { fixtures, fixtureBytes, scratchDir } from '../support/files.mjs';
import { until } from '../support/wait.mjs';
import { inPage, cardCount, thumbsDrawn } from '../support/page_queries.mjs';

export const MERGED_NAME = '合并后的文件.pdf';
export const PDFLIB_ID = 'pdf-lib (https://github.com/Hopding/pdf-lib)';

// Starts the server and resolves with its origin. The server ends when its
// standard input closes, which happens when this process ends.
export async function startServer(bin = process.env.QW_PAGE_SERVER) {
  if (!bin) throw new Error('QW_PAGE_SERVER is not set (path of page_test_server)');
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    lines.once('line', (l) => resolve(Number(l.trim())));
    child.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, stop: () => child.kill() };
}

const CHROMIUM_ARGS = [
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

// Files dropped from outside, as DOM events: a DataTransfer made in the page
// with File objects from fixture bytes, dispatched as dragenter/dragover/drop
// on the target element. Returns after the drop has been dispatched.
export async function dispatchFileDrop(P, selector, specs, { onDragOver } = {}) {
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
    return {
      items: items.map((i) => ({
        id: i.id, fileKey: i.fileKey, pageIndex: i.pageIndex, rotation: i.rotation,
        hasPreview: typeof i.previewUrl === 'string' && i.previewUrl.startsWith('data:image/png'),
      })),
      sources: [...sources.entries()].map(([key, s]) => ({ key, name: s.name, pageCount: s.pageCount, bytes: s.buffer && s.buffer.byteLength })),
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
  await P.page.waitForFunction(`items.length === ${n} && ${inPage(cardCount)} === ${n}`);
}

// Waits until every card shows its thumbnail image.
export async function waitForThumbs(P, n, { timeout } = {}) {
  await P.page.waitForFunction(`items.length === ${n} && ${inPage(thumbsDrawn, n)}`, null, { timeout });
}

export async function cardOrder(P) {
  return P.page.evaluate(() => items.map((i) => `${sources.get(i.fileKey).name}#${i.pageIndex + 1}`));
}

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

let saveDir;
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
  saveDir ??= scratchDir('qw-out-');
  const path = join(saveDir, `saved-${Date.now()}-${Math.random().toString(36).slice(2)}.pdf`);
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

// Polled from the test side: the page is blocked while an alert is open.
export const waitForDialogs = (P, n) => until(() => P.dialogs.length >= n, { what: `${n} alert(s)` });

// An element's box in the page, by Playwright selector (which may go beyond
// CSS, as :text-is does, so not boxOf).
export const box = (P, selector) => P.page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
// Where a drop aims on a box: its left half (before the card), its right
// half (after it).
export const leftHalf = (b) => ({ x: b.left + b.width * 0.25, y: b.top + b.height / 2 });
export const rightHalf = (b) => ({ x: b.left + b.width * 0.75, y: b.top + b.height / 2 });

// Presses the real mouse on the card `selector`, on its caption or on its
// thumbnail (`grab`), and moves a few pixels off, as a hand starts a drag.
// Returns the hand: to(point, steps) moves on, drop() lets go.
export async function grabCard(P, selector, { grab = 'caption' } = {}) {
  let start;
  if (grab === 'caption') {
    const a = await box(P, selector);
    start = { x: a.left + a.width / 2, y: a.bottom - 12 };
  } else {
    const a = await box(P, `${selector} .file-preview img`);
    start = { x: a.left + a.width / 2, y: a.top + a.height / 2 };
  }
  const m = P.page.mouse;
  await m.move(start.x, start.y);
  await m.down();
  await m.move(start.x + 8, start.y + 4, { steps: 2 });
  return { to: (p, steps = 8) => m.move(p.x, p.y, { steps }), drop: () => m.up() };
}

// A whole card drag to `to`: a point, or another card's selector with the
// half of it to aim at (`side`, 'before' or 'after'). The hand goes through
// `via` if given, and moves once more where it rests, so the page has seen
// it there before `beforeDrop` runs and the hand lets go.
export async function dragCard(P, selector, to, { grab, side = 'after', via, beforeDrop } = {}) {
  if (typeof to === 'string') to = (side === 'before' ? leftHalf : rightHalf)(await box(P, to));
  const hand = await grabCard(P, selector, { grab });
  if (via) await hand.to(via, 6);
  await hand.to(to);
  await hand.to(to, 1);
  if (beforeDrop) await beforeDrop();
  await hand.drop();
  await P.page.waitForTimeout(100);
}

// Resolves once every animation and transition running on the matched
// elements has finished (a turn animates its transform).
export async function animationsDone(P, selector) {
  await P.page.$$eval(selector, (els) => Promise.all(els.flatMap((e) => e.getAnimations()).map((a) => a.finished.catch(() => {}))));
}
