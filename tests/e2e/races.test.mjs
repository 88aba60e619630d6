// Saves that race: two instances of the program saving one name at one
// moment, and a run killed while WebKit writes. Neither loses a file or
// leaves a partial one under the final name.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { TestHost, startDownload } from './harness.mjs';
import { scratchDir } from '../support/files.mjs';
import { testHome, waitForDescendant } from '../support/session.mjs';
import { pause } from '../support/wait.mjs';

// Two instances (the program has no single-instance guard) on one download
// folder save one name at the same moment.
describe('two instances saving one name at one moment', () => {
  const ROUNDS = 20;
  const folder = scratchDir('qw-shared-');
  let hosts;

  before(async () => {
    hosts = await Promise.all([0, 1].map(() => TestHost.loaded({ env: testHome({ downloadDir: folder }).env })));
  });

  after(async () => {
    await Promise.all(hosts.map((h) => h.closeCleanly()));
  });

  it(`keeps both files under distinct names and reports each, ${ROUNDS} rounds`, async () => {
    for (let round = 0; round < ROUNDS; round++) {
      const name = `round ${round}.pdf`;
      // Both clicks at one wall-clock moment, a little ahead.
      const at = Date.now() + 300;
      const lines = await Promise.all(hosts.map(async (host, i) => {
        const seen = host.lines.length;
        await host.eval(`await new Promise((r) => setTimeout(r, ${at} - Date.now())); ${startDownload(name, `host ${i} round ${round}`)}`);
        return host.waitFor((l) => /^download-(finished|failed) /.test(l) && host.lines.lastIndexOf(l) >= seen, 15000, `round ${round}`);
      }));
      const paths = lines.map((l) => {
        assert.match(l, /^download-finished /, `round ${round}`);
        return l.slice('download-finished '.length);
      });
      assert.deepEqual(paths.slice().sort(), [join(folder, name), join(folder, `round ${round} (1).pdf`)].sort(), `round ${round}`);
      paths.forEach((p, i) => assert.equal(readFileSync(p, 'utf8'), `host ${i} round ${round}`, `round ${round}`));
    }
    assert.equal(readdirSync(folder).length, 2 * ROUNDS);
  });
});

// Killed while WebKit writes a large file: what is left is the unfinished
// file, never a truncated file under the final name.
describe('a run killed in the middle of a save', () => {
  it('leaves nothing under the final name', async () => {
    const home = testHome();
    const host = await TestHost.loaded({ env: home.env });
    const pid = await waitForDescendant(host.child.pid, 'quirewell_test_host');
    const size = 100 << 20;
    await host.eval(`
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([new Uint8Array(${size}).fill(37)], { type: 'application/pdf' }));
      a.download = 'big.pdf';
      document.body.appendChild(a);
      a.click();
      a.remove();`, 60000);
    // Killed once the first bytes are on disk.
    const onDisk = () => (existsSync(home.downloads) ? readdirSync(home.downloads) : [])
      .reduce((sum, f) => { try { return sum + lstatSync(join(home.downloads, f)).size; } catch { return sum; } }, 0);
    const deadline = Date.now() + 60000;
    while (onDisk() === 0 && Date.now() < deadline) await new Promise((r) => setImmediate(r));
    const atKill = onDisk();
    process.kill(pid, 'SIGKILL');
    await host.exited;
    // WebKit's processes end once their host is gone; wait for the writes to stop.
    for (let last = -1, i = 0; i < 100 && onDisk() !== last; i++) {
      last = onDisk();
      await pause(200);
    }
    const left = readdirSync(home.downloads);
    assert.equal(left.includes('big.pdf'), false, `left: ${left}`);
    assert.equal(left.length, 1, `left: ${left}`);
    assert.match(left[0], /^big\.pdf\.[a-z0-9]{6}\.part$/);
    assert.ok(atKill > 0 && atKill < size, `killed in the middle: ${atKill} of ${size} bytes`);
  });
});
