// Page benchmark in the real host (quirewell_test_host, WebKitGTK, under an X
// server): the web process's memory once 1,000 pages have every thumbnail
// drawn, and the cost of one rebuild of those cards, for 30 files and for 5
// files of 200 pages. How to run it, its baselines and goals: bench/README.md.
import { mkdtempSync, readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost } from '../../tests/e2e/harness.mjs';
import { scratchDir } from '../../tests/support/files.mjs';
import { launch, testHome, descendants } from '../../tests/support/session.mjs';
import { median, ms } from '../../tests/support/figures.mjs';
import { inPage, cardCount, thumbCount } from '../../tests/support/page_queries.mjs';
import { intakeSet, longDocSet, TIME_RENDER_LIST } from './inputs.mjs';

// The chooser gives each file its path's base name: link the inputs under
// their unique names.
const linkDir = scratchDir('qw-bench-inputs-');
function inputSet(label, files) {
  const dir = mkdtempSync(join(linkDir, 'set-'));
  const paths = files.map((f) => {
    const p = join(dir, f.name);
    symlinkSync(f.path, p);
    return p;
  });
  return { label, paths, pages: files.reduce((n, f) => n + f.pages, 0) };
}

function webProcess(rootPid) {
  const found = descendants(rootPid, 'WebKitWebProcess');
  if (found.length !== 1) throw new Error(`expected one web process below ${rootPid}, found ${found.length}`);
  return found[0];
}

function memory(pid) {
  const kb = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN) * 1024;
  return {
    rss: kb(readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS'),
    pss: kb(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss'),
  };
}
const mib = (b) => `${(b / 1048576).toFixed(0)} MiB`;

async function run(bin, { paths, pages }) {
  const home = testHome();
  const host = new TestHost(launch(bin, { env: home.env }));
  try {
    await host.waitFor('load-finished', 60000);
    const pid = webProcess(host.child.pid);
    await host.chooseThroughPage(paths);
    const t0 = Date.now();
    let peak = { rss: 0, pss: 0 };
    const sampler = setInterval(() => {
      const m = memory(pid);
      peak = { rss: Math.max(peak.rss, m.rss), pss: Math.max(peak.pss, m.pss) };
    }, 250);
    try {
      await host.until(`return ${inPage(cardCount)} === ${pages}`, 1800000, 'every card');
      const cardsAt = Date.now() - t0;
      await host.until(`return ${inPage(thumbCount)} === ${pages}`, 1800000, 'every thumbnail');
      const thumbsAt = Date.now() - t0;
      clearInterval(sampler);
      await new Promise((r) => setTimeout(r, 3000));
      const settled = memory(pid);
      const rebuild = await host.eval(TIME_RENDER_LIST(5), 600000);
      return { cardsAt, thumbsAt, peak, settled, rebuild };
    } finally {
      clearInterval(sampler);
    }
  } finally {
    await host.close().catch(() => host.child.kill());
  }
}

function report(set, label, r) {
  const what = `real host${label}, ${set.label}`;
  console.log(`${what}: last card after ${(r.cardsAt / 1000).toFixed(1)} s, last thumbnail after ${(r.thumbsAt / 1000).toFixed(1)} s`);
  console.log(`${what}: web process memory with every thumbnail drawn: settled RSS ${mib(r.settled.rss)}, Pss ${mib(r.settled.pss)}; peak RSS ${mib(r.peak.rss)}, Pss ${mib(r.peak.pss)}`);
  const call = median(r.rebuild.runs.map((x) => x.call));
  const frame = median(r.rebuild.runs.map((x) => x.frame));
  console.log(`renderList of ${r.rebuild.cards} cards (${what}): call ${ms(call)}, to the next frame ${ms(frame)} (goal <= 50 ms)`);
  return { frame, rss: r.settled.rss, pss: r.settled.pss };
}

// What one open document costs the web process by itself: blank one-page
// documents opened one after another with pdf.js, each in the worker that
// the library starts for it, and the RSS growth read after a rest.
async function perDocument(bin, counts = [1, 5, 10, 15]) {
  const home = testHome();
  const host = new TestHost(launch(bin, { env: home.env }));
  try {
    await host.waitFor('load-finished', 60000);
    const pid = webProcess(host.child.pid);
    await host.eval('const d = await PDFLib.PDFDocument.create(); d.addPage(); window.__blank = await d.save(); window.__docs = []; return 0;');
    const rest = () => new Promise((r) => setTimeout(r, 1500));
    await rest();
    const base = memory(pid).rss;
    const rows = [];
    for (const n of counts) {
      const open = await host.eval(`for (let i = 0; i < ${n}; i++) window.__docs.push(await pdfjsLib.getDocument({ data: window.__blank.slice() }).promise); return window.__docs.length;`, 120000);
      await rest();
      rows.push({ open, grown: memory(pid).rss - base });
    }
    return rows;
  } finally {
    await host.close().catch(() => host.child.kill());
  }
}

if (!process.env.DISPLAY) throw new Error('needs an X server in DISPLAY');
{
  const rows = await perDocument(process.env.QW_TEST_HOST);
  const last = rows[rows.length - 1];
  console.log(`real host: web process RSS growth with open blank documents: ${rows.map((r) => `${r.open}: ${mib(r.grown)}`).join(', ')}; ${mib(last.grown / last.open)} per document`);
}
const sets = [
  inputSet('30 files, 1000 pages', await intakeSet()),
  inputSet('5 files, 1000 pages', await longDocSet()),
];
for (const set of sets) {
  const now = report(set, '', await run(process.env.QW_TEST_HOST, set));
  if (process.env.QW_BASE_TEST_HOST) {
    const then = report(set, ', older build', await run(process.env.QW_BASE_TEST_HOST, set));
    console.log(`real host, ${set.label}, new / older build: settled RSS ${(now.rss / then.rss).toFixed(3)}, Pss ${(now.pss / then.pss).toFixed(3)} (goal <= 0.5); renderList to the next frame ${(now.frame / then.frame).toFixed(3)}`);
  }
}
