// Benchmark inputs built like real documents: every page of a file shares the
// file's embedded fonts (DejaVu from fonts-dejavu-core, subset by pdf-lib
// with fontkit) and its images (a logo XObject on every page, a figure on
// every third), as office and TeX output does. Each page also carries the
// marker "QWFIX <stem> p<N>", so a merged file can be read back with
// pdftotext.
//
//   import { writeRealDocs } from './real_docs.mjs';
//   const docs = await writeRealDocs(dir, { files: 20, pages: 50 });
//   // -> [{ name: 'doc01.pdf', path, size }, ...]
//
// Files already written with the same parameters are reused (manifest.json).
// Run by itself it writes one set (bench/README.md).
import { mkdirSync, readFileSync, writeFileSync, existsSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { PDFDocument, rgb } from 'pdf-lib';
import fontkit from '@pdf-lib/fontkit';
import { encodePng } from '../../tools/png/encode_png.mjs';

const FONT_DIR = '/usr/share/fonts/truetype/dejavu';
const BODY_FONT = join(FONT_DIR, 'DejaVuSerif.ttf');
const HEADING_FONT = join(FONT_DIR, 'DejaVuSans-Bold.ttf');
// Bump when the documents change, so cached files are rewritten.
const LAYOUT_VERSION = 1;

const A4 = [595.28, 841.89];
const FIXED_DATE = new Date(Date.UTC(2024, 0, 1));

const WORDS = ('merge page document résumé naïve file order card sort turn rotate thumbnail '
  + 'preview upload offline desktop window library stream object font image report '
  + 'chapter section figure table appendix index über façade déjà coöperate Ærø Øresund '
  + 'quarterly budget annual review meeting minutes agenda schedule project status').split(' ');

// Deterministic numbers, so the same parameters give the same text.
function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s / 0x100000000;
  };
}

// A logo as office documents carry one: an RGB PNG of a few flat colours.
function makeLogo(width, height) {
  const pixels = Buffer.alloc(width * height * 3);
  let o = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const inMark = (x - 40) ** 2 + (y - height / 2) ** 2 < (height * 0.4) ** 2;
      const bar = x > 90 && x < width - 10 && Math.floor(y / 12) % 2 === 1;
      const [r, g, b] = inMark ? [33, 150, 243] : bar ? [76, 175, 80] : [255, 255, 255];
      pixels[o++] = r; pixels[o++] = g; pixels[o++] = b;
    }
  }
  return encodePng(width, height, 3, pixels);
}

// A photograph-like figure, JPEG as cameras and scanners give it (ImageMagick).
function makePhoto(width, height, seed) {
  return execFileSync('convert', ['-seed', String(seed), '-size', `${width}x${height}`, 'plasma:fractal',
    '-blur', '0x1', '-quality', '85', 'jpg:-'], { maxBuffer: 16 << 20 });
}

function sentence(next, words) {
  const out = [];
  for (let i = 0; i < words; i++) out.push(WORDS[Math.floor(next() * WORDS.length)]);
  out[0] = out[0][0].toUpperCase() + out[0].slice(1);
  return `${out.join(' ')}.`;
}

// fontkit lays every line out anew, which makes a thousand pages slow to
// write; the lines come from a small pool, so their encoding is kept.
function keepEncodings(font) {
  const encode = font.encodeText.bind(font);
  const kept = new Map();
  font.encodeText = (text) => {
    if (!kept.has(text)) kept.set(text, encode(text));
    return kept.get(text);
  };
  return font;
}

async function makeDoc(stem, pages, seed, assets) {
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  doc.setCreationDate(FIXED_DATE);
  doc.setModificationDate(FIXED_DATE);
  const body = keepEncodings(await doc.embedFont(assets.body, { subset: true }));
  const heading = await doc.embedFont(assets.heading, { subset: true });
  const logo = await doc.embedPng(assets.logo);
  const figure = await doc.embedJpg(assets.figure);
  const next = rng(seed);
  const lines = Array.from({ length: 300 }, () => sentence(next, 6 + Math.floor(next() * 6)));
  const [w, h] = A4;
  for (let p = 0; p < pages; p++) {
    const page = doc.addPage(A4);
    page.drawImage(logo, { x: 40, y: h - 70, width: 100, height: 40 });
    page.drawText(`QWFIX ${stem} p${p + 1}`, { x: 160, y: h - 58, size: 14, font: heading });
    let y = h - 110;
    if (p % 3 === 0) {
      page.drawImage(figure, { x: 60, y: y - 300, width: w - 120, height: 300 });
      y -= 320;
    }
    while (y > 60) {
      page.drawText(lines[Math.floor(next() * lines.length)], { x: 50, y, size: 10.5, font: body, color: rgb(0.1, 0.1, 0.1) });
      y -= 15;
    }
    page.drawText(String(p + 1), { x: w / 2 - 5, y: 30, size: 9, font: body });
  }
  return doc.save();
}

function loadAssets() {
  return {
    body: readFileSync(BODY_FONT),
    heading: readFileSync(HEADING_FONT),
    logo: makeLogo(300, 100),
    figure: makePhoto(1000, 500, 11),
  };
}

// Writes `files` PDFs of `pages` pages each into `dir` (doc01.pdf, ...) and
// returns them in name order with their sizes in bytes.
export async function writeRealDocs(dir, { files, pages }) {
  mkdirSync(dir, { recursive: true });
  const manifestPath = join(dir, 'manifest.json');
  const want = { version: LAYOUT_VERSION, files, pages };
  const names = Array.from({ length: files }, (_, i) => `doc${String(i + 1).padStart(2, '0')}.pdf`);
  const list = () => names.map((name) => ({ name, path: join(dir, name), size: statSync(join(dir, name)).size }));
  if (existsSync(manifestPath)) {
    const have = JSON.parse(readFileSync(manifestPath, 'utf8'));
    if (JSON.stringify(have) === JSON.stringify(want) && names.every((n) => existsSync(join(dir, n)))) return list();
  }
  const assets = loadAssets();
  for (const [i, name] of names.entries()) {
    writeFileSync(join(dir, name), await makeDoc(name.replace(/\.pdf$/, ''), pages, 1000 + i, assets));
  }
  writeFileSync(manifestPath, JSON.stringify(want));
  return list();
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, files = '20', pages = '50'] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: real_docs.mjs OUT_DIR [FILES] [PAGES]');
    process.exit(2);
  }
  const docs = await writeRealDocs(dir, { files: Number(files), pages: Number(pages) });
  for (const d of docs) console.log(`${d.name} ${d.size}`);
}
