// The main road once in WebKitGTK: two files through the web view's file
// chooser, a card with a thumbnail per page, the merge, and the download in
// the user's download folder; a second run never overwrites the first file.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { FIXTURES, TestHost, testHome } from './harness.mjs';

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

// One whole run of the test host: choose, wait for thumbnails, merge, close.
async function mergeOnce(home) {
  const host = TestHost.start({ env: home.env });
  try {
    await host.waitFor('load-finished', 60000);
    host.choose(INPUTS.map((name) => join(FIXTURES, name)));
    // A click the host runs counts as a user gesture, so the input opens.
    await host.eval("document.getElementById('upload-area').click()");
    await host.waitFor('chooser 2', 10000);
    await host.until(`
      const cards = document.querySelectorAll('#file-list .file-item');
      const imgs = Array.from(document.querySelectorAll('#file-list .file-item .file-preview img'));
      return cards.length === 4 && imgs.length === 4 &&
        imgs.every((i) => i.src.startsWith('data:image/png') && i.complete && i.naturalWidth > 0);`,
    60000, 'four cards with thumbnails');
    await host.eval("document.getElementById('merge-button').click()");
    const line = await host.waitFor((l) => /^download-(finished|failed) /.test(l), 60000, 'download');
    await host.until("return document.querySelectorAll('#file-list .file-item').length === 0", 10000, 'list emptied');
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
