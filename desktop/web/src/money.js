// The money home and its screens: the month's report with its shelf, the details grouped by an
// axis, items, views, bills, what you own and the payments not yet named, with the question
// inbox set into the report and the talk box routed here. Every word and figure comes from the
// money commands; the screens draw, keep which screen is up, and hold a redraw back while the
// person is busy. Everything drawn is agents' and banks' text: it is escaped before it becomes
// markup, and the Markdown reader below makes markup only of escaped text.
import { LOCALE, fatal, fill, invoke } from './page.js';
import { mountHold } from './hold.js';
import { render as renderChart } from './qbl-chart.js';

// ---- the Markdown reader and small pure helpers (also run under node --test) -------------

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const esc = (s) => String(s === undefined || s === null ? '' : s).replace(/[&<>"']/g, (c) => ESCAPES[c]);

// "1 200", "5 %" and "12 €" keep their parts together.
const keepTogether = (escaped) => escaped.replace(/(\d) (?=[\d%€])/g, '$1\u00a0');

// Bold and italic marks of already escaped text.
function emphasis(escaped) {
  return keepTogether(escaped)
    .replace(/\*\*(?=\S)(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/(^|[^\w*])\*(?=[^\s*])([^*]+?)\*(?![\w*])/g, '$1<em>$2</em>')
    .replace(/(^|[^\w])_(?=[^\s_])([^_]+?)_(?!\w)/g, '$1<em>$2</em>');
}

// One piece of text without code spans: its links, then its marks.
function linksAndMarks(text) {
  let out = '';
  let at = 0;
  // No bracket inside a link's words: an unclosed "[" then costs one look ahead, not one per
  // "[" to the end of the text, which froze the page on a long text full of them.
  const link = /\[([^[\]]*)\]\(([^()\s]*)\)/g;
  for (let m; (m = link.exec(text)); ) {
    out += emphasis(esc(text.slice(at, m.index)));
    const words = emphasis(esc(m[1]));
    // Only a web link opens, and in a browsing context of its own; any other is its words.
    out += /^https?:\/\//i.test(m[2])
      ? `<a href="${esc(m[2])}" target="_blank" rel="noopener noreferrer">${words}</a>`
      : words;
    at = m.index + m[0].length;
  }
  return out + emphasis(esc(text.slice(at)));
}

function inlineHtml(text) {
  const parts = String(text).split(/(`[^`]+`)/);
  return parts
    .map((p) =>
      p.length > 2 && p.startsWith('`') && p.endsWith('`') ? `<code>${esc(p.slice(1, -1))}</code>` : linksAndMarks(p),
    )
    .join('');
}

const isTableLine = (line) => /^\s*\|/.test(line);
// One character class only: a long line of dashes that ends otherwise is read in one pass.
const isSeparator = (line) => /^[\s|:-]*$/.test(line) && line.includes('-');
function cellsOf(line) {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  return s.split('|').map((c) => c.trim());
}

// The screens' Markdown: fences (a qbl-chart fence becomes a chart place), tables, lists,
// small headings and paragraphs, with inline marks and links.
function markdownHtml(text) {
  const lines = String(text === undefined || text === null ? '' : text)
    .replace(/\r\n?/g, '\n')
    .split('\n');
  const out = [];
  let para = [];
  let items = [];
  const flush = () => {
    if (para.length) out.push(`<p>${inlineHtml(para.join(' '))}</p>`);
    if (items.length) out.push(`<ul>${items.map((i) => `<li>${inlineHtml(i)}</li>`).join('')}</ul>`);
    para = [];
    items = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = /^\s*```\s*([\w-]*)\s*$/.exec(line);
    if (fence) {
      flush();
      const body = [];
      for (i++; i < lines.length && !/^\s*```\s*$/.test(lines[i]); i++) body.push(lines[i]);
      out.push(
        fence[1] === 'qbl-chart'
          ? `<div class="qbl-chart-place" data-block="${esc(body.join('\n'))}"></div>`
          : `<pre><code>${esc(body.join('\n'))}</code></pre>`,
      );
      continue;
    }
    if (isTableLine(line) && i + 1 < lines.length && isSeparator(lines[i + 1])) {
      flush();
      const head = cellsOf(line);
      const rows = [];
      for (i += 2; i < lines.length && isTableLine(lines[i]) && lines[i].trim(); i++) rows.push(cellsOf(lines[i]));
      i--;
      out.push(
        `<table class="md-table"><thead><tr>${head.map((c) => `<th>${inlineHtml(c)}</th>`).join('')}</tr></thead>` +
          `<tbody>${rows.map((r) => `<tr>${r.map((c) => `<td>${inlineHtml(c)}</td>`).join('')}</tr>`).join('')}</tbody></table>`,
      );
      continue;
    }
    const item = /^\s*[-*] (.*)$/.exec(line);
    if (item) {
      if (para.length) {
        out.push(`<p>${inlineHtml(para.join(' '))}</p>`);
        para = [];
      }
      items.push(item[1]);
      continue;
    }
    const heading = /^(#{1,6}) (.*)$/.exec(line);
    if (heading) {
      flush();
      const level = Math.min(6, heading[1].length + 2);
      out.push(`<h${level} class="md-h">${inlineHtml(heading[2].trim())}</h${level}>`);
      continue;
    }
    if (!line.trim()) {
      flush();
      continue;
    }
    if (items.length) flush();
    para.push(line.trim());
  }
  flush();
  return out.join('\n');
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
const localDate = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
// The stamp of an ask: the local time of the press, "2026-07-03-142501".
const askStamp = (d = new Date()) => `${localDate(d)}-${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;
function stampTime(stamp) {
  const m = /^(\d{4})-(\d{2})-(\d{2})-(\d{2})(\d{2})(\d{2})/.exec(String(stamp));
  return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime() : null;
}
// The round's stamp for an ask may be a second or two off the press.
function askIsDone(stamp, done) {
  const t = stampTime(stamp);
  if (t === null || !Array.isArray(done)) return false;
  return done.some((d) => {
    const u = stampTime(d);
    return u !== null && Math.abs(u - t) <= 2000;
  });
}

export { markdownHtml, inlineHtml, esc, askStamp, askIsDone, stampTime, localDate, fill };

// ---- page state ------------------------------------------------------------------------------

const SETTLE_MS = 3000;
const RAIL_WIDTH = 1040;

let W = {};
let SNAP = null;
let SETS = null;
let VIEW = { screen: 'report' };
let CHOSEN = null;
let AXIS = 'category';
const OPEN = new Set();
let SELECTED = null;
const PICKED = new Set();
const ASKED = new Map(); // key -> { stamp, at }
const FIRST_NAMED = new Map(); // row id -> when its name was first seen
const BEATEN = new Set(); // rows whose settle beat was loaded
let LAST_HTML = null;
let lastUnnamed = null;
let DEMO_OFFER = null;
let PAGE = null; // { title, body } of an item, view or bill
let ROOT = null;
let mounted = false;
let pointerDown = false;
let wide = typeof window !== 'undefined' && window.innerWidth >= RAIL_WIDTH;
let loading = null;
let reloadAfter = false;

const w = (key) => (W && typeof W[key] === 'string' ? W[key] : '');
const arr = (v) => (Array.isArray(v) ? v : []);
const dark = () => window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;

function monthWord(month) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(month));
  if (!m) return String(month);
  try {
    return new Intl.DateTimeFormat(w('_language') || 'en', { month: 'short', year: 'numeric' }).format(
      new Date(+m[1], +m[2] - 1, 1),
    );
  } catch {
    return String(month);
  }
}

// ---- loading -----------------------------------------------------------------------------------

async function load() {
  if (loading) {
    reloadAfter = true;
    return loading;
  }
  loading = (async () => {
    const now = Date.now();
    const settling = [...FIRST_NAMED].filter(([, t]) => now - t < SETTLE_MS).map(([id]) => id);
    try {
      SETS = await invoke('money_sets', { locale: LOCALE });
    } catch (err) {
      console.warn(`money_sets: ${err}`);
    }
    let snap;
    try {
      snap = await invoke('money_home', { period: CHOSEN, axis: AXIS, settling, locale: LOCALE, today: localDate() });
    } catch (err) {
      fatal(`could not read the money folder\n${err}`);
      return;
    }
    const unnamedNow = new Set();
    let named = false;
    for (const r of arr(snap && snap.ids)) {
      if (r.unnamed) unnamedNow.add(r.id);
      else if (lastUnnamed && lastUnnamed.has(r.id) && !FIRST_NAMED.has(r.id)) {
        FIRST_NAMED.set(r.id, Date.now());
        named = true;
      }
    }
    lastUnnamed = unnamedNow;
    SNAP = snap;
    // A row that just got its name is asked for again as settling, so it stays where the
    // person saw it for the settle beat instead of jumping to its group at once.
    if (named && SNAP) reloadAfter = true;
    else draw(false);
  })();
  try {
    await loading;
  } finally {
    loading = null;
  }
  if (reloadAfter) {
    reloadAfter = false;
    await load();
  }
}

// The settle beat: a row's settling ends three seconds after its name was seen, and the load
// that shows it in its group comes at the first tick after that, within 600 ms. A tick that
// comes late (a busy machine) still loads at once rather than leave the row to the 4 s poller.
function settleBeat() {
  const now = Date.now();
  let due = false;
  for (const [id, t] of FIRST_NAMED) {
    if (now - (t + SETTLE_MS) >= 0 && !BEATEN.has(id)) {
      BEATEN.add(id);
      due = true;
    }
  }
  if (due) load();
}

// ---- drawing -----------------------------------------------------------------------------------

const FIELD = 'input[type="text"], input:not([type]), textarea';
function focusedField() {
  const a = document.activeElement;
  if (!a || !a.matches || !a.matches(FIELD)) return null;
  return ROOT && ROOT.contains(a) ? a : null;
}

// Nothing is redrawn under a held pointer or a field being typed in; a redraw the screens
// asked for themselves waits only for a field that holds words.
function busy(forced) {
  const field = focusedField();
  if (forced) return Boolean(field && field.value.trim());
  return pointerDown || Boolean(field);
}

const controlKey = (n) => JSON.stringify(Object.entries(n.dataset).sort());

function draw(forced) {
  if (!SNAP || !ROOT) return;
  if (forced) LAST_HTML = null;
  // What the person said in the talk box is acknowledged under whichever screen is up.
  const html = screenHtml() + askedLine('foot');
  if (html === LAST_HTML || busy(forced)) return;
  const kept = new Map();
  for (const f of ROOT.querySelectorAll('[data-keep]')) kept.set(f.dataset.keep, f.value);
  // A control pressed from the keyboard keeps the focus across the redraw it causes, so the
  // next Tab goes on from there and not from the top of the page.
  const active = document.activeElement;
  const focused = active && active !== ROOT && ROOT.contains(active) && active.dataset.act ? controlKey(active) : null;
  const scroll = window.scrollY;
  const inbox = document.getElementById('inbox');
  if (inbox && ROOT.contains(inbox)) ROOT.before(inbox);
  ROOT.innerHTML = html;
  LAST_HTML = html;
  for (const f of ROOT.querySelectorAll('[data-keep]'))
    if (kept.has(f.dataset.keep)) f.value = kept.get(f.dataset.keep);
  if (focused)
    [...ROOT.querySelectorAll('[data-act]')].find((n) => controlKey(n) === focused)?.focus({ preventScroll: true });
  const slot = ROOT.querySelector('[data-slot="inbox"]');
  if (slot && inbox) slot.replaceWith(inbox);
  drawCharts();
  window.scrollTo(0, scroll);
  for (const send of ROOT.querySelectorAll('[data-needs]')) {
    const field = ROOT.querySelector(`[data-keep="${CSS.escape(send.dataset.needs)}"]`);
    send.disabled = !field || !field.value.trim();
  }
  for (const b of ROOT.querySelectorAll('[data-hold]')) {
    const box = b.closest('.ask-field');
    mountHold({
      btn: b,
      label: b.querySelector('span'),
      note: box.querySelector('.hold-note'),
      field: box.querySelector('textarea'),
      intoField: true,
      focusField: false,
    });
  }
}

function show(view) {
  VIEW = view;
  PAGE = null;
  draw(true);
  window.scrollTo(0, 0);
}

function drawCharts() {
  const ctx = SNAP && SNAP.chart_context;
  const host = { words: W, context: ctx, groups: ctx ? arr(ctx.group) : [], dark: dark(), monthWord };
  for (const place of ROOT.querySelectorAll('.qbl-chart-place')) renderChart(place, place.dataset.block, host);
}

const act = (name, extra = {}, label = '', cls = '') =>
  `<button type="button" class="${esc(cls)}" data-act="${esc(name)}"${Object.entries(extra)
    .map(([k, v]) => ` data-${k}="${esc(v)}"`)
    .join('')}>${esc(label)}</button>`;
const link = (name, extra, label, cls = '') =>
  `<a href="#" role="button" class="${esc(cls)}" data-act="${esc(name)}"${Object.entries(extra)
    .map(([k, v]) => ` data-${k}="${esc(v)}"`)
    .join('')}>${esc(label)}</a>`;
const bars = () => '<span class="working" aria-hidden="true"><i></i><i></i><i></i></span>';
const back = () => `<p class="back">${link('report', {}, w('back_to_report'))}</p>`;
const chartBlock = (text) => `<div class="qbl-chart-place" data-block="${esc(text)}"></div>`;

// `said` stands in for the asked words where a reply brings its own (what you own does).
function askedLine(key, said = null) {
  const a = ASKED.get(key);
  if (!a) return '';
  if (!SNAP.demo && askIsDone(a.stamp, SNAP.asks_done)) return '';
  const text =
    said !== null
      ? said
      : SNAP.demo
        ? w('demo_asked')
        : fill(w('asked_ack'), { time: `${pad(a.at.getHours())}:${pad(a.at.getMinutes())}` });
  return `<p class="asked" data-asked="${esc(key)}">${esc(text)}</p>`;
}

function screenHtml() {
  switch (VIEW.screen) {
    case 'details':
      return detailsHtml();
    case 'item':
    case 'view':
    case 'bill':
      return pageHtml();
    case 'bills':
      return billsHtml();
    case 'holdings':
      return holdingsHtml();
    case 'unnamed':
      return unnamedHtml();
    default:
      return reportHtml();
  }
}

// ---- the report ----------------------------------------------------------------------------

function activityHtml() {
  const s = SNAP;
  if (s.starting) return '';
  if (s.first_day) {
    let html =
      `<section class="first-day"><h2>${esc(w('first_day_title'))}</h2><p>${esc(w('first_day_text'))}</p>` +
      `${act('start', {}, w('first_day_start'), 'primary')}`;
    if (DEMO_OFFER && DEMO_OFFER.question)
      html +=
        `<p class="demo-offer">${esc(DEMO_OFFER.question)} ${act('demo-open', {}, DEMO_OFFER.accept || '')}</p>` +
        (DEMO_OFFER.reassurance ? `<p class="quiet">${esc(DEMO_OFFER.reassurance)}</p>` : '');
    return `${html}${startError()}</section>`;
  }
  if (!s.running && !s.reachable)
    return `<section class="activity"><p class="quiet">${esc(w('checking_helper'))}</p></section>`;
  return (
    `<section class="activity${s.running ? ' running' : ''}"><p>${s.running ? bars() : ''}<span class="activity-line">${esc(s.activity)}</span></p>` +
    `${s.running ? '' : act('start', {}, s.button)}${startError()}</section>`
  );
}

let START_ERROR = null;
const startError = () =>
  START_ERROR ? `<p class="risk">${esc(fill(w('error_start'), { error: START_ERROR }))}</p>` : '';
let ASK_ERROR = null;
const askError = () => (ASK_ERROR ? `<p class="risk">${esc(fill(w('error_wake'), { error: ASK_ERROR }))}</p>` : '');

function setsHtml() {
  const scopes = arr(SETS && SETS.scopes);
  if (scopes.length < 2) return '';
  const needs = new Set(arr(SETS.needs_you));
  return `<nav class="sets">${scopes
    .map((x) => {
      const on = x.slug === SETS.selected;
      const dot = needs.has(x.slug) && !on ? '<span class="dot" aria-hidden="true">•</span>' : '';
      return `<button type="button" class="set${on ? ' on' : ''}" data-act="set" data-slug="${esc(x.slug)}">${esc(x.name)}${dot}</button>`;
    })
    .join('')}</nav>`;
}

function catchUpHtml() {
  const c = SNAP.catch_up;
  if (c && typeof c === 'object')
    return (
      `<section class="catch-up card"><p>${esc(c.sentence)}</p><p>${act('catch-up', { mode: 'all' }, w('catch_up_update'), 'primary')} ` +
      `${c.reports_only ? act('catch-up', { mode: 'reports' }, w('catch_up_reports_only')) : ''} ${act('catch-up', { mode: 'later' }, w('catch_up_later'))}</p>` +
      `${askedLine('catch-up')}</section>`
    );
  if (SNAP.catch_up_put_off)
    return `<p class="quiet catch-up-off">${link('catch-up', { mode: 'again' }, w('catch_up_again'))}</p>`;
  return '';
}

// A column the round named like a field ("group", "first_seen") heads it as a word does.
const headWord = (h) =>
  /^[a-z][a-z0-9]*(_[a-z0-9]+)*$/.test(String(h))
    ? String(h).charAt(0).toUpperCase() + String(h).slice(1).replace(/_/g, ' ')
    : h;

function tableHtml(door, clickable) {
  const cols = arr(door.text_columns);
  const head = arr(door.header)
    .map((h, i) => `<th class="${i > 0 && !cols[i - 1] ? 'num' : ''}">${inlineHtml(headWord(h))}</th>`)
    .join('');
  const rows = arr(door.rows)
    .map(
      (r) =>
        `<tr>${arr(r)
          .map((c, i) => {
            const cls = i > 0 && !cols[i - 1] ? 'num' : '';
            if (i === 0 && clickable)
              return `<td>${link('open-group', { group: c }, String(c).replace(/[*_`]/g, ''))}</td>`;
            return `<td class="${cls}">${inlineHtml(c)}</td>`;
          })
          .join('')}</tr>`,
    )
    .join('');
  return `<table class="report-table"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`;
}

function shelfHtml() {
  const shelf = arr(SNAP.shell);
  const also = arr(SNAP.also);
  if (!shelf.length && !also.length) return '';
  const groups = shelf
    .map((g) => {
      const year =
        g.year === null || g.year === undefined
          ? ''
          : g.year_written
            ? link('period', { period: g.year }, g.year, 'year')
            : `<span class="year">${esc(g.year)}</span>`;
      return `<span class="shelf-group">${year}${arr(g.items)
        .map((i) => link('period', { period: i.slug }, i.word))
        .join(' ')}</span>`;
    })
    .join('');
  const joint = also.length
    ? `<span class="shelf-group also">${esc(w('also_written'))} ${also.map((a) => link('period', { period: a.slug }, a.word)).join(' ')}</span>`
    : '';
  return `<nav class="shelf">${groups}${joint}</nav>`;
}

function reportBlock() {
  const r = SNAP.report;
  let html = `<article class="report">${shelfHtml()}`;
  if (r.title) html += `<h1>${inlineHtml(r.title)}</h1>`;
  for (const s of arr(r.sections)) {
    html += '<section class="report-section">';
    if (s.heading) html += `<h2>${inlineHtml(s.heading)}</h2>`;
    if (s.before) html += markdownHtml(s.before);
    if (s.door) html += tableHtml(s.door, true);
    if (s.after) html += markdownHtml(s.after);
    html += '</section>';
  }
  html += `${viewsHtml()}<p class="report-foot">${link('print', {}, w('save_pdf'))}</p></article>`;
  if (SNAP.accepted) html += `<p class="accepted">${esc(w('home_month_accepted'))}</p>`;
  return html;
}

// The pages the round wrote beside the report, by their titles.
function viewsHtml() {
  const views = arr(SNAP.view);
  if (!views.length) return '';
  return `<nav class="views">${views.map((v) => link('view', { slug: v.slug }, v.title || v.slug)).join(' ')}</nav>`;
}

function readTable() {
  const read = arr(SNAP.read);
  if (!read.length) return '';
  return (
    `<section class="read-table card"><h3>${esc(w('read_table_title'))}</h3><table><tbody>${read
      .map(
        (r) =>
          `<tr><td>${esc(r.source)}</td><td class="num">${esc(r.count)}</td><td class="quiet">${esc(r.window)}</td></tr>`,
      )
      .join('')}</tbody></table>` +
    `${arr(SNAP.coverage)
      .map((c) => `<p class="coverage">${esc(c)}</p>`)
      .join('')}</section>`
  );
}

function recurringHtml() {
  const list = arr(SNAP.recurring);
  if (!list.length) return '';
  const ledger = SNAP.chart_context && SNAP.chart_context.ledger;
  return (
    `<section class="recurring"><h3>${esc(w('recurring_title'))}</h3>` +
    `${ledger ? chartBlock('{"builtin":"savings"}') : ''}<ul>${list
      .map(
        (r) =>
          `<li><span class="name">${r.item ? link('item', { slug: r.item }, r.commitment) : esc(r.commitment)}</span> ` +
          `<span class="amount">${esc(r.amount)}</span>${r.last_seen ? ` <span class="quiet">${esc(r.last_seen)}</span>` : ''}` +
          ` <span class="decision${r.verified ? ' verified' : ''}">${esc(r.decision)}</span></li>`,
      )
      .join('')}</ul>` +
    `${typeof SNAP.spoken_for === 'string' ? chartBlock(SNAP.spoken_for) : ''}</section>`
  );
}

function railHtml(withRead) {
  const s = SNAP;
  let html =
    `<section class="every-line card"><h3>${esc(w('every_line_title'))}</h3><p>${esc(s.every_line)}</p>` +
    `${s.has_rows ? act('details', {}, w('show_details')) : ''}</section>`;
  if (s.holdings && s.holdings.home_line)
    html += `<section class="holdings-line card"><p>${esc(s.holdings.home_line)}</p>${act('holdings', {}, w('holdings_open'))}</section>`;
  if (s.running)
    html += `<section class="still-working card">${bars()}<h3>${esc(w('rail_still_working_title'))}</h3><p class="quiet">${esc(w('rail_still_working_text'))}</p></section>`;
  return withRead ? html + readTable() : html;
}

function reportHtml() {
  const s = SNAP;
  let html = '';
  if (s.demo)
    html +=
      `<section class="demo-banner"><strong>${esc(s.demo.title)}</strong> ${esc(w('demo_banner_text'))}` +
      `${s.demo.fixture_note ? ` <span class="quiet">${esc(s.demo.fixture_note)}</span>` : ''} ${act('demo-leave', {}, w('demo_leave'))}</section>`;
  html += setsHtml();
  html += '<div data-slot="inbox"></div>';
  html += catchUpHtml();
  if (!s.demo) html += activityHtml();
  if (s.total) html += `<p class="saved-total">${esc(s.total)}</p>`;
  if (SETS && typeof SETS.across === 'string' && SETS.across) html += `<p class="across">${esc(SETS.across)}</p>`;
  if (s.unnamed_card)
    html += `<section class="unnamed-card card"><p>${esc(s.unnamed_card)}</p>${act('unnamed', {}, w('unnamed_open'))}</section>`;
  const soon = arr(s.due_soon);
  if (soon.length || arr(s.bill_sections).length)
    html += `<section class="due-soon"><h3>${esc(w('bills_due_soon'))}</h3>${billList(soon)}<p>${link('bills', {}, w('bills_title'))}</p></section>`;
  let main = '';
  if (!s.report) {
    if (s.said)
      main += `<section class="said"><h3>${esc(w('what_you_said_label'))}</h3>${markdownHtml(s.said)}</section>`;
    main += readTable() + viewsHtml();
  } else {
    main += reportBlock();
  }
  if (s.ledger_unreadable) main += `<p class="note risk">${esc(w('ledger_unreadable'))}</p>`;
  main += recurringHtml();
  // Wide windows keep what the report rests on in a rail beside it; narrow ones below it.
  if (wide)
    html += `<div class="with-rail"><div class="main-col">${main}</div><aside class="side-rail">${railHtml(Boolean(s.report))}</aside></div>`;
  else html += main + railHtml(Boolean(s.report));
  html += askError();
  if (!s.demo && SETS && SETS.add)
    html += `<p class="add-set">${link('add-set', {}, SETS.add)}</p>${askedLine('add-set')}`;
  return `<div class="money-screen report-screen">${html}</div>`;
}

function billList(bills) {
  return `<ul class="bills">${arr(bills)
    .map(
      (b) =>
        `<li>${b.file ? link('bill', { name: b.file }, b.name) : `<span class="name">${esc(b.name)}</span>`}` +
        `${b.from ? ` <span class="quiet">${esc(b.from)}</span>` : ''} <span class="amount">${esc(b.amount)}</span> <span class="due">${esc(b.due)}</span>` +
        ` <span class="status">${esc(b.status)}</span>${b.warning ? `<span class="warning risk">${esc(b.warning)}</span>` : ''}</li>`,
    )
    .join('')}</ul>`;
}

// ---- details and rows -------------------------------------------------------------------------

function rowHtml(r, group) {
  const live = SNAP.live_row === r.id;
  const selected = SELECTED === r.id;
  const t = FIRST_NAMED.get(r.id);
  const settling = t !== undefined && Date.now() - t < SETTLE_MS;
  const name = r.name
    ? `<span class="name${r.certainty === 'guess' ? ' guess' : ''}">${esc(r.name)}</span>`
    : `<span class="name placeholder">${esc(w('certainty_unnamed'))}</span>`;
  let html =
    `<div class="row${selected ? ' selected' : ''}${settling ? ' settling' : ''}" data-act="row" data-id="${esc(r.id)}" data-group="${esc(group)}" tabindex="0" role="button" aria-expanded="${selected}">` +
    `<span class="day">${esc(r.day)}</span><span class="who">${name}${r.you_said ? ` <span class="said">“${esc(r.you_said)}”</span>` : ''}</span>` +
    `<span class="bank">${esc(r.bank_text)}${r.account ? ` · ${esc(r.account)}` : ''}</span>` +
    `<span class="status">${live ? bars() : ''}${esc(r.status)}</span><span class="amount">${esc(r.amount)}</span></div>`;
  if (selected || settling) {
    html += `<div class="row-more">${r.evidence ? `<p class="evidence">${esc(r.evidence)}</p>` : ''}`;
    if (r.named_at && r.named_at_key)
      html += `<p class="quiet">${esc(fill(w(r.named_at_key), { when: whenText(r.named_at) }))}</p>`;
    html += '</div>';
  }
  if (selected) {
    html += `<div class="verbs">${arr(r.verbs)
      .map((v, i) => act('verb', { id: r.id, index: i }, v.word))
      .join(' ')}</div>`;
    if (VIEW.verb && VIEW.verb.id === r.id) {
      const v = arr(r.verbs)[VIEW.verb.index] || {};
      html += fieldHtml(`row:${r.id}`, v.placeholder, 'send-verb');
    }
    html += askedLine(`row:${r.id}`);
  }
  if ((selected || live) && r.lines) {
    if (Array.isArray(r.lines.rows))
      html += `<table class="lines"><tbody>${r.lines.rows
        .map(
          (l) =>
            `<tr><td>${esc(l.line)}</td><td class="quiet">${esc(l.source)}</td><td class="num">${esc(l.amount)}</td></tr>`,
        )
        .join('')}</tbody></table>`;
    else if (r.lines.text) html += `<div class="lines">${markdownHtml(r.lines.text)}</div>`;
  }
  return html;
}

// A field for the person's words, with hold-to-speak beside it and a send button that needs
// words; what is typed survives a redraw (data-keep).
function fieldHtml(key, placeholder, sendAct, extra = {}) {
  const data = Object.entries({ key, ...extra })
    .map(([k, v]) => ` data-${k}="${esc(v)}"`)
    .join('');
  return (
    `<div class="ask-field"><textarea rows="2" data-keep="${esc(key)}" placeholder="${esc(placeholder)}"></textarea>` +
    `<div class="ask-row"><button type="button" class="hold-here" data-hold="${esc(key)}"><span>${esc(w('hold_to_speak'))}</span></button>` +
    `<button type="button" class="primary" data-act="${esc(sendAct)}" data-needs="${esc(key)}"${data}>${esc(w('send'))}</button></div>` +
    '<span class="hold-note"></span></div>'
  );
}

function detailsHtml() {
  const s = SNAP;
  let html = back();
  html += `<p class="eyebrow">${esc(s.every_line)}</p>`;
  html += `<p class="activity-line">${s.running ? bars() : ''}${esc(s.activity)}</p>`;
  const title =
    s.rows_period && s.details_title_tpl
      ? fill(s.details_title_tpl, { period: monthWordLong(s.rows_period) })
      : s.details_title;
  html += `<h1>${esc(title)}</h1>`;
  html += `<p class="axes">${esc(w('grouped_by'))} ${arr(s.axes)
    .map((a) =>
      a.slug === s.axis ? `<span class="axis on">${esc(a.name)}</span>` : act('axis', { slug: a.slug }, a.name, 'axis'),
    )
    .join(' ')} ${act('describe', {}, w('describe_grouping'), 'link')}</p>`;
  if (VIEW.describe) html += fieldHtml('describe', w('describe_placeholder'), 'send-describe') + askedLine('describe');
  const groups = arr(s.groups);
  if (!groups.length)
    return `<div class="money-screen details-screen">${html}<p class="quiet">${esc(w('details_empty'))}</p></div>`;
  for (const g of groups) {
    const open = OPEN.has(g.label);
    html +=
      `<section class="group${g.unnamed ? ' unnamed' : ''}"><button type="button" class="group-head" data-act="group" data-group="${esc(g.label)}">` +
      `<span class="fold">${open ? '▾' : '▸'}</span> <span class="label">${esc(g.label)}</span> <span class="quiet">${esc(g.rows_word)}</span>` +
      `${g.in_report ? ` <span class="in-report">${esc(g.in_report)}</span>` : ''}${s.live_group === g.label ? bars() : ''}` +
      `<span class="total">${esc(g.total)}</span></button>`;
    if (open) {
      html += arr(g.rows)
        .map((r) => rowHtml(r, g.label))
        .join('');
      if (!(g.unnamed && !arr(g.rows).length)) {
        html += `<p class="plus">+ ${arr(g.plus)
          .map((p, i) => link('plus', { group: g.label, index: i }, `${p}…`))
          .join(' ')}</p>`;
        if (VIEW.plus && VIEW.plus.group === g.label)
          html += fieldHtml(`group:${g.label}`, '', 'send-plus', { group: g.label });
      }
      html += askedLine(`group:${g.label}`);
    }
    html += '</section>';
  }
  return `<div class="money-screen details-screen">${html}${askError()}</div>`;
}

// "5 Mar, 14:02" of a stamp to the minute, in the reader's language.
function whenText(stamp) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})/.exec(String(stamp));
  if (!m) return String(stamp);
  try {
    return new Intl.DateTimeFormat(w('_language') || 'en', {
      day: 'numeric',
      month: 'short',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    }).format(new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]));
  } catch {
    return String(stamp);
  }
}

function monthWordLong(period) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(period));
  if (!m) return SNAP.shown_words || String(period);
  try {
    return new Intl.DateTimeFormat(w('_language') || 'en', { month: 'long', year: 'numeric' }).format(
      new Date(+m[1], +m[2] - 1, 1),
    );
  } catch {
    return String(period);
  }
}

// ---- the other screens -------------------------------------------------------------------------

function pageHtml() {
  if (!PAGE) return `<div class="money-screen page-screen">${back()}<p class="quiet">…</p></div>`;
  return (
    `<div class="money-screen page-screen">${back()}${PAGE.caption ? `<p class="eyebrow">${esc(PAGE.caption)}</p>` : ''}` +
    `${PAGE.title ? `<h1>${esc(PAGE.title)}</h1>` : ''}<div class="page-body">${PAGE.error ? `<p class="risk">${esc(PAGE.error)}</p>` : markdownHtml(PAGE.body)}</div></div>`
  );
}

function billsHtml() {
  return `<div class="money-screen bills-screen">${back()}<h1>${esc(w('bills_title'))}</h1>${arr(SNAP.bill_sections)
    .map((x) => `<section class="bill-section"><h3>${esc(x.title)}</h3>${billList(x.bills)}</section>`)
    .join('')}</div>`;
}

function researchVerb(v) {
  if (!v) return '';
  return `${act('research', { kind: v.kind, holding: v.holding ?? '', isin: v.isin ?? '', account: v.account ?? '', key: v.key }, v.label, 'link')}${askedLine(`research:${v.key}`, (SNAP.holdings && SNAP.holdings.asked_word) || '')}`;
}

function holdingsHtml() {
  const h = SNAP.holdings;
  let html = `${back()}<h1>${esc(w('holdings_title'))}</h1>`;
  if (!h)
    return `<div class="money-screen holdings-screen">${html}<p class="quiet">${esc(w('holdings_missing'))}</p></div>`;
  html += `<p class="eyebrow">${esc(h.read)}</p>`;
  for (const a of arr(h.accounts)) {
    html +=
      `<section class="account"><h3>${esc(a.account)} <span class="amount">${esc(a.value)}</span></h3>` +
      `${a.change ? `<p class="quiet">${esc(a.change)}</p>` : ''}<ul>${arr(a.funds)
        .map(
          (f) =>
            `<li><span class="name">${esc(f.name)}</span> ` +
            `<span class="amount">${esc(f.value)}</span> ${arr(f.verbs).map(researchVerb).join(' ')}</li>`,
        )
        .join('')}</ul></section>`;
  }
  html += `<p class="holdings-total">${esc(h.total)}</p>`;
  if (arr(h.across).length) html += `<p class="across-verbs">${arr(h.across).map(researchVerb).join(' ')}</p>`;
  if (arr(h.debts).length)
    html += `<section><h3>${esc(w('holdings_debts_title'))}</h3><ul>${arr(h.debts)
      .map(
        (d) =>
          `<li><span class="name">${esc(d.loan)}</span> <span class="amount">${esc(d.balance)}</span> <span class="quiet">${esc(d.detail)}</span> ${researchVerb(d.verb)}</li>`,
      )
      .join('')}</ul></section>`;
  if (h.costs)
    html +=
      `<section><h3>${esc(h.costs.title)}</h3>${h.costs.statement ? `<p>${esc(h.costs.statement)}</p>` : ''}` +
      `${h.costs.estimate ? `<p class="quiet">${esc(h.costs.estimate)}</p>` : ''}<ul>${arr(h.costs.lines)
        .map(
          (c) =>
            `<li>${esc(c.holding)} <span class="amount${c.estimate ? ' estimate' : ''}">${esc(c.fees)}${c.estimate ? '*' : ''}</span></li>`,
        )
        .join('')}</ul></section>`;
  if (arr(h.pensions).length)
    html += `<section><h3>${esc(w('holdings_pensions_title'))}</h3><ul>${arr(h.pensions)
      .map((p) => `<li><span class="name">${esc(p.name)}</span> <span class="quiet">${esc(p.line)}</span></li>`)
      .join('')}</ul></section>`;
  if (arr(h.research).length)
    html += `<section><h3>${esc(w('holdings_research_title'))}</h3>${arr(h.research)
      .map(
        (r) =>
          `<article class="research"><h4>${esc(r.asked)}</h4>${markdownHtml(r.body)}<p class="quiet">${esc(r.source)}</p><p class="quiet">${esc(r.disclaimer)}</p></article>`,
      )
      .join('')}</section>`;
  return `<div class="money-screen holdings-screen">${html}</div>`;
}

function unnamedHtml() {
  const s = SNAP;
  let html = `${back()}<h1>${esc(s.unnamed_card || w('unnamed_title'))}</h1>${chartBlock('{"builtin":"naming-progress"}')}`;
  html += `<section class="sources card"><p>${esc(w('unnamed_sources_text'))}</p>${act('look-into', {}, w('look_into'))}${askedLine('u:look')}</section>`;
  const byMonth = new Map();
  for (const u of arr(s.unnamed)) {
    if (!byMonth.has(u.month)) byMonth.set(u.month, { words: u.month_words, list: [] });
    byMonth.get(u.month).list.push(u);
  }
  for (const m of [...byMonth.keys()].sort().reverse()) {
    const { words, list } = byMonth.get(m);
    html += `<section class="unnamed-month"><h3>${esc(words)}</h3>`;
    for (const u of list) {
      const faint = (r) =>
        `<div class="row faint"><span class="day">${esc(r.day)}</span><span class="name">${esc(r.name)}</span><span class="bank">${esc(r.bank_text)}</span><span class="amount">${esc(r.amount)}</span></div>`;
      html +=
        `<div class="unnamed-entry">${arr(u.before).map(faint).join('')}` +
        `<button type="button" class="row pick${PICKED.has(u.row.id) ? ' picked' : ''}" data-act="pick" data-id="${esc(u.row.id)}">` +
        `<span class="day">${esc(u.row.day)}</span><span class="bank">${esc(u.row.bank_text)} · ${esc(u.row.account)}</span><span class="amount">${esc(u.row.amount)}</span></button>` +
        `${arr(u.after).map(faint).join('')}</div>`;
    }
    html += '</section>';
  }
  if (!s.demo) html += fieldHtml('unnamed', w('unnamed_placeholder'), 'send-unnamed') + askedLine('u:all');
  return `<div class="money-screen unnamed-screen">${html}${askError()}</div>`;
}

// ---- presses -----------------------------------------------------------------------------------

async function ask(key, args) {
  const now = new Date();
  const stamp = askStamp(now);
  ASKED.set(key, { stamp, at: now });
  ASK_ERROR = null;
  if (!SNAP.demo) {
    try {
      // Every key named, so the command table's check sees what the page sends.
      await invoke('money_ask', {
        verb: args.verb ?? '',
        rows: args.rows ?? [],
        group: args.group ?? null,
        words: args.words ?? null,
        period: SNAP.rows_period ?? null,
        catchUp: args.catchUp ?? null,
        stamp,
      });
    } catch (err) {
      ASKED.delete(key);
      ASK_ERROR = String(err);
      draw(true);
      throw err;
    }
  }
  draw(true);
  await load();
}

const fieldValue = (key) => {
  const f = ROOT.querySelector(`[data-keep="${CSS.escape(key)}"]`);
  return f ? f.value.trim() : '';
};
const clearField = (key) => {
  const f = ROOT.querySelector(`[data-keep="${CSS.escape(key)}"]`);
  if (f) {
    f.value = '';
    f.blur();
  }
};
const findRow = (id) => {
  for (const g of arr(SNAP.groups)) for (const r of arr(g.rows)) if (r.id === id) return r;
  return null;
};

// An item or a view opens at once and fills in; a bill opens only once it has been read, so a
// bill that cannot be read leaves the person where they were. A reply that comes after the
// person has moved on is dropped.
async function openPage(screen, command, args, shape) {
  const view = { screen, slug: args.slug || args.name };
  if (screen !== 'bill') {
    VIEW = view;
    PAGE = null;
    draw(true);
    window.scrollTo(0, 0);
  }
  let page;
  try {
    page = shape(await invoke(command, args));
  } catch (err) {
    if (screen === 'bill') {
      console.warn(`${command}: ${err}`);
      return;
    }
    page = { body: '', error: String(err) };
  }
  if (screen !== 'bill' && VIEW !== view) return;
  VIEW = view;
  PAGE = page;
  draw(true);
  window.scrollTo(0, 0);
}

const ACTIONS = {
  report: () => show({ screen: 'report' }),
  details: () => show({ screen: 'details' }),
  holdings: () => show({ screen: 'holdings' }),
  bills: () => show({ screen: 'bills' }),
  unnamed: () => show({ screen: 'unnamed' }),
  print: () => window.print(),
  period: async (d) => {
    CHOSEN = d.period;
    VIEW = { screen: 'report' };
    LAST_HTML = null;
    await load();
    window.scrollTo(0, 0);
  },
  'open-group': (d) => {
    OPEN.add(d.group);
    show({ screen: 'details' });
  },
  group: (d) => {
    if (OPEN.has(d.group)) OPEN.delete(d.group);
    else OPEN.add(d.group);
    draw(true);
  },
  axis: async (d) => {
    AXIS = d.slug;
    SELECTED = null;
    OPEN.clear();
    await load();
  },
  describe: () => {
    VIEW = { ...VIEW, describe: !VIEW.describe };
    draw(true);
  },
  row: (d, e) => {
    if (e.target.closest('button, a, textarea, input')) return;
    SELECTED = SELECTED === d.id ? null : d.id;
    VIEW = { ...VIEW, verb: null };
    draw(true);
  },
  verb: async (d) => {
    const r = findRow(d.id);
    const v = r && arr(r.verbs)[Number(d.index)];
    if (!v) return;
    if (v.takes_words) {
      VIEW = { ...VIEW, verb: { id: d.id, index: Number(d.index) } };
      draw(true);
      return;
    }
    await ask(`row:${d.id}`, { verb: v.word, rows: [d.id] });
  },
  'send-verb': async (d) => {
    const id = d.key.slice(4);
    const r = findRow(id);
    const v = r && arr(r.verbs)[VIEW.verb ? VIEW.verb.index : -1];
    const words = fieldValue(d.key);
    if (!v || !words) return;
    clearField(d.key);
    VIEW = { ...VIEW, verb: null };
    await ask(d.key, { verb: v.word, rows: [id], words });
  },
  plus: (d) => {
    VIEW = { ...VIEW, plus: { group: d.group, index: Number(d.index) } };
    draw(true);
  },
  'send-plus': async (d) => {
    const g = arr(SNAP.groups).find((x) => x.label === d.group);
    const words = fieldValue(d.key);
    if (!g || !words || !VIEW.plus) return;
    const verb = arr(g.plus)[VIEW.plus.index];
    clearField(d.key);
    VIEW = { ...VIEW, plus: null };
    await ask(d.key, { verb, rows: arr(g.rows).map((r) => r.id), group: g.label, words });
  },
  'send-describe': async (d) => {
    const words = fieldValue(d.key);
    if (!words) return;
    clearField(d.key);
    await ask('describe', { verb: w('group_it_this_way') || 'group it this way', words });
  },
  pick: (d) => {
    if (PICKED.has(d.id)) PICKED.delete(d.id);
    else PICKED.add(d.id);
    draw(true);
  },
  'look-into': async () => {
    const rows = PICKED.size ? [...PICKED] : arr(SNAP.unnamed).map((u) => u.row.id);
    await ask('u:look', { verb: w('look_into_verb_mail'), rows });
  },
  'send-unnamed': async (d) => {
    const words = fieldValue(d.key);
    if (!words) return;
    const rows = PICKED.size ? [...PICKED] : arr(SNAP.unnamed).map((u) => u.row.id);
    clearField(d.key);
    await ask('u:all', { verb: w('unnamed_ask_verb'), rows, words });
  },
  research: async (d) => {
    const stamp = askStamp();
    const key = `research:${d.key}`;
    ASKED.set(key, { stamp, at: new Date() });
    try {
      if (!SNAP.demo)
        await invoke('money_research', {
          kind: d.kind,
          holding: d.holding || null,
          isin: d.isin || null,
          account: d.account || null,
          stamp,
          locale: LOCALE,
        });
    } catch (err) {
      ASKED.delete(key);
      ASK_ERROR = String(err);
    }
    draw(true);
  },
  'catch-up': async (d) => {
    await ask('catch-up', { verb: '', catchUp: d.mode });
  },
  'add-set': async () => {
    await ask('add-set', { verb: (SETS && SETS.add_verb) || 'asked for another set' });
  },
  set: async (d) => {
    try {
      const reply = await invoke('money_select_set', { slug: d.slug, locale: LOCALE });
      SETS = { ...(SETS || {}), ...(reply || {}) };
    } catch (err) {
      console.warn(`money_select_set: ${err}`);
    }
    VIEW = { screen: 'report' };
    CHOSEN = null;
    LAST_HTML = null;
    await load();
  },
  start: async () => {
    START_ERROR = null;
    try {
      await invoke('money_start', {});
    } catch (err) {
      START_ERROR = String(err);
    }
    draw(true);
    await load();
  },
  'demo-open': async () => {
    try {
      await invoke('money_demo_open', { locale: LOCALE });
    } catch (err) {
      START_ERROR = String(err);
    }
    await load();
  },
  'demo-leave': async () => {
    try {
      await invoke('money_demo_leave', {});
    } catch (err) {
      ASK_ERROR = String(err);
      draw(true);
    }
  },
  item: (d) => openPage('item', 'money_item', { slug: d.slug }, (r) => ({ title: r.vendor || d.slug, body: r.body })),
  view: (d) => openPage('view', 'money_view', { slug: d.slug }, (r) => ({ title: r.title, body: r.body })),
  bill: (d) =>
    openPage('bill', 'money_bill', { name: d.name, locale: LOCALE }, (r) => ({
      caption: r.caption,
      title: r.payee,
      body: r.body,
    })),
};

function onClick(e) {
  const target = e.target.closest('[data-act]');
  if (!target || !ROOT.contains(target)) return;
  const name = target.dataset.act;
  const run = ACTIONS[name];
  if (!run) return;
  if (target.tagName === 'A') e.preventDefault();
  Promise.resolve(run({ ...target.dataset }, e)).catch((err) => console.warn(`${name}: ${err}`));
}

function onKey(e) {
  // A row is pressed from the keyboard as a button is.
  if ((e.key === 'Enter' || e.key === ' ') && e.target.matches && e.target.matches('[data-act="row"]')) {
    e.preventDefault();
    e.target.click();
    return;
  }
  const field = e.target.closest && e.target.closest('[data-keep]');
  if (field && e.key === 'Enter' && !e.shiftKey) {
    const send = field.parentElement.querySelector('[data-needs]');
    if (send) {
      e.preventDefault();
      if (field.value.trim()) send.click();
    }
  }
}

function onInput(e) {
  const field = e.target.closest && e.target.closest('[data-keep]');
  if (!field) return;
  const send = field.parentElement.querySelector('[data-needs]');
  if (send) send.disabled = !field.value.trim();
}

// The talk box speaks to the money round: about the item on screen, or in general.
async function say(words) {
  const text = String(words || '').trim();
  if (!text) return;
  if (VIEW.screen === 'item' && VIEW.slug)
    await ask('foot', { verb: 'said about a payment', group: VIEW.slug, words: text });
  else await ask('foot', { verb: 'said', words: text });
}

export const MONEY = { say };

export async function mountMoney(root) {
  ROOT = root;
  if (mounted) {
    await load();
    return;
  }
  try {
    W = await invoke('money_words', { locale: LOCALE });
  } catch (err) {
    fatal(`could not read the money words\n${err}`);
    return;
  }
  try {
    DEMO_OFFER = await invoke('money_demo_offer', { placement: 'empty_home', locale: LOCALE });
  } catch {
    DEMO_OFFER = null;
  }
  mounted = true;
  root.hidden = false;
  root.classList.add('money-home');
  const say = document.getElementById('say');
  if (say && w('home_talk_placeholder')) say.placeholder = w('home_talk_placeholder');
  root.addEventListener('click', onClick);
  root.addEventListener('keydown', onKey);
  root.addEventListener('input', onInput);
  document.addEventListener(
    'pointerdown',
    () => {
      pointerDown = true;
    },
    true,
  );
  const up = () => {
    pointerDown = false;
  };
  document.addEventListener('pointerup', up, true);
  document.addEventListener('pointercancel', up, true);
  window.addEventListener('resize', () => {
    const now = window.innerWidth >= RAIL_WIDTH;
    if (now !== wide) {
      wide = now;
      draw(true);
    }
  });
  if (window.matchMedia) window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => draw(true));
  await load();
  setInterval(load, 4000);
  setInterval(settleBeat, 500);
}
