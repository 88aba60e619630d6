// The merge: progress, the merged file read back with qpdf, pdftotext and
// pdfinfo, the save dialog and the download road, failures, and the controls
// held while a merge runs.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import {
  suite, withPage, choose, state, cards, cardOrder, waitForCards, waitForThumbs, waitForDialogs, dispatchFileDrop,
  mergeAndWait, waitMergeEnd, savedFile, readPdf, pdfInfo, dragCard, MERGED_NAME, PDFLIB_ID,
} from './harness.mjs';
import { fixtureBytes } from '../support/files.mjs';

const S = suite({ before, after });
const markers = (path) => readPdf(path).map((p) => p.marker);
const idle = (P) => P.page.evaluate(() => {
  const b = document.getElementById('merge-button');
  return { text: b.textContent.trim(), disabled: b.disabled, progress: document.getElementById('progress-wrap').classList.contains('show') };
});

// Records every progress text and fill while a merge runs.
async function watchProgress(P) {
  await P.page.evaluate(() => {
    const text = document.getElementById('progress-text');
    const bar = document.getElementById('progress-bar');
    const fill = () => bar.style.getPropertyValue('--progress').trim();
    window.__progress = { texts: [], fills: [] };
    const push = (list, v) => { if (list[list.length - 1] !== v) list.push(v); };
    new MutationObserver(() => {
      push(window.__progress.texts, text.textContent);
    }).observe(text, { childList: true, characterData: true, subtree: true });
    new MutationObserver((rs) => {
      // Old values keep every step even when two come in one batch.
      for (const r of rs) {
        const m = /--progress:\s*([^;]+)/.exec(r.oldValue ?? '');
        push(window.__progress.fills, m ? m[1].trim() : '');
      }
      window.__progress.last = fill();
    }).observe(bar, { attributes: true, attributeFilter: ['style'], attributeOldValue: true });
  });
}

// Every frame drawn while the progress box shows notes the progress text and
// fill it paints.
async function watchPainted(P) {
  await P.page.evaluate(() => {
    const wrap = document.getElementById('progress-wrap');
    const text = document.getElementById('progress-text');
    const bar = document.getElementById('progress-bar');
    window.__painted = [];
    const frame = () => {
      if (wrap.classList.contains('show')) {
        window.__painted.push({ text: text.textContent, fill: bar.style.getPropertyValue('--progress').trim() });
      }
      if (!window.__painted.stop) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// A one-file list of this many pages, so that copying them takes many frames
// with the library at its own speed.
const LONG_PAGES = 1000;
let longPdf;
async function longFixture() {
  if (longPdf) return longPdf;
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 0; i < LONG_PAGES; i++) doc.addPage([200, 280]).drawText(`QWFIX long p${i + 1}`, { x: 20, y: 240, size: 12, font });
  longPdf = Buffer.from(await doc.save());
  return longPdf;
}

describe('progress', () => {
  test('three entries: 0/3, 1/3, 2/3, 3/3 with 0%, 33%, 67%, 100%; box shown only during the merge', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    await watchProgress(P);
    // The merge's first library call comes right after the click, before
    // anything has been waited for.
    await P.page.evaluate(() => {
      const b = document.getElementById('merge-button');
      const create = PDFLib.PDFDocument.create;
      PDFLib.PDFDocument.create = function (...args) {
        window.__atClick = {
          text: b.textContent.trim(), disabled: b.disabled,
          progress: document.getElementById('progress-wrap').classList.contains('show'),
          progressText: document.getElementById('progress-text').textContent,
        };
        return create.apply(this, args);
      };
    });
    await mergeAndWait(P);
    assert.deepEqual(await P.page.evaluate(() => window.__atClick), { text: '正在合并...', disabled: true, progress: true, progressText: '0/3' });
    const got = await P.page.evaluate(() => ({ ...window.__progress, final: window.__progress.last }));
    assert.deepEqual(got.texts.filter((t) => t !== ''), ['0/3', '1/3', '2/3', '3/3']);
    // The fills in order, then the reset of hideProgress.
    const fills = [...got.fills, got.final].filter((f, i, a) => f !== a[i - 1]);
    while (fills[0] === '') fills.shift(); // unset before the first merge
    assert.deepEqual(fills, ['0%', '33%', '67%', '100%', '0%']);
    assert.deepEqual(await idle(P), { text: '合并PDF', disabled: false, progress: false });
  }));

  test(`a merge of ${LONG_PAGES} pages of one file paints the bar as it moves, in order, up to the full bar`, withPage(S, async (P) => {
    // Thumbnails are held, so that only the merge works. The one file is
    // loaded before the first page, and the library lets the page draw only
    // inside its load and save: a frame between 0 and the full bar is one
    // that the merge let through.
    await P.page.evaluate(() => { __qw.hold = () => true; });
    await choose(P, { name: 'long.pdf', buffer: await longFixture() });
    await waitForCards(P, LONG_PAGES);
    await watchPainted(P);
    await mergeAndWait(P);
    const painted = await P.page.evaluate(() => { window.__painted.stop = true; return window.__painted; });
    const texts = painted.map((p) => p.text).filter((t, i, a) => t !== a[i - 1]);
    const done = texts.map((t) => Number(t.split('/')[0]));
    assert.ok(texts.every((t) => t.endsWith(`/${LONG_PAGES}`)), texts.join(' '));
    assert.deepEqual(done, [...done].sort((a, b) => a - b), `in order: ${texts.join(' ')}`);
    assert.equal(done[0], 0, 'the empty bar is painted first');
    assert.equal(done[done.length - 1], LONG_PAGES, 'the full bar is painted');
    const between = done.filter((d) => d > 0 && d < LONG_PAGES);
    assert.ok(between.length >= 2, `values painted between 0 and ${LONG_PAGES}: ${texts.join(' ')}`);
    // The fill painted with each text is the text's own.
    for (const p of painted) {
      const [d, n] = p.text.split('/').map(Number);
      assert.equal(p.fill, `${Math.round(d / n * 100)}%`, p.text);
    }
    assert.ok(new Set(painted.map((p) => p.fill).filter((f) => f !== '0%' && f !== '100%')).size >= 2, 'the fill moves');
    const pages = readPdf(await savedFile(P));
    assert.deepEqual(pages.map((p) => p.marker), Array.from({ length: LONG_PAGES }, (_, i) => `long#${i + 1}`));
  }));

  // Rounding of the fill: nearest whole number, halves up, in doubles.
  const ROUNDING = [
    ['1 of 8 rounds 12.5 up', 1, 8, '13%'],
    ['29 of 200 is just below 14.5', 29, 200, '14%'],
    ['1 of 3', 1, 3, '33%'],
    ['2 of 3', 2, 3, '67%'],
    ['0 of 5', 0, 5, '0%'],
    ['7 of 7', 7, 7, '100%'],
  ];
  test('showProgress: text and fill', withPage(S, async (P) => {
    for (const [name, done, total, fill] of ROUNDING) {
      const r = await P.page.evaluate(([d, t]) => {
        showProgress(d, t);
        return {
          fill: document.getElementById('progress-bar').style.getPropertyValue('--progress').trim(),
          text: document.getElementById('progress-text').textContent,
          shown: document.getElementById('progress-wrap').classList.contains('show'),
        };
      }, [done, total]);
      assert.deepEqual(r, { fill, text: `${done}/${total}`, shown: true }, name);
    }
    const hidden = await P.page.evaluate(() => {
      hideProgress();
      return [document.getElementById('progress-wrap').classList.contains('show'), document.getElementById('progress-bar').style.getPropertyValue('--progress').trim(), getComputedStyle(document.getElementById('progress-wrap')).display];
    });
    assert.deepEqual(hidden, [false, '0%', 'none']);
  }));
});

describe('merged file', () => {
  test('pages in list order, each source loaded once; pages not in the list are left out', withPage(S, async (P) => {
    // A = portrait3, B = one, plus ten.pdf of which only page 2 stays.
    await choose(P, 'portrait3.pdf', 'one.pdf', 'ten.pdf');
    await waitForThumbs(P, 14);
    // Wanted: A3, B1, A1, ten p2, arranged with the cards' own controls.
    for (const p of [1, 3, 4, 5, 6, 7, 8, 9, 10]) await P.page.click(`.file-item[data-id="${4 + p}"] .delete-button`);
    await P.page.click('.file-item[data-id="2"] .delete-button');
    await waitForCards(P, 4);
    await P.page.waitForTimeout(350);
    await dragCard(P, '.file-item[data-id="3"]', '.file-item[data-id="1"]', { side: 'before' });
    await P.page.waitForTimeout(350);
    await dragCard(P, '.file-item[data-id="4"]', '.file-item[data-id="1"]', { side: 'before' });
    assert.deepEqual(await cardOrder(P), ['portrait3.pdf#3', 'one.pdf#1', 'portrait3.pdf#1', 'ten.pdf#2']);
    await mergeAndWait(P);
    assert.deepEqual(markers(await savedFile(P)), ['portrait3#3', 'one#1', 'portrait3#1', 'ten#2']);
    const loads = await P.page.evaluate(() => __qw.loads.map((a) => a.byteLength));
    assert.equal(loads.length, 3, 'one load per source');
    assert.equal(await P.page.evaluate(() => __qw.copies), 4, 'one copy call per page');
  }));

  test('a source with no page in the list is not loaded', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf', 'one.pdf');
    await waitForThumbs(P, 4);
    await P.page.click('.file-item[data-id="4"] .delete-button');
    await waitForCards(P, 3);
    await mergeAndWait(P);
    assert.equal(await P.page.evaluate(() => __qw.loads.length), 1);
    assert.deepEqual(markers(await savedFile(P)), ['portrait3#1', 'portrait3#2', 'portrait3#3']);
  }));

  // The page's own rotation plus the user's turn, read back raw from the output.
  const ROTATIONS = [
    ['own 90, turned 270', 'rot90.pdf', 3, 0],
    ['own 270, turned 180', 'rot270.pdf', 2, 90],
    ['inherited 90, turned 90', 'rotinh90.pdf', 1, 180],
    ['own -90, turned 90', 'rotm90.pdf', 1, 0],
    ['own -270, turned 90', 'rotm270.pdf', 1, -180],
    ['own 90, unturned', 'rot90.pdf', 0, 90],
    ['own -90, unturned', 'rotm90.pdf', 0, -90],
    ['inherited 90, unturned', 'rotinh90.pdf', 0, 90],
    ['own 45, unturned', 'rot45.pdf', 0, 45],
    ['none, turned 90', 'one.pdf', 1, 90],
    ['none, unturned', 'one.pdf', 0, 0],
  ];
  test('rotation: the user\'s turn added to the page\'s own', withPage(S, async (P) => {
    await choose(P, ...ROTATIONS.map(([, file]) => file));
    await waitForCards(P, ROTATIONS.length);
    for (const [i, [, , turns]] of ROTATIONS.entries()) {
      for (let k = 0; k < turns; k++) await P.page.click(`.file-item:nth-child(${i + 1}) .rotate-button`);
    }
    await mergeAndWait(P);
    assert.deepEqual(P.dialogs, []);
    const pages = readPdf(await savedFile(P));
    const got = pages.map((p, i) => [ROTATIONS[i][0], p.marker, p.rotate ?? 0]);
    const want = ROTATIONS.map(([name, file, , rot]) => [name, `${file.replace('.pdf', '')}#1`, rot]);
    assert.deepEqual(got, want);
  }));

  test('a page whose own rotation is not a multiple of 90, once turned, fails the merge', withPage(S, async (P) => {
    await choose(P, 'one.pdf', 'rot45.pdf');
    await waitForCards(P, 2);
    await P.page.click('.file-item:nth-child(2) .rotate-button');
    await P.page.click('#merge-button');
    await waitForDialogs(P, 1);
    assert.match(P.dialogs[0].message, /^合并PDF时出错：.+/);
    await P.page.waitForFunction(() => !document.getElementById('merge-button').disabled);
    assert.deepEqual(await idle(P), { text: '合并PDF', disabled: false, progress: false });
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [0, 90], 'list intact');
    assert.equal(await P.page.evaluate(() => __qw.saves.length), 0);
  }));

  test('document information: pdf-lib\'s producer and creator, equal dates, no title; PDF 1.7', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForCards(P, 3);
    const t0 = Date.now();
    await mergeAndWait(P);
    const path = await savedFile(P);
    const info = pdfInfo(path);
    assert.equal(info.Producer, PDFLIB_ID);
    assert.equal(info.Creator, PDFLIB_ID);
    assert.ok(info.CreationDate && info.CreationDate === info.ModDate, `${info.CreationDate} = ${info.ModDate}`);
    assert.ok(Math.abs(Date.parse(info.CreationDate) - t0) < 60000, 'dated now');
    assert.equal(info.Title, undefined);
    assert.equal(info.Author, undefined);
    assert.equal(info['PDF version'], '1.7');
    assert.equal(readFileSync(path).subarray(0, 8).toString('latin1'), '%PDF-1.7');
  }));
});

describe('save dialog and download', () => {
  test('the save dialog: named "合并后的文件.pdf", one PDF type, the file written, the list emptied', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf', 'one.pdf');
    await waitForCards(P, 4);
    await mergeAndWait(P);
    const r = await P.page.evaluate(() => ({ calls: __qw.pickerCalls, saves: __qw.saves.map((s) => s.type), writes: __qw.writes }));
    assert.deepEqual(r.calls, [{ suggestedName: MERGED_NAME, types: [{ description: 'PDF文件', accept: { 'application/pdf': ['.pdf'] } }] }]);
    assert.deepEqual(r.saves, ['application/pdf']);
    assert.equal(r.writes, 1, 'written in one piece');
    assert.deepEqual(await state(P), { items: [], sources: [] });
    assert.deepEqual(P.downloads, []);
    await P.page.waitForFunction(() => __qw.destroys.length === 2);
    assert.deepEqual((await P.page.evaluate(() => __qw.destroys)).sort(), [1, 2], 'every source released');
    assert.deepEqual(await idle(P), { text: '合并PDF', disabled: false, progress: false });
    assert.equal(await P.page.$eval('#merge-button', (b) => getComputedStyle(b).display), 'none');
    // Counters run on after the list is emptied.
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    assert.deepEqual((await state(P)).items.map((i) => [i.id, i.fileKey]), [[5, 'src_3']]);
  }));

  test('cancelling the dialog writes nothing and keeps the list; merging again works', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf', 'one.pdf');
    await waitForThumbs(P, 4);
    await P.page.click('.file-item[data-id="2"] .rotate-button');
    const before = await state(P);
    await P.page.evaluate(() => { __qw.saveMode = 'abort'; });
    await mergeAndWait(P);
    await P.page.waitForTimeout(300);
    assert.deepEqual(await P.page.evaluate(() => [__qw.pickerCalls.length, __qw.writes, __qw.saves.length]), [1, 0, 0]);
    assert.deepEqual(P.downloads, [], 'no download');
    assert.deepEqual(P.dialogs, [], 'no message');
    assert.deepEqual(await state(P), before, 'cards, order, turns and sources remain');
    assert.deepEqual(await idle(P), { text: '合并PDF', disabled: false, progress: false });
    assert.ok((await cards(P)).every((c) => c.img));
    const loadsFirst = await P.page.evaluate(() => __qw.loads.length);
    await P.page.evaluate(() => { __qw.saveMode = 'save'; });
    await mergeAndWait(P);
    assert.equal(await P.page.evaluate(() => __qw.loads.length), loadsFirst * 2, 'the second merge loads every source again');
    const pages = readPdf(await savedFile(P));
    assert.deepEqual(pages.map((p) => [p.marker, p.rotate ?? 0]), [['portrait3#1', 0], ['portrait3#2', 90], ['portrait3#3', 0], ['one#1', 0]]);
    assert.deepEqual(await state(P), { items: [], sources: [] });
  }));

  // The download road: "合并后的文件.pdf", a valid PDF, and the list emptied.
  const DOWNLOADS = [
    ['a write that fails falls back to a download without a message', 'writefail'],
    ['a close that fails with an AbortError is no cancel: it falls back to a download', 'closeabort'],
    ['a web view without the dialog downloads', 'none'],
  ];
  for (const [name, saveMode] of DOWNLOADS) {
    test(name, withPage(S, { saveMode }, async (P) => {
      assert.equal(await P.page.evaluate(() => typeof window.showSaveFilePicker), saveMode === 'none' ? 'undefined' : 'function');
      await choose(P, 'portrait3.pdf');
      await waitForCards(P, 3);
      const download = P.page.waitForEvent('download');
      await mergeAndWait(P);
      const d = await download;
      assert.equal(d.suggestedFilename(), MERGED_NAME);
      const path = await d.path();
      assert.deepEqual(markers(path), ['portrait3#1', 'portrait3#2', 'portrait3#3']);
      assert.deepEqual(P.dialogs, []);
      assert.deepEqual(await state(P), { items: [], sources: [] });
      assert.equal(await P.page.evaluate(() => __qw.saves.length), 0);
      assert.equal(await P.page.evaluate(() => document.querySelectorAll('a[download]').length), 0, 'the anchor is removed again');
    }));
  }
});

describe('failures', () => {
  test('an encrypted source that pdf.js showed fails the merge with the alert; the list stays', withPage(S, async (P) => {
    await choose(P, 'one.pdf', 'encrypted-open.pdf');
    await waitForThumbs(P, 4);
    const before = await state(P);
    await P.page.click('#merge-button');
    await waitForDialogs(P, 1);
    assert.match(P.dialogs[0].message, /^合并PDF时出错：Input document to `PDFDocument.load` is encrypted/);
    await P.page.waitForFunction(() => !document.getElementById('merge-button').disabled);
    assert.deepEqual(await state(P), before);
    assert.deepEqual(await idle(P), { text: '合并PDF', disabled: false, progress: false });
    assert.deepEqual(await P.page.evaluate(() => [__qw.pickerCalls.length, __qw.saves.length]), [0, 0]);
    assert.deepEqual(P.downloads, []);
  }));

  test('the stored bytes survive merges: a source is merged from a copy each time', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    await P.page.evaluate(() => { __qw.saveMode = 'abort'; });
    await mergeAndWait(P);
    const r = await P.page.evaluate(() => {
      const src = (sources instanceof Map ? [...sources.values()] : Object.values(sources))[0];
      return { notHanded: __qw.loads.every((a) => a !== src.buffer && a.buffer !== src.buffer), bytes: src.buffer.byteLength };
    });
    assert.deepEqual(r, { notHanded: true, bytes: fixtureBytes('one.pdf').length });
    await P.page.evaluate(() => { __qw.saveMode = 'save'; });
    await mergeAndWait(P);
    assert.deepEqual(markers(await savedFile(P)), ['one#1']);
  }));
});

describe('controls held while a merge runs', () => {
  // b.pdf (three pages, its second turned) and a.pdf, at the click.
  const AT_CLICK = [['portrait3#1', 0], ['portrait3#2', 90], ['portrait3#3', 0], ['one#1', 0]];
  const HELD = ['#rotateAllBtn', '#sortBtn', '#zoom-rotate', '.file-item .delete-button', '.file-item .rotate-button'];

  // Each row uses one control while the merge is held in its first page copy.
  const ACTS = [
    ['delete a card', (P) => P.page.click('.file-item:nth-child(3) .delete-button', { force: true })],
    ['delete the only card of a source not yet loaded', (P) => P.page.click('.file-item:nth-child(4) .delete-button', { force: true })],
    ['turn a card', (P) => P.page.click('.file-item:nth-child(3) .rotate-button', { force: true })],
    ['rotate all', (P) => P.page.click('#rotateAllBtn', { force: true })],
    ['sort', (P) => P.page.click('#sortBtn', { force: true })],
    ['turn in the enlarged view, which still opens and closes', async (P) => {
      await P.page.click('.file-item:nth-child(3) .file-preview img');
      await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
      await P.page.click('#zoom-rotate', { force: true });
      await P.page.keyboard.press('Escape');
      assert.equal(await P.page.$eval('#zoom-modal', (m) => m.classList.contains('show')), false, 'closed');
    }],
    ['drag the last card to the front by its caption', (P) => dragCard(P, '.file-item:nth-child(4)', '.file-item:nth-child(1)', { side: 'before' })],
    ['drag a card by its thumbnail', (P) => dragCard(P, '.file-item:nth-child(1)', '.file-item:nth-child(3)', { grab: 'thumbnail' })],
    ['open the file picker', async (P) => {
      const chooser = P.page.waitForEvent('filechooser', { timeout: 1500 }).then(() => true, () => false);
      await P.page.click('#upload-area');
      assert.equal(await chooser, false, 'no picker opens');
    }],
    ['drop files on the upload area', async (P) => {
      let lit;
      await dispatchFileDrop(P, '#upload-area', ['landscape.pdf'], { onDragOver: async () => { lit = await P.page.$eval('#upload-area', (e) => e.classList.contains('dragover')); } });
      assert.equal(lit, false, 'the upload area does not light up');
    }],
    ['drop files on a card', (P) => dispatchFileDrop(P, '.file-item:nth-child(2)', ['landscape.pdf'])],
  ];
  for (const [name, act] of ACTS) {
    test(`${name}: nothing changes, and the saved file is the list at the click`, withPage(S, async (P) => {
      await choose(P, { file: 'portrait3.pdf', name: 'b.pdf' }, { file: 'one.pdf', name: 'a.pdf' });
      await waitForThumbs(P, 4);
      await P.page.click('.file-item:nth-child(2) .rotate-button');
      await P.page.waitForTimeout(400); // the entrance animation, before any mouse drag
      const before = { state: await state(P), cards: await cards(P) };
      await P.page.evaluate(() => { __qw.gates.copies.held = true; });
      await P.page.click('#merge-button');
      await P.page.waitForFunction(() => __qw.gates.copies.waiting.length === 1);

      const held = await P.page.evaluate((sels) => sels.map((sel) => [...document.querySelectorAll(sel)].every((b) => b.disabled)), HELD);
      assert.deepEqual(held, HELD.map(() => true), 'every arranging button is held');
      assert.deepEqual(await P.page.evaluate(() => [document.getElementById('file-input').disabled,
        [...document.querySelectorAll('.file-item')].every((c) => !c.draggable)]), [true, true], 'the file input and the card drags are held');

      await act(P);
      await P.page.waitForTimeout(200);
      assert.deepEqual({ state: await state(P), cards: await cards(P) }, before, 'nothing changed');
      assert.equal(await P.page.$eval('#upload-area', (e) => e.classList.contains('dragover')), false);

      await P.page.evaluate(() => __qw.gates.copies.release());
      await waitMergeEnd(P);
      assert.deepEqual(P.dialogs, [], 'no failure');
      const pages = readPdf(await savedFile(P));
      assert.deepEqual(pages.map((p) => [p.marker, p.rotate ?? 0]), AT_CLICK);
      await P.page.waitForTimeout(300);
      assert.deepEqual(await state(P), { items: [], sources: [] }, 'the list ends empty; nothing dropped meanwhile comes in later');
    }));
  }

  test('a file still being read at the click comes in after the merge, into the emptied list', withPage(S, async (P) => {
    await choose(P, { file: 'portrait3.pdf', name: 'b.pdf' });
    await waitForThumbs(P, 3);
    await P.page.evaluate(() => { __qw.gates.opens.held = true; });
    await choose(P, 'landscape.pdf');
    await P.page.waitForFunction(() => __qw.gates.opens.waiting.length === 1);
    await P.page.evaluate(() => { __qw.gates.copies.held = true; });
    await P.page.click('#merge-button');
    await P.page.waitForFunction(() => __qw.gates.copies.waiting.length === 1);
    // The file is parsed while the merge runs.
    await P.page.evaluate(() => __qw.gates.opens.release());
    await P.page.waitForTimeout(300);
    assert.deepEqual((await state(P)).sources.map((s) => s.name), ['b.pdf'], 'not in the list during the merge');
    await P.page.evaluate(() => __qw.gates.copies.release());
    await waitMergeEnd(P);
    assert.deepEqual(markers(await savedFile(P)), ['portrait3#1', 'portrait3#2', 'portrait3#3']);
    await waitForThumbs(P, 1);
    const s = await state(P);
    assert.deepEqual([s.sources.map((x) => [x.key, x.name]), s.items.map((i) => i.fileKey)], [[['src_2', 'landscape.pdf']], ['src_2']]);
  }));

  test('a rebuild that falls due while the merge runs keeps every control held', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    await P.page.evaluate(() => { __qw.gates.copies.held = true; });
    await P.page.click('#merge-button');
    await P.page.waitForFunction(() => __qw.gates.copies.waiting.length === 1);
    // What a rebuild delayed after a file of a running intake does.
    await P.page.evaluate(() => renderList());
    assert.deepEqual(await P.page.evaluate(() => [...document.querySelectorAll('.file-item')].map((c) =>
      [c.draggable, c.querySelector('.delete-button').disabled, c.querySelector('.rotate-button').disabled])),
    [[false, true, true], [false, true, true], [false, true, true]]);
    await P.page.evaluate(() => __qw.gates.copies.release());
    await waitMergeEnd(P);
  }));

  test('held controls look like the disabled merge button, and are released at the end', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    await P.page.evaluate(() => { __qw.saveMode = 'abort'; __qw.gates.copies.held = true; });
    await P.page.click('#merge-button');
    await P.page.waitForFunction(() => __qw.gates.copies.waiting.length === 1);
    const look = (sel) => P.page.$eval(sel, (e) => { const c = getComputedStyle(e); return [c.backgroundImage, c.cursor]; });
    const merge = await look('#merge-button');
    assert.match(merge[0], /^linear-gradient/);
    for (const sel of ['#rotateAllBtn', '#sortBtn', '.file-item .delete-button', '.file-item .rotate-button']) {
      assert.deepEqual(await look(sel), merge, sel);
    }
    assert.equal((await look('#upload-area'))[1], 'not-allowed');
    assert.equal((await look('.file-item'))[1], 'not-allowed');
    await P.page.evaluate(() => __qw.gates.copies.release());
    await waitMergeEnd(P);
    // Cancelled: the list stays, and every control works again.
    assert.deepEqual(await P.page.evaluate(() => [
      document.getElementById('rotateAllBtn').disabled, document.getElementById('file-input').disabled,
      document.getElementById('upload-area').getAttribute('aria-disabled'),
      [...document.querySelectorAll('.file-item')].map((c) => [c.draggable, c.querySelector('.delete-button').disabled])]),
    [false, false, 'false', [[true, false], [true, false], [true, false]]]);
    assert.notEqual((await look('#rotateAllBtn'))[1], 'not-allowed');
    await P.page.click('.file-item:nth-child(1) .rotate-button');
    assert.equal((await state(P)).items[0].rotation, 90);
  }));
});
