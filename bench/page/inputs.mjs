// Inputs shared by the page benchmarks (Chromium and the real host): the
// document sets, and the rebuild timing that runs inside the page.
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inPage, cardCount } from '../../tests/support/page_queries.mjs';
import { writeRealDocs } from './real_docs.mjs';

// Documents built like real ones (shared embedded fonts and images), each
// set written once into a folder of its own under QW_BENCH_DOCS (default: a
// folder under the system's temporary folder) and reused while its
// parameters stay the same.
// 30 files, 1,000 pages: ten of 60 pages and twenty of 20.
const INTAKE = [{ files: 10, pages: 60 }, { files: 20, pages: 20 }];
// 5 files of 200 pages: few documents with many pages each.
const LONG_DOCS = [{ files: 5, pages: 200 }];
// The merge benchmark's 20 files of 50 pages.
const MERGE_DOCS = [{ files: 20, pages: 50 }];

// [{ name, path, bytes, pages }] in intake order; names are unique.
export const intakeSet = () => docSet(INTAKE);
export const longDocSet = () => docSet(LONG_DOCS);
export const mergeSet = () => docSet(MERGE_DOCS);

async function docSet(parts) {
  const root = process.env.QW_BENCH_DOCS ?? join(tmpdir(), 'qw-bench-real-docs');
  const files = [];
  for (const { files: n, pages } of parts) {
    for (const doc of await writeRealDocs(join(root, `${n}x${pages}`), { files: n, pages })) {
      files.push({ name: `${pages}p-${doc.name}`, path: doc.path, bytes: readFileSync(doc.path), pages });
    }
  }
  return files;
}

// An async function body run in the page once the cards stand: times
// `renderList()` ROUNDS times, as the call itself and to the next frame.
export const TIME_RENDER_LIST = (rounds) => `
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const out = [];
  for (let i = 0; i < ${rounds}; i++) {
    await frame();
    const t0 = performance.now();
    renderList();
    const t1 = performance.now();
    await frame();
    out.push({ call: t1 - t0, frame: performance.now() - t0 });
  }
  return { cards: ${inPage(cardCount)}, runs: out };`;
