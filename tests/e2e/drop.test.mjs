// Files dropped on the window from another program: the shell installs no
// drop handler of its own, so what the page gets is the web view's own
// handling of an XDND drop. The emulated source offers text/uri-list only;
// a real GTK 4 source (GdkFileList: text/uri-list, text/plain) was measured
// to give the page exactly the same drag events and data.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { FIXTURES, TestHost, testHome, findWindow, dropFiles } from './harness.mjs';

const FILES = ['one.pdf', 'portrait3.pdf'];

// Records what the page's document sees of the drag, before app.js's own
// handlers run (capture phase); accepts the drag so that the drop fires.
const RECORDER = `
  window.__drag = [];
  for (const type of ['dragenter', 'dragover', 'drop'])
    document.addEventListener(type, (e) => {
      if (type === 'dragover') e.preventDefault();
      window.__drag.push({ type, types: Array.from(e.dataTransfer.types),
                           files: Array.from(e.dataTransfer.files, (f) => f.name) });
    }, true);`;

describe('a file drop from another program', () => {
  let host;
  let seen;

  before(async () => {
    assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)');
    host = TestHost.start({ env: testHome().env });
    await host.waitFor('load-finished', 60000);
    await host.eval(RECORDER);
    const out = dropFiles(findWindow(host.child.pid), 550, 400, FILES.map((f) => join(FIXTURES, f)));
    assert.match(out, /accepted\nfinished/);
    seen = await host.until("return window.__drag.some((e) => e.type === 'drop') && window.__drag", 10000, 'drop event');
  });

  after(async () => {
    const { code, stderr } = await host.close();
    assert.deepEqual([code, stderr], [0, '']);
  });

  it('reaches the page as HTML5 dragenter, dragover and drop events', () => {
    const types = new Set(seen.map((e) => e.type));
    assert.deepEqual([...types].sort(), ['dragenter', 'dragover', 'drop']);
  });

  // An unhandled drop of a file: URL is a link drop, whose default is to
  // load it; the app's page must stay.
  it('leaves the page on its own document', async () => {
    assert.deepEqual(await host.eval('return [location.href, Array.isArray(window.__drag)]'),
      ['quirewell://localhost/', true]);
  });

  it('carries the dropped files to the page', {
    todo: 'WebKitGTK 2.50 (GTK 4.8, X11) never lists dropped files in a drop event: dataTransfer.types ' +
          'is text/uri-list + text/html, dataTransfer.files is empty, from a real GTK 4 GdkFileList source ' +
          'too and with the web process sandbox off; it hands them only to an <input type=file> under the pointer',
  }, async () => {
    const drop = seen.find((e) => e.type === 'drop');
    assert.deepEqual(drop.files, FILES);
    await host.until("return document.querySelectorAll('#file-list .file-item').length === 4", 20000, 'four cards');
  });
});
