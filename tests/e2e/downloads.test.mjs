// Downloads a page starts, in the real web view: where they land, what a
// hostile suggested name becomes, that nothing is overwritten (not by a file
// or link that appears at the name meanwhile, nor by another instance saving
// the same name at the same moment), that only a complete file takes the
// name, and how a failure is told to the user.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  existsSync, lstatSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { TestHost, findWindow, hostDialog, startDownload } from './harness.mjs';
import { scratchDir } from '../support/files.mjs';
import { testHome } from '../support/session.mjs';

const unfinished = (folder) => readdirSync(folder).filter((f) => f.endsWith('.part'));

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

  // lstat, not stat: a link takes the name even when it leads nowhere, and
  // writing through it would make a file wherever it leads.
  it('leaves a dangling link at the name alone and takes the next number', async () => {
    const nowhere = join(home.home, 'nowhere.pdf');
    symlinkSync(nowhere, join(home.downloads, 'dangling.pdf'));
    assert.equal(await download(host, 'dangling.pdf', 'mine'), `download-finished ${join(home.downloads, 'dangling (1).pdf')}`);
    assert.ok(lstatSync(join(home.downloads, 'dangling.pdf')).isSymbolicLink());
    assert.equal(existsSync(nowhere), false);
  });

  // Another program (or this one in a second window) makes something at the
  // name after it was chosen and before WebKit writes.
  it('keeps a file made at the chosen name before the write', async () => {
    host.child.stdin.write('plant file\n');
    assert.equal(await download(host, 'raced.pdf', 'merged'), `download-finished ${join(home.downloads, 'raced (1).pdf')}`);
    assert.ok(host.lines.includes(`planted ${join(home.downloads, 'raced.pdf')}`));
    assert.equal(readFileSync(join(home.downloads, 'raced.pdf'), 'utf8'), 'planted');
    assert.equal(readFileSync(join(home.downloads, 'raced (1).pdf'), 'utf8'), 'merged');
  });

  it('neither follows nor replaces a link made at the chosen name before the write', async () => {
    const target = join(scratchDir('qw-elsewhere-'), 'target.txt');
    writeFileSync(target, 'outside');
    host.child.stdin.write(`plant link ${target}\n`);
    assert.equal(await download(host, 'linked.pdf', 'merged'), `download-finished ${join(home.downloads, 'linked (1).pdf')}`);
    assert.ok(host.lines.includes(`planted ${join(home.downloads, 'linked.pdf')}`));
    assert.equal(readFileSync(target, 'utf8'), 'outside');
    assert.ok(lstatSync(join(home.downloads, 'linked.pdf')).isSymbolicLink());
    assert.equal(readFileSync(join(home.downloads, 'linked (1).pdf'), 'utf8'), 'merged');
  });

  it('leaves no unfinished file behind', () => {
    assert.deepEqual(unfinished(home.downloads), []);
  });

  it('wrote nothing outside the download folder', () => {
    assert.deepEqual(readdirSync(home.home).sort(), ['.cache', '.config', '.local', 'Downloads-e2e'].sort());
    assert.equal(existsSync('/tmp/absolute.txt') && readFileSync('/tmp/absolute.txt', 'utf8') === 'payload', false);
  });
});

// Which folder: the XDG_DOWNLOAD_DIR entry of user-dirs.dirs, read by the
// file's shell quoting, else ~/Downloads (never HOME itself). The host reads
// the file at each download, so one run tries each form of it.
describe('the download folder', () => {
  const home = testHome();
  const userDirs = join(home.home, '.config', 'user-dirs.dirs');
  let host;

  before(async () => {
    host = await TestHost.loaded({ env: home.env });
  });

  after(async () => {
    await host.closeCleanly();
  });

  const CASES = [
    { what: 'no user-dirs.dirs: ~/Downloads', userDirs: null, lands: 'Downloads' },
    { what: 'no XDG_DOWNLOAD_DIR entry: ~/Downloads', userDirs: 'XDG_MUSIC_DIR="$HOME/Music"\n', lands: 'Downloads' },
    { what: 'an escaped quote in the entry is a quote', userDirs: 'XDG_DOWNLOAD_DIR="$HOME/say \\"hi\\""\n', lands: 'say "hi"' },
  ];
  for (const c of CASES) {
    it(c.what, async () => {
      rmSync(userDirs, { force: true });
      if (c.userDirs !== null) writeFileSync(userDirs, c.userDirs);
      const name = `where ${CASES.indexOf(c)}.pdf`;
      assert.equal(await download(host, name, 'here'), `download-finished ${join(home.home, c.lands, name)}`);
      assert.equal(readFileSync(join(home.home, c.lands, name), 'utf8'), 'here');
    });
  }
});

const NOT_SAVED = '文件没有保存。请解决问题后重新添加文件并合并。';

describe('a download that cannot be saved', () => {
  it('is told in a dialog over the window, and in one line on stderr (an unusable folder)', async () => {
    const home = testHome({ downloadDir: 'blocker/Downloads' });
    writeFileSync(join(home.home, 'blocker'), 'a file where the folder should be');
    const host = await TestHost.loaded({ env: home.env });
    const wid = findWindow(host.child.pid);
    const line = await download(host, 'x.pdf');
    assert.match(line, /^download-failed cannot create the download folder .*blocker\/Downloads: Not a directory$/);
    assert.deepEqual(await hostDialog(host, wid), [
      '保存失败',
      '无法保存「x.pdf」',
      `文件夹：${home.downloads}\n原因：路径中有一项不是文件夹（Not a directory）\n\n${NOT_SAVED}`,
      '确定',
    ]);
    const { code, stderr } = await host.close();
    assert.equal(code, 0);
    assert.equal(stderr, `download failed: ${line.slice('download-failed '.length)}\n`);
  });

  // A small file system of its own that the write fills up.
  it('is told when the disk fills up during the write, and leaves nothing under the name', async (t) => {
    const mount = scratchDir('qw-full-');
    const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', mount], { encoding: 'utf8' });
    if (mounted.status !== 0) {
      t.skip(`this machine lets no test mount a tmpfs: ${mounted.stderr.trim()}`);
      return;
    }
    try {
      const home = testHome({ downloadDir: mount });
      const host = await TestHost.loaded({ env: home.env });
      const wid = findWindow(host.child.pid);
      const seen = host.lines.length;
      await host.eval(`
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([new Uint8Array(4 << 20).fill(37)], { type: 'application/pdf' }));
        a.download = 'big.pdf';
        document.body.appendChild(a);
        a.click();
        a.remove();
        URL.revokeObjectURL(a.href);`);
      const line = await host.waitFor((l) => /^download-(finished|failed) /.test(l) && host.lines.lastIndexOf(l) >= seen, 30000, 'the full disk');
      assert.equal(line, `download-failed ${join(mount, 'big.pdf')}: No space left on device`);
      assert.deepEqual(await hostDialog(host, wid), [
        '保存失败',
        '无法保存「big.pdf」',
        `文件夹：${mount}\n原因：磁盘空间不足（No space left on device）\n\n${NOT_SAVED}`,
        '确定',
      ]);
      assert.deepEqual(readdirSync(mount), []);
      const { code, stderr } = await host.close();
      assert.equal(code, 0);
      assert.equal(stderr, `download failed: ${line.slice('download-failed '.length)}\n`);
    } finally {
      spawnSync('umount', [mount]);
    }
  });
});
