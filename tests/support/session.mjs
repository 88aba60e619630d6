// The session a program under test runs in: a private session bus, a
// throw-away HOME with its own XDG folders, an unprivileged user when the
// suite runs as root, and the processes a program starts below it.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { scratchDir } from './files.mjs';
import { poll } from './wait.mjs';

const A11Y_SERVICE = '/usr/share/dbus-1/services/org.a11y.Bus.service';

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

// A session bus of our own that can start only the accessibility bus.
// Without one GTK and WebKit warn about the missing bus, which is the
// environment's noise, not the program's. Returns the folder and the
// configuration file.
function busFolder() {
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
  return { dir, config };
}

// The command prefix that runs one program on a bus of its own, which ends
// with it; dbus-daemon's own chatter is dropped.
export function privateBus({ unprivileged = false } = {}) {
  const { dir, config } = busFolder();
  const daemon = join(dir, 'dbus-daemon');
  writeFileSync(daemon, '#!/bin/sh\nexec /usr/bin/dbus-daemon "$@" >/dev/null 2>&1\n');
  chmodSync(daemon, 0o755);
  if (unprivileged) giveToUnprivileged(dir);
  return [...(unprivileged ? UNPRIVILEGED : []), 'dbus-run-session', `--config-file=${config}`, `--dbus-daemon=${daemon}`, '--'];
}

// One bus for many programs in turn: resolves with its address and a stop().
export async function startSessionBus() {
  const { config } = busFolder();
  const daemon = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => {
    createInterface({ input: daemon.stdout }).once('line', resolve);
  });
  return { address, stop: () => daemon.kill() };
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

// Starts `program` on a private bus, in `cwd` if given, unprivileged if
// asked. Resolves `exited` with code and the whole stderr once it ends.
export function launch(program, { env = {}, args = [], cwd, unprivileged = false } = {}) {
  const [runner, ...runnerArgs] = privateBus({ unprivileged });
  // Whatever bus the caller has is replaced by the private one.
  const inherited = { ...process.env };
  delete inherited.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(runner, [...runnerArgs, program, ...args], {
    env: { ...inherited, ...env },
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

// The pids of the processes named `name` that run below `pid` (ps gives a
// command name of at most 15 characters, hence the prefix match).
export function descendants(pid, name) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((l) => l.trim().split(/\s+/));
  const parent = new Map(rows.map(([p, pp]) => [p, pp]));
  const below = (p) => {
    for (let q = p; q && q !== '1' && q !== '0'; q = parent.get(q)) if (q === String(pid)) return true;
    return false;
  };
  return rows.filter(([p, , comm]) => comm && name.startsWith(comm) && below(p)).map(([p]) => Number(p));
}

// Resolves with its pid once a process named `name` runs below `pid`
// (WebKit's web process, say), so a test acts on a fully started program.
export async function waitForDescendant(pid, name, ms = 30000) {
  const found = await poll(() => descendants(pid, name)[0], { timeout: ms, every: 100 });
  if (found === undefined) throw new Error(`no ${name} below ${pid}`);
  return found;
}
