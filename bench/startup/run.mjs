// Start-up benchmark: time from exec to the first finished page load in a
// real window, quirewell_test_host against bench_bare_webview in both its
// orders. How to run it and what it prints: bench/README.md.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { median } from '../../tests/support/figures.mjs';
import { startSessionBus, testHome } from '../../tests/support/session.mjs';

const [testHost, bare, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 15);
if (!testHost || !bare || !process.env.DISPLAY) {
  console.error('usage: DISPLAY=... node bench/startup/run.mjs TEST_HOST BARE_WEBVIEW [RUNS]');
  process.exit(2);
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

// One HOME (no user-dirs.dirs) and one bus for every run.
const bus = await startSessionBus();
const env = { ...process.env, ...testHome({ userDirs: null }).env, DBUS_SESSION_BUS_ADDRESS: bus.address };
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
  bus.stop();
}
