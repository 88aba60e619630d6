// Waiting from the test's side: a pause, polling, and a time limit on a promise.
export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Calls `fn` every `every` ms until it gives a truthy value, which it
// resolves with; at the deadline it resolves with the last falsy value, for
// the caller to assert on.
export async function poll(fn, { timeout = 30000, every = 25 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > end) return value;
    await pause(every);
  }
}

// The same, failing at the deadline with what was awaited.
export async function until(fn, { timeout = 30000, every = 25, what = 'condition' } = {}) {
  const value = await poll(fn, { timeout, every });
  if (!value) throw new Error(`timed out waiting for: ${what}`);
  return value;
}

export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}
