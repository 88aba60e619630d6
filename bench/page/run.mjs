// Runs every page benchmark, one after another, and prints what each prints:
// merge_bench.mjs, cards_bench.mjs, and host_bench.mjs where there is an X
// server. Its options and environment: bench/README.md.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { REPO } from '../../tests/support/files.mjs';

const args = process.argv.slice(2);
const opt = (name) => { const i = args.indexOf(name); return i === -1 ? null : resolve(args[i + 1]); };
const build = opt('--build') ?? join(REPO, 'build');
const baseBuild = opt('--base-build');

const env = { ...process.env };
const fromBuild = (key, dir, rel) => {
  if (!env[key] && dir && existsSync(join(dir, rel))) env[key] = join(dir, rel);
};
fromBuild('QW_PAGE_SERVER', build, 'tests/page/page_test_server');
fromBuild('QW_TEST_HOST', build, 'tests/e2e/quirewell_test_host');
fromBuild('QW_FIXTURES', build, 'tests/fixtures');
fromBuild('QW_BASE_PAGE_SERVER', baseBuild, 'tests/page/page_test_server');
fromBuild('QW_BASE_TEST_HOST', baseBuild, 'tests/e2e/quirewell_test_host');

const benches = [
  ['merge against bare pdf-lib', 'merge_bench.mjs'],
  ['intake and renderList in Chromium', 'cards_bench.mjs'],
  ['renderList and memory in the real host', 'host_bench.mjs'],
];
let failed = 0;
for (const [what, file] of benches) {
  console.log(`\n== ${what} (${file})`);
  if (file === 'host_bench.mjs' && !(env.DISPLAY && env.QW_TEST_HOST)) {
    console.log('skipped: needs DISPLAY and quirewell_test_host');
    continue;
  }
  const r = spawnSync(process.execPath, [join(REPO, 'bench/page', file)], { env, stdio: 'inherit' });
  if (r.status !== 0) {
    failed += 1;
    console.log(`${file} failed (exit ${r.status ?? r.signal})`);
  }
}
process.exitCode = failed ? 1 : 0;
