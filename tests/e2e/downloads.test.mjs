// Downloads a page starts, in the real web view: where they land, what a
// hostile suggested name becomes, that nothing is overwritten, and how a
// failure is reported.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost, testHome } from './harness.mjs';

// In the page: a blob download through an anchor, as the page's merge does.
const startDownload = (name, text) => `
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'application/octet-stream' }));
  a.download = ${JSON.stringify(name)};
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(a.href);`;

async function download(host, name, text = 'payload') {
  const seen = host.lines.length;
  await host.eval(startDownload(name, text));
  return host.waitFor((l) => /^download-(finished|failed) /.test(l) && host.lines.lastIndexOf(l) >= seen, 15000, `download of ${name}`);
}

describe('page-started downloads', () => {
  const home = testHome();
  let host;

  before(async () => {
    assert.equal(existsSync(home.downloads), false);
    host = await TestHost.loaded({ env: home.env });
  });

  after(async () => {
    await host.closeCleanly();
  });

  it('creates the download folder and saves under the suggested name, UTF-8 intact', async () => {
    assert.equal(await download(host, '合并后的文件.pdf', 'first'), `download-finished ${join(home.downloads, '合并后的文件.pdf')}`);
    assert.equal(readFileSync(join(home.downloads, '合并后的文件.pdf'), 'utf8'), 'first');
  });

  it('never overwrites: a taken name gets the next free number', async () => {
    writeFileSync(join(home.downloads, 'kept.pdf'), 'keep me');
    writeFileSync(join(home.downloads, 'kept (1).pdf'), 'keep me too');
    assert.equal(await download(host, 'kept.pdf', 'new'), `download-finished ${join(home.downloads, 'kept (2).pdf')}`);
    assert.equal(readFileSync(join(home.downloads, 'kept.pdf'), 'utf8'), 'keep me');
    assert.equal(readFileSync(join(home.downloads, 'kept (1).pdf'), 'utf8'), 'keep me too');
    assert.equal(readFileSync(join(home.downloads, 'kept (2).pdf'), 'utf8'), 'new');
  });

  const HOSTILE = [
    { what: 'climbing out of the folder', suggested: '../../escape.txt', lands: 'escape.txt' },
    { what: 'a directory path', suggested: 'a/b/nested.txt', lands: 'nested.txt' },
    { what: 'an absolute path', suggested: '/tmp/absolute.txt', lands: 'absolute.txt' },
    { what: 'dot-dot alone', suggested: '..', lands: 'download' },
  ];
  for (const c of HOSTILE) {
    it(`keeps a suggested name inside the folder (${c.what})`, async () => {
      assert.equal(await download(host, c.suggested), `download-finished ${join(home.downloads, c.lands)}`);
    });
  }

  // Over 255 bytes the file system refuses the name; the stem gives way on a
  // character boundary, the extension and a number stay whole.
  it('shortens a suggested name the file system cannot take, numbered ones too', async () => {
    const long = `${'合'.repeat(100)}.pdf`;
    assert.equal(Buffer.byteLength(long), 304);
    assert.equal(await download(host, long, 'long'), `download-finished ${join(home.downloads, `${'合'.repeat(83)}.pdf`)}`);
    assert.equal(await download(host, long, 'again'),
      `download-finished ${join(home.downloads, `${'合'.repeat(82)} (1).pdf`)}`);
    assert.equal(readFileSync(join(home.downloads, `${'合'.repeat(82)} (1).pdf`), 'utf8'), 'again');
  });

  it('wrote nothing outside the download folder', () => {
    assert.deepEqual(readdirSync(home.home).sort(), ['.cache', '.config', '.local', 'Downloads-e2e'].sort());
    assert.equal(existsSync('/tmp/absolute.txt') && readFileSync('/tmp/absolute.txt', 'utf8') === 'payload', false);
  });
});

describe('a download that cannot be saved', () => {
  it('is reported as one line on stderr', async () => {
    const home = testHome({ downloadDir: 'blocker/Downloads' });
    writeFileSync(join(home.home, 'blocker'), 'a file where the folder should be');
    const host = TestHost.start({ env: home.env });
    await host.waitFor('load-finished', 60000);
    const line = await download(host, 'x.pdf');
    assert.match(line, /^download-failed cannot create the download folder .*blocker\/Downloads: Not a directory$/);
    const { code, stderr } = await host.close();
    assert.equal(code, 0);
    assert.equal(stderr, `download failed: ${line.slice('download-failed '.length)}\n`);
  });
});
