// File intake: the picker and drops from outside, source keys, failures.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  suite, withPage, choose, dispatchFileDrop, state, cards, waitForCards, waitForThumbs, waitForDialogs, animationsDone, mergeAndWait,
  waitMergeEnd, dragCard, box, rightHalf,
} from './harness.mjs';
import { fixtureBytes, fixture } from '../support/files.mjs';
import { FONT_SCRIPT_MARKER, drawWithEvaluation } from '../fixtures/font_script.mjs';

const S = suite({ before, after });

const readFailures = (P) => P.consoles.filter((c) => c.type === 'error' && c.text.startsWith('读取失败:'));

describe('intake', () => {
  test('three files dropped, the second damaged: src_1 cards, an alert naming the second, then src_3', withPage(S, async (P) => {
    await dispatchFileDrop(P, '#upload-area', ['portrait3.pdf', 'damaged.pdf', 'one.pdf']);
    await waitForCards(P, 4);
    const s = await state(P);
    assert.deepEqual(s.sources.map((x) => [x.key, x.name, x.pageCount]), [['src_1', 'portrait3.pdf', 3], ['src_3', 'one.pdf', 1]]);
    assert.deepEqual(s.items.map((i) => [i.id, i.fileKey, i.pageIndex, i.rotation]),
      [[1, 'src_1', 0, 0], [2, 'src_1', 1, 0], [3, 'src_1', 2, 0], [4, 'src_3', 0, 0]]);
    assert.equal(P.dialogs.length, 1);
    assert.equal(P.dialogs[0].type, 'alert');
    // pdf.js's own message after the full-width colon.
    assert.equal(P.dialogs[0].message, '无法读取「damaged.pdf」：Invalid PDF structure.');
    assert.equal(readFailures(P).length, 1);
    assert.equal(await P.page.$eval('#upload-area', (e) => e.classList.contains('dragover')), false, 'highlight gone after the drop');
  }));

  test('a file that needs a password is refused with pdf.js\'s message', withPage(S, async (P) => {
    await choose(P, 'encrypted.pdf');
    await waitForDialogs(P, 1);
    await P.page.waitForTimeout(100);
    assert.deepEqual(P.dialogs.map((d) => d.message), ['无法读取「encrypted.pdf」：No password given']);
    assert.deepEqual((await state(P)).sources, []);
    assert.equal(await P.page.$$eval('.file-item', (e) => e.length), 0);
  }));

  test('the same file chosen twice is added twice, as two sources', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForCards(P, 3);
    await choose(P, 'portrait3.pdf');
    await waitForCards(P, 6);
    const s = await state(P);
    assert.deepEqual(s.sources.map((x) => x.key), ['src_1', 'src_2']);
    assert.deepEqual(s.items.map((i) => `${i.fileKey}:${i.pageIndex}`), ['src_1:0', 'src_1:1', 'src_1:2', 'src_2:0', 'src_2:1', 'src_2:2']);
    assert.equal(await P.page.$eval('#file-input', (e) => e.value), '', 'the input is emptied after each choice');
  }));

  // Which files of a drop count as PDFs.
  const KINDS = [
    ['empty type, name ending .PDF in capitals', { file: 'one.pdf', name: 'UPPER.PDF', type: '' }, true],
    ['type application/pdf, name without the ending', { file: 'one.pdf', name: 'no-ending', type: 'application/pdf' }, true],
    ['mixed-case ending .Pdf, other type', { file: 'one.pdf', name: 'mixed.Pdf', type: 'application/octet-stream' }, true],
    ['text file', { buffer: Buffer.from('hello'), name: 'notes.txt', type: 'text/plain' }, false],
    ['pdf bytes under another name and type', { file: 'one.pdf', name: 'pdf.bin', type: 'application/octet-stream' }, false],
  ];
  test('a file counts as a PDF by its type or its name\'s ending', withPage(S, async (P) => {
    await dispatchFileDrop(P, '#upload-area', KINDS.map(([, spec]) => spec));
    const want = KINDS.filter(([, , taken]) => taken).map(([, spec]) => spec.name);
    await waitForCards(P, want.length);
    assert.deepEqual((await state(P)).sources.map((s) => s.name), want);
    assert.deepEqual(P.dialogs, []);
  }));

  test('a drop with no PDF changes nothing, says nothing, and the page stays', withPage(S, async (P) => {
    const url = P.page.url();
    await dispatchFileDrop(P, 'body', [{ buffer: Buffer.from('hello'), name: 'notes.txt', type: 'text/plain' }]);
    await P.page.waitForTimeout(200);
    assert.equal(P.page.url(), url);
    assert.deepEqual(await P.page.evaluate(() => [items.length, nextSrcId]), [0, 1]);
    assert.deepEqual(P.dialogs, []);
  }));

  test('a drop default is prevented everywhere, so the web view never opens the file', withPage(S, async (P) => {
    const prevented = await P.page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'a.txt', { type: 'text/plain' }));
      const out = {};
      for (const [name, el] of [['upload area', document.getElementById('upload-area')], ['body', document.body]]) {
        const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
        el.dispatchEvent(over);
        const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
        el.dispatchEvent(drop);
        out[name] = [over.defaultPrevented, drop.defaultPrevented];
      }
      return out;
    });
    assert.deepEqual(prevented, { 'upload area': [true, true], body: [true, true] });
  }));

  // What the page answers a drag from outside that asks for a move, through
  // the browser's own drag and drop: the drop effect once every handler has
  // run, at each place. A copy where files are taken, none where anything is
  // refused, and every default prevented, so a link never opens in the view.
  test('a drag is answered a copy where files are taken, none where it is refused', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForThumbs(P, 1);
    await P.page.waitForTimeout(400); // the entrance animation, before measuring
    await P.page.evaluate(() => {
      window.__answer = null;
      window.addEventListener('dragover', (e) => { window.__answer = `${e.dataTransfer.dropEffect}${e.defaultPrevented ? '' : ' (default)'}`; });
    });
    const middleOf = (sel) => P.page.$eval(sel, (e) => { const r = e.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; });
    const places = { 'upload area': await middleOf('#upload-area'), 'top bar': await middleOf('.header'), card: await middleOf('.file-item') };
    const link = 'https://example.com/page.html';
    const kinds = {
      files: { items: [], files: [fixture('one.pdf')] },
      link: { items: [{ mimeType: 'text/uri-list', data: link }, { mimeType: 'text/plain', data: link }] },
      text: { items: [{ mimeType: 'text/plain', data: 'some words' }] },
      card: { items: [{ mimeType: 'application/x-quirewell-card', data: '1' }] },
    };
    const cdp = await P.context.newCDPSession(P.page);
    const answers = async () => {
      const out = {};
      for (const [kind, items] of Object.entries(kinds)) {
        for (const [place, at] of Object.entries(places)) {
          const data = { ...items, dragOperationsMask: 16 };  // a move only
          await P.page.evaluate(() => { window.__answer = null; });
          for (const [type, x, y] of [['dragEnter', at.x - 3, at.y], ['dragOver', at.x, at.y]]) {
            await cdp.send('Input.dispatchDragEvent', { type, x, y, data });
          }
          out[`${kind} on the ${place}`] = await P.page.evaluate(() => window.__answer);
          await cdp.send('Input.dispatchDragEvent', { type: 'dragCancel', x: at.x, y: at.y, data });
        }
      }
      return out;
    };
    const refused = { 'link on the upload area': 'none', 'link on the top bar': 'none', 'link on the card': 'none',
      'text on the upload area': 'none', 'text on the top bar': 'none', 'text on the card': 'none',
      'card on the upload area': 'none', 'card on the top bar': 'none', 'card on the card': 'move' };
    assert.deepEqual(await answers(), {
      'files on the upload area': 'copy', 'files on the top bar': 'copy', 'files on the card': 'copy', ...refused,
    });

    await P.page.evaluate(() => { __qw.gates.copies.held = true; });
    await P.page.click('#merge-button');
    await P.page.waitForFunction(() => __qw.gates.copies.waiting.length === 1);
    assert.deepEqual(await answers(), {
      'files on the upload area': 'none', 'files on the top bar': 'none', 'files on the card': 'none', ...refused,
    }, 'while a merge runs');
    await P.page.evaluate(() => __qw.gates.copies.release());
    await waitMergeEnd(P);
  }));

  test('files dragged over the window highlight the upload area until they leave or drop', withPage(S, async (P) => {
    const dt = await P.page.evaluateHandle(() => { const d = new DataTransfer(); d.items.add(new File(['x'], 'a.pdf', { type: 'application/pdf' })); return d; });
    const lit = () => P.page.$eval('#upload-area', (e) => e.classList.contains('dragover'));
    await P.page.dispatchEvent('body', 'dragover', { dataTransfer: dt });
    assert.equal(await lit(), true, 'dragover anywhere lights it');
    await P.page.dispatchEvent('body', 'dragleave', { dataTransfer: dt });
    assert.equal(await lit(), false, 'leaving the body removes it');
    await P.page.dispatchEvent('#upload-area', 'dragover', { dataTransfer: dt });
    assert.equal(await lit(), true);
    await P.page.dispatchEvent('#upload-area', 'dragleave', { dataTransfer: dt });
    assert.equal(await lit(), false);
  }));

  test('a file dropped on the upload area is taken in once', withPage(S, async (P) => {
    await dispatchFileDrop(P, '#upload-area', ['one.pdf']);
    await waitForCards(P, 1);
    await P.page.waitForTimeout(300);
    assert.equal((await state(P)).sources.length, 1, 'the document handler did not take it again');
  }));

  test('new files come after the cards already there, whatever their order', withPage(S, async (P) => {
    await choose(P, { file: '2.pdf', name: 'b.pdf' }, { file: '1.pdf', name: 'a.pdf' });
    await waitForCards(P, 4);
    await P.page.click('#sortBtn');
    await choose(P, { file: 'one.pdf', name: '0.pdf' });
    await waitForCards(P, 5);
    assert.deepEqual((await cards(P)).map((c) => c.name), ['a.pdf', 'a.pdf', 'b.pdf', 'b.pdf', '0.pdf']);
  }));

  // The transparent full-window file input that takes outside drops where the
  // web view lists no files: shown only for a drag with a uri-list and no files.
  test('the drop catcher shows only for a uri-list drag without files, never for a file or card drag', withPage(S, async (P) => {
    const shown = () => P.page.$eval('#drop-catcher', (e) => getComputedStyle(e).display !== 'none');
    const DRAGS = [
      ['files beside a uri-list (Chromium file drag)', { file: true, uri: true }, false],
      ['plain text', { text: true }, false],
      ['a link (a uri-list with its text)', { uri: true, text: true }, false],
      ['a uri-list alone (WebKitGTK file drag)', { uri: true }, true],
    ];
    for (const [what, kind, want] of DRAGS) {
      const dt = await P.page.evaluateHandle((k) => {
        const d = new DataTransfer();
        if (k.file) d.items.add(new File(['x'], 'a.pdf', { type: 'application/pdf' }));
        if (k.uri) d.setData('text/uri-list', 'file:///tmp/a.pdf');
        if (k.text) d.setData('text/plain', 'a');
        return d;
      }, kind);
      await P.page.dispatchEvent('body', 'dragenter', { dataTransfer: dt });
      await P.page.dispatchEvent('body', 'dragover', { dataTransfer: dt });
      assert.equal(await shown(), want, what);
      await P.page.dispatchEvent('body', 'dragleave', { dataTransfer: dt });
    }
    // Left shown by the last row: leaving the window takes it away, and so
    // does the first pointer move should a drag end unseen.
    await P.page.dispatchEvent('#drop-catcher', 'dragleave');
    assert.equal(await shown(), false, 'gone when the drag leaves');
    await P.page.dispatchEvent('body', 'dragover', { dataTransfer: await P.page.evaluateHandle(() => { const d = new DataTransfer(); d.setData('text/uri-list', 'file:///tmp/a.pdf'); return d; }) });
    assert.equal(await shown(), true);
    await P.page.mouse.move(300, 300);
    await P.page.mouse.move(320, 310);
    assert.equal(await shown(), false, 'gone at the first pointer move');

    // A card grabbed by its thumbnail drags the image's address as a uri-list.
    await choose(P, { file: 'one.pdf', name: 'A.pdf' }, { file: 'one.pdf', name: 'B.pdf' });
    await waitForThumbs(P, 2);
    await P.page.waitForTimeout(400);
    await P.page.evaluate(() => {
      window.__seen = { types: [], shown: false };
      document.addEventListener('dragover', (e) => {
        window.__seen.types = [...e.dataTransfer.types];
        if (getComputedStyle(document.getElementById('drop-catcher')).display !== 'none') window.__seen.shown = true;
      });
    });
    await dragCard(P, '.file-item:nth-child(1)', rightHalf(await box(P, '.file-item:nth-child(2) .file-preview img')), { grab: 'thumbnail' });
    const seen = await P.page.evaluate(() => window.__seen);
    assert.ok(seen.types.includes('text/uri-list'), `the card drag carried a uri-list: ${seen.types}`);
    assert.equal(seen.shown, false, 'never shown during a card drag');
    assert.equal((await cards(P)).map((c) => c.name).join(), 'B.pdf,A.pdf', 'the card moved');
  }));

  test('a PDF that reports no pages adds a source but no card, until the list is emptied', withPage(S, async (P) => {
    // zero.pdf's page tree is empty (/Count 0, no kids).
    await choose(P, 'zero.pdf', 'one.pdf');
    await waitForCards(P, 1);
    const s = await state(P);
    assert.deepEqual(s.sources.map((x) => [x.key, x.name, x.pageCount]), [['src_1', 'zero.pdf', 0], ['src_2', 'one.pdf', 1]]);
    assert.deepEqual(s.items.map((i) => i.fileKey), ['src_2']);
    assert.deepEqual([P.dialogs, P.errors], [[], []]);
    await mergeAndWait(P);
    assert.deepEqual(await state(P), { items: [], sources: [] });
    await P.page.waitForFunction(() => __qw.destroys.length === 2);
  }));

  test('files that fail to open leave no pdf.js worker behind', withPage(S, async (P) => {
    // Damaged and password-protected files each fail in a worker of their own.
    const failing = Array.from({ length: 15 }, (_, i) => ({ file: i % 2 ? 'encrypted.pdf' : 'damaged.pdf', name: `bad${i}.pdf` }));
    await choose(P, ...failing);
    await waitForDialogs(P, 15);
    let workers = P.page.workers().length;
    for (let end = Date.now() + 10000; workers > 0 && Date.now() < end; workers = P.page.workers().length) {
      await P.page.waitForTimeout(100);
    }
    assert.equal(workers, 0, 'workers still alive');
    assert.deepEqual((await state(P)).sources, []);
    // The page still opens files afterwards.
    await choose(P, 'one.pdf');
    await waitForThumbs(P, 1);
  }));

  test('a link dropped from a browser changes nothing and leaves nothing over the page', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    const url = P.page.url();
    const before = await state(P);
    await P.page.evaluate(() => {
      window.__seen = { lit: false, catcher: false };
      window.__drops = 0;
      document.addEventListener('drop', () => { window.__drops += 1; }, true);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        document.addEventListener(type, () => setTimeout(() => {
          if (document.getElementById('upload-area').classList.contains('dragover')) window.__seen.lit = true;
          if (getComputedStyle(document.getElementById('drop-catcher')).display !== 'none') window.__seen.catcher = true;
        }));
      }
    });
    // Let go over the rotate-all button, then click there without moving.
    const button = await box(P, '#rotateAllBtn');
    const at = { x: Math.round(button.left + button.width / 2), y: Math.round(button.top + button.height / 2) };
    await P.page.mouse.move(at.x, at.y);
    // A drag from outside the page, through the browser's own drag and drop.
    const cdp = await P.context.newCDPSession(P.page);
    const link = 'https://example.com/page.html';
    const data = { items: [{ mimeType: 'text/uri-list', data: link }, { mimeType: 'text/plain', data: link }], dragOperationsMask: 1 | 2 | 16 };
    for (const [type, x, y] of [['dragEnter', 600, 300], ['dragOver', 610, 320], ['dragOver', at.x, at.y], ['drop', at.x, at.y]]) {
      await cdp.send('Input.dispatchDragEvent', { type, x, y, data });
    }
    await P.page.waitForTimeout(300);
    assert.equal(P.page.url(), url, 'same page');
    assert.deepEqual(await state(P), before, 'list intact');
    assert.deepEqual(await P.page.evaluate(() => window.__seen), { lit: false, catcher: false }, 'no highlight or catcher during the drag');
    assert.equal(await P.page.evaluate(() => window.__drops), 0, 'refused: the browser dropped nothing on the page');
    await P.page.mouse.down();
    await P.page.mouse.up();
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [90, 90, 90], 'the click right after reached the button');
  }));
});

describe('cards', () => {
  test('badges only for multi-page sources; tooltip and caption name the file', withPage(S, async (P) => {
    await choose(P, 'one.pdf', 'portrait3.pdf');
    await waitForThumbs(P, 4);
    const c = await cards(P);
    assert.deepEqual(c.map((x) => x.badge), [null, 'P1', 'P2', 'P3']);
    assert.deepEqual(c.map((x) => x.title), ['one.pdf · 第1页', 'portrait3.pdf · 第1页', 'portrait3.pdf · 第2页', 'portrait3.pdf · 第3页']);
    assert.deepEqual(c.map((x) => x.name), ['one.pdf', 'portrait3.pdf', 'portrait3.pdf', 'portrait3.pdf']);
    const shape = await P.page.$eval('.file-item', (el) => ({
      draggable: el.draggable,
      children: [...el.children].map((ch) => ch.className),
      del: [el.querySelector('.delete-button').textContent, el.querySelector('.delete-button').title],
      rot: [el.querySelector('.rotate-button').textContent, el.querySelector('.rotate-button').title],
    }));
    assert.deepEqual(shape, { draggable: true, children: ['delete-button', 'rotate-button', 'file-preview', 'file-info'], del: ['\u2715', '删除此页'], rot: ['\u21BB', '旋转90度'] });
    const badgeAfterImg = await P.page.$$eval('.file-item .file-preview', (ps) => ps.map((p) => [...p.children].map((c) => c.tagName === 'IMG' ? 'img' : c.className)));
    assert.deepEqual(badgeAfterImg, [['img'], ['img', 'page-badge'], ['img', 'page-badge'], ['img', 'page-badge']]);
    assert.ok(await P.page.evaluate(() => items.every((i) => /^data:image\/png;base64,/.test(i.previewUrl))));
    const w = await P.page.$eval('.file-preview img', (i) => i.naturalWidth);
    assert.equal(w, 220, 'thumbnails are drawn 220 pixels wide');
  }));

  test('a file name with markup is shown as text', withPage(S, async (P) => {
    const name = '<img src=x onerror="window.__pwned=1"><b>bold</b>&amp;.pdf';
    await choose(P, { file: 'one.pdf', name });
    await waitForThumbs(P, 1);
    const got = await P.page.$eval('.file-item', (el) => ({
      caption: el.querySelector('.file-name').textContent,
      title: el.querySelector('.file-preview').title,
      bold: el.querySelectorAll('b').length,
      imgs: el.querySelectorAll('img').length,
      pwned: window.__pwned === 1,
    }));
    assert.deepEqual(got, { caption: name, title: `${name} · 第1页`, bold: 0, imgs: 1, pwned: false });
  }));

  test('a click on the page badge reaches the thumbnail beneath: the enlarged view opens', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    const badge = await box(P, '.file-item:nth-child(2) .page-badge');
    await P.page.mouse.click(badge.left + badge.width / 2, badge.top + badge.height / 2);
    await P.page.waitForFunction(() => document.getElementById('zoom-modal').classList.contains('show'));
    assert.equal(await P.page.evaluate(() => zoomItem && zoomItem.id), 2);
  }));
});

describe('thumbnails', () => {
  test('a ten-page file: four renders at once, the fifth starts only when one ends', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = () => true; });
    await choose(P, 'ten.pdf');
    await waitForCards(P, 10);
    await P.page.waitForFunction(() => window.__qw.renders.length === 4);
    await P.page.waitForTimeout(300);
    let r = await P.page.evaluate(() => ({ started: __qw.renders.map((x) => x.page), inFlight: __qw.inFlight }));
    assert.deepEqual(r, { started: [1, 2, 3, 4], inFlight: 4 }, 'four start at once, in page order, and no fifth');
    await P.page.evaluate(() => __qw.release(2));
    await P.page.waitForFunction(() => window.__qw.renders.length === 5);
    await P.page.waitForTimeout(200);
    r = await P.page.evaluate(() => ({ started: __qw.renders.map((x) => x.page), inFlight: __qw.inFlight }));
    assert.deepEqual(r, { started: [1, 2, 3, 4, 5], inFlight: 4 }, 'one ended, exactly one more started');
    await P.page.evaluate(() => { __qw.hold = null; __qw.releaseAll(); });
    await waitForThumbs(P, 10);
    assert.equal(await P.page.evaluate(() => __qw.maxInFlight), 4);
    assert.equal(await P.page.evaluate(() => __qw.renders.length), 10, 'each page drawn once');
  }));

  test('each added file has a pool of its own: two ten-page files render eight at once', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = () => true; });
    await choose(P, 'ten.pdf', { file: 'ten.pdf', name: 'ten-b.pdf' });
    await waitForCards(P, 20);
    await P.page.waitForFunction(() => window.__qw.renders.length === 8);
    await P.page.waitForTimeout(300);
    const r = await P.page.evaluate(() => {
      const byDoc = {};
      for (const x of __qw.renders) byDoc[x.doc] = (byDoc[x.doc] ?? 0) + 1;
      return { n: __qw.renders.length, byDoc: Object.values(byDoc) };
    });
    assert.deepEqual(r, { n: 8, byDoc: [4, 4] });
    await P.page.evaluate(() => { __qw.hold = null; __qw.releaseAll(); });
    await waitForThumbs(P, 20);
  }));

  test('a page turned before its thumbnail arrives shows it turned', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = () => true; });
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    assert.equal((await cards(P))[0].placeholder, '加载中…');
    await P.page.click('.file-item .rotate-button');
    assert.equal((await state(P)).items[0].rotation, 90);
    await P.page.evaluate(() => { __qw.hold = null; __qw.releaseAll(); });
    await waitForThumbs(P, 1);
    const c = await cards(P);
    const m = /^rotate\(90deg\) scale\(([\d.]+)\)$/.exec(c[0].transform);
    assert.ok(m && Math.abs(Number(m[1]) - 0.707) < 0.01, `turned and fitted: ${c[0].transform}`);
    assert.equal(c[0].placeholder, null, 'placeholder removed');
  }));

  test('files added while thumbnails are pending: finished ones show at once, pending ones arrive in the new cards', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = (r) => r.page === 3; });
    await choose(P, 'portrait3.pdf');
    await P.page.waitForFunction(() => items.filter((i) => i.previewUrl).length === 2 && __qw.held.size === 1);
    await choose(P, 'one.pdf');
    await waitForCards(P, 4);
    await P.page.waitForFunction(() => items[3].previewUrl);
    let c = await cards(P);
    assert.deepEqual(c.map((x) => x.img), [true, true, false, true]);
    await P.page.evaluate(() => __qw.releaseAll());
    await waitForThumbs(P, 4);
    assert.equal(await P.page.evaluate(() => __qw.renders.length), 4, 'no thumbnail drawn twice');
  }));

  // Waits of the tests below: the old page never got there (its intake is
  // held), so a long wait only spares a loaded machine.
  const LOADED = 120000;
  // Thumbnails drawn so far, counted in the page.
  const drawn = () => items.filter((i) => i.previewUrl).length;

  test('a damaged file added while a file draws its thumbnails: they keep coming before its alert', withPage(S, async (P) => {
    await choose(P, 'p200.pdf');
    await waitForCards(P, 200);
    await P.page.waitForFunction(`(${drawn})() >= 8`, null, { timeout: LOADED });
    // The damaged file's failure is held as long as a large file's parse
    // takes; the count is taken as the page gets the file.
    await P.page.evaluate((d) => {
      __qw.gates.opens.held = true;
      document.addEventListener('change', () => { window.__drawnAtChange = eval(d)(); }, { capture: true, once: true });
    }, `(${drawn})`);
    await choose(P, 'damaged.pdf');
    await P.page.waitForFunction(() => __qw.gates.opens.waiting.length === 1, null, { timeout: LOADED });
    const atChange = await P.page.evaluate(() => window.__drawnAtChange);
    // Renders already under way when the file came may end either way;
    // eight more must follow them.
    const want = atChange + 4 + 8;
    assert.ok(want <= 200, `thumbnails left to draw: ${200 - atChange}`);
    await P.page.waitForFunction(`(${drawn})() >= ${want}`, null, { timeout: LOADED });
    assert.deepEqual(P.dialogs, [], 'the alert is still to come');
    await P.page.evaluate(() => __qw.gates.opens.release());
    await waitForDialogs(P, 1);
    assert.equal(P.dialogs[0].message, '无法读取「damaged.pdf」：Invalid PDF structure.');
    await waitForThumbs(P, 200, { timeout: LOADED });
  }));

  test('a many-file intake: the first file\'s thumbnails show before the last file is parsed', withPage(S, async (P) => {
    const FILES = 8;
    // The last file's parse reaches the page only when the test lets it.
    await P.page.evaluate((n) => { __qw.gates.opens.holdIf = (k) => k === n; }, FILES);
    await choose(P, ...Array.from({ length: FILES }, (_, i) => ({ file: i < FILES - 1 ? 'ten.pdf' : 'one.pdf', name: `f${i + 1}.pdf` })));
    await P.page.waitForFunction(() => __qw.gates.opens.waiting.length === 1, null, { timeout: LOADED });
    await P.page.waitForFunction(() => [...Array(10).keys()].every((i) => document.querySelector(`.file-item[data-id="${i + 1}"] .file-preview img`)),
      null, { timeout: LOADED });
    assert.equal(await P.page.evaluate(() => sources.size), FILES - 1, 'the last file is not in yet');
    await P.page.evaluate(() => __qw.gates.opens.release());
    await waitForThumbs(P, (FILES - 1) * 10 + 1, { timeout: LOADED });
  }));

  test('a file whose rebuild is still due draws no thumbnail until its cards are in', withPage(S, async (P) => {
    // The page rests from its last rebuild for a minute; the second file's
    // parse is held, so the intake goes on and the rebuild stays due.
    await P.page.evaluate(() => {
      nextRebuildAt = performance.now() + 60000;
      __qw.gates.opens.holdIf = (k) => k === 2;
    });
    await choose(P, 'ten.pdf', 'one.pdf');
    await P.page.waitForFunction(() => __qw.gates.opens.waiting.length === 1, null, { timeout: LOADED });
    await P.page.waitForTimeout(300);
    assert.deepEqual(await P.page.evaluate(() => [items.length, document.querySelectorAll('.file-item').length, __qw.renders.length]),
      [10, 0, 0], 'ten entries, no cards yet, no render started');
    // The end of the intake rebuilds at once; the renders follow.
    await P.page.evaluate(() => __qw.gates.opens.release());
    await waitForThumbs(P, 11, { timeout: LOADED });
    assert.deepEqual(await P.page.evaluate(() => __qw.renders.filter((r) => r.cardsAtStart === 0).length), 0, 'no render started before the cards');
  }));

  // The rest between intake rebuilds follows the intake's own rebuilds: a
  // rebuild the user asks for, however long its frame takes, leaves it alone.
  const USER_REBUILDS = [
    ['a sort', '#sortBtn'],
    ['a delete', '.file-item .delete-button'],
  ];
  for (const [name, control] of USER_REBUILDS) {
    test(`${name} whose frame comes late holds no later file's cards back`, withPage(S, async (P) => {
      await choose(P, 'portrait3.pdf');
      await waitForThumbs(P, 3);
      await P.page.waitForFunction(() => nextRebuildAt > 0 && performance.now() > nextRebuildAt, null, { timeout: LOADED });
      // The rebuild's frame comes a second late: timed, it would hold the
      // next intake rebuild back for ten.
      await P.page.evaluate((sel) => {
        document.querySelector(sel).click();
        for (const end = performance.now() + 1000; performance.now() < end;);
      }, control);
      await P.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const before = await P.page.evaluate(() => items.length);
      // The intake goes on (its second file is held), so its first file's
      // cards come from a rebuild after that file, not from its end.
      await P.page.evaluate(() => { __qw.gates.opens.holdIf = (k) => k === 3; });
      await choose(P, 'ten.pdf', 'one.pdf');
      await P.page.waitForFunction(() => __qw.gates.opens.waiting.length === 1, null, { timeout: LOADED });
      assert.deepEqual(await P.page.evaluate(() => [items.length, document.querySelectorAll('.file-item').length]),
        [before + 10, before + 10], 'the first file\'s cards are in');
      await P.page.evaluate(() => __qw.gates.opens.release());
      await waitForThumbs(P, before + 11, { timeout: LOADED });
    }));
  }

  // At a thousand pages what a drawing leaves behind adds up to gigabytes.
  test('a drawn thumbnail or enlarged page keeps only its data URL: page cleaned up, canvas emptied', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    await P.page.waitForFunction(() => __qw.docCleanups.length > 0 && __qw.docCleanups[0].done !== null);
    assert.deepEqual(await P.page.evaluate(() => __qw.docCleanups), [{ id: 1, done: true }],
      'once its thumbnails are drawn, the document lets go of its fonts and images');
    await P.page.click('.file-item[data-id="2"] .file-preview img');
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    const r = await P.page.evaluate(() => ({
      renders: __qw.renders.map((x) => `p${x.page} ${x.width}`),
      canvases: __qw.canvases.map((c) => `${c.width}x${c.height}`),
      released: __qw.renders.map((x) => __qw.cleanups.some((c) => c.doc === x.doc && c.page === x.page && c.released)),
    }));
    assert.deepEqual(r.renders.sort(), ['p1 220', 'p2 1500', 'p2 220', 'p3 220']);
    assert.deepEqual(r.canvases, ['0x0', '0x0', '0x0', '0x0'], 'no canvas keeps its pixels');
    assert.deepEqual(r.released, [true, true, true, true], 'pdf.js released each drawn page');
  }));

  test('a failed render: console error and "预览不可用", the card still works', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = (r) => r.page === 2; });
    await choose(P, 'portrait3.pdf');
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.evaluate(() => __qw.release([...__qw.held.keys()][0], true));
    await P.page.waitForFunction(() => document.querySelectorAll('.file-item')[1]?.querySelector('.preview-loading')?.textContent === '预览不可用');
    assert.equal(P.consoles.filter((c) => c.type === 'error' && c.text.startsWith('预览生成失败:')).length, 1);
    assert.equal(await P.page.evaluate(() => items[1].previewUrl), null);
    await P.page.click('.file-item:nth-child(2) .rotate-button');
    assert.equal((await state(P)).items[1].rotation, 90);
  }));

  // Fit scale of a quarter-turned thumbnail in the 1 : 1.414 box.
  const SCALES = [
    ['portrait A4 at 90', 'one.pdf', 1, 0.707],
    ['portrait A4 at 270', 'one.pdf', 3, 0.707],
    ['landscape A4 at 90', 'landscape.pdf', 1, 1.414],
    ['portrait A4 at 180', 'one.pdf', 2, 1],
    ['portrait A4 back at 0', 'one.pdf', 4, 1],
  ];
  test('applyRotation scales a quarter turn to fit the box', withPage(S, async (P) => {
    for (const [name, file, turns, scale] of SCALES) {
      await P.page.evaluate(() => clearFiles());
      await choose(P, file);
      await P.page.waitForFunction(() => items.length === 1 && document.querySelector('.file-preview img')?.complete);
      for (let i = 0; i < turns; i++) await P.page.click('.file-item .rotate-button');
      const t = (await cards(P))[0].transform;
      const m = /^rotate\((\d+)deg\)(?: scale\(([\d.]+)\))?$/.exec(t);
      assert.ok(m, `${name}: transform ${t}`);
      assert.equal(Number(m[1]), (turns * 90) % 360, `${name}: angle`);
      assert.ok(Math.abs(Number(m[2] ?? 1) - scale) < 0.01, `${name}: scale ${m[2]} want ${scale}`);
    }
  }));

  test('the turned thumbnail fills the box\'s width (portrait) or height (landscape) once its turn has animated', withPage(S, async (P) => {
    await choose(P, 'one.pdf', 'landscape.pdf');
    await waitForThumbs(P, 2);
    await P.page.click('.file-item:nth-child(1) .rotate-button');
    await P.page.click('.file-item:nth-child(2) .rotate-button');
    await animationsDone(P, '.file-preview img');
    const r = await P.page.$$eval('.file-preview', (ps) => ps.map((p) => {
      const box = p.getBoundingClientRect();
      const img = p.querySelector('img').getBoundingClientRect();
      return { bw: p.clientWidth, bh: p.clientHeight, iw: img.width, ih: img.height, inside: img.left >= box.left - 1 && img.right <= box.right + 1 && img.top >= box.top - 1 && img.bottom <= box.bottom + 1 };
    }));
    assert.ok(Math.abs(r[0].iw - r[0].bw) < 2 && r[0].inside, `portrait fills the width: ${JSON.stringify(r[0])}`);
    assert.ok(Math.abs(r[1].ih - r[1].bh) < 2 && r[1].inside, `landscape fills the height: ${JSON.stringify(r[1])}`);
  }));
});


describe('documents run nothing in the page', () => {
  // fontscript.pdf: a Type 1 font without a matrix of its own, whose
  // dictionary's /FontMatrix ends in script, and text drawn in render mode 4.
  test('a font matrix holding script: card, thumbnail and enlarged view, and the script never runs', withPage(S, async (P) => {
    const ran = () => P.page.evaluate((m) => window[m] ?? 0, FONT_SCRIPT_MARKER);
    await choose(P, 'fontscript.pdf');
    await waitForThumbs(P, 1);
    assert.deepEqual((await cards(P)).map((c) => [c.name, c.img]), [['fontscript.pdf', true]]);
    assert.equal(await ran(), 0, 'drawing the thumbnail ran the document\'s script');
    await P.page.click('.file-item .file-preview img');
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    assert.equal(await P.page.$eval('#zoom-img', (i) => i.naturalWidth), 1500);
    assert.equal(await ran(), 0, 'drawing the enlarged view ran the document\'s script');
    assert.deepEqual([P.dialogs, P.errors], [[], []]);
    // Control: the same bytes, drawn by pdf.js in this page with evaluation
    // on, do run it.
    const b64 = fixtureBytes('fontscript.pdf').toString('base64');
    assert.ok(await P.page.evaluate(`(async () => { ${drawWithEvaluation(b64)} })()`) >= 1,
      'with evaluation on, pdf.js runs the probe\'s script');
  }));
});
