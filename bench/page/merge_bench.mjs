// Page benchmark in headless Chromium: the merge of 1,000 real-document
// pages against bare pdf-lib, what the page paints meanwhile, output size
// against input size, thumbnail time and peak JS heap. How to run it, its
// baselines and goals: bench/README.md.
import { startServer, startBrowser } from '../../tests/page/harness.mjs';
import { fixtureBytes } from '../../tests/support/files.mjs';
import { median } from '../../tests/support/figures.mjs';
import { inPage, thumbCount } from '../../tests/support/page_queries.mjs';
import { mergeSet } from './inputs.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);

// Save dialog stand-in: records the time the bytes arrive. From the click on
// the merge button on, every animation frame notes the progress text it
// paints, long tasks are collected, and the spans of pdf-lib's load and save
// calls are noted, so that tasks inside them can be told apart.
function saveStub() {
  const bench = (window.__bench = { saved: [], frames: [], longTasks: [], libSpans: [] });
  window.showSaveFilePicker = async () => ({
    async createWritable() {
      const parts = [];
      return {
        async write(b) { parts.push(b); },
        async close() {
          bench.saved.push({ t: performance.now(), size: new Blob(parts).size });
          bench.recording = false;
        },
      };
    },
  });
  const frame = (t) => {
    if (!bench.recording) return;
    bench.frames.push({ t, text: document.getElementById('progress-text').textContent });
    requestAnimationFrame(frame);
  };
  document.addEventListener('click', (e) => {
    if (!e.target || e.target.id !== 'merge-button') return;
    bench.clickAt = performance.now();
    bench.recording = true;
    requestAnimationFrame(frame);
  }, true);
  document.addEventListener('change', (e) => {
    if (e.target && e.target.id === 'file-input') bench.changeAt = performance.now();
  }, true);
  if (typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (bench.recording) bench.longTasks.push({ start: e.startTime, end: e.startTime + e.duration });
      }
    }).observe({ type: 'longtask' });
  }
  document.addEventListener('DOMContentLoaded', () => {
    const PD = window.PDFLib && window.PDFLib.PDFDocument;
    if (!PD) return;
    const span = (name, fn) => async function (...args) {
      const s = { name, start: performance.now(), end: null };
      bench.libSpans.push(s);
      try { return await fn.apply(this, args); } finally { s.end = performance.now(); }
    };
    PD.load = span('load', PD.load);
    PD.prototype.save = span('save', PD.prototype.save);
    PD.prototype.copyPages = span('copyPages', PD.prototype.copyPages);
  });
}

// Samples the JS heap until stopped; resolves with the peak in bytes.
async function heapSampler(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  let peak = 0;
  let running = true;
  const loop = (async () => {
    while (running) {
      try {
        const { metrics } = await cdp.send('Performance.getMetrics');
        const m = metrics.find((x) => x.name === 'JSHeapUsedSize');
        if (m) peak = Math.max(peak, m.value);
      } catch { /* page closing */ }
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  return async () => { running = false; await loop; return peak; };
}

const mib = (b) => `${(b / 1048576).toFixed(1)} MiB`;

async function pageMerge(browser, origin, docs) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await ctx.addInitScript(saveStub);
  const page = await ctx.newPage();
  page.on('dialog', (d) => d.accept());
  await page.goto(origin + '/');
  await page.setInputFiles('#file-input', docs.map((d) => ({ name: d.name, mimeType: 'application/pdf', buffer: d.bytes })));
  await page.waitForFunction(`${inPage(thumbCount)} === ${FILES * PAGES}`, null, { timeout: 900000, polling: 500 });
  const stop = await heapSampler(page);
  // The button lies below the cards. A user scrolls there first, and the
  // frames of that scroll draw the cards that come into view; a click that
  // scrolls by itself would draw them in the click's own task.
  await page.locator('#merge-button').scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))));
  await page.click('#merge-button');
  await page.waitForFunction(() => window.__bench.saved.length === 1, null, { timeout: 900000, polling: 200 });
  const peak = await stop();
  const r = await page.evaluate(() => {
    const b = window.__bench;
    const frames = b.frames.filter((f) => f.t >= b.clickAt && f.t <= b.saved[0].t);
    const times = [b.clickAt, ...frames.map((f) => f.t), b.saved[0].t];
    let gap = 0;
    for (let i = 1; i < times.length; i++) gap = Math.max(gap, times[i] - times[i - 1]);
    const painted = [];
    for (const f of frames) if (painted[painted.length - 1] !== f.text) painted.push(f.text);
    // A task that lies within one load or save call is that call's own.
    const whole = b.libSpans.filter((s) => s.end !== null && s.name !== 'copyPages');
    const inLib = (t) => whole.some((s) => t.start >= s.start - 1 && t.end <= s.end + 1);
    const longest = (ts) => ts.reduce((m, t) => Math.max(m, t.end - t.start), 0);
    // What a task holds besides its longest single pdf-lib call (a call runs
    // unbroken: copyPages of one page that brings a file's fonts along).
    const copies = b.libSpans.filter((s) => s.end !== null && s.name === 'copyPages');
    const besidesOneCall = (t) => {
      const inside = b.libSpans.filter((s) => s.end !== null && s.start >= t.start - 1 && s.end <= t.end + 1);
      return t.end - t.start - inside.reduce((m, s) => Math.max(m, s.end - s.start), 0);
    };
    return {
      ms: b.saved[0].t - b.clickAt, size: b.saved[0].size, gap, painted, frames: frames.length,
      longTaskApi: typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes.includes('longtask'),
      longestTask: longest(b.longTasks), longestOutsideLib: longest(b.longTasks.filter((t) => !inLib(t))),
      longestBesidesOneCall: b.longTasks.filter((t) => !inLib(t)).reduce((m, t) => Math.max(m, besidesOneCall(t)), 0),
      longestCopy: copies.reduce((m, s) => Math.max(m, s.end - s.start), 0),
    };
  });
  await ctx.close();
  return { ...r, peak };
}

async function bareMerge(browser, origin, docs) {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  // Any path is answered with the page; nothing is taken in there, so only
  // the libraries do work.
  await page.goto(origin + '/bare');
  const stop = await heapSampler(page);
  const r = await page.evaluate(async ({ b64s, pages }) => {
    const buffers = b64s.map((b64) => {
      const bin = atob(b64);
      const one = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) one[i] = bin.charCodeAt(i);
      return one.buffer;
    });
    const t0 = performance.now();
    const out = await PDFLib.PDFDocument.create();
    const cache = new Map();
    for (let f = 0; f < buffers.length; f++) {
      for (let p = 0; p < pages; p++) {
        let src = cache.get(f);
        if (!src) { src = await PDFLib.PDFDocument.load(buffers[f].slice(0)); cache.set(f, src); }
        const [page] = await out.copyPages(src, [p]);
        out.addPage(page);
      }
    }
    const saved = await out.save();
    const blob = new Blob([saved], { type: 'application/pdf' });
    return { ms: performance.now() - t0, size: blob.size };
  }, { b64s: docs.map((d) => d.bytes.toString('base64')), pages: PAGES });
  const peak = await stop();
  await ctx.close();
  return { ...r, peak };
}

async function thumbnails(browser, origin, bytes) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await ctx.addInitScript(saveStub);
  const page = await ctx.newPage();
  await page.goto(origin + '/');
  const stop = await heapSampler(page);
  await page.setInputFiles('#file-input', [{ name: 'p200.pdf', mimeType: 'application/pdf', buffer: bytes }]);
  const end = await page.waitForFunction(`${inPage(thumbCount)} === 200 && performance.now()`, null, { timeout: 600000, polling: 'raf' });
  const t1 = await end.jsonValue();
  const peak = await stop();
  const t0 = await page.evaluate(() => window.__bench.changeAt);
  await ctx.close();
  return { ms: t1 - t0, peak };
}

// The painted values, shortened in the middle when there are many.
function paintedList(values) {
  if (values.length <= 12) return values.join(' ');
  return `${values.slice(0, 6).join(' ')} ... ${values.slice(-6).join(' ')}`;
}

const docs = await mergeSet();
const FILES = docs.length;
const PAGES = docs[0].pages;
const inputSize = docs.reduce((n, d) => n + d.bytes.length, 0);
const p200 = fixtureBytes('p200.pdf');
const server = await startServer();
const { browser, close } = await startBrowser();
try {
  const pageRuns = [];
  const bareRuns = [];
  for (let r = 0; r < ROUNDS; r++) {
    bareRuns.push(await bareMerge(browser, server.origin, docs));
    pageRuns.push(await pageMerge(browser, server.origin, docs));
    const p = pageRuns[r];
    console.log(`round ${r + 1}: page ${p.ms.toFixed(0)} ms, bare ${bareRuns[r].ms.toFixed(0)} ms; `
      + `${p.painted.length} progress values painted in ${p.frames} frames, longest frame gap ${p.gap.toFixed(0)} ms, `
      + `longest task ${p.longestTask.toFixed(0)} ms (outside load/save ${p.longestOutsideLib.toFixed(0)} ms, `
      + `besides its longest single pdf-lib call ${p.longestBesidesOneCall.toFixed(0)} ms); longest copyPages call ${p.longestCopy.toFixed(0)} ms`);
  }
  const pm = median(pageRuns.map((x) => x.ms));
  const bm = median(bareRuns.map((x) => x.ms));
  const last = pageRuns[pageRuns.length - 1];
  console.log(`merge of ${FILES * PAGES} pages from ${FILES} files: page ${pm.toFixed(0)} ms, bare pdf-lib ${bm.toFixed(0)} ms, ratio ${(pm / bm).toFixed(3)} (goal <= 1.1)`);
  console.log(`painted progress values during the merge (median of rounds): ${median(pageRuns.map((x) => x.painted.length))}; last round: ${paintedList(last.painted)}`);
  console.log(`longest frame gap during the merge: median ${median(pageRuns.map((x) => x.gap)).toFixed(0)} ms, worst ${Math.max(...pageRuns.map((x) => x.gap)).toFixed(0)} ms`);
  if (last.longTaskApi) {
    const worst = (k) => Math.max(...pageRuns.map((x) => x[k])).toFixed(0);
    console.log(`longest task outside pdf-lib's load and save: worst ${worst('longestOutsideLib')} ms; `
      + `what such a task holds besides its longest single pdf-lib call: worst ${worst('longestBesidesOneCall')} ms (goal <= 100); `
      + `longest single copyPages call ${worst('longestCopy')} ms; longest task of all ${worst('longestTask')} ms`);
  }
  console.log(`output size: input ${mib(inputSize)} (${FILES} files), page output ${mib(pageRuns[0].size)} (x${(pageRuns[0].size / inputSize).toFixed(2)}), bare output ${mib(bareRuns[0].size)} (x${(bareRuns[0].size / inputSize).toFixed(2)})`);
  console.log(`peak JS heap during merge: page ${mib(Math.max(...pageRuns.map((x) => x.peak)))}, bare ${mib(Math.max(...bareRuns.map((x) => x.peak)))}`);
  const t = await thumbnails(browser, server.origin, p200);
  console.log(`all thumbnails of a 200-page file: ${t.ms.toFixed(0)} ms, peak JS heap ${mib(t.peak)}`);
} finally {
  await close();
  server.stop();
}
