// The product executable started the ways launchers, service managers and
// desktops start it: with its standard descriptors closed and no session
// bus, and with profile folders it cannot use.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { EXE, launch, testHome, findWindow, waitForDescendant, closeWindow, withTimeout } from './harness.mjs';

const IDENTIFIER = 'com.quirewell.desktop';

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
      const program = launch(EXE, { env: { ...home.env, [c.variable]: base } });
      const { code, signal, stderr } = await withTimeout(program.exited, 30000, 'exit with a spoilt profile folder');
      assert.deepEqual({ code, signal }, { code: 101, signal: null });
      assert.equal(stderr,
        `Quirewell could not create its web view: its profile folder ${join(base, IDENTIFIER)} cannot be made: Not a directory\n`);
    });
  }
});
