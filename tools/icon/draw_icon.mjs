// Draws the Quirewell icon (two stacked pages on the accent gradient) and
// writes host/icons/icon.png (256 px) and host/icons/icon.ico (seven PNG
// images, 16 to 256 px). Deterministic: the same script gives the same bytes.
// Run: node tools/icon/draw_icon.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng } from '../png/encode_png.mjs';

const SIZES = [16, 24, 32, 48, 64, 128, 256];
const SUPERSAMPLE = 4;
const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'host', 'icons');

const BLUE = [0x21, 0x96, 0xf3];
const GREEN = [0x4c, 0xaf, 0x50];

function insideRoundRect(x, y, x0, y0, x1, y1, r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// Colour of the unit-square design at (u, v), or null where it is empty.
function sample(u, v) {
  let colour = null;
  if (insideRoundRect(u, v, 0.03, 0.03, 0.97, 0.97, 0.2)) {
    const t = Math.min(1, Math.max(0, (u + (1 - v)) / 2));
    colour = BLUE.map((b, i) => b + (GREEN[i] - b) * t).concat(255);
  }
  // The back page, pale, then the front page with three text lines.
  if (insideRoundRect(u, v, 0.34, 0.16, 0.8, 0.7, 0.05)) colour = [0xe3, 0xf2, 0xfd, 255];
  if (insideRoundRect(u, v, 0.2, 0.3, 0.66, 0.84, 0.05)) {
    colour = [255, 255, 255, 255];
    for (const line of [0.44, 0.56, 0.68]) {
      if (u > 0.28 && u < 0.58 && Math.abs(v - line) < 0.03) colour = [0x90, 0xa4, 0xae, 255];
    }
  }
  return colour;
}

function render(size) {
  const rgba = Buffer.alloc(size * size * 4);
  const n = SUPERSAMPLE * SUPERSAMPLE;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SUPERSAMPLE; sy++) {
        for (let sx = 0; sx < SUPERSAMPLE; sx++) {
          const c = sample((x + (sx + 0.5) / SUPERSAMPLE) / size, (y + (sy + 0.5) / SUPERSAMPLE) / size);
          if (!c) continue;
          r += c[0] * c[3]; g += c[1] * c[3]; b += c[2] * c[3]; a += c[3];
        }
      }
      const o = (y * size + x) * 4;
      // Straight alpha: colour is the coverage-weighted mean of covered samples.
      if (a > 0) {
        rgba[o] = Math.round(r / a); rgba[o + 1] = Math.round(g / a); rgba[o + 2] = Math.round(b / a);
      }
      rgba[o + 3] = Math.round(a / n);
    }
  }
  return rgba;
}

const images = SIZES.map((size) => encodePng(size, size, 4, render(size), { level: 9 }));

const header = Buffer.alloc(6);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2); // icon
header.writeUInt16LE(images.length, 4);
const entries = [];
let offset = 6 + 16 * images.length;
images.forEach((image, i) => {
  const e = Buffer.alloc(16);
  e[0] = SIZES[i] === 256 ? 0 : SIZES[i];
  e[1] = SIZES[i] === 256 ? 0 : SIZES[i];
  e.writeUInt16LE(1, 4); // planes
  e.writeUInt16LE(32, 6); // bits per pixel
  e.writeUInt32LE(image.length, 8);
  e.writeUInt32LE(offset, 12);
  offset += image.length;
  entries.push(e);
});

writeFileSync(join(outDir, 'icon.ico'), Buffer.concat([header, ...entries, ...images]));
writeFileSync(join(outDir, 'icon.png'), images[images.length - 1]);
