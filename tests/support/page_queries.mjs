// Questions asked of the page, alike in Chromium and in the real host. Each
// is a self-contained function of the page's document: Playwright runs it as
// it is (page.evaluate(fn, arg), page.waitForFunction(fn, arg)); inPage()
// makes it an expression for a string the page evaluates (the real host's
// eval bodies, a waitForFunction that adds to it).
export const inPage = (fn, ...args) => `(${fn})(${args.map((a) => JSON.stringify(a)).join(', ')})`;

export const cardCount = () => document.querySelectorAll('#file-list > .file-item').length;

// The cards' captions in grid order.
export const cardNames = () => [...document.querySelectorAll('#file-list > .file-item .file-name')].map((e) => e.textContent);

// How many cards show a thumbnail image.
export const thumbCount = () => document.querySelectorAll('#file-list > .file-item .file-preview img').length;

// True once exactly `n` cards show a thumbnail and every one is decoded.
export const thumbsDrawn = (n) => {
  const imgs = [...document.querySelectorAll('#file-list > .file-item .file-preview img')];
  return imgs.length === n && imgs.every((i) => i.complete && i.naturalWidth > 0);
};

// The box of the first element `selector` matches; x, y: its middle.
export const boxOf = (selector) => {
  const r = document.querySelector(selector).getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, x: r.left + r.width / 2, y: r.top + r.height / 2 };
};
