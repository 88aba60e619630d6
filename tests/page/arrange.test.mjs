// Deleting, turning and sorting pages, and what each change costs.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { suite, withPage, choose, state, cards, cardOrder, waitForCards, waitForThumbs } from './harness.mjs';

const S = suite({ before, after });

// Counts, per entry id, how often a card for it is put into the grid: one
// rebuild adds every card once.
async function watchRebuilds(P) {
  await P.page.evaluate(() => {
    window.__adds = {};
    window.__rebuildObserver?.disconnect();
    window.__rebuildObserver = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) {
        if (n.nodeType === 1 && n.classList.contains('file-item')) window.__adds[n.dataset.id] = (window.__adds[n.dataset.id] ?? 0) + 1;
      }
    });
    window.__rebuildObserver.observe(document.getElementById('file-list'), { childList: true });
  });
}
async function rebuildCost(P) {
  await P.page.waitForTimeout(50);
  return P.page.evaluate(() => {
    const adds = window.__adds;
    window.__adds = {};
    return { adds, renders: window.__qw.renders.length };
  });
}

describe('delete', () => {
  test('one page of a three-page file keeps its source; the last releases it once', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf', 'one.pdf');
    await waitForThumbs(P, 4);
    await P.page.click('.file-item[data-id="2"] .delete-button');
    let s = await state(P);
    assert.deepEqual(s.items.map((i) => i.id), [1, 3, 4]);
    assert.deepEqual(s.sources.map((x) => x.key), ['src_1', 'src_2']);
    assert.deepEqual(await P.page.evaluate(() => __qw.destroys), []);
    await P.page.click('.file-item[data-id="1"] .delete-button');
    await P.page.click('.file-item[data-id="3"] .delete-button');
    s = await state(P);
    assert.deepEqual(s.sources.map((x) => x.key), ['src_2'], 'removed from sources at once');
    await P.page.waitForFunction(() => __qw.destroys.length > 0);
    await P.page.waitForTimeout(100);
    assert.deepEqual(await P.page.evaluate(() => __qw.destroys), [1], 'the parsed document of src_1 destroyed once');
    assert.deepEqual(P.errors, []);
  }));

  test('deleting the last card hides the merge button and shows the empty hint', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    await P.page.click('.file-item .delete-button');
    await waitForCards(P, 0);
    const r = await P.page.evaluate(() => [getComputedStyle(document.getElementById('merge-button')).display, getComputedStyle(document.getElementById('empty-hint')).display]);
    assert.equal(r[0], 'none');
    assert.notEqual(r[1], 'none');
    assert.equal((await state(P)).sources.length, 0);
  }));

  test('a page deleted while its thumbnail is drawn leaves no trace', withPage(S, async (P) => {
    await P.page.evaluate(() => { window.__qw.hold = (r) => r.page === 2; });
    await choose(P, 'portrait3.pdf');
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.click('.file-item[data-id="2"] .delete-button');
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForTimeout(300);
    assert.deepEqual((await cards(P)).map((c) => c.id), [1, 3]);
    assert.equal(await P.page.$$eval('.file-preview img', (i) => i.length), 2);
    assert.deepEqual(P.errors, []);
  }));
});

describe('turn', () => {
  test('four turns bring a page back to 0, without a rebuild or a render', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForThumbs(P, 1);
    await watchRebuilds(P);
    const before = await rebuildCost(P);
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await P.page.click('.file-item .rotate-button');
      seen.push([(await state(P)).items[0].rotation, /rotate\((\d+)deg\)/.exec((await cards(P))[0].transform)?.[1]]);
    }
    assert.deepEqual(seen, [[90, '90'], [180, '180'], [270, '270'], [0, '0']]);
    assert.deepEqual(await rebuildCost(P), { adds: {}, renders: before.renders });
  }));

  test('rotate-all on pages turned 0, 90 and 270 gives 90, 180 and 0', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForThumbs(P, 3);
    await P.page.click('.file-item[data-id="2"] .rotate-button');
    for (let i = 0; i < 3; i++) await P.page.click('.file-item[data-id="3"] .rotate-button');
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [0, 90, 270]);
    await watchRebuilds(P);
    const before = await rebuildCost(P);
    await P.page.click('#rotateAllBtn');
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [90, 180, 0]);
    assert.deepEqual((await cards(P)).map((c) => /rotate\((\d+)deg\)/.exec(c.transform)?.[1]), ['90', '180', '0']);
    assert.deepEqual(await rebuildCost(P), { adds: {}, renders: before.renders });
  }));

  test('sort and rotate-all on an empty list change nothing', withPage(S, async (P) => {
    await P.page.click('#sortBtn');
    await P.page.click('#rotateAllBtn');
    assert.deepEqual(await state(P), { items: [], sources: [] });
    assert.deepEqual(P.errors, []);
  }));
});

describe('sort', () => {
  test('10.pdf, 2.pdf, 1.pdf sort as 1, 2, 10, each file\'s pages in order', withPage(S, async (P) => {
    await choose(P, '10.pdf', '2.pdf', '1.pdf');
    await waitForThumbs(P, 6);
    await P.page.click('.file-item[data-id="2"] .rotate-button');
    await watchRebuilds(P);
    const before = await rebuildCost(P);
    await P.page.click('#sortBtn');
    assert.deepEqual(await cardOrder(P), ['1.pdf#1', '1.pdf#2', '2.pdf#1', '2.pdf#2', '10.pdf#1', '10.pdf#2']);
    assert.deepEqual((await cards(P)).map((c) => c.name), ['1.pdf', '1.pdf', '2.pdf', '2.pdf', '10.pdf', '10.pdf']);
    const cost = await rebuildCost(P);
    assert.deepEqual(cost, { adds: { 1: 1, 2: 1, 3: 1, 4: 1, 5: 1, 6: 1 }, renders: before.renders }, 'one rebuild, no new render');
    assert.ok((await cards(P)).every((c) => c.img), 'thumbnails show at once after the rebuild');
    assert.equal((await cards(P)).find((c) => c.id === 2).transform.startsWith('rotate(90deg)'), true, 'turn survives the rebuild');
  }));

  // Names under the collation of zh-Hans-CN with numeric ordering.
  const NAMES = [
    ['digits by value', ['b10.pdf', 'b9.pdf', 'a.pdf'], ['a.pdf', 'b9.pdf', 'b10.pdf']],
    ['leading zeros count by value', ['img010.pdf', 'img9.pdf', 'img0011.pdf'], ['img9.pdf', 'img010.pdf', 'img0011.pdf']],
    ['Chinese by pinyin', ['张.pdf', '李.pdf', '安.pdf'], ['安.pdf', '李.pdf', '张.pdf']],
    ['numbers inside Chinese names', ['第10章.pdf', '第2章.pdf', '第1章.pdf'], ['第1章.pdf', '第2章.pdf', '第10章.pdf']],
    ['Chinese names with numbers, then by pinyin', ['附件.pdf', '报告12.pdf', '报告3.pdf'], ['报告3.pdf', '报告12.pdf', '附件.pdf']],
    // The Chinese collation puts Han before Latin, and orders accented
    // Latin letters as pinyin tone marks.
    ['digits, then Chinese, then Latin', ['张三.pdf', 'report.pdf', '2024.pdf'], ['2024.pdf', '张三.pdf', 'report.pdf']],
    ['case and accents only between otherwise equal names', ['résumé.pdf', 'B.pdf', 'resume.pdf', 'b.pdf', 'rest.pdf'],
      ['b.pdf', 'B.pdf', 'rest.pdf', 'résumé.pdf', 'resume.pdf']],
  ];
  for (const [name, given, want] of NAMES) {
    test(`sort: ${name}`, withPage(S, async (P) => {
      await choose(P, ...given.map((n) => ({ file: 'one.pdf', name: n })));
      await waitForCards(P, given.length);
      await P.page.click('#sortBtn');
      assert.deepEqual((await cards(P)).map((c) => c.name), want);
    }));
  }

  test('names are compared through one collator, not set up again per comparison', withPage(S, async (P) => {
    await choose(P, ...['c.pdf', 'a.pdf', 'b.pdf', 'a.pdf'].map((n) => ({ file: 'one.pdf', name: n })));
    await waitForCards(P, 4);
    const made = await P.page.evaluate(() => {
      const counts = { localeCompare: 0, collators: 0 };
      const localeCompare = String.prototype.localeCompare;
      const Collator = Intl.Collator;
      String.prototype.localeCompare = function (...args) { counts.localeCompare++; return localeCompare.apply(this, args); };
      Intl.Collator = function (...args) { counts.collators++; return new Collator(...args); };
      try {
        document.getElementById('sortBtn').click();
      } finally {
        String.prototype.localeCompare = localeCompare;
        Intl.Collator = Collator;
      }
      return counts;
    });
    assert.deepEqual(made, { localeCompare: 0, collators: 0 });
    assert.deepEqual((await state(P)).items.map((i) => i.fileKey), ['src_2', 'src_4', 'src_3', 'src_1']);
  }));

  test('a file added twice interleaves page by page, the first copy first', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf');
    await waitForCards(P, 3);
    await choose(P, 'portrait3.pdf');
    await waitForCards(P, 6);
    await P.page.click('#sortBtn');
    assert.deepEqual((await state(P)).items.map((i) => `${i.fileKey}:${i.pageIndex}`),
      ['src_1:0', 'src_2:0', 'src_1:1', 'src_2:1', 'src_1:2', 'src_2:2']);
  }));
});

describe('rebuild cost', () => {
  // Layouts the page runs for one change (CDP's LayoutCount), 20 cards with
  // their thumbnails drawn. A size read after another card's transform was
  // written forces one layout per card.
  const LAYOUTS = [
    ['a rebuild', 'renderList()'],
    ['a sort', 'sortByName()'],
    ['a deletion', 'removeItem(items[0].id)'],
    ['rotate-all', 'rotateAll()'],
  ];
  test('a change lays the cards out once, not once per card', withPage(S, async (P) => {
    await choose(P, 'ten.pdf', { file: 'ten.pdf', name: 'ten-b.pdf' });
    await waitForThumbs(P, 20);
    const cdp = await P.context.newCDPSession(P.page);
    await cdp.send('Performance.enable');
    const layouts = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'LayoutCount').value;
    const seen = {};
    for (const [name, call] of LAYOUTS) {
      await P.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const before = await layouts();
      await P.page.evaluate(call);
      seen[name] = (await layouts()) - before;
    }
    const want = Object.fromEntries(LAYOUTS.map(([name]) => [name, true]));
    assert.deepEqual(Object.fromEntries(Object.entries(seen).map(([k, v]) => [k, v <= 2])), want, JSON.stringify(seen));
  }));

  test('a deletion costs one rebuild and no new thumbnail render', withPage(S, async (P) => {
    await choose(P, 'portrait3.pdf', 'one.pdf');
    await waitForThumbs(P, 4);
    await watchRebuilds(P);
    const before = await rebuildCost(P);
    await P.page.click('.file-item[data-id="2"] .delete-button');
    assert.deepEqual(await rebuildCost(P), { adds: { 1: 1, 3: 1, 4: 1 }, renders: before.renders });
    assert.ok((await cards(P)).every((c) => c.img));
  }));
});
