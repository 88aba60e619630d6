// Page benchmark in headless Chromium: intake of 30 files (1,000 pages)
// against bare pdf.js, and the cost of one rebuild of 1,000 cards.
//
//   QW_PAGE_SERVER=build/tests/page/page_test_server QW_FIXTURES=build/tests/fixtures \
//   [QW_BASE_PAGE_SERVER=<older build>/tests/page/page_test_server] \
//   node bench/page/cards_bench.mjs [rounds]
//
// 1. Intake: from the file input's change to the last card in the grid (and,
//    for information, to the last thumbnail). Baseline: the same files read
//    and opened with pdf.js getDocument one after another, from a file input
//    of a bare page served by the same server, in the same run; rounds
//    alternate, medians are compared (goal: ratio <= 1.2).
// 2. renderList with every card's thumbnail drawn: the call itself and the
//    time to the next frame (goal: <= 50 ms). With QW_BASE_PAGE_SERVER the
//    same is measured on an older build's page in the same run, as the ratio
//    new / old.
import { chromium } from 'playwright-core';
import { startServer, CHROMIUM_ARGS } from '../../tests/page/harness.mjs';
import { intakeSet, TIME_RENDER_LIST, median, ms } from './inputs.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const FILES = await intakeSet();
const PAGES = FILES.reduce((n, f) => n + f.pages, 0);
const payload = FILES.map((f) => ({ name: f.name, mimeType: 'application/pdf', buffer: f.bytes }));

function marks() {
  window.__bench = {};
  document.addEventListener('change', (e) => {
    if (e.target && e.target.type === 'file') window.__bench.changeAt = performance.now();
  }, true);
}

async function newPage(browser, origin, path) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await ctx.addInitScript(marks);
  const page = await ctx.newPage();
  page.on('dialog', (d) => d.accept());
  await page.goto(origin + path);
  await page.waitForFunction(() => document.readyState === 'complete' && typeof pdfjsLib === 'object');
  return { page, close: () => ctx.close() };
}

// Intake through the page's own file input, then renderList timing once every
// thumbnail is drawn.
async function pageRun(browser, origin, { timeRebuild }) {
  const { page, close } = await newPage(browser, origin, '/');
  try {
    await page.setInputFiles('#file-input', payload);
    const lastCard = await page.waitForFunction((n) => document.querySelectorAll('#file-list > .file-item').length === n && performance.now(),
      PAGES, { timeout: 900000, polling: 'raf' });
    const cardsAt = await lastCard.jsonValue();
    const lastThumb = await page.waitForFunction((n) => document.querySelectorAll('#file-list .file-preview img').length === n && performance.now(),
      PAGES, { timeout: 900000, polling: 200 });
    const thumbsAt = await lastThumb.jsonValue();
    const changeAt = await page.evaluate(() => window.__bench.changeAt);
    const rebuild = timeRebuild ? await page.evaluate(`(async () => { ${TIME_RENDER_LIST(5)} })()`) : null;
    return { cards: cardsAt - changeAt, thumbs: thumbsAt - changeAt, rebuild };
  } finally {
    await close();
  }
}

// What pdf.js alone needs for the same files: read and open each in turn.
async function bareRun(browser, origin) {
  const { page, close } = await newPage(browser, origin, '/bare');
  try {
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.multiple = true;
      input.id = 'bench-input';
      document.body.appendChild(input);
      window.__bench.done = new Promise((resolve) => input.addEventListener('change', async () => {
        const docs = [];
        for (const file of input.files) {
          const buffer = await file.arrayBuffer();
          docs.push(await pdfjsLib.getDocument({ data: buffer.slice(0) }).promise);
        }
        resolve({ ms: performance.now() - window.__bench.changeAt, pages: docs.reduce((n, d) => n + d.numPages, 0) });
      }));
    });
    await page.setInputFiles('#bench-input', payload);
    return await page.evaluate(() => window.__bench.done);
  } finally {
    await close();
  }
}

const server = await startServer();
const base = process.env.QW_BASE_PAGE_SERVER
  ? await startServer(process.env.QW_BASE_PAGE_SERVER) : null;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
try {
  const pageRuns = [];
  const bareRuns = [];
  for (let r = 0; r < ROUNDS; r++) {
    bareRuns.push(await bareRun(browser, server.origin));
    pageRuns.push(await pageRun(browser, server.origin, { timeRebuild: r === 0 }));
    console.log(`intake round ${r + 1}: last card ${ms(pageRuns[r].cards)}, last thumbnail ${ms(pageRuns[r].thumbs)}, bare pdf.js ${ms(bareRuns[r].ms)}`);
  }
  const pc = median(pageRuns.map((x) => x.cards));
  const bc = median(bareRuns.map((x) => x.ms));
  console.log(`intake of ${FILES.length} files, ${PAGES} pages (Chromium): to the last card ${ms(pc)}, bare pdf.js ${ms(bc)}, ratio ${(pc / bc).toFixed(3)} (goal <= 1.2); to the last thumbnail ${ms(median(pageRuns.map((x) => x.thumbs)))}`);

  const show = (label, rb) => {
    const call = median(rb.runs.map((x) => x.call));
    const frame = median(rb.runs.map((x) => x.frame));
    console.log(`renderList of ${rb.cards} cards (Chromium${label}): call ${ms(call)}, to the next frame ${ms(frame)} (goal <= 50 ms)`);
    return frame;
  };
  const now = show('', pageRuns[0].rebuild);
  if (base) {
    const old = (await pageRun(browser, base.origin, { timeRebuild: true })).rebuild;
    const then = show(', older build', old);
    console.log(`renderList to the next frame (Chromium): new / older build ${(now / then).toFixed(3)}`);
  }
} finally {
  await browser.close();
  server.stop();
  base?.stop();
}
