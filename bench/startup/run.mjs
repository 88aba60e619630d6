// Start-up benchmark: time from exec to the first finished page load in a
// real window, for quirewell_test_host (the product's shell, its page served
// from the embedded assets) against bench_bare_webview (a bare GTK 4 +
// WebKitGTK 6.0 window loading an empty page), the baseline both in its plain
// order (show the window, then load) and with the shell's order (load, then
// show). Runs alternate in one session on one private bus and one warm
// profile, the order rotating each round; the first round is a discarded
// warm-up. Needs DISPLAY.
//
//   node bench/startup/run.mjs TEST_HOST BARE_WEBVIEW [RUNS]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [testHost, bare, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 15);
if (!testHost || !bare || !process.env.DISPLAY) {
  console.error('usage: DISPLAY=... node bench/startup/run.mjs TEST_HOST BARE_WEBVIEW [RUNS]');
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'qw-bench-'));
const bus = mkdtempSync(join(tmpdir(), 'qw-bench-bus-'));
mkdirSync(join(bus, 'services'));
const a11y = '/usr/share/dbus-1/services/org.a11y.Bus.service';
if (existsSync(a11y)) copyFileSync(a11y, join(bus, 'services', 'org.a11y.Bus.service'));
writeFileSync(join(bus, 'session.conf'), `<busconfig><type>session</type>
  <listen>unix:tmpdir=${bus}</listen><auth>EXTERNAL</auth><servicedir>${bus}/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);

function startBus() {
  const daemon = spawn('dbus-daemon', ['--config-file', join(bus, 'session.conf'), '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve) => {
    createInterface({ input: daemon.stdout }).once('line', (address) => resolve({ daemon, address }));
  });
}

function once([program, ...args], env) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let loadedAt = null;
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (loadedAt === null && line.startsWith('load-finished')) {
        loadedAt = process.hrtime.bigint();
        child.stdin.write('close\n');
      }
    });
    const timer = setTimeout(() => { child.kill(); reject(new Error(`${program}: no load within 60 s`)); }, 60000);
    child.on('exit', () => {
      clearTimeout(timer);
      if (loadedAt === null) reject(new Error(`${program} ended before its page loaded`));
      else resolve(Number(loadedAt - t0) / 1e6);
    });
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const { daemon, address } = await startBus();
const env = {
  ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
  XDG_CACHE_HOME: join(home, '.cache'), DBUS_SESSION_BUS_ADDRESS: address,
};
const contestants = [
  { name: 'bare (show, then load)', command: [bare] },
  { name: 'bare (load, then show)', command: [bare, '--load-first'] },
  { name: 'quirewell', command: [testHost] },
];
try {
  for (const c of contestants) await once(c.command, env);  // warm-up: profiles made, caches filled
  const times = contestants.map(() => []);
  for (let i = 0; i < RUNS; i++) {
    for (let k = 0; k < contestants.length; k++) {
      const j = (i + k) % contestants.length;
      times[j].push(await once(contestants[j].command, env));
    }
    console.log(`round ${String(i + 1).padStart(2)}: ` +
      contestants.map((c, j) => `${c.name} ${times[j][i].toFixed(0)} ms`).join(', '));
  }
  const q = times[2];
  for (const j of [0, 1]) {
    const ratios = q.map((t, i) => t / times[j][i]);
    console.log(`quirewell vs ${contestants[j].name}: median ${median(q).toFixed(1)} / ${median(times[j]).toFixed(1)} ms, ` +
      `median of per-round ratios ${median(ratios).toFixed(3)}x, ratio of medians ${(median(q) / median(times[j])).toFixed(3)}x (goal <= 1.1x)`);
  }
} finally {
  daemon.kill();
  for (const dir of [home, bus]) rmSync(dir, { recursive: true, force: true });
}
