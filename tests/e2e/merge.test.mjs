// The main road once in WebKitGTK: two files through the web view's file
// chooser, a card with a thumbnail per page, the merge, and the download in
// the user's download folder; a second run never overwrites the first file.
// Then the controls held while a merge runs, used with the real mouse and a
// real drop.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost, findWindow, hostDialog, xdndDropAsking, realMouse, xwininfo } from './harness.mjs';
import { fixture } from '../support/files.mjs';
import { testHome } from '../support/session.mjs';
import { pause } from '../support/wait.mjs';
import { inPage, boxOf, cardCount, thumbsDrawn } from '../support/page_queries.mjs';

const MERGED_NAME = '合并后的文件.pdf';
const INPUTS = ['one.pdf', 'portrait3.pdf'];
// The fixtures' page markers, in card order.
const MARKERS = ['QWFIX one p1', 'QWFIX portrait3 p1', 'QWFIX portrait3 p2', 'QWFIX portrait3 p3'];

const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

function checkPdf(path) {
  const check = spawnSync('qpdf', ['--check', path], { encoding: 'utf8' });
  assert.equal(check.status, 0, `qpdf --check ${path}: ${check.stdout}${check.stderr}`);
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+4$/m);
  const text = execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' });
  assert.deepEqual(text.match(/QWFIX \w+ p\d+/g), MARKERS);
}

// Each page's own /Rotate, as qpdf reads it (0 when it has none).
function rotations(path) {
  const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=pages', '--json-key=qpdf', path], { encoding: 'utf8' }));
  return json.pages.map((p) => json.qpdf[1][`obj:${p.object}`].value['/Rotate'] ?? 0);
}

// Chooses INPUTS through the web view's file chooser; resolves once every
// card shows its thumbnail.
async function chooseInputs(host) {
  await host.chooseThroughPage(INPUTS.map(fixture));
  await host.until(`
    return ${inPage(cardCount)} === 4 && ${inPage(thumbsDrawn, 4)} &&
      [...document.querySelectorAll('#file-list .file-item .file-preview img')].every((i) => i.src.startsWith('data:image/png'));`,
  60000, 'four cards with thumbnails');
}

// One whole run of the test host: choose, wait for thumbnails, merge, close.
async function mergeOnce(home) {
  const host = TestHost.start({ env: home.env });
  try {
    await host.waitFor('load-finished', 60000);
    await chooseInputs(host);
    await host.eval("document.getElementById('merge-button').click()");
    const line = await host.waitFor((l) => /^download-(finished|failed) /.test(l), 60000, 'download');
    await host.until(`return ${inPage(cardCount)} === 0`, 10000, 'list emptied');
    return { line, exit: await host.close() };
  } finally {
    if (host.child.exitCode === null) host.child.kill();
  }
}

describe('the main road in the web view', () => {
  const home = testHome();
  const first = join(home.downloads, MERGED_NAME);
  const second = join(home.downloads, '合并后的文件 (1).pdf');
  let firstHash;

  it('saves the merged file into the download folder under its suggested name', async () => {
    assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)');
    const { line, exit } = await mergeOnce(home);
    assert.equal(line, `download-finished ${first}`);
    assert.deepEqual([exit.code, exit.stderr], [0, '']);
    checkPdf(first);
    firstHash = sha256(first);
  });

  it('gives the next merge a numbered name and leaves the first file untouched', async () => {
    const { line, exit } = await mergeOnce(home);
    assert.equal(line, `download-finished ${second}`);
    assert.deepEqual([exit.code, exit.stderr], [0, '']);
    checkPdf(second);
    assert.equal(sha256(first), firstHash);
    assert.deepEqual(readdirSync(home.downloads).sort(), [MERGED_NAME, '合并后的文件 (1).pdf'].sort());
  });
});

// The page cannot learn how its download ends, and empties its list once it
// has handed the file over: the host tells the user.
describe('a merged file that cannot be saved, in the web view', () => {
  it('is told in a dialog over the window that names the file, the folder and the reason', async () => {
    const home = testHome({ downloadDir: 'blocker/Downloads' });
    writeFileSync(join(home.home, 'blocker'), 'a file where the folder should be');
    const host = await TestHost.loaded({ env: home.env });
    const wid = findWindow(host.child.pid);
    await chooseInputs(host);
    await host.eval("document.getElementById('merge-button').click()");
    const line = await host.waitFor((l) => /^download-(finished|failed) /.test(l), 60000, 'download');
    assert.match(line, /^download-failed cannot create the download folder /);
    const [title, primary, secondary, button] = await hostDialog(host, wid);
    assert.deepEqual([title, primary, button], ['保存失败', `无法保存「${MERGED_NAME}」`, '确定']);
    assert.ok(secondary.startsWith(`文件夹：${home.downloads}\n原因：路径中有一项不是文件夹（Not a directory）\n`), secondary);
    const { code, stderr } = await host.close();
    assert.equal(code, 0);
    assert.equal(stderr, `download failed: ${line.slice('download-failed '.length)}\n`);
  });
});

// The merge is held in its first page copy (the test wraps pdf-lib's
// copyPages in the page) while the user works the page.
const HOLD_COPIES = `
  window.__copies = { waiting: [], go: false };
  const copyPages = PDFLib.PDFDocument.prototype.copyPages;
  PDFLib.PDFDocument.prototype.copyPages = async function (...args) {
    if (!window.__copies.go) await new Promise((go) => window.__copies.waiting.push(go));
    return copyPages.apply(this, args);
  };`;
const RELEASE_COPIES = 'window.__copies.go = true; window.__copies.waiting.splice(0).forEach((go) => go());';
const LIST = `return {
  items: items.map((i) => [i.id, i.fileKey, i.pageIndex, i.rotation]),
  cards: [...document.querySelectorAll('#file-list .file-item')].map((c) => [c.dataset.id, c.className, c.querySelector('img')?.style.transform]),
  sources: [...sources.keys()],
  lit: document.getElementById('upload-area').classList.contains('dragover'),
  location: location.href }`;

describe('controls held while a merge runs, in the web view', () => {
  const home = testHome();
  let host;

  before(async () => {
    host = await TestHost.loaded({ env: home.env });
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('a card drag, clicks on every arranging control and a file drop change nothing; the file saved is the list at the click', async () => {
    const wid = findWindow(host.child.pid);
    await chooseInputs(host);
    await host.eval("document.querySelector('.file-item:nth-child(2) .rotate-button').click()");
    await host.eval("document.getElementById('file-list').scrollIntoView()");
    await pause(500);
    const mouse = await realMouse(host);
    const box = (sel) => host.query(boxOf, sel);
    const atClick = await host.eval(LIST);

    await host.eval(HOLD_COPIES);
    await host.eval("document.getElementById('merge-button').click()");
    await host.until('return window.__copies.waiting.length === 1', 20000, 'the merge at its first copy');

    // The last card dragged by its caption onto the first card's left half.
    const first = await box('.file-item:nth-child(1)');
    await mouse.drag(await box('.file-item:nth-child(4) .file-name'), { x: first.left + first.width * 0.25, y: first.y }, { startsDrag: false });
    for (const sel of ['.file-item:nth-child(3) .delete-button', '.file-item:nth-child(3) .rotate-button', '#rotateAllBtn', '#sortBtn']) {
      await mouse.click(await box(sel));
    }
    const area = await box('#upload-area');
    const win = xwininfo(wid);
    const dropped = xdndDropAsking(wid, Math.round(area.x + mouse.origin.x - win.x), Math.round(area.y + mouse.origin.y - win.y), [fixture('landscape.pdf')]);
    await pause(500);
    assert.match(dropped, /^status none\nrefused\n$/, 'the drop is refused, and not opened by the web view');
    assert.equal(await host.eval('return location.href'), 'quirewell://localhost/');
    assert.deepEqual(await host.eval(LIST), atClick, 'nothing changed');

    await host.eval(RELEASE_COPIES);
    const line = await host.waitFor((l) => /^download-(finished|failed) /.test(l), 60000, 'download');
    const path = join(home.downloads, MERGED_NAME);
    assert.equal(line, `download-finished ${path}`);
    checkPdf(path);
    assert.deepEqual(rotations(path), [0, 90, 0, 0]);
    await host.until("return items.length === 0 && !document.getElementById('merge-button').disabled", 10000, 'the list emptied');
    await pause(1000);
    assert.deepEqual(await host.eval('return [items.length, sources.size]'), [0, 0], 'the file dropped meanwhile does not come in later');
  });
});
