// Page benchmark in headless Chromium: intake of 30 files (1,000 pages)
// against bare pdf.js, thumbnails with pdf.js's evaluation on and off, and
// the cost of one rebuild of 1,000 cards. How to run it, its baselines and
// goals: bench/README.md.
import { startServer, startBrowser } from '../../tests/page/harness.mjs';
import { median, ms } from '../../tests/support/figures.mjs';
import { inPage, cardCount, thumbCount } from '../../tests/support/page_queries.mjs';
import { intakeSet, TIME_RENDER_LIST } from './inputs.mjs';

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

// pdf.js's default: every document the page opens is opened with evaluation on.
function evaluationOn() {
  let lib;
  Object.defineProperty(window, 'pdfjsLib', {
    configurable: true, enumerable: true,
    get: () => lib,
    set(v) {
      const getDocument = v.getDocument;
      const wrapped = (src) => getDocument.call(v, { ...src, isEvalSupported: true });
      try { v.getDocument = wrapped; } catch { /* fall through to the proxy */ }
      lib = v.getDocument === wrapped ? v
        : new Proxy(v, { get: (t, k) => (k === 'getDocument' ? wrapped : Reflect.get(t, k)) });
    },
  });
}

async function newPage(browser, origin, path, { evaluation = false } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await ctx.addInitScript(marks);
  if (evaluation) await ctx.addInitScript(evaluationOn);
  const page = await ctx.newPage();
  page.on('dialog', (d) => d.accept());
  await page.goto(origin + path);
  await page.waitForFunction(() => document.readyState === 'complete' && typeof pdfjsLib === 'object');
  return { page, close: () => ctx.close() };
}

// Intake through the page's own file input, then renderList timing once every
// thumbnail is drawn.
async function pageRun(browser, origin, { timeRebuild = false, evaluation = false } = {}) {
  const { page, close } = await newPage(browser, origin, '/', { evaluation });
  try {
    await page.setInputFiles('#file-input', payload);
    const at = (handle) => handle.then((h) => h.jsonValue());
    const [cardsAt, firstThumbAt] = await Promise.all([
      at(page.waitForFunction(`${inPage(cardCount)} === ${PAGES} && performance.now()`,
        null, { timeout: 900000, polling: 'raf' })),
      at(page.waitForFunction(() => document.querySelector('#file-list .file-preview img') !== null && performance.now(),
        null, { timeout: 900000, polling: 'raf' })),
    ]);
    const thumbsAt = await at(page.waitForFunction(`${inPage(thumbCount)} === ${PAGES} && performance.now()`,
      null, { timeout: 900000, polling: 200 }));
    const changeAt = await page.evaluate(() => window.__bench.changeAt);
    const rebuild = timeRebuild ? await page.evaluate(`(async () => { ${TIME_RENDER_LIST(5)} })()`) : null;
    return { cards: cardsAt - changeAt, firstThumb: firstThumbAt - changeAt, thumbs: thumbsAt - changeAt, rebuild };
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
const { browser, close } = await startBrowser();
try {
  const pageRuns = [];
  const bareRuns = [];
  const baseRuns = [];
  const evalRuns = [];
  for (let r = 0; r < ROUNDS; r++) {
    bareRuns.push(await bareRun(browser, server.origin));
    // Evaluation on and off take turns at going first.
    const evalRun = () => pageRun(browser, server.origin, { evaluation: true });
    if (r % 2 === 1) evalRuns.push(await evalRun());
    pageRuns.push(await pageRun(browser, server.origin, { timeRebuild: r === 0 }));
    if (r % 2 === 0) evalRuns.push(await evalRun());
    if (base) baseRuns.push(await pageRun(browser, base.origin, { timeRebuild: r === 0 }));
    const line = (x) => `last card ${ms(x.cards)}, first thumbnail ${ms(x.firstThumb)}, last thumbnail ${ms(x.thumbs)}`;
    console.log(`intake round ${r + 1}: ${line(pageRuns[r])}; evaluation on: ${line(evalRuns[r])}; `
      + `${base ? `older build: ${line(baseRuns[r])}; ` : ''}bare pdf.js ${ms(bareRuns[r].ms)}`);
  }
  const med = (runs, key) => median(runs.map((x) => x[key]));
  const bc = med(bareRuns, 'ms');
  const intake = (label, runs) => {
    const pc = med(runs, 'cards');
    console.log(`intake of ${FILES.length} files, ${PAGES} pages (Chromium${label}): to the last card ${ms(pc)}, bare pdf.js ${ms(bc)}, `
      + `ratio ${(pc / bc).toFixed(3)} (goal <= 1.2); to the first thumbnail ${ms(med(runs, 'firstThumb'))}; to the last thumbnail ${ms(med(runs, 'thumbs'))}`);
  };
  intake('', pageRuns);
  if (base) {
    intake(', older build', baseRuns);
    console.log(`intake, new / older build: to the last card ${(med(pageRuns, 'cards') / med(baseRuns, 'cards')).toFixed(3)}, `
      + `to the first thumbnail ${(med(pageRuns, 'firstThumb') / med(baseRuns, 'firstThumb')).toFixed(3)}, `
      + `to the last thumbnail ${(med(pageRuns, 'thumbs') / med(baseRuns, 'thumbs')).toFixed(3)}`);
  }
  console.log(`thumbnails of ${PAGES} pages (Chromium): to the last thumbnail with evaluation on (before) ${ms(med(evalRuns, 'thumbs'))}, `
    + `off (after) ${ms(med(pageRuns, 'thumbs'))}, ratio off / on ${(med(pageRuns, 'thumbs') / med(evalRuns, 'thumbs')).toFixed(3)}`);

  const show = (label, rb) => {
    const call = median(rb.runs.map((x) => x.call));
    const frame = median(rb.runs.map((x) => x.frame));
    console.log(`renderList of ${rb.cards} cards (Chromium${label}): call ${ms(call)}, to the next frame ${ms(frame)} (goal <= 50 ms)`);
    return frame;
  };
  const now = show('', pageRuns[0].rebuild);
  if (base) {
    const then = show(', older build', baseRuns[0].rebuild);
    console.log(`renderList to the next frame (Chromium): new / older build ${(now / then).toFixed(3)}`);
  }
} finally {
  await close();
  server.stop();
  base?.stop();
}
