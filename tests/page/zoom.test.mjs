// The enlarged page view: opening, late renders, closing, turning.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { suite, withPage, choose, state, cards, waitForThumbs, mergeAndWait, savedFile, readPdf, animationsDone, box } from './harness.mjs';

const S = suite({ before, after });

async function view(P) {
  return P.page.evaluate(() => {
    const img = document.getElementById('zoom-img');
    const loading = document.getElementById('zoom-loading');
    return {
      open: document.getElementById('zoom-modal').classList.contains('show'),
      loading: loading.style.display === 'none' ? null : loading.textContent,
      img: img.style.display === 'block' ? { h: img.naturalHeight, w: img.naturalWidth, transform: img.style.transform } : null,
      src: img.getAttribute('src') ?? '',
    };
  });
}
const openCard = (P, id) => P.page.click(`.file-item[data-id="${id}"] .file-preview img`);
const heldZoomRenders = (P) => P.page.evaluate(() => [...__qw.held.values()].filter((h) => h.info.width === 1500).map((h) => h.info.id));

async function twoPages(P) {
  await choose(P, 'one.pdf', 'landscape.pdf');
  await waitForThumbs(P, 2);
}

describe('opening and closing', () => {
  test('opens with "加载中…", then shows the page 1500 px wide', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    assert.deepEqual(await view(P), { open: true, loading: '加载中…', img: null, src: '' });
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    const v = await view(P);
    assert.equal(v.loading, null);
    assert.equal(v.img.w, 1500);
    assert.equal(v.img.h, 2121, 'the portrait page');
  }));

  test('closed before the image is ready: nothing shows later; the next opening loads again', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.click('#zoom-close');
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForTimeout(300);
    const v = await view(P);
    assert.equal(v.open, false);
    assert.equal(v.src, '');
    assert.equal(await P.page.evaluate(() => zoomItem), null);
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    assert.equal((await view(P)).loading, '加载中…');
    assert.equal((await view(P)).img, null, 'nothing of the earlier opening shows');
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
  }));

  // A opened and closed, B opened, while A is still rendering.
  const LATE = [
    ['A ends first, successfully', false],
    ['A ends first, failing', true],
  ];
  for (const [name, failA] of LATE) {
    test(`A then B: only B shows (${name})`, withPage(S, async (P) => {
      await twoPages(P);
      await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
      await openCard(P, 1);
      await P.page.waitForFunction(() => __qw.held.size === 1);
      await P.page.click('#zoom-close');
      await openCard(P, 2);
      await P.page.waitForFunction(() => __qw.held.size === 2);
      const [a, b] = await heldZoomRenders(P);
      await P.page.evaluate(([id, fail]) => __qw.release(id, fail), [a, failA]);
      await P.page.waitForTimeout(300);
      assert.deepEqual(await view(P), { open: true, loading: '加载中…', img: null, src: '' });
      await P.page.evaluate((id) => __qw.release(id), b);
      await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
      const v = await view(P);
      assert.equal(v.img.h, 1060, 'the landscape page, B');
      assert.equal(v.loading, null);
    }));
  }

  test('a failed render shows "加载失败"; the next opening shows "加载中…" until ready', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.evaluate(() => __qw.release([...__qw.held.keys()][0], true));
    await P.page.waitForFunction(() => document.getElementById('zoom-loading').textContent === '加载失败');
    assert.deepEqual(await view(P), { open: true, loading: '加载失败', img: null, src: '' });
    await P.page.click('#zoom-close');
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    assert.equal((await view(P)).loading, '加载中…');
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
  }));

  test('Escape closes only an open view', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.keyboard.press('Escape');
    assert.equal((await view(P)).open, false);
    assert.deepEqual(P.errors, []);
    await openCard(P, 1);
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    await P.page.keyboard.press('Enter');
    assert.equal((await view(P)).open, true, 'another key leaves it open');
    await P.page.keyboard.press('Escape');
    const v = await view(P);
    assert.equal(v.open, false);
    assert.equal(v.src, '', 'the large image is dropped');
  }));

  // Where a click lands while the view is open, and whether it closes.
  const CLICKS = [
    ['the large image keeps it open', 'image', true],
    ['the loading text keeps it open', 'loading', true],
    ['the turn button keeps it open', 'turn', true],
    ['the backdrop closes it', 'backdrop', false],
    ['the free stage area closes it', 'stage', false],
    ['the close button closes it', 'close', false],
  ];
  for (const [name, where, staysOpen] of CLICKS) {
    test(`a click on ${name}`, withPage(S, async (P) => {
      await twoPages(P);
      if (where === 'loading') await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
      await openCard(P, 1);
      if (where === 'loading') await P.page.waitForFunction(() => __qw.held.size === 1);
      else await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
      const stage = await box(P, '#zoom-stage');
      const img = await box(P, '#zoom-img');
      if (where === 'image') await P.page.mouse.click(img.left + img.width / 2, img.top + img.height / 2);
      if (where === 'loading') await P.page.click('#zoom-loading');
      if (where === 'turn') await P.page.click('#zoom-rotate');
      if (where === 'backdrop') await P.page.mouse.click(stage.left / 2, stage.top + stage.height / 2);
      if (where === 'stage') {
        assert.ok(img.left - stage.left > 20, 'the portrait page leaves room beside it');
        await P.page.mouse.click(stage.left + 5, stage.top + stage.height / 2);
      }
      if (where === 'close') await P.page.click('#zoom-close');
      assert.equal((await view(P)).open, staysOpen);
    }));
  }

  test('the view covers the top bar and the tool box; only its two buttons stand above it', withPage(S, async (P) => {
    await twoPages(P);
    await openCard(P, 1);
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    const hits = await P.page.evaluate(() => {
      const at = (el) => { const r = el.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); };
      const modal = document.getElementById('zoom-modal');
      return {
        tools: modal.contains(at(document.getElementById('global-actions'))),
        header: modal.contains(at(document.querySelector('.header'))),
        close: at(document.getElementById('zoom-close')).id,
        turn: at(document.getElementById('zoom-rotate')).id,
      };
    });
    assert.deepEqual(hits, { tools: true, header: true, close: 'zoom-close', turn: 'zoom-rotate' });
  }));

  test('a card whose thumbnail has not arrived cannot be opened', withPage(S, async (P) => {
    await P.page.evaluate(() => { __qw.hold = (r) => r.width === 220; });
    await choose(P, 'one.pdf');
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.click('.file-item .file-preview');
    assert.equal((await view(P)).open, false);
    await P.page.evaluate(() => { __qw.hold = null; __qw.releaseAll(); });
  }));
});

describe('turning in the view', () => {
  test('a page turned on its card opens turned and fitted to the stage', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.click('.file-item[data-id="1"] .rotate-button');
    await openCard(P, 1);
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    await animationsDone(P, '#zoom-img'); // the turn animates
    const r = await P.page.evaluate(() => {
      const s = document.getElementById('zoom-stage').getBoundingClientRect();
      const i = document.getElementById('zoom-img').getBoundingClientRect();
      return { sw: s.width, sh: s.height, iw: i.width, ih: i.height, inside: i.left >= s.left - 1 && i.right <= s.right + 1 && i.top >= s.top - 1 && i.bottom <= s.bottom + 1, transform: document.getElementById('zoom-img').style.transform };
    });
    assert.match(r.transform, /^rotate\(90deg\) scale\([\d.]+\)$/);
    assert.ok(r.inside, `inside the stage: ${JSON.stringify(r)}`);
    assert.ok(Math.abs(r.iw - r.sw) < 2 || Math.abs(r.ih - r.sh) < 2, `fills the stage one way: ${JSON.stringify(r)}`);
    assert.ok(r.iw > r.ih, 'a portrait page turned a quarter lies on its side');
  }));

  test('a turn in the view turns the thumbnail and the merged page', withPage(S, async (P) => {
    await twoPages(P);
    await openCard(P, 2);
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    await P.page.click('#zoom-rotate');
    assert.match((await view(P)).img.transform, /^rotate\(90deg\)/);
    assert.match((await cards(P))[1].transform, /^rotate\(90deg\)/);
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [0, 90]);
    await P.page.click('#zoom-close');
    await mergeAndWait(P);
    const pages = readPdf(await savedFile(P));
    assert.deepEqual(pages.map((p) => [p.marker, p.rotate ?? 0]), [['one#1', 0], ['landscape#1', 90]]);
  }));

  test('a turn while the image is loading shows when it arrives', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.evaluate(() => { __qw.hold = (r) => r.width === 1500; });
    await openCard(P, 1);
    await P.page.waitForFunction(() => __qw.held.size === 1);
    await P.page.click('#zoom-rotate');
    await P.page.click('#zoom-rotate');
    await P.page.evaluate(() => __qw.releaseAll());
    await P.page.waitForFunction(() => document.getElementById('zoom-img').style.display === 'block');
    await P.page.waitForTimeout(100);
    assert.match((await view(P)).img.transform, /^rotate\(180deg\)/);
    assert.equal((await state(P)).items[0].rotation, 180);
  }));

  test('the turn button with the view closed does nothing', withPage(S, async (P) => {
    await twoPages(P);
    await P.page.evaluate(() => document.getElementById('zoom-rotate').click());
    assert.deepEqual((await state(P)).items.map((i) => i.rotation), [0, 0]);
    assert.deepEqual(P.errors, []);
  }));
});

