// Files dropped on the window from another program: the shell installs no
// drop handler of its own, so what the page gets is the web view's own
// handling of an XDND drop. The emulated source offers text/uri-list only;
// a real GTK 4 source (GdkFileList: text/uri-list, text/plain) was measured
// to give the page exactly the same drag events and data.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { FIXTURES, X11_TOOL, TestHost, testHome, findWindow, dropFiles, realMouse } from './harness.mjs';

const FILES = ['one.pdf', 'portrait3.pdf'];
const PATHS = FILES.map((f) => join(FIXTURES, f));

// Moves the files over the window and away again, without a drop.
function dragAcross(wid, x, y, paths) {
  return execFileSync('/usr/bin/python3', [X11_TOOL.replace(/xwin\.py$/, 'xdnd_drop.py'), '--leave', wid, String(x), String(y), ...paths],
    { encoding: 'utf8' });
}

// Records what the page's document sees of each drag before app.js's own
// handlers run (capture phase), and whether the drop catcher shows then.
// It accepts nothing itself: the page's own handling decides.
const RECORDER = `
  const catcher = document.getElementById('drop-catcher');
  for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
    document.addEventListener(type, (e) => {
      window.__drag.push({ type, types: Array.from(e.dataTransfer.types),
                           files: Array.from(e.dataTransfer.files, (f) => f.name),
                           catcher: getComputedStyle(catcher).display !== 'none',
                           lit: document.getElementById('upload-area').classList.contains('dragover') });
    }, true);`;

const PAGE_STATE = `return {
  sources: [...sources.values()].map((s) => [s.name, s.pageCount]),
  cards: [...document.querySelectorAll('#file-list .file-item .file-name')].map((e) => e.textContent),
  catcher: getComputedStyle(document.getElementById('drop-catcher')).display,
  catcherValue: document.getElementById('drop-catcher').value,
  location: location.href,
}`;

describe('a file drop from another program', () => {
  let host;
  let left;
  let dropped;

  before(async () => {
    host = await TestHost.loaded({ env: testHome().env });
    const wid = findWindow(host.child.pid);

    await host.eval(RECORDER);
    await host.eval('window.__drag = []');
    assert.match(dragAcross(wid, 550, 400, PATHS), /accepted\nleft/);
    await host.until("return window.__drag.some((e) => e.type === 'dragleave' && e.catcher)", 10000, 'the drag leaving');
    await new Promise((r) => setTimeout(r, 500));
    left = { events: await host.eval('return window.__drag'), ...(await host.eval(PAGE_STATE)) };

    await host.eval('window.__drag = []');
    assert.match(dropFiles(wid, 550, 400, PATHS), /accepted\nfinished/);
    await host.until("return document.querySelectorAll('#file-list .file-item').length >= 4", 20000, 'cards of the dropped files');
    dropped = { events: await host.eval('return window.__drag'), ...(await host.eval(PAGE_STATE)) };
  });

  after(async () => {
    await host.closeCleanly();
  });

  // What the web view gives the page's drag events; once it lists "Files"
  // here, the page's drop catcher has no more work.
  it('reaches the page as drag events that list a uri-list and no files', () => {
    assert.deepEqual([...new Set(dropped.events.map((e) => e.type))].sort(), ['dragenter', 'dragleave', 'dragover', 'drop']);
    const drop = dropped.events.find((e) => e.type === 'drop');
    assert.ok(drop.types.includes('text/uri-list') && !drop.types.includes('Files'), `types: ${drop.types}`);
    assert.deepEqual(drop.files, []);
  });

  it('lands the dropped files as cards, with their names and page counts', () => {
    assert.deepEqual(dropped.sources, [['one.pdf', 1], ['portrait3.pdf', 3]]);
    assert.deepEqual(dropped.cards, ['one.pdf', 'portrait3.pdf', 'portrait3.pdf', 'portrait3.pdf']);
  });

  it('covers the window with the catcher during the drag only', () => {
    const over = dropped.events.filter((e) => e.type === 'dragover');
    assert.ok(over.length >= 2 && over.every((e) => e.catcher), 'shown at every dragover');
    assert.equal(dropped.catcher, 'none', 'gone after the drop');
    assert.equal(dropped.catcherValue, '', 'and emptied');
  });

  it('takes the catcher away and adds nothing when the drag leaves the window', () => {
    assert.ok(left.events.some((e) => e.type === 'dragover' && e.catcher), 'shown while the drag was over the window');
    assert.equal(left.events.some((e) => e.type === 'drop'), false);
    assert.equal(left.catcher, 'none');
    assert.deepEqual([left.sources, left.cards], [[], []]);
  });

  // An unhandled drop of a file: URL is a link drop, whose default is to
  // load it; the app's page must stay.
  it('leaves the page on its own document', () => {
    assert.equal(dropped.location, 'quirewell://localhost/');
  });
});

// A link dragged from a browser offers a uri-list, as a file manager does.
// Left to the web view, its drop would open the link in place of the page.
describe('a link dropped from a browser', () => {
  let host;
  let got;

  before(async () => {
    host = await TestHost.loaded({ env: testHome().env });
    const wid = findWindow(host.child.pid);
    assert.match(dropFiles(wid, 550, 400, PATHS), /accepted\nfinished/);
    await host.until("return document.querySelectorAll('#file-list .file-item .file-preview img').length === 4", 20000, 'four thumbnails');
    const before = await host.eval(PAGE_STATE);

    await host.eval(RECORDER);
    await host.eval('window.__drag = []');
    const dropped = dropFiles(wid, 550, 300, ['https://example.com/page.html']);
    await new Promise((r) => setTimeout(r, 500));
    got = { dropped, before, events: await host.eval('return window.__drag'), after: await host.eval(PAGE_STATE),
      lit: await host.eval("return document.getElementById('upload-area').classList.contains('dragover')") };

    // A click right after, where the drop was: it reaches the page.
    const mouse = await realMouse(host);
    const button = await host.eval("const r = document.getElementById('rotateAllBtn').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };");
    await mouse.click(button);
    got.rotations = await host.until("return items.every((i) => i.rotation === 90) && items.map((i) => i.rotation)", 10000, 'every page turned');
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('is taken by the page, which does nothing with it', () => {
    assert.match(got.dropped, /accepted\nfinished/);
    assert.ok(got.events.some((e) => e.type === 'drop'), 'the page saw the drop');
    assert.deepEqual(got.after, got.before, 'same page, same cards, no catcher left');
  });

  it('lights no upload area and shows no catcher during the drag', () => {
    assert.ok(got.events.some((e) => e.type === 'dragover'));
    assert.deepEqual(got.events.filter((e) => e.catcher || e.lit).map((e) => e.type), []);
    assert.equal(got.lit, false);
  });

  it('leaves the next click to the page', () => {
    assert.deepEqual(got.rotations, [90, 90, 90, 90]);
  });
});
