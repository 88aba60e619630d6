// Files dropped on the window from another program: the shell installs no
// drop handler of its own, so what the page gets is the web view's own
// handling of an XDND drop. The emulated source offers text/uri-list only;
// a real GTK 4 source (GdkFileList: text/uri-list, text/plain) was measured
// to give the page exactly the same drag events and data.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { TestHost, findWindow, xdndDrop, xdndDragAcross, xdndDropAsking, realMouse } from './harness.mjs';
import { fixture } from '../support/files.mjs';
import { testHome } from '../support/session.mjs';
import { pause } from '../support/wait.mjs';
import { inPage, boxOf, cardNames, cardCount, thumbCount } from '../support/page_queries.mjs';

const FILES = ['one.pdf', 'portrait3.pdf'];
const PATHS = FILES.map(fixture);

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
  cards: ${inPage(cardNames)},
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
    assert.match(xdndDragAcross(wid, 550, 400, PATHS), /accepted\nleft/);
    await host.until("return window.__drag.some((e) => e.type === 'dragleave' && e.catcher)", 10000, 'the drag leaving');
    await pause(500);
    left = { events: await host.eval('return window.__drag'), ...(await host.eval(PAGE_STATE)) };

    await host.eval('window.__drag = []');
    assert.match(xdndDrop(wid, 550, 400, PATHS), /accepted\nfinished/);
    await host.until(`return ${inPage(cardCount)} >= 4`, 20000, 'cards of the dropped files');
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
    assert.match(xdndDrop(wid, 550, 400, PATHS), /accepted\nfinished/);
    await host.until(`return ${inPage(thumbCount)} === 4`, 20000, 'four thumbnails');
    const before = await host.eval(PAGE_STATE);

    await host.eval(RECORDER);
    await host.eval('window.__drag = []');
    const dropped = xdndDropAsking(wid, 550, 300, ['https://example.com/page.html']);
    await pause(500);
    got = { dropped, before, events: await host.eval('return window.__drag'), after: await host.eval(PAGE_STATE),
      lit: await host.eval("return document.getElementById('upload-area').classList.contains('dragover')") };

    // A click right after, where the drop was: it reaches the page.
    const mouse = await realMouse(host);
    const button = await host.query(boxOf, '#rotateAllBtn');
    await mouse.click(button);
    got.rotations = await host.until("return items.every((i) => i.rotation === 90) && items.map((i) => i.rotation)", 10000, 'every page turned');
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('is refused by the page, so nothing is dropped and nothing changes', () => {
    assert.match(got.dropped, /^refused$/m, got.dropped);
    assert.equal(got.events.some((e) => e.type === 'drop'), false, 'no drop reached the page');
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

// What the window tells a source that asks for a move (a file manager moves
// when the user holds Shift, and deletes the original once the drop is
// finished with a move). It must never be a move: a file taken in is a copy,
// whatever is refused is answered none, and the source then does not drop.
describe('what a drop asking for a move is answered', () => {
  let host;
  const got = {};
  const statuses = (report) => [...report.matchAll(/^status (\S+)$/gm)].map((m) => m[1]);
  // WebKitGTK answers a new drag before the page has seen it, and now and
  // then in its first moments, with the last answer of the drag before; the
  // page's own answer is the one it settles on. None of them is ever a move.
  const settled = (report) => {
    const all = statuses(report);
    assert.deepEqual(all.filter((a) => a !== 'copy' && a !== 'none'), [], `never more than a copy: ${report}`);
    return all.at(-1);
  };
  const count = () => host.query(cardCount);

  before(async () => {
    host = await TestHost.loaded({ env: testHome().env });
    const wid = findWindow(host.child.pid);

    got.file = xdndDropAsking(wid, 550, 400, [fixture('one.pdf')]);
    await host.until(`return ${inPage(thumbCount)} === 1`, 20000, 'the dropped file\'s card');
    const before = await host.eval(PAGE_STATE);
    await host.eval("window.__drops = 0; document.addEventListener('drop', () => { window.__drops += 1; }, true)");

    got.link = xdndDropAsking(wid, 550, 300, ['https://example.com/page.html']);
    got.linkInsisted = xdndDropAsking(wid, 550, 300, ['https://example.com/page.html'], { insist: true });
    await pause(500);
    got.afterLinks = { page: await host.eval(PAGE_STATE), drops: await host.eval('return window.__drops') };

    // A merge held in its start while a file is dropped, then let go.
    await host.eval(`const create = PDFLib.PDFDocument.create;
      PDFLib.PDFDocument.create = async (...args) => { await new Promise((r) => { window.__goOn = r; }); return create.apply(PDFLib.PDFDocument, args); };
      document.getElementById('merge-button').click();`);
    await host.until('return mergeRun !== null && typeof window.__goOn === "function"', 10000, 'the merge held');
    got.merging = xdndDropAsking(wid, 550, 400, [fixture('portrait3.pdf')]);
    got.catcherDuringMerge = await host.eval("return getComputedStyle(document.getElementById('drop-catcher')).display");
    await host.eval('window.__goOn()');
    await host.until('return mergeRun === null && items.length === 0', 20000, 'the merge saved and the list emptied');
    await pause(1000);
    got.afterMerge = await count();
    got.before = before;
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('a file taken in is answered a copy, and finished as one', () => {
    assert.match(got.file, /^finished copy$/m, got.file);
    assert.equal(settled(got.file), 'copy', got.file);
  });

  it('a link is refused: answered none, and the source does not drop', () => {
    assert.equal(settled(got.link), 'none', got.link);
    assert.match(got.link, /^refused$/m);
    assert.doesNotMatch(got.link, /finished/);
  });

  it('a link dropped although refused is never finished as a move, and the page stays as it was', () => {
    assert.equal(settled(got.linkInsisted), 'none', got.linkInsisted);
    assert.match(got.linkInsisted, /^dropped although refused\nfinished (copy|none)$/m, got.linkInsisted);
    assert.deepEqual(got.afterLinks.page, got.before);
    assert.equal(got.afterLinks.drops, 1, 'only the insisting drop reached the page');
  });

  it('a file dropped during a merge is refused, and does not come in after it', () => {
    assert.equal(settled(got.merging), 'none', got.merging);
    assert.match(got.merging, /^refused$/m);
    assert.equal(got.catcherDuringMerge, 'none');
    assert.equal(got.afterMerge, 0);
  });
});
