// Draws the Quirewell icon (two stacked pages on the accent gradient) and
// writes host/icons/icon.png (256 px) and host/icons/icon.ico (seven PNG
// images, 16 to 256 px). Deterministic: the same script gives the same bytes.
// Run: node tools/icon/draw_icon.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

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

function crc32(buf) {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; // 8-bit RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const images = SIZES.map((size) => png(size, render(size)));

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
