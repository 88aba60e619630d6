// Card drags with the real mouse in the web view (xdotool), where WebKitGTK
// ends a drag that carries no data at once, and sends no dragend after a
// drop that nothing took.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { FIXTURES, TestHost, testHome, findWindow, dropFiles, realMouse, xwininfo } from './harness.mjs';

const FILES = ['one.pdf', 'landscape.pdf', 'rot90.pdf'];

const NAMES = "[...document.querySelectorAll('#file-list .file-item .file-name')].map((e) => e.textContent)";
const MARKED = "document.querySelectorAll('#file-list .dragging, #file-list .insert-before, #file-list .insert-after').length";
const rect = (sel) => `const r = document.querySelector(${JSON.stringify(sel)}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };`;
const middle = (r) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });

describe('card drags with the real mouse', () => {
  let host;
  let wid;
  let mouse;

  before(async () => {
    host = await TestHost.loaded({ env: testHome().env });
    wid = findWindow(host.child.pid);
    host.choose(FILES.map((f) => join(FIXTURES, f)));
    await host.eval("document.getElementById('upload-area').click()");
    await host.until(`const imgs = [...document.querySelectorAll('#file-list .file-preview img')];
      return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);`, 30000, 'three thumbnails');
    await host.eval("document.getElementById('file-list').scrollIntoView()");
    await new Promise((r) => setTimeout(r, 500)); // the cards' entrance animation
    mouse = await realMouse(host);
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('moves a card grabbed by its caption', async () => {
    const caption = await host.eval(rect('.file-item:nth-child(1) .file-name'));
    const target = await host.eval(rect('.file-item:nth-child(3)'));
    await mouse.drag(middle(caption), { x: target.left + target.width * 0.75, y: target.top + target.height / 2 });
    await host.until(`return ${NAMES}.join() === 'landscape.pdf,rot90.pdf,one.pdf'`, 10000, 'the card moved after the third');
    assert.equal(await host.eval(`return ${MARKED}`), 0);
  });

  // Let go where no card takes it: the drop is refused (no drop event), and
  // the drag ends there and then, though WebKitGTK sends no dragend.
  const OUTSIDE = [
    ['over the top bar', () => host.eval(rect('.header')).then(middle)],
    ['over the upload area', () => host.eval(rect('#upload-area')).then(middle)],
    ['in the space below the grid', async () => {
      const list = await host.eval(rect('#file-list'));
      const view = await host.eval('return window.innerHeight');
      return { x: list.left + list.width / 2, y: Math.min(list.top + list.height + 40, view - 10) };
    }],
  ];
  for (const [where, point] of OUTSIDE) {
    it(`a card let go ${where} looks dragged no more, before any further input, and nothing moved`, async () => {
      const before = await host.eval(`return ${NAMES}`);
      const thumb = await host.eval(rect('.file-item:nth-child(2) .file-preview img'));
      const to = await point();
      assert.equal(await host.eval(`return document.elementFromPoint(${to.x}, ${to.y}).closest('.file-item') === null`), true, 'no card there');
      await host.eval("window.__cardDrop = []; document.addEventListener('drop', (e) => window.__cardDrop.push(e.type), { capture: true, once: true })");
      let during;
      await mouse.drag(middle(thumb), to, 12, async () => { during = await host.eval(`return ${MARKED}`); });
      assert.ok(during >= 1, 'the card looked dragged while it was held');
      await host.until(`return ${MARKED} === 0 && dragId === null`, 2000, 'the drag ended without any further input');
      assert.deepEqual(await host.eval('return window.__cardDrop'), [], 'refused: no drop');
      assert.deepEqual(await host.eval(`return ${NAMES}`), before, 'nothing moved');
    });
  }

  it('a card dragged out of the window and back moves where it is let go', async () => {
    const before = await host.eval(`return ${NAMES}`);
    const thumb = await host.eval(rect('.file-item:nth-child(1) .file-preview img'));
    const target = await host.eval(rect('.file-item:nth-child(3)'));
    const win = xwininfo(wid);
    const outside = { x: win.x + win.width + 150 - mouse.origin.x, y: middle(thumb).y };
    let away;
    await mouse.drag(middle(thumb), { x: target.left + target.width * 0.75, y: target.top + target.height / 2 }, 12, null, outside,
      async () => { away = await host.eval(`return ${MARKED}`); });
    assert.equal(away, 0, 'no card looked dragged while the drag was outside');
    await host.until(`return ${NAMES}.join() === ${JSON.stringify([before[1], before[2], before[0]].join())}`, 10000, 'the card moved after the third');
    assert.equal(await host.eval(`return ${MARKED}`), 0);
  });

  it('after a card let go over the top bar, nothing moved and a file dropped from another program comes in', async () => {
    const before = await host.eval(`return ${NAMES}`);
    const thumb = await host.eval(rect('.file-item:nth-child(1) .file-preview img'));
    const bar = await host.eval(rect('.header'));
    await mouse.drag(middle(thumb), { x: bar.left + bar.width / 2, y: bar.top + bar.height / 2 });
    assert.deepEqual(await host.eval(`return ${NAMES}`), before, 'nothing moved');

    // The next press shows the drag is over: the card no longer looks dragged.
    const list = await host.eval(rect('#file-list'));
    await mouse.click({ x: list.left + list.width - 40, y: list.top + 40 });
    await host.until(`return ${MARKED} === 0`, 10000, 'no card looks dragged');

    const area = middle(await host.eval(rect('#upload-area')));
    const win = xwininfo(wid);
    assert.match(dropFiles(wid, Math.round(area.x + mouse.origin.x - win.x), Math.round(area.y + mouse.origin.y - win.y), [join(FIXTURES, 'portrait3.pdf')]), /accepted\nfinished/);
    await host.until("return document.querySelectorAll('#file-list .file-item').length === 6", 20000, 'the dropped file\'s cards');
    assert.deepEqual(await host.eval(`return ${NAMES}`), [...before, 'portrait3.pdf', 'portrait3.pdf', 'portrait3.pdf']);
  });
});
