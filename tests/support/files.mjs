// Files the suites and benchmarks use: the PDF fixtures, and scratch folders
// that go when the process ends.
//
// QW_FIXTURES names the fixture folder made by the build (its stamp shows it
// complete); when unset, the fixtures are made on the fly into a scratch folder.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const REPO = join(import.meta.dirname, '..', '..');

const scratch = [];
process.on('exit', () => { for (const dir of scratch) rmSync(dir, { recursive: true, force: true }); });

// A fresh folder under the system's temporary folder, removed at exit.
export function scratchDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(dir);
  return dir;
}

let fixtureDir;
export function fixtures() {
  if (fixtureDir) return fixtureDir;
  if (process.env.QW_FIXTURES && existsSync(join(process.env.QW_FIXTURES, 'stamp'))) {
    fixtureDir = process.env.QW_FIXTURES;
  } else {
    fixtureDir = scratchDir('qw-fixtures-');
    execFileSync(process.execPath, [join(REPO, 'tests/fixtures/make_fixtures.mjs'), fixtureDir]);
  }
  return fixtureDir;
}
export const fixture = (name) => join(fixtures(), name);
export const fixtureBytes = (name) => readFileSync(fixture(name));
