// The document as served, and the look that the page's state switches.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { suite, withPage, choose, waitForCards, waitForThumbs, animationsDone } from './harness.mjs';

const S = suite({ before, after });

describe('document', () => {
  // One row per element: id, tag, class, text and attributes at load.
  const ELEMENTS = [
    ['upload area', 'upload-area', 'DIV', 'upload-area', null, {}],
    ['file input', 'file-input', 'INPUT', null, null, { type: 'file', multiple: '', accept: '.pdf' }],
    ['empty hint', 'empty-hint', 'P', 'empty-hint', '还没有文件，先上传几个 PDF 吧～', {}],
    ['card grid', 'file-list', 'DIV', 'file-list', '', {}],
    ['merge button', 'merge-button', 'BUTTON', 'merge-button', '合并PDF', {}],
    ['progress box', 'progress-wrap', 'DIV', 'progress-wrap', null, {}],
    ['progress bar', 'progress-bar', 'DIV', 'progress-bar', '', {}],
    ['progress text', 'progress-text', 'SPAN', 'progress-text', '', {}],
    ['tool box', 'global-actions', 'DIV', 'global-actions', null, {}],
    ['rotate-all button', 'rotateAllBtn', 'BUTTON', 'global-button', '\u21BB', { title: '旋转所有页面' }],
    ['sort button', 'sortBtn', 'BUTTON', 'global-button', '\u21C5', { title: '按文件名称排序' }],
    ['enlarged view', 'zoom-modal', 'DIV', 'zoom-modal', null, {}],
    ['close button', 'zoom-close', 'BUTTON', 'zoom-close', '\u2715', { title: '关闭' }],
    ['turn button', 'zoom-rotate', 'BUTTON', 'zoom-rotate', '\u21BB', { title: '旋转90度' }],
    ['stage', 'zoom-stage', 'DIV', 'zoom-stage', null, {}],
    ['loading text', 'zoom-loading', 'DIV', 'zoom-loading', '加载中\u2026', {}],
    ['large image', 'zoom-img', 'IMG', null, null, { alt: '放大预览', style: 'display:none;' }],
  ];

  test('every element has its id, tag, class, text and attributes', withPage(S, async (P) => {
    // Read the markup as served, before the script could change anything.
    const html = await (await P.page.request.get(S.origin + '/')).text();
    const got = await P.page.evaluate((html) => {
      const doc = new DOMParser().parseFromString(html, 'text/html');
      const out = {};
      for (const el of doc.querySelectorAll('[id]')) {
        out[el.id] = {
          tag: el.tagName, cls: el.getAttribute('class'), text: el.textContent.trim(),
          attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
        };
      }
      return {
        out, lang: doc.documentElement.lang, title: doc.title,
        charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
        viewport: doc.querySelector('meta[name=viewport]')?.getAttribute('content'),
        css: [...doc.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
        scripts: [...doc.querySelectorAll('script')].map((s) => ({ src: s.getAttribute('src'), defer: s.defer, async: s.async, type: s.type, inline: s.textContent.trim() !== '' })),
        inlineHandlers: [...doc.querySelectorAll('*')].flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.name)),
        styled: [...doc.querySelectorAll('[style]')].map((e) => e.id),
        logo: doc.querySelector('.header .logo')?.textContent.trim(),
        h1: doc.querySelector('.main-content h1.title')?.textContent.trim(),
        sub: doc.querySelector('.main-content p.subtitle')?.textContent.trim(),
        uploadIcon: doc.querySelector('#upload-area .upload-icon')?.textContent.trim(),
        uploadText: doc.querySelector('#upload-area p')?.textContent.trim(),
      };
    }, html);
    for (const [what, id, tag, cls, text, attrs] of ELEMENTS) {
      const el = got.out[id];
      assert.ok(el, `${what}: #${id} is missing`);
      assert.equal(el.tag, tag, `${what}: tag`);
      if (cls !== null) assert.equal(el.cls, cls, `${what}: class`);
      if (text !== null) assert.equal(el.text, text, `${what}: text`);
      for (const [k, v] of Object.entries(attrs)) assert.equal(el.attrs[k]?.replace(/\s+/g, ''), v.replace(/\s+/g, ''), `${what}: ${k}`);
    }
    assert.equal(got.lang, 'zh-CN');
    assert.equal(got.title, 'Quirewell');
    assert.equal(got.charset?.toUpperCase(), 'UTF-8');
    assert.equal(got.viewport?.replace(/\s+/g, ''), 'width=device-width,initial-scale=1.0');
    assert.deepEqual(got.css, ['./style.css']);
    assert.deepEqual(got.scripts.map((s) => s.src), ['./vendor/pdf.min.js', './vendor/pdf-lib.min.js', './app.js']);
    assert.ok(got.scripts.every((s) => !s.defer && !s.async && (s.type === '' || s.type === 'text/javascript') && !s.inline), 'three classic scripts, no inline script');
    assert.deepEqual(got.inlineHandlers, [], 'no inline event handlers');
    assert.deepEqual(got.styled, ['zoom-img'], 'the only inline style is the large image\'s');
    assert.equal(got.logo, 'Quirewell');
    assert.equal(got.h1, '合并PDF');
    assert.equal(got.sub, '合并PDF文件，并按照您的喜好排序，简单又快速！');
    assert.equal(got.uploadIcon, '+');
    assert.equal(got.uploadText, '点击上传或拖放PDF文件到这里');
  }));

  test('everything comes from the page\'s own origin, with a real pdf.js worker', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    await P.page.waitForFunction(() => document.querySelector('.file-preview img'));
    const foreign = P.requests.filter((u) => !u.startsWith(S.origin + '/') && !u.startsWith('data:') && !u.startsWith('blob:'));
    assert.deepEqual(foreign, []);
    assert.ok(P.requests.includes(S.origin + '/vendor/pdf.worker.min.js'), 'worker script loaded from the origin');
    assert.equal(P.consoles.filter((c) => /fake worker/i.test(c.text)).length, 0, 'no fake worker');
    assert.deepEqual(P.errors, []);
  }));
});

describe('look', () => {
  test('empty page: no merge button, empty hint shown, tool box shown, progress and view hidden', withPage(S, async (P) => {
    const look = await P.page.evaluate(() => {
      const box = (id) => { const e = document.getElementById(id); const r = e.getBoundingClientRect(); return { display: getComputedStyle(e).display, w: r.width, h: r.height }; };
      return { merge: box('merge-button'), hint: box('empty-hint'), tools: box('global-actions'), progress: box('progress-wrap'), zoom: box('zoom-modal'), input: box('file-input') };
    });
    assert.equal(look.merge.display, 'none');
    assert.equal(look.merge.h, 0, 'the hidden merge button takes no space');
    assert.notEqual(look.hint.display, 'none');
    assert.ok(look.tools.w > 0 && look.tools.h > 0, 'tool box shows with no cards');
    assert.equal(look.progress.display, 'none');
    assert.equal(look.zoom.display, 'none');
    assert.equal(look.input.display, 'none');
  }));

  test('with cards the merge button shows and the hint goes', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    const r = await P.page.evaluate(() => ({
      merge: document.getElementById('merge-button').style.display,
      hint: document.getElementById('empty-hint').style.display,
      mergeShown: document.getElementById('merge-button').getBoundingClientRect().height > 0,
    }));
    assert.deepEqual(r, { merge: 'inline-block', hint: 'none', mergeShown: true });
  }));

  // Narrow rules apply up to and including 1000 px.
  const WIDTHS = [
    ['1000 px wide: narrow rules', 1000, { tools: '20px', h1: '28px', sub: '16px', subBelow: '30px', upload: '36px', padTop: '40px', padSide: '16px' }],
    ['1001 px wide: wide rules', 1001, { tools: '40px', h1: '36px', sub: '18px', subBelow: '50px', upload: '50px', padTop: '60px', padSide: '20px' }],
  ];
  for (const [name, width, want] of WIDTHS) {
    test(name, withPage(S, { viewport: { width, height: 800 } }, async (P) => {
      const got = await P.page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        return {
          inner: innerWidth,
          tools: cs('#global-actions').right, toolsBottom: cs('#global-actions').bottom,
          h1: cs('.main-content h1').fontSize, sub: cs('.subtitle').fontSize, subBelow: cs('.subtitle').marginBottom,
          upload: cs('#upload-area').paddingTop, padTop: cs('.main-content').paddingTop, padSide: cs('.main-content').paddingLeft,
        };
      });
      assert.equal(got.inner, width);
      const { inner, toolsBottom, ...rest } = got;
      assert.deepEqual(rest, want);
      assert.equal(toolsBottom, want.tools);
    }));
  }

  test('a disabled merge button stays flat under the pointer', withPage(S, async (P) => {
    await choose(P, 'one.pdf');
    await waitForCards(P, 1);
    await P.page.evaluate(() => { document.getElementById('merge-button').disabled = true; });
    await P.page.hover('#merge-button');
    await P.page.waitForTimeout(400);
    const cs = await P.page.evaluate(() => { const s = getComputedStyle(document.getElementById('merge-button')); return { shadow: s.boxShadow, transform: s.transform, cursor: s.cursor, bg: s.backgroundImage }; });
    assert.equal(cs.shadow, 'none');
    assert.ok(cs.transform === 'none' || cs.transform === 'matrix(1, 0, 0, 1, 0, 0)', `no rise: ${cs.transform}`);
    assert.equal(cs.cursor, 'not-allowed');
    assert.match(cs.bg, /rgb\(158, 158, 158\).*rgb\(189, 189, 189\)/);
  }));

  test('a long file name ends in an ellipsis on one line', withPage(S, async (P) => {
    await choose(P, { file: 'one.pdf', name: `${'很长的文件名'.repeat(12)}.pdf` });
    await waitForCards(P, 1);
    const r = await P.page.$eval('.file-item .file-name', (e) => {
      const s = getComputedStyle(e);
      return { overflow: s.textOverflow, ws: s.whiteSpace, clipped: e.scrollWidth > e.clientWidth, h: e.getBoundingClientRect().height, fs: parseFloat(s.fontSize) };
    });
    assert.equal(r.overflow, 'ellipsis');
    assert.equal(r.ws, 'nowrap');
    assert.ok(r.clipped);
    assert.ok(r.h < r.fs * 2, 'one line');
  }));
});

describe('cards out of view', () => {
  // Every card's place and the page's height, read once as the page draws
  // them and once with every card drawn; equal when the cards left undrawn
  // stand in at a drawn card's size. (Columns may differ in width by 1/64 px,
  // and so drawn cards in height; an undrawn card takes its row's height.)
  const layout = (P) => P.page.evaluate(() => ({
    height: document.documentElement.scrollHeight,
    cards: [...document.querySelectorAll('#file-list > .file-item')].map((c) => {
      const r = c.getBoundingClientRect();
      return [r.left + scrollX, r.top + scrollY, r.width].map((v) => Math.round(v * 100) / 100);
    }),
    heights: [...document.querySelectorAll('#file-list > .file-item')].map((c) => c.getBoundingClientRect().height),
  }));
  const allDrawn = (P, on) => P.page.evaluate((on) => {
    let s = document.getElementById('all-drawn');
    if (!s) {
      s = document.createElement('style');
      s.id = 'all-drawn';
      s.textContent = '.file-item { content-visibility: visible !important; }';
    }
    if (on) document.head.appendChild(s); else s.remove();
  }, on);

  test('keep the size and place of drawn cards, at every width and after a resize while scrolled down', withPage(S, async (P) => {
    await choose(P, ...Array.from({ length: 8 }, () => 'ten.pdf'), 'landscape.pdf', { file: 'one.pdf', name: `${'很长的文件名'.repeat(12)}.pdf` });
    await waitForThumbs(P, 82);
    await P.page.mouse.move(0, 0);
    await animationsDone(P, '.file-item');
    for (const width of [1280, 1000, 700, 420]) {
      await P.page.setViewportSize({ width, height: 800 });
      // The stand-in height follows the drawn cards' new size in the frame
      // after the resize, when their size observer reports.
      await P.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await P.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await P.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const drawnAsShown = await layout(P);
      await allDrawn(P, true);
      const drawnAll = await layout(P);
      await allDrawn(P, false);
      assert.ok(drawnAsShown.height > 2 * 800, `${width}: many cards out of view`);
      const { heights: shownHeights, ...shown } = drawnAsShown;
      const { heights: allHeights, ...all } = drawnAll;
      assert.deepEqual(shown, all, `${width} px wide`);
      shownHeights.forEach((h, i) => assert.ok(Math.abs(h - allHeights[i]) <= 1 / 32, `${width}: card ${i + 1} is ${h} px high, drawn ${allHeights[i]} px`));
      const bottom = await P.page.evaluate(() => scrollY);
      await allDrawn(P, true);
      assert.equal(await P.page.evaluate(() => scrollY), bottom, `${width}: the scroll position stays`);
      await allDrawn(P, false);
    }
  }));

  test('a rebuild while scrolled down plays the entrance on every card in view', withPage(S, { viewport: { width: 900, height: 600 } }, async (P) => {
    await choose(P, 'p200.pdf');
    await waitForCards(P, 200);
    await P.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await P.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const before = await P.page.evaluate(() => scrollY);
    // A delete in view rebuilds every card; the cards are read in the same
    // task, so that no entrance can have ended yet on a slow machine.
    const seen = await P.page.evaluate(() => {
      const victim = [...document.querySelectorAll('.file-item')].find((c) => c.getBoundingClientRect().top > 0);
      victim.querySelector('.delete-button').click();
      return [...document.querySelectorAll('.file-item')].map((c) => {
        const r = c.getBoundingClientRect();
        return {
          inView: r.bottom > 0 && r.top < innerHeight,
          far: r.bottom < -2 * innerHeight || r.top > 3 * innerHeight,
          entering: c.getAnimations().some((a) => a.animationName === 'fadeIn' && a.playState === 'running'),
          opacity: Number(getComputedStyle(c).opacity),
        };
      });
    });
    assert.equal(seen.length, 199);
    assert.equal(await P.page.evaluate(() => scrollY), before, 'the scroll position stays');
    const inView = seen.filter((c) => c.inView);
    assert.ok(inView.length >= 8, `${inView.length} cards in view`);
    assert.ok(inView.every((c) => c.entering && c.opacity < 1), 'every card in view fades in');
    // Far out of view nobody sees it, and it is what a thousand cards cost.
    const far = seen.filter((c) => c.far);
    assert.ok(far.length > 50, `${far.length} cards far out of view`);
    assert.ok(far.every((c) => !c.entering), 'cards far out of view enter without it');
  }));
});
