// Card drags with the real mouse in the web view (xdotool), where WebKitGTK
// ends a drag that carries no data at once, and sends no dragend after a
// drop that nothing took.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { TestHost, findWindow, xdndDrop, realMouse, xwininfo } from './harness.mjs';
import { fixture } from '../support/files.mjs';
import { testHome } from '../support/session.mjs';
import { pause } from '../support/wait.mjs';
import { inPage, boxOf, cardNames, cardCount, thumbsDrawn } from '../support/page_queries.mjs';

const FILES = ['one.pdf', 'landscape.pdf', 'rot90.pdf'];

const NAMES = inPage(cardNames);
const MARKED = "document.querySelectorAll('#file-list .dragging, #file-list .insert-before, #file-list .insert-after').length";

describe('card drags with the real mouse', () => {
  let host;
  let wid;
  let mouse;

  before(async () => {
    host = await TestHost.loaded({ env: testHome().env });
    wid = findWindow(host.child.pid);
    await host.chooseThroughPage(FILES.map(fixture));
    await host.until(`return ${inPage(thumbsDrawn, 3)}`, 30000, 'three thumbnails');
    await host.eval("document.getElementById('file-list').scrollIntoView()");
    await pause(500); // the cards' entrance animation
    mouse = await realMouse(host);
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('moves a card grabbed by its caption', async () => {
    const caption = await host.query(boxOf, '.file-item:nth-child(1) .file-name');
    const target = await host.query(boxOf, '.file-item:nth-child(3)');
    await mouse.drag(caption, { x: target.left + target.width * 0.75, y: target.y });
    await host.until(`return ${NAMES}.join() === 'landscape.pdf,rot90.pdf,one.pdf'`, 10000, 'the card moved after the third');
    assert.equal(await host.eval(`return ${MARKED}`), 0);
  });

  // Let go where no card takes it: the drop is refused (no drop event), and
  // the drag ends there and then, though WebKitGTK sends no dragend.
  const OUTSIDE = [
    ['over the top bar', () => host.query(boxOf, '.header')],
    ['over the upload area', () => host.query(boxOf, '#upload-area')],
    ['in the space below the grid', async () => {
      const list = await host.query(boxOf, '#file-list');
      const view = await host.eval('return window.innerHeight');
      return { x: list.x, y: Math.min(list.top + list.height + 40, view - 10) };
    }],
  ];
  for (const [where, point] of OUTSIDE) {
    it(`a card let go ${where} looks dragged no more, before any further input, and nothing moved`, async () => {
      const before = await host.eval(`return ${NAMES}`);
      const thumb = await host.query(boxOf, '.file-item:nth-child(2) .file-preview img');
      const to = await point();
      assert.equal(await host.eval(`return document.elementFromPoint(${to.x}, ${to.y}).closest('.file-item') === null`), true, 'no card there');
      await host.eval("window.__cardDrop = []; document.addEventListener('drop', (e) => window.__cardDrop.push(e.type), { capture: true, once: true })");
      let during;
      await mouse.drag(thumb, to, { beforeRelease: async () => { during = await host.eval(`return ${MARKED}`); } });
      assert.ok(during >= 1, 'the card looked dragged while it was held');
      await host.until(`return ${MARKED} === 0 && dragId === null`, 2000, 'the drag ended without any further input');
      assert.deepEqual(await host.eval('return window.__cardDrop'), [], 'refused: no drop');
      assert.deepEqual(await host.eval(`return ${NAMES}`), before, 'nothing moved');
    });
  }

  it('a card dragged out of the window and back moves where it is let go', async () => {
    const before = await host.eval(`return ${NAMES}`);
    const thumb = await host.query(boxOf, '.file-item:nth-child(1) .file-preview img');
    const target = await host.query(boxOf, '.file-item:nth-child(3)');
    const win = xwininfo(wid);
    const outside = { x: win.x + win.width + 150 - mouse.origin.x, y: thumb.y };
    // The pointer rests outside until the card looks dragged no more.
    await mouse.drag(thumb, { x: target.left + target.width * 0.75, y: target.y }, {
      via: outside,
      atVia: () => host.until(`return ${MARKED} === 0`, 5000, 'no card looking dragged while the drag is outside'),
    });
    await host.until(`return ${NAMES}.join() === ${JSON.stringify([before[1], before[2], before[0]].join())}`, 10000, 'the card moved after the third');
    assert.equal(await host.eval(`return ${MARKED}`), 0);
  });

  it('after a card let go over the top bar, nothing moved and a file dropped from another program comes in', async () => {
    const before = await host.eval(`return ${NAMES}`);
    const thumb = await host.query(boxOf, '.file-item:nth-child(1) .file-preview img');
    const bar = await host.query(boxOf, '.header');
    await mouse.drag(thumb, bar);
    assert.deepEqual(await host.eval(`return ${NAMES}`), before, 'nothing moved');

    // The next press shows the drag is over: the card no longer looks dragged.
    const list = await host.query(boxOf, '#file-list');
    await mouse.click({ x: list.left + list.width - 40, y: list.top + 40 });
    await host.until(`return ${MARKED} === 0`, 10000, 'no card looks dragged');

    const area = await host.query(boxOf, '#upload-area');
    const win = xwininfo(wid);
    assert.match(xdndDrop(wid, Math.round(area.x + mouse.origin.x - win.x), Math.round(area.y + mouse.origin.y - win.y), [fixture('portrait3.pdf')]), /accepted\nfinished/);
    await host.until(`return ${inPage(cardCount)} === 6`, 20000, 'the dropped file\'s cards');
    assert.deepEqual(await host.eval(`return ${NAMES}`), [...before, 'portrait3.pdf', 'portrait3.pdf', 'portrait3.pdf']);
  });
});
