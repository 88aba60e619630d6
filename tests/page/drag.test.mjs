// Card drags with the real mouse (Chromium's own drag and drop), and files
// dragged in from outside over the cards.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  suite, withPage, choose, dispatchFileDrop, state, cards, waitForCards, waitForThumbs, box, leftHalf, rightHalf, grabCard, dragCard,
} from './harness.mjs';

const S = suite({ before, after });

// Four one-page files A, B, C, D in one row.
async function abcd(P) {
  await choose(P, ...['A', 'B', 'C', 'D'].map((n) => ({ file: 'one.pdf', name: `${n}.pdf` })));
  await waitForThumbs(P, 4);
  await P.page.waitForTimeout(400); // let the entrance animation settle before measuring
}
const names = async (P) => (await cards(P)).map((c) => c.name[0]).join('');

// The card whose caption is `name`.pdf, and its box.
const card = (name) => `.file-item:has(.file-name:text-is("${name}.pdf"))`;
const cardBox = (P, name) => box(P, card(name));
const drag = (P, from, to, options) => dragCard(P, card(from), to, options);
const markers = (P) => P.page.$$eval('.file-item', (els) => els
  .filter((e) => e.classList.contains('insert-before') || e.classList.contains('insert-after') || e.classList.contains('dragging'))
  .map((e) => `${e.querySelector('.file-name').textContent[0]}:${[...e.classList].filter((c) => c !== 'file-item').join(',')}`));

describe('card drag', () => {
  // The examples on A, B, C, D.
  const MOVES = [
    ['A on C\'s right half', 'A', 'C', rightHalf, 'BCAD'],
    ['D on A\'s left half', 'D', 'A', leftHalf, 'DABC'],
    ['B on A\'s right half leaves the order', 'B', 'A', rightHalf, 'ABCD'],
    ['A on B\'s left half leaves the order', 'A', 'B', leftHalf, 'ABCD'],
    ['C on D\'s left half leaves the order', 'C', 'D', leftHalf, 'ABCD'],
    ['B on D\'s right half', 'B', 'D', rightHalf, 'ACDB'],
  ];
  for (const [name, from, onto, where, want] of MOVES) {
    test(name, withPage(S, async (P) => {
      await abcd(P);
      let during;
      await drag(P, from, where(await cardBox(P, onto)), { beforeDrop: async () => { during = await markers(P); } });
      const side = where === leftHalf ? 'insert-before' : 'insert-after';
      assert.deepEqual(during.sort(), [`${from}:dragging`, `${onto}:${side}`].sort(), 'dragging on the dragged card, one marker on the target');
      assert.equal(await names(P), want);
      assert.deepEqual(await markers(P), [], 'no marker or dragging left');
      assert.equal(await P.page.evaluate(() => dragId), null);
    }));
  }

  test('a drop exactly at the middle of a card lands after it', withPage(S, async (P) => {
    await abcd(P);
    // Widen the page until C's middle falls on a whole pixel, so the pointer
    // can stand exactly there.
    let c;
    for (let w = 1280; w < 1320; w++) {
      await P.page.setViewportSize({ width: w, height: 900 });
      await P.page.waitForTimeout(30);
      c = await cardBox(P, 'C');
      if (Number.isInteger(c.left + c.width / 2)) break;
    }
    const mid = c.left + c.width / 2;
    assert.ok(Number.isInteger(mid), 'found a width with a whole-pixel middle');
    let during;
    await drag(P, 'A', { x: mid, y: c.top + c.height / 2 }, { beforeDrop: async () => { during = await markers(P); } });
    assert.ok(during.includes('C:insert-after'), `marker at the middle: ${during}`);
    assert.equal(await names(P), 'BCAD');
  }));

  test('the marker follows the pointer from one half to the other', withPage(S, async (P) => {
    await abcd(P);
    const b = await cardBox(P, 'B');
    const seen = [];
    const hand = await grabCard(P, card('A'));
    for (const p of [leftHalf(b), rightHalf(b), leftHalf(b), rightHalf(b)]) {
      await hand.to(p, 4);
      await P.page.waitForTimeout(50);
      seen.push((await markers(P)).filter((x) => x.startsWith('B:')).join());
    }
    await hand.drop();
    assert.deepEqual(seen, ['B:insert-before', 'B:insert-after', 'B:insert-before', 'B:insert-after']);
    assert.equal(await names(P), 'BACD', 'the drop goes by the last marker');
  }));

  test('a card dropped on itself moves nothing', withPage(S, async (P) => {
    await abcd(P);
    let during;
    await drag(P, 'B', rightHalf(await cardBox(P, 'B')), { beforeDrop: async () => { during = await markers(P); } });
    assert.deepEqual(during, ['B:dragging'], 'the dragged card never carries a marker');
    assert.equal(await names(P), 'ABCD');
    assert.deepEqual(await markers(P), []);
  }));

  // Let go where there is no card.
  const GAPS = [
    ['in the gap between two cards', async (P) => { const b = await cardBox(P, 'B'); const c = await cardBox(P, 'C'); return { x: (b.right + c.left) / 2, y: b.top + b.height / 2 }; }],
    ['outside the card grid', async (P) => { const r = await box(P, '#upload-area'); return { x: r.left + 20, y: r.top + 20 }; }],
  ];
  for (const [name, where] of GAPS) {
    test(`a card let go ${name} moves nothing and leaves no marks`, withPage(S, async (P) => {
      await abcd(P);
      // Pass over C first, so a marker was shown on the way.
      let onTheWay;
      const c = await cardBox(P, 'C');
      await drag(P, 'A', await where(P), {
        via: leftHalf(c),
        beforeDrop: async () => { onTheWay = await markers(P); },
      });
      assert.deepEqual(onTheWay, ['A:dragging'], 'C lost its marker when the pointer left it');
      assert.equal(await names(P), 'ABCD');
      assert.deepEqual(await markers(P), []);
      assert.equal(await P.page.evaluate(() => dragId), null);
      assert.deepEqual((await state(P)).sources.length, 4);
    }));
  }

  test('a card grabbed by its thumbnail moves like one grabbed by its caption, and adds no file', withPage(S, async (P) => {
    await abcd(P);
    await drag(P, 'A', rightHalf(await cardBox(P, 'C')), { grab: 'thumbnail' });
    assert.equal(await names(P), 'BCAD');
    const s = await state(P);
    assert.equal(s.items.length, 4, 'the dragged image is not taken in as a file');
    assert.equal(s.sources.length, 4);
    assert.deepEqual(P.dialogs, []);
  }));

  test('a drop costs one rebuild and no new render; turns survive it', withPage(S, async (P) => {
    await abcd(P);
    await P.page.click('.file-item[data-id="1"] .rotate-button');
    const renders = await P.page.evaluate(() => __qw.renders.length);
    await P.page.evaluate(() => {
      window.__adds = 0;
      new MutationObserver((rs) => { for (const r of rs) for (const n of r.addedNodes) if (n.nodeType === 1 && n.classList.contains('file-item')) window.__adds++; })
        .observe(document.getElementById('file-list'), { childList: true });
    });
    await drag(P, 'A', rightHalf(await cardBox(P, 'C')));
    assert.equal(await names(P), 'BCAD');
    assert.equal(await P.page.evaluate(() => window.__adds), 4, 'every card put in once');
    assert.equal(await P.page.evaluate(() => __qw.renders.length), renders);
    const a = (await cards(P)).find((c) => c.id === 1);
    assert.ok(a.img && a.transform.startsWith('rotate(90deg)'));
  }));
});

describe('files dragged from outside over cards', () => {
  test('are added once at the end; no card moves and no marker shows', withPage(S, async (P) => {
    await abcd(P);
    let during;
    await dispatchFileDrop(P, '.file-item[data-id="2"]', [{ file: 'portrait3.pdf', name: 'E.pdf' }], { onDragOver: async () => { during = await markers(P); } });
    await waitForCards(P, 7);
    await P.page.waitForTimeout(300);
    assert.deepEqual(during, []);
    assert.equal(await names(P), 'ABCDEEE');
    assert.equal((await state(P)).sources.length, 5, 'taken in once');
    assert.deepEqual(await markers(P), []);
  }));
});
