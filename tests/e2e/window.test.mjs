// The product executable in a real X window: its window settings as the X
// server sees them, a close the way a user closes it, and the end without a
// display.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { EXE, findWindow, xprop, xwininfo, closeWindow } from './harness.mjs';
import { launch, testHome, waitForDescendant } from '../support/session.mjs';
import { poll, withTimeout } from '../support/wait.mjs';

const REPO = join(import.meta.dirname, '..', '..');

// The shell's own report when it cannot open its window.
const NO_DISPLAY_REPORT =
  'Quirewell could not create its window: no display could be opened; ' +
  'make sure a graphical session is running (DISPLAY or WAYLAND_DISPLAY)\n';

// The 16 px frame of the executable's icon, decoded by ImageMagick (not by
// our own code), as _NET_WM_ICON words: ARGB, not premultiplied.
function expectedIconWords() {
  const frames = execFileSync('identify', ['-format', '%p %w %h\n', join(REPO, 'host/icons/icon.ico')], { encoding: 'utf8' });
  const index = frames.trim().split('\n').map((l) => l.split(' ').map(Number)).find(([, w, h]) => w === 16 && h === 16)[0];
  const rgba = execFileSync('convert', [`${join(REPO, 'host/icons/icon.ico')}[${index}]`, '-depth', '8', 'rgba:-']);
  const words = [16, 16];
  for (let i = 0; i < rgba.length; i += 4) words.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
  return words;
}

// The application identifier, which names the web view's profile folders.
const IDENTIFIER = 'com.quirewell.desktop';

describe('the Quirewell window', () => {
  const home = testHome();
  let program;
  let wid;

  before(async () => {
    assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)');
    program = launch(EXE, { env: home.env });
    wid = findWindow(program.child.pid);
    // Closed only once the web view's processes run, as a user would meet it.
    await waitForDescendant(program.child.pid, 'WebKitWebProcess');
    // WebKit makes its cache folder lazily, once the network process runs;
    // a close before that would leave nothing to check.
    const cache = join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'WebKitCache');
    await poll(() => existsSync(cache), { timeout: 30000, every: 50 });
  });

  after(() => {
    if (program.child.exitCode === null) program.child.kill();
  });

  it('is titled Quirewell', () => {
    const text = xprop(wid, 'WM_NAME', '_NET_WM_NAME');
    assert.match(text, /^WM_NAME\(\w+\) = "Quirewell"$/m);
    assert.match(text, /^_NET_WM_NAME\(UTF8_STRING\) = "Quirewell"$/m);
  });

  it('is of the class named by the application identifier, so desktops can group it', () => {
    assert.match(xprop(wid, 'WM_CLASS'), new RegExp(`^WM_CLASS\\(STRING\\) = "${IDENTIFIER}", "${IDENTIFIER}"$`, 'm'));
  });

  it('opens at 1100 x 800 and is shown', () => {
    const info = xwininfo(wid);
    assert.deepEqual([info.width, info.height, info.mapState], [1100, 800, 'IsViewable']);
  });

  it('asks for a minimum of 760 x 560 and sets no maximum', () => {
    const hints = xprop(wid, 'WM_NORMAL_HINTS');
    assert.match(hints, /program specified minimum size: 760 by 560/);
    assert.doesNotMatch(hints, /maximum size/);
  });

  it('carries the 16 x 16 icon as _NET_WM_ICON', () => {
    const text = xprop(wid, '-notype', '-f', '_NET_WM_ICON', '32c', ' $0+', '_NET_WM_ICON');
    const words = text.replace(/^_NET_WM_ICON\s*/, '').split(',').map((w) => Number(w.trim()));
    assert.equal(words.length, 2 + 16 * 16);
    assert.deepEqual(words, expectedIconWords());
  });

  it('ends with exit code 0 and nothing on stderr when the user closes it', async () => {
    closeWindow(wid);
    const { code, signal, stderr } = await withTimeout(program.exited, 20000, 'exit after close');
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(stderr, '');
  });

  it('kept its web profile in folders named after the application identifier', () => {
    assert.ok(existsSync(join(home.env.XDG_DATA_HOME, IDENTIFIER)), 'data folder');
    assert.ok(existsSync(join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'WebKitCache')), 'cache folder');
  });
});

describe('a close right as the window appears', () => {
  it('still ends with exit code 0 and nothing on stderr', async () => {
    const program = launch(EXE, { env: testHome().env });
    closeWindow(findWindow(program.child.pid));
    const { code, stderr } = await withTimeout(program.exited, 20000, 'exit after an early close');
    assert.deepEqual([code, stderr], [0, '']);
  });
});

describe('without a display', () => {
  const cases = [
    { what: 'DISPLAY unset', env: { DISPLAY: undefined } },
    { what: 'DISPLAY naming no server', env: { DISPLAY: ':4711' } },
  ];
  for (const c of cases) {
    it(`ends with 101 and the shell's report, and makes no profile folder (${c.what})`, async () => {
      const home = testHome();
      const env = { ...home.env, ...c.env, WAYLAND_DISPLAY: undefined };
      const program = launch(EXE, { env });
      const { code, stderr } = await withTimeout(program.exited, 20000, 'exit without display');
      assert.equal(code, 101);
      assert.equal(stderr, NO_DISPLAY_REPORT);
      assert.ok(!existsSync(join(home.env.XDG_DATA_HOME, IDENTIFIER)), 'no data folder');
      assert.ok(!existsSync(join(home.env.XDG_CACHE_HOME, IDENTIFIER)), 'no cache folder');
    });
  }
});
