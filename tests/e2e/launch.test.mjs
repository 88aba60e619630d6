// The product executable started the ways launchers, service managers and
// desktops start it: with its standard descriptors closed and no session
// bus, with relative or empty XDG values, and with profile folders it cannot
// use. Every case runs with XDG_RUNTIME_DIR unset, as a service manager may
// start it, so WebKit keeps its sockets below the cache folder.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { EXE, findWindow, closeWindow } from './harness.mjs';
import { scratchDir } from '../support/files.mjs';
import { launch, testHome, giveToUnprivileged, waitForDescendant } from '../support/session.mjs';
import { withTimeout } from '../support/wait.mjs';

const IDENTIFIER = 'com.quirewell.desktop';
const AS_ROOT = process.getuid() === 0;

// True when something at `path` is a folder (a link to one counts).
const isFolder = (path) => existsSync(path) && lstatSync(path, { throwIfNoEntry: false })?.isDirectory();

// A program that outlives its test is ended, and its bus with it.
async function stop(program) {
  if (program.child.exitCode !== null || program.child.signalCode !== null) return;
  try {
    process.kill(await waitForDescendant(program.child.pid, 'quirewell', 2000), 'SIGKILL');
  } catch {
    program.child.kill('SIGKILL');
  }
  await withTimeout(program.exited, 20000, 'exit after a kill').catch(() => {});
}

// The shell's report for a profile folder it cannot make or use.
const folderReport = (path, cannot, why) =>
  `Quirewell could not create its web view: its profile folder ${path} cannot be ${cannot}: ${why}\n`;

// Starts EXE with 0, 1 and 2 closed and no session bus to reach.
function launchClosed(env) {
  const full = { ...process.env, ...env };
  delete full.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn('/bin/sh', ['-c', 'exec "$0" <&- >&- 2>&-', EXE], { env: full, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited };
}

describe('started with descriptors 0, 1 and 2 closed and no session bus', () => {
  const started = [];
  after(() => { for (const p of started) if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL'); });

  for (let run = 1; run <= 5; run++) {
    it(`shows its window and ends with 0 when closed (start ${run} of 5)`, async () => {
      const program = launchClosed(testHome().env);
      started.push(program);
      const wid = findWindow(program.child.pid);
      await waitForDescendant(program.child.pid, 'WebKitWebProcess');
      closeWindow(wid);
      assert.deepEqual(await withTimeout(program.exited, 20000, 'exit after close'), { code: 0, signal: null });
    });
  }
});

describe('a profile folder that cannot be made', () => {
  // Each case points one variable at `base` in a fresh home and puts a file
  // or a dangling link at `blocked`; the report names the profile folder.
  const CASES = [
    { what: 'XDG_DATA_HOME below a regular file', variable: 'XDG_DATA_HOME', base: 'file/below', blocked: 'file' },
    { what: 'XDG_CACHE_HOME below a regular file', variable: 'XDG_CACHE_HOME', base: 'file/below', blocked: 'file' },
    { what: 'a regular file named as the data folder', variable: 'XDG_DATA_HOME', base: 'data', blocked: `data/${IDENTIFIER}` },
    { what: 'a dangling link named as the cache folder', variable: 'XDG_CACHE_HOME', base: 'cache', blocked: `cache/${IDENTIFIER}`, link: true },
  ];
  for (const c of CASES) {
    it(`ends with 101 and the shell's report naming the folder (${c.what})`, async () => {
      const home = testHome();
      const blocked = join(home.home, c.blocked);
      mkdirSync(dirname(blocked), { recursive: true });
      if (c.link) symlinkSync(join(home.home, 'nowhere'), blocked);
      else writeFileSync(blocked, 'a file where a folder should be');
      const base = join(home.home, c.base);
      const env = { ...home.env, [c.variable]: base, XDG_RUNTIME_DIR: undefined };
      const program = launch(EXE, { env });
      const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit with a spoilt profile folder');
      assert.deepEqual({ code, signal }, { code: 101, signal: null });
      assert.equal(stderr, folderReport(join(base, IDENTIFIER), 'made', 'Not a directory'));
      // Both folders are looked at before either is made.
      assert.ok(!isFolder(join(env.XDG_DATA_HOME, IDENTIFIER)), 'no data folder made');
      assert.ok(!isFolder(join(env.XDG_CACHE_HOME, IDENTIFIER)), 'no cache folder made');
    });
  }
});

// Starts EXE in a working folder of its own, waits for its window and web
// process, closes it the way a user does and returns how it ended.
async function startAndClose(env, cwd) {
  const program = launch(EXE, { env, cwd });
  try {
    const wid = findWindow(program.child.pid);
    await waitForDescendant(program.child.pid, 'WebKitWebProcess');
    closeWindow(wid);
    const { code, signal, stderr } = await withTimeout(program.exited, 20000, 'exit after close');
    return { code, signal, stderr };
  } finally {
    await stop(program);
  }
}

// Names the program, GLib, WebKit or Mesa would give folders of theirs; none
// may turn up below the working folder.
const OURS = new Set([IDENTIFIER, 'webkitgtk', 'mesa_shader_cache', '.flatpak']);
const oursBelow = (dir) => readdirSync(dir, { recursive: true }).filter((p) => p.split('/').some((n) => OURS.has(n)));

describe('relative or empty XDG folders', () => {
  // The XDG rules ignore such a value: the folder below HOME takes its place.
  const CASES = [
    { what: 'relative XDG_DATA_HOME', set: { XDG_DATA_HOME: 'rel/data' } },
    { what: 'relative XDG_CACHE_HOME', set: { XDG_CACHE_HOME: 'rel/cache' } },
    { what: 'empty XDG_CACHE_HOME', set: { XDG_CACHE_HOME: '' } },
  ];
  for (const c of CASES) {
    it(`keep the profile below HOME, nothing below the working folder, and end with 0 (${c.what})`, async () => {
      const home = testHome();
      const cwd = scratchDir('qw-cwd-');
      const ended = await startAndClose({ ...home.env, ...c.set, XDG_RUNTIME_DIR: undefined }, cwd);
      assert.deepEqual(ended, { code: 0, signal: null, stderr: '' });
      assert.deepEqual(oursBelow(cwd), []);
      assert.ok(isFolder(join(home.home, '.local', 'share', IDENTIFIER)), 'data folder below HOME');
      assert.ok(isFolder(join(home.home, '.cache', IDENTIFIER)), 'cache folder below HOME');
    });
  }
});

describe('a relative or empty HOME with no XDG folders set', () => {
  // Ignored as the XDG rules say: the account's home from the password
  // database takes its place, as GLib does for an unset HOME. Nobody's home,
  // /nonexistent, cannot be made, which the report shows.
  for (const value of ['', 'relhome']) {
    it(`takes the account's home and ends with 101 when that cannot be used (HOME=${JSON.stringify(value)})`,
      { skip: !AS_ROOT && 'the account home of a user other than nobody is a real home' }, async () => {
        const cwd = scratchDir('qw-cwd-');
        giveToUnprivileged(cwd);
        const env = { HOME: value, XDG_DATA_HOME: undefined, XDG_CACHE_HOME: undefined, XDG_CONFIG_HOME: undefined,
          XDG_RUNTIME_DIR: undefined };
        const program = launch(EXE, { env, cwd, unprivileged: true });
        try {
          const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit without a usable home');
          assert.deepEqual({ code, signal, stderr }, {
            code: 101, signal: null,
            stderr: folderReport(`/nonexistent/.local/share/${IDENTIFIER}`, 'made', 'Permission denied'),
          });
          assert.deepEqual(readdirSync(cwd), []);
        } finally {
          await stop(program);
        }
      });
  }
});

describe('an existing profile folder the user may not enter', () => {
  for (const which of ['XDG_DATA_HOME', 'XDG_CACHE_HOME']) {
    it(`ends with 101 and the shell's report, and makes the other folder not (mode 000 below ${which})`, async () => {
      const home = testHome({ unprivileged: true });
      const locked = join(home.env[which], IDENTIFIER);
      mkdirSync(locked, { recursive: true });
      giveToUnprivileged(home.home);
      chmodSync(locked, 0o000);
      const other = join(home.env[which === 'XDG_DATA_HOME' ? 'XDG_CACHE_HOME' : 'XDG_DATA_HOME'], IDENTIFIER);
      const program = launch(EXE, { env: { ...home.env, XDG_RUNTIME_DIR: undefined }, unprivileged: true });
      try {
        const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit with a locked profile folder');
        assert.deepEqual({ code, signal, stderr },
          { code: 101, signal: null, stderr: folderReport(locked, 'used', 'Permission denied') });
        assert.ok(!existsSync(other), 'the other folder is not made');
      } finally {
        await stop(program);
      }
    });
  }
});

describe("a runtime folder too long for WebKit's sockets", () => {
  // WebKit binds <runtime folder>/webkitgtk/a11y-proxy-XXXXXX, which must fit
  // sockaddr_un's 108 bytes; with XDG_RUNTIME_DIR unset the runtime folder is
  // the cache folder.
  const padded = (dir, bytes) => dir + '/' + 'x'.repeat(bytes - dir.length - 1);
  const report = (path) => 'Quirewell could not create its web view: its runtime folder ' +
    `${path} is ${path.length} bytes long, too long for WebKit's sockets (at most 79)\n`;

  it('takes a cache folder of 79 bytes and refuses one of 80, making nothing', async () => {
    const fits = testHome();
    const cache79 = padded(fits.home, 79);
    const ended = await startAndClose({ ...fits.env, XDG_CACHE_HOME: cache79, XDG_RUNTIME_DIR: undefined });
    assert.deepEqual(ended, { code: 0, signal: null, stderr: '' });

    const home = testHome();
    const cache80 = padded(home.home, 80);
    const program = launch(EXE, { env: { ...home.env, XDG_CACHE_HOME: cache80, XDG_RUNTIME_DIR: undefined } });
    try {
      const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit with a long cache folder');
      assert.deepEqual({ code, signal, stderr }, { code: 101, signal: null, stderr: report(cache80) });
      assert.deepEqual(readdirSync(home.home), ['.config']);
    } finally {
      await stop(program);
    }
  });

  it('refuses an XDG_RUNTIME_DIR of 80 bytes, making nothing', async () => {
    const home = testHome();
    const runtime = padded(home.home, 80);
    mkdirSync(runtime, { mode: 0o700 });
    const program = launch(EXE, { env: { ...home.env, XDG_RUNTIME_DIR: runtime } });
    try {
      const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit with a long runtime folder');
      assert.deepEqual({ code, signal, stderr }, { code: 101, signal: null, stderr: report(runtime) });
      assert.deepEqual(readdirSync(home.home).sort(), ['.config', runtime.slice(home.home.length + 1)].sort());
      assert.deepEqual(readdirSync(runtime), []);
    } finally {
      await stop(program);
    }
  });
});
