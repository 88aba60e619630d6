// Page benchmark: merge cost of the page against bare pdf-lib, thumbnail time,
// peak JS heap. Not part of CTest.
//
// Run (after building page_test_server and test_fixtures):
//   cmake --build build --target page_test_server test_fixtures
//   QW_PAGE_SERVER=build/tests/page/page_test_server \
//   QW_FIXTURES=build/tests/fixtures node bench/page/merge_bench.mjs [rounds]
//
// 1. Merge: 20 files of 50 pages (1,000 cards) in headless Chromium, timed in
//    the page from the click on the merge button to the bytes handed to a
//    test-provided save dialog. Baseline: the same pdf-lib calls (create,
//    load once per source from a copy, copyPages per page, addPage, save, a
//    Blob) on the same bytes, in a bare page from the same server, in the same
//    run. Rounds alternate; medians are compared (goal: ratio <= 1.1).
// 2. Thumbnails: time from the file input's change to every card of a
//    200-page file showing its image.
// 3. Peak JS heap (CDP Performance.getMetrics JSHeapUsedSize, sampled every
//    50 ms) during each phase.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const ROUNDS = Number(process.argv[2] ?? 3);
const FILES = 20;

function fixtureDir() {
  const d = process.env.QW_FIXTURES;
  if (d && existsSync(join(d, 'stamp'))) return d;
  const out = mkdtempSync(join(tmpdir(), 'qw-bench-fixtures-'));
  execFileSync(process.execPath, [join(repo, 'tests/fixtures/make_fixtures.mjs'), out]);
  return out;
}

async function startServer() {
  const bin = process.env.QW_PAGE_SERVER;
  if (!bin) throw new Error('QW_PAGE_SERVER is not set');
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (l) => resolve(Number(l)));
    child.once('exit', (c) => reject(new Error(`server exited ${c}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, stop: () => child.kill() };
}

// Save dialog stand-in: records the time the bytes arrive.
function saveStub() {
  window.__bench = { saved: [] };
  window.showSaveFilePicker = async () => ({
    async createWritable() {
      const parts = [];
      return {
        async write(b) { parts.push(b); },
        async close() { window.__bench.saved.push({ t: performance.now(), size: new Blob(parts).size }); },
      };
    },
  });
  document.addEventListener('click', (e) => {
    if (e.target && e.target.id === 'merge-button') window.__bench.clickAt = performance.now();
  }, true);
  document.addEventListener('change', (e) => {
    if (e.target && e.target.id === 'file-input') window.__bench.changeAt = performance.now();
  }, true);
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

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (b) => `${(b / 1048576).toFixed(1)} MiB`;

async function pageMerge(browser, origin, bytes) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await ctx.addInitScript(saveStub);
  const page = await ctx.newPage();
  page.on('dialog', (d) => d.accept());
  await page.goto(origin + '/');
  await page.setInputFiles('#file-input', Array.from({ length: FILES }, (_, i) => ({
    name: `f${String(i + 1).padStart(2, '0')}.pdf`, mimeType: 'application/pdf', buffer: bytes,
  })));
  await page.waitForFunction((n) => document.querySelectorAll('#file-list .file-preview img').length === n, FILES * 50, { timeout: 600000, polling: 200 });
  const stop = await heapSampler(page);
  await page.click('#merge-button');
  await page.waitForFunction(() => window.__bench.saved.length === 1, null, { timeout: 600000 });
  const peak = await stop();
  const r = await page.evaluate(() => ({ ms: window.__bench.saved[0].t - window.__bench.clickAt, size: window.__bench.saved[0].size }));
  await ctx.close();
  return { ...r, peak };
}

async function bareMerge(browser, origin, bytes) {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  // Any path is answered with the page; nothing is taken in there, so only
  // the libraries do work.
  await page.goto(origin + '/bare');
  const stop = await heapSampler(page);
  const r = await page.evaluate(async ({ b64, files }) => {
    const bin = atob(b64);
    const one = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) one[i] = bin.charCodeAt(i);
    const buffers = Array.from({ length: files }, () => one.buffer.slice(0));
    const t0 = performance.now();
    const out = await PDFLib.PDFDocument.create();
    const cache = new Map();
    for (let f = 0; f < files; f++) {
      for (let p = 0; p < 50; p++) {
        let src = cache.get(f);
        if (!src) { src = await PDFLib.PDFDocument.load(buffers[f].slice(0)); cache.set(f, src); }
        const [page] = await out.copyPages(src, [p]);
        out.addPage(page);
      }
    }
    const saved = await out.save();
    const blob = new Blob([saved], { type: 'application/pdf' });
    return { ms: performance.now() - t0, size: blob.size };
  }, { b64: bytes.toString('base64'), files: FILES });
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
  const end = await page.waitForFunction(() => {
    const imgs = document.querySelectorAll('#file-list .file-preview img');
    return imgs.length === 200 && performance.now();
  }, null, { timeout: 600000, polling: 'raf' });
  const t1 = await end.jsonValue();
  const peak = await stop();
  const t0 = await page.evaluate(() => window.__bench.changeAt);
  await ctx.close();
  return { ms: t1 - t0, peak };
}

const dir = fixtureDir();
const bench50 = readFileSync(join(dir, 'bench50.pdf'));
const p200 = readFileSync(join(dir, 'p200.pdf'));
const server = await startServer();
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const pageRuns = [];
  const bareRuns = [];
  for (let r = 0; r < ROUNDS; r++) {
    bareRuns.push(await bareMerge(browser, server.origin, bench50));
    pageRuns.push(await pageMerge(browser, server.origin, bench50));
    console.log(`round ${r + 1}: page ${pageRuns[r].ms.toFixed(0)} ms, bare ${bareRuns[r].ms.toFixed(0)} ms`);
  }
  const pm = median(pageRuns.map((x) => x.ms));
  const bm = median(bareRuns.map((x) => x.ms));
  console.log(`merge of ${FILES * 50} pages from ${FILES} files: page ${pm.toFixed(0)} ms, bare pdf-lib ${bm.toFixed(0)} ms, ratio ${(pm / bm).toFixed(3)} (goal <= 1.1)`);
  console.log(`output size: page ${pageRuns[0].size} B, bare ${bareRuns[0].size} B`);
  console.log(`peak JS heap during merge: page ${mib(Math.max(...pageRuns.map((x) => x.peak)))}, bare ${mib(Math.max(...bareRuns.map((x) => x.peak)))}`);
  const t = await thumbnails(browser, server.origin, p200);
  console.log(`all thumbnails of a 200-page file: ${t.ms.toFixed(0)} ms, peak JS heap ${mib(t.peak)}`);
} finally {
  await browser.close();
  server.stop();
}
