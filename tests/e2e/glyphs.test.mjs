// The page's Chinese texts in the real web view: every Chinese character the
// page can show (its document and its script's texts) has a glyph in the
// fonts the page's font list reaches on this machine. The DOM cannot tell a
// glyph from a missing-glyph box, so each character is drawn on a canvas in
// the page's own fonts and compared with a private-use character, which no
// font has: equal pixels mean the box.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost } from './harness.mjs';
import { testHome } from '../support/session.mjs';

// In the page: the characters drawn like the private-use box, per font.
const MISSING_GLYPHS = `
  const texts = document.documentElement.outerHTML + await (await fetch('./app.js')).text();
  const chinese = [...new Set(texts.match(/[\\p{Script=Han}\\u3000-\\u303f\\uff00-\\uffef]/gu) ?? [])];
  const fontOf = (el) => { const s = getComputedStyle(el); return [s.fontStyle, s.fontWeight, s.fontSize, s.fontFamily].join(' '); };
  const fonts = { heading: fontOf(document.querySelector('h1')), body: fontOf(document.body) };
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 96;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (font, text) => {
    ctx.clearRect(0, 0, 96, 96);
    ctx.font = font;
    ctx.textBaseline = 'top';
    ctx.fillText(text, 8, 8);
    return ctx.getImageData(0, 0, 96, 96).data.join();
  };
  const blank = draw(fonts.body, '');
  const result = { count: chinese.length, fonts, missing: {}, boxIsBlank: {}, latinLooksLikeBox: {} };
  for (const [name, font] of Object.entries(fonts)) {
    const box = draw(font, '\\ue000');
    result.boxIsBlank[name] = box === blank;
    result.latinLooksLikeBox[name] = draw(font, 'A') === box;
    result.missing[name] = chinese.filter((c) => draw(font, c) === box).join('');
  }
  return result;`;

async function missingGlyphs(env) {
  const host = TestHost.start({ env });
  try {
    await host.waitFor('load-finished', 60000);
    return await host.eval(MISSING_GLYPHS);
  } finally {
    const { code } = await host.close();
    assert.equal(code, 0);
  }
}

describe('the page\'s Chinese texts', () => {
  before(() => assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)'));

  it('draw with real glyphs in the heading\'s and the body\'s font', async () => {
    const got = await missingGlyphs(testHome().env);
    assert.ok(got.count >= 50, `the page's texts hold Chinese characters (found ${got.count})`);
    for (const name of Object.keys(got.fonts)) {
      assert.equal(got.boxIsBlank[name], false, `${name}: the missing-glyph box draws something`);
      assert.equal(got.latinLooksLikeBox[name], false, `${name}: a glyph differs from the box`);
      assert.equal(got.missing[name], '', `${name} font (${got.fonts[name]}) has no glyph for these`);
    }
  });

  // Negative control: with the user's fontconfig limited to the base
  // system's DejaVu fonts, the same check sees the boxes. (The web process's
  // sandbox sees the user's fontconfig folder, not a file under /tmp.)
  it('would see the boxes on a machine with no Chinese font', async () => {
    const home = testHome();
    const fontconfig = join(home.env.XDG_CONFIG_HOME, 'fontconfig');
    mkdirSync(fontconfig);
    writeFileSync(join(fontconfig, 'fonts.conf'), `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <reset-dirs/>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
</fontconfig>
`);
    const got = await missingGlyphs(home.env);
    assert.equal(got.latinLooksLikeBox.heading, false);
    assert.equal([...got.missing.heading].length, got.count);
  });
});
