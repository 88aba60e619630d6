// Shared plumbing for the end-to-end suites: a private session bus per
// program, a throw-away HOME with its own XDG folders, X11 window queries,
// and a client for quirewell_test_host's line protocol.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync, chmodSync, chownSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const TEST_HOST = process.env.QW_TEST_HOST;
export const EXE = process.env.QW_EXE;
export const FIXTURES = process.env.QW_FIXTURES;
export const X11_TOOL = process.env.QW_X11_TOOL;

const A11Y_SERVICE = '/usr/share/dbus-1/services/org.a11y.Bus.service';

// Every scratch folder goes when the suite's process ends.
const scratch = [];
process.on('exit', () => { for (const dir of scratch) rmSync(dir, { recursive: true, force: true }); });
export function scratchDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(dir);
  return dir;
}

// Run as root, a program started `unprivileged` runs as nobody (root passes
// every permission check, so a folder it may not use cannot be shown);
// otherwise as the caller, who is unprivileged already.
const asNobody = process.getuid() === 0;
const NOBODY = asNobody
  ? { uid: Number(execFileSync('id', ['-u', 'nobody'])), gid: Number(execFileSync('id', ['-g', 'nobody'])) }
  : null;
const UNPRIVILEGED = asNobody ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] : [];

// Hands `dir` and everything in it to the user an unprivileged program runs as.
export function giveToUnprivileged(dir) {
  if (!asNobody) return;
  chownSync(dir, NOBODY.uid, NOBODY.gid);
  for (const entry of readdirSync(dir, { recursive: true })) chownSync(join(dir, entry), NOBODY.uid, NOBODY.gid);
}

// A session bus of our own that can start only the accessibility bus, with
// dbus-daemon's own chatter dropped. Without it GTK and WebKit warn about the
// missing bus, which is the environment's noise, not the program's.
export function privateBus({ unprivileged = false } = {}) {
  const dir = scratchDir('qw-bus-');
  const services = join(dir, 'services');
  mkdirSync(services);
  if (existsSync(A11Y_SERVICE)) copyFileSync(A11Y_SERVICE, join(services, 'org.a11y.Bus.service'));
  const config = join(dir, 'session.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = join(dir, 'dbus-daemon');
  writeFileSync(daemon, '#!/bin/sh\nexec /usr/bin/dbus-daemon "$@" >/dev/null 2>&1\n');
  chmodSync(daemon, 0o755);
  if (unprivileged) giveToUnprivileged(dir);
  return [...(unprivileged ? UNPRIVILEGED : []), 'dbus-run-session', `--config-file=${config}`, `--dbus-daemon=${daemon}`, '--'];
}

// A fresh HOME whose XDG folders (profile, cache, config with its download
// folder) all lie inside it; owned by the unprivileged user if asked. The
// download folder is `downloadDir` in HOME, or that path when it is absolute;
// `userDirs` replaces the whole user-dirs.dirs (null: no such file).
export function testHome({ downloadDir = 'Downloads-e2e', userDirs, unprivileged = false } = {}) {
  const home = scratchDir('qw-home-');
  const config = join(home, '.config');
  mkdirSync(config, { recursive: true });
  const absolute = downloadDir.startsWith('/');
  const text = userDirs !== undefined ? userDirs
    : `XDG_DOWNLOAD_DIR="${absolute ? '' : '$HOME/'}${downloadDir}"\n`;
  if (text !== null) writeFileSync(join(config, 'user-dirs.dirs'), text);
  if (unprivileged) giveToUnprivileged(home);
  return {
    home,
    downloads: absolute ? downloadDir : join(home, downloadDir),
    env: {
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
  };
}

function baseEnv(extra) {
  const env = { ...process.env };
  // Whatever bus the caller has is replaced by the private one.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return { ...env, ...extra };
}

// Starts `program` on a private bus, in `cwd` if given, unprivileged if
// asked. Resolves `exited` with code and the whole stderr once it ends.
export function launch(program, { env = {}, args = [], cwd, unprivileged = false } = {}) {
  const [runner, ...runnerArgs] = privateBus({ unprivileged });
  const child = spawn(runner, [...runnerArgs, program, ...args], {
    env: baseEnv(env),
    cwd,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, get stderr() { return stderr; } }));
  });
  return { child, exited, stderr: () => stderr };
}

export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

// Resolves with its pid once a process named `name` runs below `pid`
// (WebKit's web process, say), so a test acts on a fully started program.
export async function waitForDescendant(pid, name, ms = 30000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const found = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
      .trim().split('\n').map((l) => l.trim().split(/\s+/));
    const parent = new Map(found.map(([p, pp]) => [p, pp]));
    for (const [p, , comm] of found) {
      if (!comm || !name.startsWith(comm)) continue;
      for (let q = p; q && q !== '1' && q !== '0'; q = parent.get(q)) if (q === String(pid)) return Number(p);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no ${name} below ${pid}`);
}

// ---- X11 ----------------------------------------------------------------

export function findWindow(pid, timeoutS = 30) {
  return execFileSync('/usr/bin/python3', [X11_TOOL, 'find', String(pid), String(timeoutS)], { encoding: 'utf8' }).trim();
}

// The dialog over `wid`, once one is mapped.
export function findDialog(wid, timeoutS = 30) {
  return execFileSync('/usr/bin/python3', [X11_TOOL, 'transient', wid, String(timeoutS)],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

export function closeWindow(wid) {
  execFileSync('/usr/bin/python3', [X11_TOOL, 'close', wid]);
}

// Drops `paths` on the window at (x, y) over XDND, as a file manager does;
// an entry holding "://" goes as it is, as a link from a browser.
export function dropFiles(wid, x, y, paths) {
  return execFileSync('/usr/bin/python3', [X11_TOOL.replace(/xwin\.py$/, 'xdnd_drop.py'), wid, String(x), String(y), ...paths],
    { encoding: 'utf8' });
}

// In the page: a blob download through an anchor, as the page's merge does.
export const startDownload = (name, text) => `
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([${JSON.stringify(text)}], { type: 'application/octet-stream' }));
  a.download = ${JSON.stringify(name)};
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(a.href);`;

// The dialog the host shows over its window: its texts as the host reports
// them once it is mapped, and the X window itself, transient for the main
// one. Closed as a user closes it.
export async function hostDialog(host, wid) {
  const texts = JSON.parse((await host.waitFor('dialog-shown ', 15000)).slice('dialog-shown '.length));
  const dialog = findDialog(wid, 15);
  assert.equal(xwininfo(dialog).mapState, 'IsViewable');
  assert.match(xprop(dialog, '_NET_WM_NAME'), /"保存失败"/);
  // QW_SHOT: a screenshot for a person to look at.
  if (process.env.QW_SHOT) execFileSync('import', ['-window', 'root', process.env.QW_SHOT]);
  closeWindow(dialog);
  for (let i = 0; i < 100 && findDialogGone(wid) === false; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(findDialogGone(wid), true, 'the dialog closes');
  return texts;
}

function findDialogGone(wid) {
  try {
    findDialog(wid, 0.1);
    return false;
  } catch {
    return true;
  }
}

// The same drag asking for `action` (copy, move, link); gives the tool's
// report of what the window answered, refused or not: "status ACTION" lines
// as its answer changes, then "finished ACTION" or "refused".
export function dropAsking(wid, x, y, paths, { action = 'move', insist = false } = {}) {
  const args = [X11_TOOL.replace(/xwin\.py$/, 'xdnd_drop.py'), '--action', action, ...(insist ? ['--insist'] : []),
    wid, String(x), String(y), ...paths];
  try {
    return execFileSync('/usr/bin/python3', args, { encoding: 'utf8' });
  } catch (err) {
    if (err.status === 1 && typeof err.stdout === 'string') return err.stdout;
    throw err;
  }
}

// ---- Real mouse (xdotool) ---------------------------------------------------

const xdotool = (...args) => execFileSync('xdotool', args.map((a) => (typeof a === 'number' ? String(Math.round(a)) : a)));
export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A real mouse on the page, in page coordinates. The page's (0, 0) on the
// screen is found by moving the pointer and asking the page where it saw it.
export async function realMouse(host) {
  await host.eval("window.__qwPointer = null; document.addEventListener('mousemove', (e) => { window.__qwPointer = [e.clientX, e.clientY]; }, true)");
  xdotool('mousemove', 300, 300);
  const first = await host.until('return window.__qwPointer', 10000, 'the pointer seen');
  xdotool('mousemove', 307, 305);
  const [cx, cy] = await host.until(`return window.__qwPointer[0] === ${first[0] + 7} && window.__qwPointer`, 10000, 'the pointer moved');
  const origin = { x: 307 - cx, y: 305 - cy };
  const at = (p) => [origin.x + p.x, origin.y + p.y];
  return {
    origin,
    move: (p) => xdotool('mousemove', ...at(p)),
    click: async (p) => { xdotool('mousemove', ...at(p)); await pause(100); xdotool('click', 1); },
    // Press at `from`, move off in small steps, then in steps to `to` (as a
    // hand does), rest there a little and let go. The web view handles a
    // drag's events in its own time: the pauses let it keep up.
    // `beforeRelease` runs while the pointer rests at `to`; with `via`, the
    // hand goes there first (and `atVia` runs while it rests there).
    async drag(from, to, steps = 12, beforeRelease = null, via = null, atVia = null) {
      xdotool('mousemove', ...at(from));
      await pause(150);
      xdotool('mousedown', 1);
      await pause(100);
      for (let i = 1; i <= 4; i++) {
        xdotool('mousemove', ...at({ x: from.x + 3 * i, y: from.y + 2 * i }));
        await pause(60);
      }
      let start = { x: from.x + 12, y: from.y + 8 };
      const moveTo = async (end) => {
        for (let i = 1; i <= steps; i++) {
          xdotool('mousemove', ...at({ x: start.x + ((end.x - start.x) * i) / steps, y: start.y + ((end.y - start.y) * i) / steps }));
          await pause(60);
        }
        start = end;
      };
      if (via) {
        await moveTo(via);
        await pause(400);
        if (atVia) await atVia();
      }
      await moveTo(to);
      for (const d of [2, -2, 0]) {
        xdotool('mousemove', ...at({ x: to.x + d, y: to.y }));
        await pause(100);
      }
      await pause(200);
      if (beforeRelease) await beforeRelease();
      xdotool('mouseup', 1);
      await pause(300);
    },
  };
}

export function xprop(wid, ...props) {
  return execFileSync('xprop', ['-id', wid, ...props], { encoding: 'utf8' });
}

export function xwininfo(wid) {
  const text = execFileSync('xwininfo', ['-id', wid], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)?.[1]);
  return {
    width: num('Width'), height: num('Height'), mapState: /Map State:\s+(\w+)/.exec(text)?.[1],
    x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'),
  };
}

// ---- quirewell_test_host ---------------------------------------------------

export class TestHost {
  constructor(launched) {
    this.launched = launched;
    this.child = launched.child;
    this.exited = launched.exited;
    this.lines = [];
    this.waiters = [];
    this.nextId = 1;
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => !(w.match(line) && (w.resolve(line), true)));
    });
  }

  static start({ env = {} } = {}) {
    return new TestHost(launch(TEST_HOST, { env }));
  }

  // Started under the X server; resolves once its page has loaded.
  static async loaded({ env = {} } = {}) {
    assert.ok(process.env.DISPLAY, 'these tests need an X server in DISPLAY (run under xvfb-run -a)');
    const host = TestHost.start({ env });
    await host.waitFor('load-finished', 60000);
    return host;
  }

  stderr() { return this.launched.stderr(); }

  // The first line (already seen or still to come) that `match` accepts.
  waitFor(match, ms = 30000, what = String(match)) {
    const predicate = typeof match === 'string' ? (l) => l.startsWith(match) : match;
    const seen = this.lines.find(predicate);
    if (seen !== undefined) return Promise.resolve(seen);
    return withTimeout(new Promise((resolve) => this.waiters.push({ match: predicate, resolve })), ms, what);
  }

  // The run's invoke key, as the test host reports it before anything else.
  async invokeKey() {
    return (await this.waitFor('invoke-key ')).slice('invoke-key '.length);
  }

  // Runs `body` as an async function body in the page; resolves with its
  // value, rejects with the page's error text.
  eval(body, ms = 30000) { return this.evalIn('eval', body, ms); }

  // The same in the bridge's own script world of the top frame.
  evalBridge(body, ms = 30000) { return this.evalIn('evalbridge', body, ms); }

  async evalIn(verb, body, ms) {
    const id = this.nextId++;
    this.child.stdin.write(`${verb} ${id} ${JSON.stringify(body)}\n`);
    const line = await this.waitFor((l) => l.startsWith(`result ${id} `), ms, `eval ${id}: ${body.slice(0, 60)}`);
    const rest = line.slice(`result ${id} `.length);
    if (rest.startsWith('ok ')) return JSON.parse(rest.slice(3));
    throw new Error(JSON.parse(rest.slice('error '.length)));
  }

  // Polls `body` until it returns a truthy value.
  async until(body, ms = 30000, what = body) {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = await this.eval(body);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  choose(paths) { this.child.stdin.write(`choose ${paths.join('\t')}\n`); }

  consoleMessages() {
    return this.lines.filter((l) => l.startsWith('console ')).map((l) => JSON.parse(l.slice(8)));
  }

  async close() {
    if (this.child.exitCode === null) this.child.stdin.write('close\n');
    return withTimeout(this.exited, 20000, 'test host exit');
  }

  // Closes it; the run must end with status 0 and nothing on stderr.
  async closeCleanly() {
    const { code, stderr } = await this.close();
    assert.deepEqual([code, stderr], [0, '']);
  }
}
