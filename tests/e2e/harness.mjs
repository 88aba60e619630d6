// The real host's side of the end-to-end suites: X11 window queries and
// XDND drops (tools/x11), the real mouse (xdotool), and a client for
// quirewell_test_host's line protocol. The session each program runs in
// (private bus, HOME, unprivileged user) comes from tests/support.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { launch } from '../support/session.mjs';
import { pause, poll, until, withTimeout } from '../support/wait.mjs';
import { inPage } from '../support/page_queries.mjs';

const TEST_HOST = process.env.QW_TEST_HOST;
export const EXE = process.env.QW_EXE;
const X11_TOOL = process.env.QW_X11_TOOL;
const XDND_TOOL = X11_TOOL?.replace(/xwin\.py$/, 'xdnd_drop.py');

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

const xdnd = (options, wid, x, y, paths) =>
  execFileSync('/usr/bin/python3', [XDND_TOOL, ...options, wid, String(x), String(y), ...paths], { encoding: 'utf8' });

// Drops `paths` on the window at (x, y) over XDND, as a file manager does;
// an entry holding "://" goes as it is, as a link from a browser.
export const xdndDrop = (wid, x, y, paths) => xdnd([], wid, x, y, paths);

// Moves `paths` over the window at (x, y) and away again, without a drop.
export const xdndDragAcross = (wid, x, y, paths) => xdnd(['--leave'], wid, x, y, paths);

// The same drop asking for `action` (copy, move, link); gives the tool's
// report of what the window answered, refused or not: "status ACTION" lines
// as its answer changes, then "finished ACTION" or "refused".
export function xdndDropAsking(wid, x, y, paths, { action = 'move', insist = false } = {}) {
  try {
    return xdnd(['--action', action, ...(insist ? ['--insist'] : [])], wid, x, y, paths);
  } catch (err) {
    if (err.status === 1 && typeof err.stdout === 'string') return err.stdout;
    throw err;
  }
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
  await poll(() => findDialogGone(wid), { timeout: 15000, every: 50 });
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

// ---- Real mouse (xdotool) ---------------------------------------------------

const xdotool = (...args) => execFileSync('xdotool', args.map((a) => (typeof a === 'number' ? String(Math.round(a)) : a)));

// A real mouse on the page, in page coordinates. The page's (0, 0) on the
// screen is found by moving the pointer and asking the page where it saw it.
export async function realMouse(host) {
  await host.eval("window.__qwPointer = null; document.addEventListener('mousemove', (e) => { window.__qwPointer = [e.clientX, e.clientY]; }, true);"
    + "window.__qwDragOvers = 0; document.addEventListener('dragover', () => { window.__qwDragOvers += 1; }, true)");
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
    // drag's events in its own time: the pauses let it keep up, and a drag
    // goes on only once the web view holds it (its first dragover): on a
    // loaded machine WebKit may start the drag late, and a pointer already
    // elsewhere then takes it somewhere the test never sent it. A press that
    // starts no drag (a held card) says so with `startsDrag: false`.
    // `beforeRelease` runs while the pointer rests at `to`; with `via`, the
    // hand goes there first (and `atVia` runs while it rests there).
    async drag(from, to, { beforeRelease = null, via = null, atVia = null, startsDrag = true } = {}) {
      const steps = 12;
      const overs = await host.eval('return window.__qwDragOvers');
      xdotool('mousemove', ...at(from));
      await pause(150);
      xdotool('mousedown', 1);
      await pause(100);
      for (let i = 1; i <= 4; i++) {
        xdotool('mousemove', ...at({ x: from.x + 3 * i, y: from.y + 2 * i }));
        await pause(60);
      }
      let start = { x: from.x + 12, y: from.y + 8 };
      if (startsDrag) {
        // Small moves on the spot keep the drag's motion events coming.
        let nudge = 0;
        await until(async () => {
          nudge = 1 - nudge;
          xdotool('mousemove', ...at({ x: start.x + nudge, y: start.y }));
          return (await host.eval('return window.__qwDragOvers')) > overs;
        }, { timeout: 10000, every: 100, what: 'the web view to take the drag' });
      }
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

  // A page query (tests/support/page_queries.mjs) asked in the page.
  query(fn, ...args) { return this.eval(`return ${inPage(fn, ...args)}`); }

  // Polls `body` until it returns a truthy value.
  until(body, ms = 30000, what = body) {
    return until(() => this.eval(body), { timeout: ms, every: 100, what });
  }

  // The answer the page's file chooser gets when it next opens.
  choose(paths) { this.child.stdin.write(`choose ${paths.join('\t')}\n`); }

  // Takes `paths` in through the page's own file input: a click the host
  // runs counts as a user gesture, so the input opens. Resolves once the
  // chooser has answered.
  async chooseThroughPage(paths) {
    this.choose(paths);
    await this.eval("document.getElementById('upload-area').click()");
    await this.waitFor(`chooser ${paths.length}`, 10000);
  }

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
