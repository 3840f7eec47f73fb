// The review dialog: drafts that a round (or the person's own agent session) asked the service to
// show, and the draft behind a question card, with a field to answer or steer. Agents write the
// drafts, so nothing of them runs here: an HTML draft is drawn in a frame sandboxed without
// scripts and without our origin; a Markdown draft is drawn by the renderer bundle, which passes
// it through DOMPurify, into a frame that runs no scripts either; links are never followed by
// the frames themselves: the renderer points each at a `quobel://link/` address, which the page
// reads from a press in the frame (where the browser lets the page hear one) or from the window
// (which turns the frame's navigation back into an event), and then opens the draft or, once the
// person said so in the app's dialog, hands the web link to `review_open_web`; in-page links
// scroll their frame by themselves. The published page of a draft is never loaded here, and its
// address, like the drafts' names, is drawn as it will act.
import { cardTextNodes } from './cardtext.js';
import { mountHold } from './hold.js';
import {
  asItActs,
  asItActsNode,
  asItActsText,
  button,
  el,
  fill,
  hasBridge,
  invoke,
  linkReading,
  listen,
  openLink,
  word,
} from './page.js';

const POLL_MS = 3000;
const REDRAW_MS = 2000;
const CLOSE_AFTER_MS = 2500;
const RENDERER = 'vendor/review-md.web.js';
// The address a drawn draft's link carries, before the link as the draft wrote it.
const LINK = 'quobel://link/';
// The words beside a draft's link that say which host it opens, in the shell's language.
const OPENS = () => word('link_opens_host', '(opens {host})');

// "2026-05-01-may-letter.md" → "May letter".
function titleFromPath(path) {
  let name =
    String(path || '')
      .split(/[\\/]/)
      .pop() || '';
  name = name
    .replace(/\.(?:md|html)$/i, '')
    .replace(/^\d{4}-\d{2}-\d{2}-/, '')
    .replace(/-/g, ' ');
  return name ? name[0].toUpperCase() + name.slice(1) : name;
}

// Which requests of a poll are new, and what `seen` becomes. The first poll only records the
// newest id; a list whose newest id is below `seen` comes from a service that started again
// (its ids count from 1 anew), so all of it is new.
function freshRequests(seen, requests) {
  const list = (Array.isArray(requests) ? requests : []).filter((r) => r && Number.isFinite(r.id));
  const top = list.reduce((m, r) => Math.max(m, r.id), 0);
  if (seen === null || seen === undefined) return { seen: top, fresh: [] };
  const since = top < seen ? 0 : seen;
  return { seen: top, fresh: list.filter((r) => r.id > since) };
}

// The drafts' names in the list: each its title, and where titles are the same, with as much of
// its path as tells it from the others ("Hostile · hostile.md", "Hostile · hostile.html").
function fileLabels(paths) {
  const titles = paths.map(titleFromPath);
  const pieces = (p) => String(p || '').split(/[\\/]/);
  return paths.map((path, i) => {
    const same = paths.filter((_, j) => titles[j] === titles[i]);
    if (same.length < 2) return titles[i];
    const mine = pieces(path);
    for (let n = 1; n <= mine.length; n++) {
      const tail = mine.slice(-n).join('/');
      if (same.filter((q) => pieces(q).slice(-n).join('/') === tail).length === 1) return `${titles[i]} · ${tail}`;
    }
    return `${titles[i]} · ${path}`;
  });
}

// The link a drawn draft's address stands for, as the draft wrote it; null for any other address.
function linkOf(address) {
  const text = String(address || '');
  if (!text.startsWith(LINK)) return null;
  try {
    return decodeURIComponent(text.slice(LINK.length));
  } catch {
    return null;
  }
}

export { titleFromPath, freshRequests, fileLabels, linkOf };

const state = {
  seen: null,
  files: [],
  // For each file, the running round's layer its request names for it ('' for the vault's own).
  layers: [],
  selected: 0,
  stamp: null,
  title: '',
  preview: null,
  onSite: false,
  card: null,
};
let ui = null;
let redraw = null;
let drawSeq = 0;
let drawing = false;

// ---- the renderer bundle, loaded once ----

let renderer = null;
function loadRenderer() {
  if (window.ReviewMd) return Promise.resolve(window.ReviewMd);
  if (!renderer) {
    renderer = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = RENDERER;
      script.onload = () => (window.ReviewMd ? resolve(window.ReviewMd) : reject(new Error('no renderer')));
      script.onerror = () => reject(new Error(`${RENDERER} did not load`));
      document.head.append(script);
    });
  }
  return renderer;
}

// ---- the dialog ----

function build() {
  const dialog = document.getElementById('reviewdlg');
  dialog.classList.add('review');
  const body = dialog.querySelector('.dlg-body');
  const head = el('header', 'review-head');
  const title = el('h2', 'review-title');
  const tabs = el('div', 'review-tabs');
  tabs.setAttribute('role', 'tablist');
  const siteTab = el('button', null, word('review_on_site', 'On the site'));
  const textTab = el('button', null, word('review_the_text', 'The text'));
  for (const [tab, onSite] of [
    [siteTab, true],
    [textTab, false],
  ]) {
    tab.type = 'button';
    tab.setAttribute('role', 'tab');
    tab.addEventListener('click', () => {
      state.onSite = onSite;
      showView();
    });
  }
  tabs.append(siteTab, textTab);
  head.append(title, tabs);
  const files = el('ul', 'review-files');
  const view = el('div', 'review-view');
  const foot = el('div', 'review-foot');
  const question = el('p', 'review-question');
  const chips = el('div', 'review-chips');
  const where = el('p', 'review-where');
  const field = el('textarea', 'review-field');
  field.rows = 3;
  const row = el('div', 'review-row');
  const hold = button(null, null, 'review-hold');
  const holdLabel = el('span', null, word('hold', 'hold to speak'));
  hold.append(holdLabel);
  const send = button(word('send', 'Send'), null, 'review-send primary');
  send.disabled = true;
  const note = el('span', 'review-note');
  row.append(hold, send, note);
  foot.append(question, chips, where, field, row);
  body.replaceChildren(head, files, view, foot);
  const close = dialog.querySelector('.dlg-close');
  if (close) close.textContent = word('dialog_close', word('close', 'Close'));

  field.addEventListener('input', () => {
    send.disabled = field.value.trim() === '';
  });
  send.addEventListener('click', () => answer(field.value));
  dialog.addEventListener('close', () => {
    clearInterval(redraw);
    redraw = null;
    drawSeq += 1;
  });
  mountHold({ btn: hold, label: holdLabel, note, field, intoField: true, focusField: false });
  ui = {
    dialog,
    title,
    tabs,
    siteTab,
    textTab,
    files,
    view,
    foot,
    question,
    chips,
    where,
    field,
    send,
    note,
    frame: null,
    site: null,
    kind: null,
  };
  return ui;
}

function setNote(text) {
  ui.note.textContent = text || '';
}

function drawFiles() {
  ui.files.replaceChildren();
  ui.files.hidden = state.files.length < 2;
  const labels = fileLabels(state.files);
  state.files.forEach((path, i) => {
    const item = el('li');
    const b = button(null, null, null);
    b.append(asItActsNode(labels[i]));
    b.dataset.path = path;
    b.title = asItActsText(path);
    if (i === state.selected) b.setAttribute('aria-current', 'true');
    b.addEventListener('click', () => select(i));
    item.append(b);
    ui.files.append(item);
  });
}

function drawFoot() {
  const card = state.card;
  ui.question.replaceChildren();
  ui.chips.replaceChildren();
  ui.question.hidden = !card;
  ui.chips.hidden = !card;
  ui.where.hidden = Boolean(card) && !(card.kind === 'payment' && typeof card.note === 'string' && card.note);
  if (card) {
    ui.question.append(cardTextNodes(card.question || '', document));
    if (card.kind === 'payment' && typeof card.note === 'string') ui.where.textContent = card.note;
    const actions = Array.isArray(card.actions) ? card.actions : [];
    // On a payment card only the inbox's pay control gives the OK: no button here looks like it.
    const payment = card.kind === 'payment';
    actions.forEach((label, i) => {
      const chip = button(label, null, i === 0 && !payment ? 'chip primary' : 'chip');
      const said =
        Array.isArray(card.answers) && typeof card.answers[i] === 'string' && card.answers[i] ? card.answers[i] : label;
      chip.addEventListener('click', () => answer(said));
      ui.chips.append(chip);
    });
  } else {
    ui.where.textContent = word(
      'review_where_words_go',
      'What you write here goes to the round that wrote this draft.',
    );
  }
  ui.send.classList.toggle('primary', !card || card.kind !== 'payment');
  if (ui.site)
    ui.site.querySelector('.review-site-open')?.classList.toggle('primary', !card || card.kind !== 'payment');
  ui.field.placeholder = card
    ? word('review_feedback_placeholder', 'What should change? Or answer in your own words…')
    : word('review_steer_placeholder', 'Tell the round what to change…');
}

function hasTabs() {
  return Boolean(state.preview) && state.selected === 0;
}

function showView() {
  const tabs = hasTabs();
  ui.tabs.hidden = !tabs;
  const onSite = tabs && state.onSite;
  ui.siteTab.setAttribute('aria-selected', String(onSite));
  ui.textTab.setAttribute('aria-selected', String(!onSite));
  if (onSite && !ui.site) {
    // The published page is someone else's site: it opens in the person's browser, never in
    // this window, where a page of the web could pass for the app or reach its commands.
    ui.site = el('div', 'review-site');
    const line = el(
      'p',
      'review-site-line',
      word('review_site_elsewhere', 'The published page opens in your browser, not in this window.'),
    );
    // Drawn as the browser will take it: a direction control or a letter of another script
    // shows by its code, so what the person reads is what the browser is handed.
    const url = state.preview;
    const address = el('p', 'review-site-address machine');
    address.append(asItActsNode(url, { address: true }));
    // A login before the host reads as the host itself: the host it opens is said.
    const reading = linkReading(url, url);
    const host =
      reading && reading.showHost ? el('p', 'review-site-host link-host', fill(OPENS(), { host: reading.host })) : null;
    if (host) host.dir = 'ltr';
    const { marked } = asItActs(url, { address: true });
    const codes = marked.length
      ? el(
          'p',
          'review-site-marked risk',
          fill(
            word(
              'review_site_marked',
              'Shown by their codes: {codes}. Characters like these can make an address read as another.',
            ),
            { codes: marked.join(', ') },
          ),
        )
      : null;
    const go = button(
      word('review_site_open', 'Open in your browser'),
      null,
      state.card?.kind === 'payment' ? 'review-site-open' : 'review-site-open primary',
    );
    // A round named the page: it opens as any of a round's links does, once asked.
    go.addEventListener('click', async () => {
      try {
        await openLink(url);
      } catch (err) {
        console.warn(`review_open_web: ${err}`);
        setNote(String(err));
      }
    });
    ui.site.append(...[line, address, host, codes, go].filter(Boolean));
    ui.view.append(ui.site);
  }
  if (ui.site) ui.site.hidden = !onSite;
  if (ui.frame) ui.frame.hidden = onSite;
}

// The frame a draft is drawn in, made anew when the kind of draft changes. Markdown goes into
// a blank page of our origin whose scripts are off (the renderer writes into it from here);
// HTML into a frame with no scripts and an origin of its own.
function textFrame(kind) {
  if (ui.frame && ui.kind === kind) return ui.frame;
  if (ui.frame) ui.frame.remove();
  const frame = el('iframe', `review-frame review-${kind}`);
  frame.setAttribute('sandbox', kind === 'md' ? 'allow-same-origin' : '');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  ui.view.append(frame);
  ui.frame = frame;
  ui.kind = kind;
  showView();
  return frame;
}

function drawMissing() {
  const frame = textFrame('md');
  const page = frame.contentDocument;
  if (!page) return;
  const line = page.createElement('p');
  line.style.cssText = 'margin:24px;font:15px/1.5 system-ui,sans-serif;color:#55524b';
  line.textContent = word(
    'review_missing',
    'This draft is not here any more. It may have been replaced by a newer version.',
  );
  page.body.replaceChildren(line);
}

function drawPlain(frame, text) {
  const page = frame.contentDocument;
  const pre = page.createElement('pre');
  pre.style.cssText = 'white-space:pre-wrap;font:13px/1.5 monospace;margin:24px';
  pre.textContent = text;
  page.body.replaceChildren(pre);
}

async function drawMarkdown(seq, path, text) {
  const frame = textFrame('md');
  let md;
  try {
    md = await loadRenderer();
  } catch (err) {
    console.warn(`review renderer: ${err}`);
    if (seq === drawSeq) drawPlain(frame, text);
    return;
  }
  // The window's turn after the renderer's script ran, which is work enough for one go.
  await new Promise((resolve) => setTimeout(resolve, 0));
  let images = {};
  const srcs = md.localImages(text);
  if (srcs.length) {
    try {
      const got = await invoke('review_images', { path, srcs });
      if (got && typeof got === 'object') images = got;
    } catch (err) {
      console.warn(`review_images: ${err}`);
    }
  }
  if (seq !== drawSeq || ui.frame !== frame) return;
  const win = frame.contentWindow;
  const page = frame.contentDocument;
  const y = win ? win.scrollY : 0;
  // A draft's diagrams stop being drawn once the dialog closes or another draft is drawn.
  const live = () => seq === drawSeq && Boolean(ui) && ui.dialog.open && ui.frame === frame;
  await md.mount(page, text, { images, link: LINK, live, opens: OPENS() });
  if (!page.__reviewLinks) {
    page.__reviewLinks = true;
    page.addEventListener('click', (e) => onPress(e));
  }
  if (win) win.scrollTo(0, y);
}

async function drawHtml(seq, text) {
  let html = text;
  try {
    // The frame runs none of it regardless; leaving the scripts out keeps the page quiet.
    html = (await loadRenderer()).sanitizePage(text, { link: LINK, opens: OPENS() });
  } catch (err) {
    console.warn(`review renderer: ${err}`);
  }
  if (seq !== drawSeq) return;
  textFrame('html').srcdoc = html;
}

async function draw(force) {
  const path = state.files[state.selected];
  if (!ui || !path || (drawing && !force)) return;
  const seq = ++drawSeq;
  drawing = true;
  try {
    let page;
    try {
      const layer = state.layers[state.selected];
      page = await invoke('review_render', layer ? { path, layer } : { path });
    } catch (err) {
      if (seq !== drawSeq) return;
      ui.foot.hidden = !state.card;
      if (state.stamp !== 'missing') {
        state.stamp = 'missing';
        drawMissing();
      }
      return;
    }
    if (seq !== drawSeq || !page || typeof page !== 'object') return;
    ui.foot.hidden = !(page.steer === true || state.card);
    if (page.stamp === state.stamp) return;
    state.stamp = page.stamp;
    const text = typeof page.text === 'string' ? page.text : '';
    if (page.kind === 'html') await drawHtml(seq, text);
    else await drawMarkdown(seq, path, text);
  } finally {
    if (seq === drawSeq) drawing = false;
  }
}

function select(i) {
  state.selected = i;
  state.stamp = null;
  drawFiles();
  showView();
  draw(true);
}

// A press on a link in a Markdown draft's frame, where the browser lets the page hear it.
// In-page links are left to the frame, which scrolls to them by itself.
function onPress(e) {
  const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
  const href = a ? linkOf(a.getAttribute('href')) : null;
  if (href === null) return;
  e.preventDefault();
  follow(href, a.textContent || '');
}

// Where a draft's link leads: links to other drafts open them in the list, web links go to the
// person's browser once the person said so in the app's dialog.
async function follow(href, words = '') {
  if (!ui || !ui.dialog.open) return;
  if (/^(?:https?:|mailto:)/i.test(href)) {
    try {
      await openLink(href, linkReading(words, href)?.others || []);
    } catch (err) {
      console.warn(`review_open_web: ${err}`);
      setNote(String(err));
    }
    return;
  }
  if (/\.md(?:#.*)?$/i.test(href) && !/^[a-z][a-z0-9+.-]*:/i.test(href)) {
    let target;
    try {
      target = await invoke('review_link', { current: state.files[state.selected], href });
    } catch (err) {
      console.warn(`review_link: ${err}`);
      return;
    }
    if (typeof target !== 'string' || !target) return;
    let i = state.files.indexOf(target);
    if (i < 0) {
      state.files.push(target);
      state.layers.push('');
      i = state.files.length - 1;
    }
    select(i);
  }
}

async function answer(text) {
  const words = String(text || '').trim();
  if (!words) {
    ui.field.focus();
    return;
  }
  const buttons = [ui.send, ...ui.chips.querySelectorAll('button')];
  for (const b of buttons) b.disabled = true;
  const card = state.card;
  if (card) {
    try {
      await invoke('answer_question', { slug: card.slug, text: words });
    } catch (err) {
      console.warn(`answer_question: ${err}`);
      setNote(word('review_not_saved', 'Your answer was not saved. Try again.'));
      for (const b of buttons) b.disabled = false;
      ui.send.disabled = ui.field.value.trim() === '';
      return;
    }
    ui.field.value = '';
    setNote(word('review_thanks', "Thanks. I'll come back with a new version."));
    try {
      if (typeof card.onAnswered === 'function') card.onAnswered();
    } catch (err) {
      console.warn(`onAnswered: ${err}`);
    }
    setTimeout(() => {
      if (state.card === card && ui.dialog.open) ui.dialog.close();
    }, CLOSE_AFTER_MS);
    return;
  }
  try {
    await invoke('review_steer', { path: state.files[state.selected], words });
    ui.field.value = '';
    setNote(word('review_sent', 'Sent.'));
  } catch (err) {
    setNote(String(err));
  }
  for (const b of buttons) b.disabled = false;
  ui.send.disabled = ui.field.value.trim() === '';
}

function open(files, title, preview, card, layers) {
  if (!ui) build();
  if (ui.site) {
    ui.site.remove();
    ui.site = null;
  }
  state.files = files.slice();
  state.layers = files.map((_, i) => (Array.isArray(layers) && typeof layers[i] === 'string' ? layers[i] : ''));
  state.selected = 0;
  state.stamp = null;
  state.title = title || titleFromPath(files[0]);
  state.preview = typeof preview === 'string' && /^https?:\/\//i.test(preview) ? preview : null;
  state.onSite = false;
  state.card = card || null;
  ui.title.replaceChildren(asItActsNode(state.title));
  ui.field.value = '';
  ui.send.disabled = true;
  setNote('');
  drawFiles();
  drawFoot();
  ui.foot.hidden = !state.card;
  showView();
  if (!ui.dialog.open) ui.dialog.showModal();
  clearInterval(redraw);
  redraw = setInterval(() => draw(false), REDRAW_MS);
  draw(true);
}

// The draft behind a question card.
export function openReviewCard(card) {
  if (!card || typeof card.path !== 'string' || !card.path) return;
  open([card.path], titleFromPath(card.path), null, card);
}

function firstRunShowing() {
  const box = document.getElementById('firstrun-root');
  return Boolean(box && !box.hidden);
}

async function poll() {
  let reply;
  try {
    const text = await invoke('daemon_get', { path: '/review/requests' });
    reply = typeof text === 'string' ? JSON.parse(text) : text;
  } catch (err) {
    return;
  }
  if (!reply || typeof reply !== 'object') return;
  // During first run nothing opens, and what arrives stays unseen until it is done.
  if (state.seen !== null && firstRunShowing()) return;
  const next = freshRequests(state.seen, reply.requests);
  state.seen = next.seen;
  if (!next.fresh.length) return;
  const newest = next.fresh.reduce((a, b) => (b.id > a.id ? b : a));
  const listed = Array.isArray(newest.files) ? newest.files : [];
  const named = Array.isArray(newest.layers) ? newest.layers : [];
  const files = [];
  const layers = [];
  listed.forEach((f, i) => {
    if (typeof f !== 'string' || !f) return;
    files.push(f);
    layers.push(typeof named[i] === 'string' ? named[i] : '');
  });
  if (!files.length) return;
  open(files, typeof newest.title === 'string' ? newest.title : '', newest.preview, null, layers);
}

// The service's review requests, polled from the start.
export function watchReviewRequests() {
  if (!hasBridge) return;
  // The window's word of a press in a frame that runs no script (the page cannot hear it there).
  if (listen)
    listen('review:link', (e) => {
      const href = linkOf(e.payload);
      if (href !== null) follow(href);
    });
  poll();
  setInterval(poll, POLL_MS);
}
