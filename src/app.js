'use strict';

// Quirewell page script: takes PDF files in, shows one card per page, lets the
// user arrange the pages and merges them in card order into one new PDF.
// `items` is the only source of truth; cards are rebuilt from it.

// ---- State and constants ----------------------------------------------------

// The worker location must be set before any document is opened.
pdfjsLib.GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.js';

const PREVIEW_CONCURRENCY = 4;
const PREVIEW_WIDTH = 220;
const ZOOM_WIDTH = 1500;

const MERGED_FILE_NAME = '合并后的文件.pdf';

// A card drag carries a type of its own, so that every handler can tell it
// from the drag itself. WebKitGTK sends no dragend after a refused drop, and
// ends at once a drag that carries no data (a card grabbed by its caption).
const CARD_DRAG_TYPE = 'application/x-quirewell-card';

// An intake rebuild waits this many times the cost of the last one (see
// the Intake section).
const REBUILD_REST = 10;

// The first cards of the list are always drawn, and measured for the height
// of those out of view (see measureFirstCards); the script marks them for the
// style sheet.
const MEASURED_CARDS = 8;

// Copying pages runs in one task until the merge lets go, so it lets go once
// this much time has passed: often enough for the bar to move and input to be
// answered, seldom enough that the frames cost the merge little.
const MERGE_SLICE_MS = 30;

// fileKey -> { name, buffer, pageCount, docPromise }
const sources = new Map();
// page entries { id, fileKey, pageIndex, rotation, previewUrl }, in screen and merge order
let items = [];
let nextId = 1;
let nextSrcId = 1;
// While a merge runs: a promise that settles when it has ended; else null.
let mergeRun = null;

// The intake's rebuilds: the one due after a file (a timer), the time before
// which the next may not come, the intakes under way, and what waits for the
// cards of the rebuild due (thumbnails of files whose cards it puts in).
let rebuildTimer = null;
let nextRebuildAt = 0;
let intakesRunning = 0;
const afterRebuild = [];

// page entry -> its thumbnail image, moved from card to card (see thumbnailOf)
const thumbnails = new WeakMap();
// Entries whose thumbnail failed, so that a rebuilt card says so again
// instead of promising a thumbnail that will never come.
const failedPreviews = new WeakSet();
// measured card -> its height (see measureFirstCards)
const measuredCards = new Map();
// The size every preview box has, once measured (see containerSize).
let previewBoxSize = null;

// The card being dragged; the card whose drag left the window (see
// noteDragLeave); whether a dragenter came in the current task.
let dragId = null;
let awayDragId = null;
let enteredThisTask = false;

// The entry the enlarged view shows, while it is open.
let zoomItem = null;

const fileInput = document.getElementById('file-input');
const fileList = document.getElementById('file-list');
const mergeButton = document.getElementById('merge-button');
const uploadArea = document.getElementById('upload-area');
const emptyHint = document.getElementById('empty-hint');
const rotateAllBtn = document.getElementById('rotateAllBtn');
const sortBtn = document.getElementById('sortBtn');
const progressWrap = document.getElementById('progress-wrap');
const progressBar = document.getElementById('progress-bar');
const progressText = document.getElementById('progress-text');
const zoomModal = document.getElementById('zoom-modal');
const zoomStage = document.getElementById('zoom-stage');
const zoomImg = document.getElementById('zoom-img');
const zoomLoading = document.getElementById('zoom-loading');
const zoomClose = document.getElementById('zoom-close');
const zoomRotate = document.getElementById('zoom-rotate');
const dropCatcher = document.getElementById('drop-catcher');

// A card's fixed parts, cloned for each card: cheaper than making them anew.
const cardTemplate = makeCardTemplate();
const cardSizeObserver = new ResizeObserver(noteCardSizes);
// One collator for every comparison: localeCompare with a locale and options
// sets one up per call, which makes a sort of a thousand pages take a tenth
// of a second.
const nameCollator = new Intl.Collator('zh-Hans-CN', { numeric: true });

function isMerging() {
  return mergeRun !== null;
}

// ---- Intake -------------------------------------------------------------------

function isPdfFile(file) {
  return file.type === 'application/pdf' || /\.pdf$/i.test(file.name);
}

async function addFiles(fileListLike) {
  // Copy first: the caller may empty the file input right after this call.
  const pdfFiles = Array.from(fileListLike || []).filter(isPdfFile);
  if (pdfFiles.length === 0) return;

  intakeStarted();
  // One file after another, so each file's pages stay together in the list.
  for (const file of pdfFiles) {
    const fileKey = `src_${nextSrcId}`;
    nextSrcId += 1;

    let buffer;
    let pdf;
    let loading = null;
    try {
      buffer = await file.arrayBuffer();
      // pdf.js takes over the buffer it is given; keep ours intact for the merge.
      // Without isEvalSupported false, pdf.js 3.4 compiles glyph outlines
      // into code and pastes a font's /FontMatrix into it unchecked
      // (CVE-2024-4367): a document could run script in the page.
      loading = pdfjsLib.getDocument({ data: buffer.slice(0), isEvalSupported: false });
      pdf = await loading.promise;
    } catch (err) {
      // A failed load keeps its worker, and the bytes it was given, until
      // its loading task is destroyed.
      if (loading) loading.destroy();
      console.error('读取失败:', err);
      alert(`无法读取「${file.name}」：${err.message}`);
      continue;
    }

    // A merge holds the list: a file read meanwhile comes in once it has
    // ended, like a file still being read when the list is emptied.
    while (isMerging()) await mergeRun;

    sources.set(fileKey, {
      name: file.name,
      buffer,
      pageCount: pdf.numPages,
      docPromise: Promise.resolve(pdf),
    });

    const newEntries = [];
    for (let pageIndex = 0; pageIndex < pdf.numPages; pageIndex += 1) {
      const entry = { id: nextId, fileKey, pageIndex, rotation: 0, previewUrl: null };
      nextId += 1;
      items.push(entry);
      newEntries.push(entry);
    }

    rebuildAfterFile();
    renderPreviews(newEntries);
  }
  intakeEnded();
}

// While an intake goes on, the next file is parsed in pdf.js's worker, and
// whatever else runs takes the main thread and the processor from it. A
// rebuild after a file therefore waits until the main thread has had
// REBUILD_REST times the last intake rebuild's cost to itself (a rebuild of a
// thousand cards and its frames take a while); the files taken in meanwhile
// share it, and the end of the intake rebuilds at once. Only the rebuilds the
// intake asks for are timed: a sort or a delete is the user's, and pushes no
// file's cards back. A file's thumbnails start once its cards are in,
// whatever other files are still being read.

function intakeStarted() {
  intakesRunning += 1;
}

function intakeEnded() {
  intakesRunning -= 1;
  if (intakesRunning > 0) return;
  rebuildIfDue();
}

function rebuildAfterFile() {
  if (rebuildTimer !== null) return;
  const wait = nextRebuildAt - performance.now();
  if (wait <= 0) intakeRebuild();
  else rebuildTimer = setTimeout(intakeRebuild, wait);
}

// The rebuild still due, now: at the end of the intake, or as a merge starts.
function rebuildIfDue() {
  if (rebuildTimer !== null) intakeRebuild();
}

function intakeRebuild() {
  const start = performance.now();
  // Its cost is known once its frame has been drawn.
  requestAnimationFrame(() => setTimeout(() => {
    const now = performance.now();
    nextRebuildAt = now + REBUILD_REST * (now - start);
  }, 0));
  renderList();
}

// Told by every rebuild, whoever asked for it: the cards are in, so none is
// due any more, and what waited for them starts.
function cardsRebuilt() {
  clearTimeout(rebuildTimer);
  rebuildTimer = null;
  afterRebuild.splice(0).forEach((start) => start());
}

// Runs `start` once the cards of the entries just taken in are in: now, or
// with the rebuild still due.
function whenCardsIn(start) {
  if (rebuildTimer === null) start();
  else afterRebuild.push(start);
}

// What a drag carries, told from its types:
// - 'card': a card of this page (its own type; it may carry a uri-list too,
//   its thumbnail's address);
// - 'files': files the page's drag events list;
// - 'catcher': files that only the drop catcher can take (below): WebKitGTK
//   lists files dragged in as text/uri-list and text/html only, a link it
//   lists with text/plain too;
// - 'other': anything else (a link, a text).
function dragKind(e) {
  const types = Array.from((e.dataTransfer && e.dataTransfer.types) || []);
  if (types.includes(CARD_DRAG_TYPE)) return 'card';
  if (types.includes('Files')) return 'files';
  if (types.includes('text/uri-list') && !types.includes('text/plain')) return 'catcher';
  return 'other';
}

// A drag from another program is answered with what the page does with it:
// a copy of the files it takes, none for whatever it refuses (a link, a text,
// files while a merge runs), so that the source sees a refused drop and a
// file manager asked to move a file keeps it.
function answerDrag(e, effect) {
  if (e.dataTransfer) e.dataTransfer.dropEffect = effect;
}

// Also the dragenter's answer: WebKitGTK answers the source from the first
// event of a drag, which is a dragenter, and takes one left alone as accepted.
function answerDragOver(e, kind) {
  if (kind === 'catcher' && !isMerging()) {
    // No preventDefault: the web view gives the files to the input only when
    // the page leaves the drag and its drop alone.
    dropCatcher.classList.add('active');
    uploadArea.classList.add('dragover');
    return;
  }
  if (kind === 'card') {
    // Outside every card a card is refused; over a card, the card's own
    // dragover handler has taken it (and answers the dragenter's none anew).
    if (!e.defaultPrevented) {
      e.preventDefault();
      answerDrag(e, 'none');
    }
    return;
  }
  // Whatever else is dragged (a link from a browser, a text, or files while
  // a merge runs) must not reach the web view's own handling of a drop,
  // which opens a link in place of the page.
  e.preventDefault();
  const takes = kind === 'files' && !isMerging();
  answerDrag(e, takes ? 'copy' : 'none');
  if (takes && e.type === 'dragover') uploadArea.classList.add('dragover');
}

// The document's handlers see every drag after the card under it, if any,
// has had it (see the Arranging section for a card's own).
function onDocumentDragEnter(e) {
  const kind = dragKind(e);
  endStaleCardDrag(kind);
  noteDragEnter(kind);
  answerDragOver(e, kind);
}

function onDocumentDragOver(e) {
  answerDragOver(e, dragKind(e));
}

function onDocumentDragLeave(e) {
  const kind = dragKind(e);
  noteDragLeave(kind);
  // The highlight goes as the drag leaves the upload area or the page. A
  // drag that leaves the window has no element to go to (relatedTarget
  // null); the highlight goes then too, wherever the pointer left from.
  const leftWindow = e.relatedTarget === null && kind === 'files';
  if (uploadArea.contains(e.target) || e.target === document.documentElement
    || e.target === document.body || leftWindow) {
    uploadArea.classList.remove('dragover');
  }
}

function onDocumentDrop(e) {
  const kind = dragKind(e);
  // A card's drop is its own; one the catcher takes must be left alone.
  if (kind !== 'card' && !(kind === 'catcher' && !isMerging())) {
    // Kept from the web view's own handling even when it was refused: a
    // source may drop all the same.
    e.preventDefault();
    uploadArea.classList.remove('dragover');
    const takes = kind === 'files' && !isMerging();
    answerDrag(e, takes ? 'copy' : 'none');
    if (takes) addFiles(e.dataTransfer.files);
  }
  hideDropCatcher();
}

// WebKitGTK (2.50, X11) gives the page's drag events no files for a drop from
// another program: the types are text/uri-list and text/html, the file list is
// empty. It hands the files only to a file input under the pointer. So while
// such a drag is over the window, a transparent file input covers it and takes
// the drop. Remove it once WebKitGTK lists dropped files ("Files") in the
// drag's data transfer: dragKind's 'files' and the handlers above then do the
// work. The page has no say in what a drop the input takes is answered; the
// host makes it a copy.
function hideDropCatcher() {
  if (!dropCatcher.classList.contains('active')) return;
  dropCatcher.classList.remove('active');
  uploadArea.classList.remove('dragover');
}

function onCatcherChange() {
  hideDropCatcher();
  addFiles(dropCatcher.files);
  dropCatcher.value = '';
}

// ---- Cards and thumbnails ---------------------------------------------------

function findCard(id) {
  return fileList.querySelector(`.file-item[data-id="${id}"]`);
}

function findThumb(id) {
  const card = findCard(id);
  return card ? card.querySelector('.file-preview img') : null;
}

// Cards out of view stand in at the height held in the grid's --card-height
// (see the style sheet, which also gives it before any card is measured): the
// tallest of the first MEASURED_CARDS cards, which are always drawn. Columns
// may differ in width by a fraction of a pixel, so a whole row is measured.
// It follows the first cards of every rebuild and their size.
function noteCardSizes(entries) {
  for (const entry of entries) measuredCards.set(entry.target, entry.borderBoxSize[0].blockSize);
  const tallest = Math.max(0, ...measuredCards.values());
  if (tallest > 0) fileList.style.setProperty('--card-height', `${tallest}px`);
}

function measureFirstCards() {
  const first = Array.from(fileList.children).slice(0, MEASURED_CARDS);
  for (const card of measuredCards.keys()) {
    if (!first.includes(card)) {
      cardSizeObserver.unobserve(card);
      measuredCards.delete(card);
    }
  }
  for (const card of first) {
    if (!measuredCards.has(card)) {
      measuredCards.set(card, 0);
      cardSizeObserver.observe(card);
    }
  }
}

function renderList() {
  const seen = entranceRange();
  // Built held while a merge runs.
  const held = isMerging();
  // Emptied first, so that a thumbnail moved into its new card leaves a card
  // that is out of the document already.
  fileList.replaceChildren();
  const cards = document.createDocumentFragment();
  items.forEach((item, i) => {
    const card = createItemElement(item, held);
    if (i < MEASURED_CARDS) card.setAttribute('data-measured', '');
    if (i < seen.first || i >= seen.end) card.classList.add('unseen-entrance');
    cards.appendChild(card);
  });
  fileList.appendChild(cards);
  // Only now: the fit scale needs the real size of the attached preview box.
  // A card holds its entry's thumbnail exactly when the entry has one.
  for (const item of items) {
    if (item.previewUrl) applyRotation(thumbnailOf(item), item.rotation);
  }
  refreshUiState();
  cardsRebuilt();
}

// The cards whose entrance may be seen: those in rows within one window
// height of the view, as the grid stands before the rebuild. Every entrance
// of a thousand cards took some 300 ms a frame for as long as it ran, almost
// all of it for cards nobody could see; the others enter without it.
function entranceRange() {
  const rect = fileList.getBoundingClientRect();
  const style = getComputedStyle(fileList);
  const columns = style.gridTemplateColumns.split(' ').length;
  const rowPitch = parseFloat(style.getPropertyValue('--card-height')) + (parseFloat(style.rowGap) || 0);
  const view = window.innerHeight;
  const top = -rect.top - parseFloat(style.paddingTop) - view;
  const bottom = view - rect.top + view;
  return {
    first: Math.max(0, Math.floor(top / rowPitch)) * columns,
    end: Math.max(0, Math.ceil(bottom / rowPitch)) * columns,
  };
}

function makeCardTemplate() {
  const card = document.createElement('div');
  card.className = 'file-item';
  card.draggable = true;

  const deleteButton = document.createElement('button');
  deleteButton.className = 'delete-button';
  deleteButton.textContent = '\u2715';
  deleteButton.title = '删除此页';

  const rotateButton = document.createElement('button');
  rotateButton.className = 'rotate-button';
  rotateButton.textContent = '\u21BB';
  rotateButton.title = '旋转90度';

  const preview = document.createElement('div');
  preview.className = 'file-preview';

  const info = document.createElement('div');
  info.className = 'file-info';
  const name = document.createElement('div');
  name.className = 'file-name';
  info.appendChild(name);

  card.append(deleteButton, rotateButton, preview, info);
  return card;
}

// While a merge runs a card starts no drag and its buttons do nothing. The
// template holds no text between its parts, and its buttons come first.
function holdCard(card, held) {
  card.draggable = !held;
  card.firstChild.disabled = held;
  card.firstChild.nextSibling.disabled = held;
}

function createItemElement(item, held) {
  const src = sources.get(item.fileKey);

  const card = cardTemplate.cloneNode(true);
  card.setAttribute('data-id', String(item.id));
  card.addEventListener('dragstart', onDragStart);
  card.addEventListener('dragend', onDragEnd);
  card.addEventListener('dragover', onDragOver);
  card.addEventListener('dragleave', onDragLeave);
  card.addEventListener('drop', onDrop);
  if (held) holdCard(card, true);

  // Walking the siblings is far cheaper than taking them from card.children.
  const deleteButton = card.firstChild;
  const rotateButton = deleteButton.nextSibling;
  const preview = rotateButton.nextSibling;
  const info = preview.nextSibling;
  deleteButton.addEventListener('click', () => removeItem(item.id));
  rotateButton.addEventListener('click', () => rotateItem(item.id));

  preview.title = `${src.name} · 第${item.pageIndex + 1}页`;
  if (item.previewUrl) {
    preview.appendChild(thumbnailOf(item));
  } else {
    const placeholder = document.createElement('div');
    placeholder.className = 'preview-loading';
    placeholder.textContent = failedPreviews.has(item) ? '预览不可用' : '加载中…';
    preview.appendChild(placeholder);
  }
  if (src.pageCount > 1) {
    const badge = document.createElement('div');
    badge.className = 'page-badge';
    badge.textContent = `P${item.pageIndex + 1}`;
    preview.appendChild(badge);
  }

  info.firstChild.textContent = src.name;
  return card;
}

// A thumbnail image outlives the cards: a rebuild moves it into the entry's
// new card, since a new image would parse its data URL (some 60 kB) again,
// which at a thousand cards makes up most of a rebuild.
function thumbnailOf(item) {
  let img = thumbnails.get(item);
  if (!img) {
    img = makePreviewImg(item);
    thumbnails.set(item, img);
  }
  return img;
}

function makePreviewImg(item) {
  const img = document.createElement('img');
  img.src = item.previewUrl;
  img.addEventListener('click', () => openZoom(item.id));
  return img;
}

// Starts once the entries' cards are in: now, or with the rebuild still due.
function renderPreviews(targetItems) {
  const tasks = targetItems
    .filter((item) => !item.previewUrl)
    .map((item) => () => renderPreview(item));
  whenCardsIn(() => runWithConcurrency(tasks, PREVIEW_CONCURRENCY).then(() => releaseDrawingCaches(targetItems)));
}

// Once a file's thumbnails are drawn, its fonts and images, parsed in the
// worker and loaded into the page, are needed only by a later enlarged
// view, which loads them again. pdf.js refuses while a page is being drawn.
function releaseDrawingCaches(targetItems) {
  const src = targetItems.length > 0 && sources.get(targetItems[0].fileKey);
  if (src) src.docPromise.then((pdf) => pdf.cleanup()).catch(() => {});
}

async function runWithConcurrency(tasks, limit) {
  const queue = tasks.slice();
  const worker = async () => {
    while (queue.length > 0) {
      const task = queue.shift();
      await task();
    }
  };
  // Count first: each worker takes its first task from the queue as it starts.
  const workerCount = Math.min(limit, queue.length);
  const workers = [];
  for (let i = 0; i < workerCount; i += 1) workers.push(worker());
  await Promise.all(workers);
}

async function renderPreview(item) {
  const src = sources.get(item.fileKey);
  if (!src) return;
  try {
    const pdf = await src.docPromise;
    item.previewUrl = await renderPageToDataUrl(pdf, item.pageIndex, PREVIEW_WIDTH);

    // The list may have been rebuilt meanwhile: find the card now.
    const card = findCard(item.id);
    const preview = card && card.querySelector('.file-preview');
    if (!preview) return;
    const placeholder = preview.querySelector('.preview-loading');
    if (placeholder) placeholder.remove();
    if (!preview.querySelector('img')) {
      const img = thumbnailOf(item);
      preview.insertBefore(img, preview.querySelector('.page-badge'));
      applyRotation(img, item.rotation);
    }
  } catch (err) {
    console.error('预览生成失败:', err);
    if (!item.previewUrl) failedPreviews.add(item);
    const card = findCard(item.id);
    const placeholder = card && card.querySelector('.file-preview .preview-loading');
    if (placeholder) placeholder.textContent = '预览不可用';
  }
}

async function renderPageToDataUrl(pdf, pageIndex, targetWidth) {
  const page = await pdf.getPage(pageIndex + 1);
  const scale = targetWidth / page.getViewport({ scale: 1 }).width;
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  try {
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
    return canvas.toDataURL('image/png');
  } finally {
    // The data URL is all that is kept. Without this the page's drawing
    // resources (its decoded images among them) stay until the document
    // goes, and the canvas's pixels until a garbage collection that may be
    // long in coming; at a thousand pages that adds up.
    page.cleanup();
    canvas.width = 0;
    canvas.height = 0;
  }
}

// Every preview box has the same size (equal grid cells of a fixed aspect
// ratio), so it is measured once instead of per thumbnail: reading a box's
// size after another card's transform was written forces a layout of the
// whole grid, once per card. Measured again after the window's size changes.
function containerSize(container) {
  if (!container.classList.contains('file-preview') || !container.isConnected) {
    return { cw: container.clientWidth, ch: container.clientHeight };
  }
  if (!previewBoxSize) {
    const size = { cw: container.clientWidth, ch: container.clientHeight };
    // Not laid out yet (a hidden grid, say): measure again next time.
    if (!size.cw || !size.ch) return size;
    previewBoxSize = size;
  }
  return previewBoxSize;
}

// Shows the user's turn on screen only; the image's pixels stay as drawn.
function applyRotation(img, rotation) {
  const apply = () => {
    const container = img.parentElement;
    if (!container) return;
    const { cw, ch } = containerSize(container);
    const nw = img.naturalWidth;
    const nh = img.naturalHeight;
    if (!cw || !ch || !nw || !nh) {
      img.style.transform = `rotate(${rotation}deg)`;
      return;
    }
    let scale = 1;
    if (rotation === 90 || rotation === 270) {
      // Size of the unturned picture under "contain" fit, then the scale at
      // which the quarter-turned picture (rh wide, rw high) fits exactly.
      const ratio = nw / nh;
      let rw;
      let rh;
      if (ratio > cw / ch) {
        rw = cw;
        rh = cw / ratio;
      } else {
        rh = ch;
        rw = ch * ratio;
      }
      scale = Math.min(cw / rh, ch / rw);
    }
    img.style.transform = `rotate(${rotation}deg) scale(${scale})`;
  };
  if (img.complete && img.naturalWidth) {
    // Drop a handler left by an earlier call: an image reloaded from the cache
    // is complete at once, yet still fires load, which would apply a stale turn.
    img.onload = null;
    apply();
  } else {
    // Replaces any earlier handler: of several calls before the load, the last counts.
    img.onload = apply;
  }
}

function refreshUiState() {
  const hasItems = items.length > 0;
  mergeButton.style.display = hasItems ? 'inline-block' : 'none';
  emptyHint.style.display = hasItems ? 'none' : 'block';
}

// ---- Arranging ----------------------------------------------------------------

function releaseSource(src) {
  src.docPromise.then((pdf) => pdf.destroy()).catch(() => {});
}

function removeItem(id) {
  const removed = items.find((item) => item.id === id);
  items = items.filter((item) => item.id !== id);
  if (removed && !items.some((item) => item.fileKey === removed.fileKey)) {
    const src = sources.get(removed.fileKey);
    if (src) {
      sources.delete(removed.fileKey);
      releaseSource(src);
    }
  }
  renderList();
}

function turnEntry(item) {
  item.rotation = (item.rotation + 90) % 360;
  const img = findThumb(item.id);
  if (img) applyRotation(img, item.rotation);
}

function rotateItem(id) {
  const item = items.find((entry) => entry.id === id);
  if (item) turnEntry(item);
}

function rotateAll() {
  items.forEach(turnEntry);
}

function sortByName() {
  items.sort((a, b) => {
    const byName = nameCollator.compare(sources.get(a.fileKey).name, sources.get(b.fileKey).name);
    return byName !== 0 ? byName : a.pageIndex - b.pageIndex;
  });
  renderList();
}

function clearDragMarkers() {
  fileList.querySelectorAll('.insert-before, .insert-after').forEach((el) => {
    el.classList.remove('insert-before', 'insert-after');
  });
}

function onDragStart(e) {
  // A held card starts no drag; its thumbnail would start one of its own.
  if (isMerging()) {
    e.preventDefault();
    return;
  }
  // An earlier drag may have ended without a dragend (WebKitGTK).
  endCardDrag();
  const card = e.currentTarget;
  dragId = Number(card.dataset.id);
  card.classList.add('dragging');
  if (e.dataTransfer) {
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData(CARD_DRAG_TYPE, card.dataset.id);
  }
}

function endCardDrag() {
  fileList.querySelectorAll('.dragging').forEach((el) => el.classList.remove('dragging'));
  clearDragMarkers();
  dragId = null;
  awayDragId = null;
}

function onDragEnd() {
  endCardDrag();
}

// WebKitGTK sends no dragend after a card drop that nothing took (let go over
// the top bar, the upload area, below the grid): the last the page hears of
// the drag is a dragleave with no dragenter in the same task before it, as
// when a drag leaves the window. A drag that moves within the page enters the
// new element first, in that same task. So such a dragleave ends the card
// drag; should the drag come back into the window, the card drag comes back.
// The document's dragenter and dragleave tell these two of every drag.
function noteDragEnter(kind) {
  if (!enteredThisTask) {
    enteredThisTask = true;
    setTimeout(() => { enteredThisTask = false; }, 0);
  }
  if (awayDragId !== null && kind === 'card') {
    dragId = awayDragId;
    awayDragId = null;
    const card = findCard(dragId);
    if (card) card.classList.add('dragging');
  }
}

function noteDragLeave(kind) {
  if (enteredThisTask || dragId === null || kind !== 'card') return;
  const id = dragId;
  endCardDrag();
  awayDragId = id;
}

// A press, or another kind of drag coming in, shows that a card drag is over
// (WebKitGTK).
function endStaleCardDrag(kind) {
  if ((dragId !== null || awayDragId !== null) && kind !== 'card') endCardDrag();
}

function onDragOver(e) {
  // Other drags (files from outside) are left to the page-level handlers.
  if (dragKind(e) !== 'card') return;
  e.preventDefault();
  if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
  const card = e.currentTarget;
  if (Number(card.dataset.id) === dragId) return;
  clearDragMarkers();
  const rect = card.getBoundingClientRect();
  card.classList.add(e.clientX - rect.left < rect.width / 2 ? 'insert-before' : 'insert-after');
}

function onDragLeave(e) {
  e.currentTarget.classList.remove('insert-before', 'insert-after');
}

function onDrop(e) {
  if (dragKind(e) !== 'card') return;
  e.preventDefault();
  const card = e.currentTarget;
  const targetId = Number(card.dataset.id);
  const before = card.classList.contains('insert-before');
  clearDragMarkers();
  if (targetId === dragId) return;

  // The end of a merge may have emptied the list during the drag: with the
  // dragged entry (or the target) gone, nothing may be moved or removed.
  const from = items.findIndex((item) => item.id === dragId);
  if (from === -1 || !items.some((item) => item.id === targetId)) return;

  const [moved] = items.splice(from, 1);
  const targetIndex = items.findIndex((item) => item.id === targetId);
  items.splice(before ? targetIndex : targetIndex + 1, 0, moved);
  renderList();
}

// ---- Enlarged view ------------------------------------------------------------

async function openZoom(id) {
  const item = items.find((entry) => entry.id === id);
  if (!item) return;
  zoomItem = item;
  zoomImg.style.display = 'none';
  zoomImg.style.transform = 'none';
  zoomLoading.textContent = '加载中…';
  zoomLoading.style.display = 'block';
  zoomModal.classList.add('show');

  let url;
  try {
    const pdf = await sources.get(item.fileKey).docPromise;
    url = await renderPageToDataUrl(pdf, item.pageIndex, ZOOM_WIDTH);
  } catch (err) {
    // A late failure of an earlier opening must not overwrite the current one.
    if (zoomItem === item) zoomLoading.textContent = '加载失败';
    return;
  }
  if (zoomItem !== item) return;
  zoomImg.src = url;
  zoomLoading.style.display = 'none';
  zoomImg.style.display = 'block';
  applyRotation(zoomImg, item.rotation);
}

function closeZoom() {
  zoomModal.classList.remove('show');
  zoomItem = null;
  zoomImg.src = '';
}

function rotateZoomed() {
  if (!zoomItem) return;
  turnEntry(zoomItem);
  applyRotation(zoomImg, zoomItem.rotation);
}

function onZoomClick(e) {
  if (e.target === zoomModal || e.target === zoomStage) closeZoom();
}

function onKeyDown(e) {
  if (e.key === 'Escape' && zoomModal.classList.contains('show')) closeZoom();
}

// ---- Merge and save -----------------------------------------------------------

// Resolves once the next frame has been drawn: the frame callback runs just
// before the paint, a message posted from it is handled after. A hidden page
// draws no frames, so there (or once it turns hidden) a message is enough.
function nextPaint() {
  return new Promise((resolve) => {
    let started = false;
    const afterFrame = () => {
      if (started) return;
      started = true;
      document.removeEventListener('visibilitychange', afterFrame);
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    };
    document.addEventListener('visibilitychange', afterFrame);
    if (document.hidden) afterFrame();
    else requestAnimationFrame(afterFrame);
  });
}

// While a merge runs, every control that would change the list or add to it
// is held, so that the file saved is the list the user sees. The enlarged
// view still opens and closes; only its turn is held. A card built while the
// merge runs is built held; these are the cards on screen as it starts and
// ends.
function holdControls(held) {
  rotateAllBtn.disabled = held;
  sortBtn.disabled = held;
  zoomRotate.disabled = held;
  fileInput.disabled = held;
  uploadArea.setAttribute('aria-disabled', String(held));
  for (const card of fileList.children) holdCard(card, held);
}

async function mergePages() {
  // A rebuild still due shows the pages that are about to be merged.
  rebuildIfDue();
  const total = items.length;
  mergeButton.disabled = true;
  mergeButton.textContent = '正在合并...';
  let endMerge;
  mergeRun = new Promise((resolve) => { endMerge = resolve; });
  holdControls(true);
  showProgress(0, total);
  try {
    // The held controls and the empty bar are shown first: the click's own
    // task ends here, not in the middle of the first file's load.
    await nextPaint();
    const merged = await PDFLib.PDFDocument.create();
    const libCache = new Map();
    let sliceStart = performance.now();
    for (let i = 0; i < total; i += 1) {
      const { fileKey, pageIndex, rotation } = items[i];
      if (!libCache.has(fileKey)) {
        // A fresh copy each time, so the stored bytes serve any later merge.
        libCache.set(fileKey, await PDFLib.PDFDocument.load(sources.get(fileKey).buffer.slice(0)));
      }
      const [page] = await merged.copyPages(libCache.get(fileKey), [pageIndex]);
      if (rotation !== 0) {
        page.setRotation(PDFLib.degrees((page.getRotation().angle + rotation) % 360));
      }
      merged.addPage(page);
      showProgress(i + 1, total);
      if (performance.now() - sliceStart >= MERGE_SLICE_MS) {
        await nextPaint();
        sliceStart = performance.now();
      }
    }
    // The full bar is shown before the save, whose first steps run unbroken.
    await nextPaint();
    const bytes = await merged.save();
    await downloadMergedPdf(bytes);
  } catch (err) {
    alert('合并PDF时出错：' + err.message);
  } finally {
    hideProgress();
    mergeButton.textContent = '合并PDF';
    mergeButton.disabled = false;
    holdControls(false);
    mergeRun = null;
    endMerge();
  }
}

async function downloadMergedPdf(bytes) {
  const blob = new Blob([bytes], { type: 'application/pdf' });
  if (typeof window.showSaveFilePicker === 'function') {
    let handle = null;
    try {
      handle = await window.showSaveFilePicker({
        suggestedName: MERGED_FILE_NAME,
        types: [{ description: 'PDF文件', accept: { 'application/pdf': ['.pdf'] } }],
      });
    } catch (err) {
      // Only the dialog's own AbortError is the user cancelling it.
      if (err && err.name === 'AbortError') return;
    }
    if (handle) {
      let saved = false;
      try {
        const writable = await handle.createWritable();
        await writable.write(blob);
        await writable.close();
        saved = true;
      } catch {
        // The web view reports many failures of the chosen file as an
        // AbortError too: every failure here falls back to the download.
      }
      if (saved) {
        clearFiles();
        return;
      }
    }
  }
  triggerDownload(blob, MERGED_FILE_NAME);
  clearFiles();
}

function triggerDownload(blob, name) {
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  URL.revokeObjectURL(url);
}

function clearFiles() {
  for (const src of sources.values()) releaseSource(src);
  sources.clear();
  items = [];
  renderList();
}

function showProgress(done, total) {
  progressWrap.classList.add('show');
  const percent = Math.round(done / total * 100);
  progressBar.style.setProperty('--progress', `${percent}%`);
  progressText.textContent = `${done}/${total}`;
}

function hideProgress() {
  progressWrap.classList.remove('show');
  progressBar.style.setProperty('--progress', '0%');
}

// ---- Start --------------------------------------------------------------------

uploadArea.addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', () => {
  addFiles(fileInput.files);
  fileInput.value = '';
});
document.addEventListener('dragenter', onDocumentDragEnter);
document.addEventListener('dragover', onDocumentDragOver);
document.addEventListener('dragleave', onDocumentDragLeave);
document.addEventListener('drop', onDocumentDrop);
document.addEventListener('dragend', hideDropCatcher);
// The catcher covers the whole window, so its dragleave means the drag left
// the window or was given up.
dropCatcher.addEventListener('dragleave', hideDropCatcher);
dropCatcher.addEventListener('change', onCatcherChange);
// Should a drag end unseen (a drop that gives the input nothing), the first
// pointer use takes the catcher away, and a click on it opens no picker.
dropCatcher.addEventListener('pointermove', hideDropCatcher);
dropCatcher.addEventListener('pointerdown', hideDropCatcher);
dropCatcher.addEventListener('click', (e) => e.preventDefault());

// After a card drag that ended unseen, WebKitGTK sends the next press as a
// mousedown without a pointerdown.
document.addEventListener('mousedown', (e) => endStaleCardDrag(dragKind(e)), true);

window.addEventListener('resize', () => { previewBoxSize = null; });

rotateAllBtn.addEventListener('click', rotateAll);
sortBtn.addEventListener('click', sortByName);

zoomClose.addEventListener('click', closeZoom);
zoomRotate.addEventListener('click', rotateZoomed);
zoomModal.addEventListener('click', onZoomClick);
document.addEventListener('keydown', onKeyDown);

mergeButton.addEventListener('click', mergePages);

new MutationObserver(measureFirstCards).observe(fileList, { childList: true });

refreshUiState();
