// The money home and its screens: the month's report with its shelf, the details grouped by an
// axis, items, views, bills, what you own and the payments not yet named, with the question
// inbox set into the report and the talk box routed here. Every word and figure comes from the
// money commands; the screens draw, keep which screen is up, and hold a redraw back while the
// person is busy. Everything drawn is agents' and banks' text: it is built as elements around
// text nodes, never parsed as markup, and its inline marks are drawn as card text.
import { cardTextNodes } from './cardtext.js';
import { LOCALE, button, el, fatal, fill, focusLost, focusOnFrom, invoke } from './page.js';
import { mountHold } from './hold.js';
import { fillPayControl } from './paycontrol.js';
import { render as renderChart } from './qbl-chart.js';

// ---- the Markdown reader and small pure helpers (also run under node --test) -------------

const isTableLine = (line) => /^\s*\|/.test(line);
// One character class only: a long line of dashes that ends otherwise is read in one pass.
const isSeparator = (line) => /^[\s|:-]*$/.test(line) && line.includes('-');
function cellsOf(line) {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  return s.split('|').map((c) => c.trim());
}

// The screens' Markdown as blocks: fences (a qbl-chart fence is a chart's place), tables,
// lists, small headings and paragraphs. Their words keep their inline marks, which the card
// text reader draws.
function markdownBlocks(text) {
  const lines = String(text === undefined || text === null ? '' : text)
    .replace(/\r\n?/g, '\n')
    .split('\n');
  const out = [];
  let para = [];
  let items = [];
  const flush = () => {
    if (para.length) out.push({ type: 'p', text: para.join(' ') });
    if (items.length) out.push({ type: 'ul', items });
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
      out.push({ type: fence[1] === 'qbl-chart' ? 'chart' : 'code', text: body.join('\n') });
      continue;
    }
    if (isTableLine(line) && i + 1 < lines.length && isSeparator(lines[i + 1])) {
      flush();
      const head = cellsOf(line);
      const rows = [];
      for (i += 2; i < lines.length && isTableLine(lines[i]) && lines[i].trim(); i++) rows.push(cellsOf(lines[i]));
      i--;
      out.push({ type: 'table', head, rows });
      continue;
    }
    const item = /^\s*[-*] (.*)$/.exec(line);
    if (item) {
      if (para.length) {
        out.push({ type: 'p', text: para.join(' ') });
        para = [];
      }
      items.push(item[1]);
      continue;
    }
    const heading = /^(#{1,6}) (.*)$/.exec(line);
    if (heading) {
      flush();
      out.push({ type: 'h', level: Math.min(6, heading[1].length + 2), text: heading[2].trim() });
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
  return out;
}

// The blocks built as nodes of `doc`: every word a text node, the inline marks as card text.
function markdownNodes(text, doc) {
  const d = doc || document;
  const make = (tag, cls, ...kids) => {
    const n = d.createElement(tag);
    if (cls) n.className = cls;
    n.append(...kids);
    return n;
  };
  const inline = (t) => cardTextNodes(t, d);
  const frag = d.createDocumentFragment();
  for (const b of markdownBlocks(text)) {
    if (b.type === 'p') frag.append(make('p', null, inline(b.text)));
    else if (b.type === 'ul') frag.append(make('ul', null, ...b.items.map((i) => make('li', null, inline(i)))));
    else if (b.type === 'h') frag.append(make(`h${b.level}`, 'md-h', inline(b.text)));
    else if (b.type === 'code') {
      const code = make('code');
      code.textContent = b.text;
      frag.append(make('pre', null, code));
    } else if (b.type === 'chart') {
      const place = make('div', 'qbl-chart-place');
      place.dataset.block = b.text;
      frag.append(place);
    } else if (b.type === 'table') {
      const head = make('tr', null, ...b.head.map((c) => make('th', null, inline(c))));
      const rows = b.rows.map((r) => make('tr', null, ...r.map((c) => make('td', null, inline(c)))));
      frag.append(make('table', 'md-table', make('thead', null, head), make('tbody', null, ...rows)));
    }
  }
  return frag;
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

export { markdownBlocks, markdownNodes, askStamp, askIsDone, stampTime, localDate, fill };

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
let LAST_DRAWN = null; // the last drawing as built, to leave an unchanged one alone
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
  if (forced) LAST_DRAWN = null;
  // What the person said in the talk box is acknowledged under whichever screen is up.
  const fresh = node('div', null, screenNode(), askedLine('foot'));
  if ((LAST_DRAWN && fresh.isEqualNode(LAST_DRAWN)) || busy(forced)) return;
  const kept = new Map();
  for (const f of ROOT.querySelectorAll('[data-keep]')) kept.set(f.dataset.keep, f.value);
  // A control pressed from the keyboard keeps the focus across the redraw it causes, so the
  // next Tab goes on from there and not from the top of the page.
  const active = document.activeElement;
  const focused = active && active !== ROOT && ROOT.contains(active) && active.dataset.act ? controlKey(active) : null;
  const scroll = window.scrollY;
  const inbox = document.getElementById('inbox');
  if (inbox && ROOT.contains(inbox)) ROOT.before(inbox);
  // A drawn pay control goes on as it stands into the new drawing, so its buttons are never
  // missing between the redraw and its next read of the bill.
  const payKept = new Map();
  for (const place of ROOT.querySelectorAll('.bill-pay[data-pay-card]:not([aria-busy])'))
    payKept.set(place.dataset.payCard, place);
  // The drawing as built, before the charts, the inbox and the fields change it on screen.
  LAST_DRAWN = fresh.cloneNode(true);
  ROOT.replaceChildren(...fresh.childNodes);
  for (const f of ROOT.querySelectorAll('[data-keep]'))
    if (kept.has(f.dataset.keep)) f.value = kept.get(f.dataset.keep);
  if (focused)
    [...ROOT.querySelectorAll('[data-act]')].find((n) => controlKey(n) === focused)?.focus({ preventScroll: true });
  const slot = ROOT.querySelector('[data-slot="inbox"]');
  if (slot && inbox) slot.replaceWith(inbox);
  for (const place of ROOT.querySelectorAll('.bill-pay[data-pay-card]')) {
    const old = payKept.get(place.dataset.payCard);
    if (old) place.replaceWith(old);
  }
  // A control of the inbox or of a kept pay control was taken out and put back with the rest: the
  // focus goes back to it, in the same turn, so no key pressed meanwhile reaches the page instead.
  if (active && active.isConnected && document.activeElement !== active) active.focus({ preventScroll: true });
  drawCharts();
  fillPayPlaces();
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

// The control that opened the screen up now, to be given the focus again on the way back.
let OPENER = null;

function show(view) {
  const active = document.activeElement;
  const pressed = ROOT && active && ROOT.contains(active) && active.dataset.act ? controlKey(active) : null;
  if (VIEW.screen === 'report' && view.screen !== 'report') OPENER = pressed;
  VIEW = view;
  PAGE = null;
  draw(true);
  window.scrollTo(0, 0);
  // The pressed control went with the screen it was on: the focus lands on the new screen's
  // first control, or back on the one that opened it, never on the page's start.
  if (!focusLost()) return;
  const opener = view.screen === 'report' && OPENER;
  const back = opener ? [...ROOT.querySelectorAll('[data-act]')].find((n) => controlKey(n) === opener) : null;
  if (back) back.focus({ preventScroll: true });
  else focusOnFrom(ROOT);
  if (view.screen === 'report') OPENER = null;
}

function drawCharts() {
  const ctx = SNAP && SNAP.chart_context;
  const host = { words: W, context: ctx, groups: ctx ? arr(ctx.group) : [], dark: dark(), monthWord };
  for (const place of ROOT.querySelectorAll('.qbl-chart-place')) renderChart(place, place.dataset.block, host);
}

// ---- building blocks: every text a text node ------------------------------------------------

// `kids` appended to `parent`: nodes as they are, anything else as its text; nested lists are
// flattened, and null, undefined, false and '' add nothing.
function add(parent, ...kids) {
  for (const k of kids.flat(Infinity)) {
    if (k === null || k === undefined || k === false || k === '') continue;
    parent.append(k instanceof Node ? k : String(k));
  }
  return parent;
}

const node = (tag, cls, ...kids) => add(el(tag, cls || null), ...kids);

// Words between the entries of a list, as a joined line of them.
const spaced = (list) => list.flatMap((n, i) => (i ? [' ', n] : [n]));

// A press's name and what it carries ride on the control as data attributes.
function withData(n, name, extra) {
  n.dataset.act = name;
  for (const [k, v] of Object.entries(extra)) n.dataset[k] = v === undefined || v === null ? '' : String(v);
  return n;
}
const act = (name, extra = {}, label = '', cls = '') => withData(button(label, null, cls), name, extra);
function link(name, extra, label, cls = '') {
  const a = node('a', cls, label);
  a.href = '#';
  a.setAttribute('role', 'button');
  return withData(a, name, extra);
}
function bars() {
  const b = node('span', 'working', node('i'), node('i'), node('i'));
  b.setAttribute('aria-hidden', 'true');
  return b;
}
const back = () => node('p', 'back', link('report', {}, w('back_to_report')));
function chartBlock(text) {
  const place = node('div', 'qbl-chart-place');
  place.dataset.block = text;
  return place;
}
const inline = (text) => cardTextNodes(text);
const markdown = (text) => markdownNodes(text);

// `said` stands in for the asked words where a reply brings its own (what you own does).
function askedLine(key, said = null) {
  const a = ASKED.get(key);
  if (!a) return null;
  if (!SNAP.demo && askIsDone(a.stamp, SNAP.asks_done)) return null;
  const text =
    said !== null
      ? said
      : SNAP.demo
        ? w('demo_asked')
        : fill(w('asked_ack'), { time: `${pad(a.at.getHours())}:${pad(a.at.getMinutes())}` });
  const line = node('p', 'asked', text);
  line.dataset.asked = key;
  return line;
}

function screenNode() {
  switch (VIEW.screen) {
    case 'details':
      return detailsScreen();
    case 'item':
    case 'view':
    case 'bill':
      return pageScreen();
    case 'bills':
      return billsScreen();
    case 'holdings':
      return holdingsScreen();
    case 'unnamed':
      return unnamedScreen();
    default:
      return reportScreen();
  }
}

// ---- the report ----------------------------------------------------------------------------

function activityNode() {
  const s = SNAP;
  if (s.starting) return null;
  if (s.first_day) {
    const box = node(
      'section',
      'first-day',
      node('h2', null, w('first_day_title')),
      node('p', null, w('first_day_text')),
      act('start', {}, w('first_day_start'), 'primary'),
    );
    // Offered only when it can open now (the reply says).
    if (DEMO_OFFER && DEMO_OFFER.question && DEMO_OFFER.available === true)
      add(
        box,
        node('p', 'demo-offer', DEMO_OFFER.question, ' ', act('demo-open', {}, DEMO_OFFER.accept || '')),
        DEMO_OFFER.reassurance ? node('p', 'quiet', DEMO_OFFER.reassurance) : null,
      );
    return add(box, startError());
  }
  if (!s.running && !s.reachable) return node('section', 'activity', node('p', 'quiet', w('checking_helper')));
  return node(
    'section',
    s.running ? 'activity running' : 'activity',
    node('p', null, s.running ? bars() : null, node('span', 'activity-line', s.activity)),
    s.running ? null : act('start', {}, s.button),
    startError(),
  );
}

let START_ERROR = null;
// The last OK taken back on a bill's line or page: {name, said}.
let TAKEN_BACK = null;
const startError = () => (START_ERROR ? node('p', 'risk', fill(w('error_start'), { error: START_ERROR })) : null);
let ASK_ERROR = null;
const askError = () => (ASK_ERROR ? node('p', 'risk', fill(w('error_wake'), { error: ASK_ERROR })) : null);

function setsNode() {
  const scopes = arr(SETS && SETS.scopes);
  if (scopes.length < 2) return null;
  const needs = new Set(arr(SETS.needs_you));
  return node(
    'nav',
    'sets',
    scopes.map((x) => {
      const on = x.slug === SETS.selected;
      const b = act('set', { slug: x.slug }, x.name, on ? 'set on' : 'set');
      if (needs.has(x.slug) && !on) {
        const dot = node('span', 'dot', '•');
        dot.setAttribute('aria-hidden', 'true');
        b.append(dot);
      }
      return b;
    }),
  );
}

function catchUpNode() {
  const c = SNAP.catch_up;
  if (c && typeof c === 'object')
    return node(
      'section',
      'catch-up card',
      node('p', null, c.sentence),
      node(
        'p',
        null,
        act('catch-up', { mode: 'all' }, w('catch_up_update'), 'primary'),
        ' ',
        c.reports_only ? act('catch-up', { mode: 'reports' }, w('catch_up_reports_only')) : null,
        ' ',
        act('catch-up', { mode: 'later' }, w('catch_up_later')),
      ),
      askedLine('catch-up'),
    );
  if (SNAP.catch_up_put_off)
    return node('p', 'quiet catch-up-off', link('catch-up', { mode: 'again' }, w('catch_up_again')));
  return null;
}

// A column the round named like a field ("group", "first_seen") heads it as a word does.
const headWord = (h) =>
  /^[a-z][a-z0-9]*(_[a-z0-9]+)*$/.test(String(h))
    ? String(h).charAt(0).toUpperCase() + String(h).slice(1).replace(/_/g, ' ')
    : h;

function tableNode(door, clickable) {
  const cols = arr(door.text_columns);
  const numeric = (i) => (i > 0 && !cols[i - 1] ? 'num' : null);
  const head = node(
    'tr',
    null,
    arr(door.header).map((h, i) => node('th', numeric(i), inline(headWord(h)))),
  );
  const rows = arr(door.rows).map((r) =>
    node(
      'tr',
      null,
      arr(r).map((c, i) =>
        i === 0 && clickable
          ? node('td', null, link('open-group', { group: c }, String(c).replace(/[*_`]/g, '')))
          : node('td', numeric(i), inline(c)),
      ),
    ),
  );
  return node('table', 'report-table', node('thead', null, head), node('tbody', null, rows));
}

function shelfNode() {
  const shelf = arr(SNAP.shell);
  const also = arr(SNAP.also);
  if (!shelf.length && !also.length) return null;
  const groups = shelf.map((g) => {
    const year =
      g.year === null || g.year === undefined
        ? null
        : g.year_written
          ? link('period', { period: g.year }, g.year, 'year')
          : node('span', 'year', g.year);
    return node(
      'span',
      'shelf-group',
      year,
      spaced(arr(g.items).map((i) => link('period', { period: i.slug }, i.word))),
    );
  });
  const joint = also.length
    ? node(
        'span',
        'shelf-group also',
        w('also_written'),
        ' ',
        spaced(also.map((a) => link('period', { period: a.slug }, a.word))),
      )
    : null;
  return node('nav', 'shelf', groups, joint);
}

function reportNodes() {
  const r = SNAP.report;
  const article = node('article', 'report', shelfNode(), r.title ? node('h1', null, inline(r.title)) : null);
  for (const s of arr(r.sections))
    add(
      article,
      node(
        'section',
        'report-section',
        s.heading ? node('h2', null, inline(s.heading)) : null,
        s.before ? markdown(s.before) : null,
        s.door ? tableNode(s.door, true) : null,
        s.after ? markdown(s.after) : null,
      ),
    );
  add(article, viewsNode(), node('p', 'report-foot', link('print', {}, w('save_pdf'))));
  return [article, SNAP.accepted ? node('p', 'accepted', w('home_month_accepted')) : null];
}

// The pages the round wrote beside the report, by their titles.
function viewsNode() {
  const views = arr(SNAP.view);
  if (!views.length) return null;
  return node('nav', 'views', spaced(views.map((v) => link('view', { slug: v.slug }, v.title || v.slug))));
}

function readTable() {
  const read = arr(SNAP.read);
  if (!read.length) return null;
  return node(
    'section',
    'read-table card',
    node('h3', null, w('read_table_title')),
    node(
      'table',
      null,
      node(
        'tbody',
        null,
        read.map((r) =>
          node('tr', null, node('td', null, r.source), node('td', 'num', r.count), node('td', 'quiet', r.window)),
        ),
      ),
    ),
    arr(SNAP.coverage).map((c) => node('p', 'coverage', c)),
  );
}

function recurringNode() {
  const list = arr(SNAP.recurring);
  if (!list.length) return null;
  const ledger = SNAP.chart_context && SNAP.chart_context.ledger;
  return node(
    'section',
    'recurring',
    node('h3', null, w('recurring_title')),
    ledger ? chartBlock('{"builtin":"savings"}') : null,
    node(
      'ul',
      null,
      list.map((r) =>
        node(
          'li',
          null,
          node('span', 'name', r.item ? link('item', { slug: r.item }, r.commitment) : r.commitment),
          ' ',
          node('span', 'amount', r.amount),
          r.last_seen ? [' ', node('span', 'quiet', r.last_seen)] : null,
          ' ',
          node('span', r.verified ? 'decision verified' : 'decision', r.decision),
        ),
      ),
    ),
    typeof SNAP.spoken_for === 'string' ? chartBlock(SNAP.spoken_for) : null,
  );
}

function railNodes(withRead) {
  const s = SNAP;
  return [
    node(
      'section',
      'every-line card',
      node('h3', null, w('every_line_title')),
      node('p', null, s.every_line),
      s.has_rows ? act('details', {}, w('show_details')) : null,
    ),
    s.holdings && s.holdings.home_line
      ? node(
          'section',
          'holdings-line card',
          node('p', null, s.holdings.home_line),
          act('holdings', {}, w('holdings_open')),
        )
      : null,
    s.running
      ? node(
          'section',
          'still-working card',
          bars(),
          node('h3', null, w('rail_still_working_title')),
          node('p', 'quiet', w('rail_still_working_text')),
        )
      : null,
    withRead ? readTable() : null,
  ];
}

function reportScreen() {
  const s = SNAP;
  const screen = node('div', 'money-screen report-screen');
  if (s.demo)
    add(
      screen,
      node(
        'section',
        'demo-banner',
        node('strong', null, s.demo.title),
        ' ',
        w('demo_banner_text'),
        s.demo.fixture_note ? [' ', node('span', 'quiet', s.demo.fixture_note)] : null,
        ' ',
        act('demo-leave', {}, w('demo_leave')),
      ),
    );
  const slot = node('div');
  slot.dataset.slot = 'inbox';
  add(screen, setsNode(), slot, catchUpNode(), s.demo ? null : activityNode());
  if (s.total) add(screen, node('p', 'saved-total', s.total));
  if (SETS && typeof SETS.across === 'string' && SETS.across) add(screen, node('p', 'across', SETS.across));
  if (s.unnamed_card)
    add(
      screen,
      node('section', 'unnamed-card card', node('p', null, s.unnamed_card), act('unnamed', {}, w('unnamed_open'))),
    );
  const soon = arr(s.due_soon);
  if (soon.length || arr(s.bill_sections).length)
    add(
      screen,
      node(
        'section',
        'due-soon',
        node('h3', null, w('bills_due_soon')),
        billList(soon),
        node('p', null, link('bills', {}, w('bills_title'))),
      ),
    );
  const main = [];
  if (!s.report) {
    if (s.said) main.push(node('section', 'said', node('h3', null, w('what_you_said_label')), markdown(s.said)));
    main.push(readTable(), viewsNode());
  } else {
    main.push(reportNodes());
  }
  if (s.ledger_unreadable) main.push(node('p', 'note risk', w('ledger_unreadable')));
  main.push(recurringNode());
  // Wide windows keep what the report rests on in a rail beside it; narrow ones below it.
  if (wide)
    add(
      screen,
      node('div', 'with-rail', node('div', 'main-col', main), node('aside', 'side-rail', railNodes(Boolean(s.report)))),
    );
  else add(screen, main, railNodes(Boolean(s.report)));
  add(screen, askError());
  if (!s.demo && SETS && SETS.add)
    add(screen, node('p', 'add-set', link('add-set', {}, SETS.add)), askedLine('add-set'));
  return screen;
}

function billList(bills) {
  return node(
    'ul',
    'bills',
    arr(bills).map((b) =>
      node(
        'li',
        null,
        b.file ? link('bill', { name: b.file }, b.name) : node('span', 'name', b.name),
        b.from ? [' ', node('span', 'quiet', b.from)] : null,
        ' ',
        node('span', 'amount', b.amount),
        ' ',
        node('span', 'due', b.due),
        ' ',
        node('span', 'status', b.status),
        // The person's OK is taken back on the bill's own line, with no card.
        typeof b.take_back === 'string' && b.file
          ? [' ', act('take-back', { name: b.file }, b.take_back, 'take-back')]
          : null,
        TAKEN_BACK && TAKEN_BACK.name === b.file ? node('span', 'taken-back', TAKEN_BACK.said) : null,
        b.warning ? node('span', 'warning risk', b.warning) : null,
      ),
    ),
  );
}

// ---- details and rows -------------------------------------------------------------------------

function rowNodes(r, group) {
  const live = SNAP.live_row === r.id;
  const selected = SELECTED === r.id;
  const t = FIRST_NAMED.get(r.id);
  const settling = t !== undefined && Date.now() - t < SETTLE_MS;
  const name = r.name
    ? node('span', r.certainty === 'guess' ? 'name guess' : 'name', r.name)
    : node('span', 'name placeholder', w('certainty_unnamed'));
  const row = node(
    'div',
    `row${selected ? ' selected' : ''}${settling ? ' settling' : ''}`,
    node('span', 'day', r.day),
    node('span', 'who', name, r.you_said ? [' ', node('span', 'said', `“${r.you_said}”`)] : null),
    node('span', 'bank', r.bank_text, r.account ? ` · ${r.account}` : null),
    node('span', 'status', live ? bars() : null, r.status),
    node('span', 'amount', r.amount),
  );
  withData(row, 'row', { id: r.id, group });
  row.tabIndex = 0;
  row.setAttribute('role', 'button');
  row.setAttribute('aria-expanded', String(selected));
  const out = [row];
  if (selected || settling)
    out.push(
      node(
        'div',
        'row-more',
        r.evidence ? node('p', 'evidence', r.evidence) : null,
        r.named_at && r.named_at_key
          ? node('p', 'quiet', fill(w(r.named_at_key), { when: whenText(r.named_at) }))
          : null,
      ),
    );
  if (selected) {
    out.push(node('div', 'verbs', spaced(arr(r.verbs).map((v, i) => act('verb', { id: r.id, index: i }, v.word)))));
    if (VIEW.verb && VIEW.verb.id === r.id) {
      const v = arr(r.verbs)[VIEW.verb.index] || {};
      out.push(fieldNode(`row:${r.id}`, v.placeholder, 'send-verb'));
    }
    out.push(askedLine(`row:${r.id}`));
  }
  if ((selected || live) && r.lines) {
    if (Array.isArray(r.lines.rows))
      out.push(
        node(
          'table',
          'lines',
          node(
            'tbody',
            null,
            r.lines.rows.map((l) =>
              node('tr', null, node('td', null, l.line), node('td', 'quiet', l.source), node('td', 'num', l.amount)),
            ),
          ),
        ),
      );
    else if (r.lines.text) out.push(node('div', 'lines', markdown(r.lines.text)));
  }
  return out;
}

// A field for the person's words, with hold-to-speak beside it and a send button that needs
// words; what is typed survives a redraw (data-keep).
function fieldNode(key, placeholder, sendAct, extra = {}) {
  const area = node('textarea');
  area.rows = 2;
  area.dataset.keep = key;
  area.placeholder = placeholder === undefined || placeholder === null ? '' : String(placeholder);
  const hold = button(null, null, 'hold-here');
  hold.dataset.hold = key;
  hold.append(node('span', null, w('hold_to_speak')));
  const send = act(sendAct, { key, ...extra }, w('send'), 'primary');
  send.dataset.needs = key;
  return node('div', 'ask-field', area, node('div', 'ask-row', hold, send), node('span', 'hold-note'));
}

function detailsScreen() {
  const s = SNAP;
  const title =
    s.rows_period && s.details_title_tpl
      ? fill(s.details_title_tpl, { period: monthWordLong(s.rows_period) })
      : s.details_title;
  const screen = node(
    'div',
    'money-screen details-screen',
    back(),
    node('p', 'eyebrow', s.every_line),
    node('p', 'activity-line', s.running ? bars() : null, s.activity),
    node('h1', null, title),
    node(
      'p',
      'axes',
      w('grouped_by'),
      ' ',
      spaced(
        arr(s.axes).map((a) =>
          a.slug === s.axis ? node('span', 'axis on', a.name) : act('axis', { slug: a.slug }, a.name, 'axis'),
        ),
      ),
      ' ',
      act('describe', {}, w('describe_grouping'), 'link'),
    ),
  );
  if (VIEW.describe)
    add(screen, fieldNode('describe', w('describe_placeholder'), 'send-describe'), askedLine('describe'));
  const groups = arr(s.groups);
  if (!groups.length) return add(screen, node('p', 'quiet', w('details_empty')));
  for (const g of groups) {
    const open = OPEN.has(g.label);
    const head = add(
      act('group', { group: g.label }, '', 'group-head'),
      node('span', 'fold', open ? '▾' : '▸'),
      ' ',
      node('span', 'label', g.label),
      ' ',
      node('span', 'quiet', g.rows_word),
      g.in_report ? [' ', node('span', 'in-report', g.in_report)] : null,
      s.live_group === g.label ? bars() : null,
      node('span', 'total', g.total),
    );
    const section = node('section', g.unnamed ? 'group unnamed' : 'group', head);
    if (open) {
      add(
        section,
        arr(g.rows).map((r) => rowNodes(r, g.label)),
      );
      if (!(g.unnamed && !arr(g.rows).length)) {
        add(
          section,
          node(
            'p',
            'plus',
            '+ ',
            spaced(arr(g.plus).map((p, i) => link('plus', { group: g.label, index: i }, `${p}…`))),
          ),
        );
        if (VIEW.plus && VIEW.plus.group === g.label)
          add(section, fieldNode(`group:${g.label}`, '', 'send-plus', { group: g.label }));
      }
      add(section, askedLine(`group:${g.label}`));
    }
    add(screen, section);
  }
  return add(screen, askError());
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

function pageScreen() {
  const screen = node('div', 'money-screen page-screen', back());
  if (!PAGE) return add(screen, node('p', 'quiet', '…'));
  return add(
    screen,
    PAGE.caption ? node('p', 'eyebrow', PAGE.caption) : null,
    PAGE.title ? node('h1', null, PAGE.title) : null,
    PAGE.standing ? node('p', 'bill-ok', PAGE.standing) : null,
    PAGE.take_back && VIEW.slug
      ? node('p', null, act('take-back', { name: VIEW.slug, page: 'bill' }, PAGE.take_back, 'take-back'))
      : null,
    PAGE.said ? node('p', 'taken-back', PAGE.said) : null,
    PAGE.pay_card && VIEW.slug ? payPlace(PAGE.pay_card) : null,
    node('div', 'page-body', PAGE.error ? node('p', 'risk', PAGE.error) : markdown(PAGE.body)),
  );
}

// Where the bill's page draws the pay control of the card about the bill (paycontrol.js), filled
// in once drawn.
function payPlace(file) {
  const place = node('section', 'pay-control bill-pay');
  place.dataset.payCard = file;
  place.setAttribute('aria-busy', 'true');
  return place;
}

function fillPayPlaces() {
  for (const place of ROOT.querySelectorAll('.bill-pay[data-pay-card]')) fillBillPay(place);
}

async function fillBillPay(place, problem = null) {
  const bill = VIEW.slug;
  const file = place.dataset.payCard;
  await fillPayControl(place, {
    file,
    bill,
    problem,
    press: (sheet) => invoke('pay_bill', { file, shown: sheet.shown, locale: LOCALE, bill }),
    // The page as it now stands, the OK in place and the control that takes it back focused, and
    // the bills' lines with it.
    onPaid: async () => {
      await ACTIONS.bill({ name: bill });
      const back = ROOT.querySelector('[data-act="take-back"]');
      if (back) back.focus({ preventScroll: true });
      await load();
    },
    onTakeBack: () => ACTIONS['take-back']({ name: bill, page: 'bill' }),
  });
}

function billsScreen() {
  return node(
    'div',
    'money-screen bills-screen',
    back(),
    node('h1', null, w('bills_title')),
    arr(SNAP.bill_sections).map((x) => node('section', 'bill-section', node('h3', null, x.title), billList(x.bills))),
  );
}

function researchVerb(v) {
  if (!v) return null;
  return [
    act(
      'research',
      { kind: v.kind, holding: v.holding ?? '', isin: v.isin ?? '', account: v.account ?? '', key: v.key },
      v.label,
      'link',
    ),
    askedLine(`research:${v.key}`, (SNAP.holdings && SNAP.holdings.asked_word) || ''),
  ];
}

function holdingsScreen() {
  const h = SNAP.holdings;
  const screen = node('div', 'money-screen holdings-screen', back(), node('h1', null, w('holdings_title')));
  if (!h) return add(screen, node('p', 'quiet', w('holdings_missing')));
  add(screen, node('p', 'eyebrow', h.read));
  for (const a of arr(h.accounts))
    add(
      screen,
      node(
        'section',
        'account',
        node('h3', null, a.account, ' ', node('span', 'amount', a.value)),
        a.change ? node('p', 'quiet', a.change) : null,
        node(
          'ul',
          null,
          arr(a.funds).map((f) =>
            node(
              'li',
              null,
              node('span', 'name', f.name),
              ' ',
              node('span', 'amount', f.value),
              ' ',
              spaced(arr(f.verbs).map(researchVerb)),
            ),
          ),
        ),
      ),
    );
  add(screen, node('p', 'holdings-total', h.total));
  if (arr(h.across).length) add(screen, node('p', 'across-verbs', spaced(arr(h.across).map(researchVerb))));
  if (arr(h.debts).length)
    add(
      screen,
      node(
        'section',
        null,
        node('h3', null, w('holdings_debts_title')),
        node(
          'ul',
          null,
          arr(h.debts).map((d) =>
            node(
              'li',
              null,
              node('span', 'name', d.loan),
              ' ',
              node('span', 'amount', d.balance),
              ' ',
              node('span', 'quiet', d.detail),
              ' ',
              researchVerb(d.verb),
            ),
          ),
        ),
      ),
    );
  if (h.costs)
    add(
      screen,
      node(
        'section',
        null,
        node('h3', null, h.costs.title),
        h.costs.statement ? node('p', null, h.costs.statement) : null,
        h.costs.estimate ? node('p', 'quiet', h.costs.estimate) : null,
        node(
          'ul',
          null,
          arr(h.costs.lines).map((c) =>
            node(
              'li',
              null,
              c.holding,
              ' ',
              node('span', c.estimate ? 'amount estimate' : 'amount', c.fees, c.estimate ? '*' : null),
            ),
          ),
        ),
      ),
    );
  if (arr(h.pensions).length)
    add(
      screen,
      node(
        'section',
        null,
        node('h3', null, w('holdings_pensions_title')),
        node(
          'ul',
          null,
          arr(h.pensions).map((p) =>
            node('li', null, node('span', 'name', p.name), ' ', node('span', 'quiet', p.line)),
          ),
        ),
      ),
    );
  if (arr(h.research).length)
    add(
      screen,
      node(
        'section',
        null,
        node('h3', null, w('holdings_research_title')),
        arr(h.research).map((r) =>
          node(
            'article',
            'research',
            node('h4', null, r.asked),
            markdown(r.body),
            node('p', 'quiet', r.source),
            node('p', 'quiet', r.disclaimer),
          ),
        ),
      ),
    );
  return screen;
}

function unnamedScreen() {
  const s = SNAP;
  const screen = node(
    'div',
    'money-screen unnamed-screen',
    back(),
    node('h1', null, s.unnamed_card || w('unnamed_title')),
    chartBlock('{"builtin":"naming-progress"}'),
    node(
      'section',
      'sources card',
      node('p', null, w('unnamed_sources_text')),
      act('look-into', {}, w('look_into')),
      askedLine('u:look'),
    ),
  );
  const byMonth = new Map();
  for (const u of arr(s.unnamed)) {
    if (!byMonth.has(u.month)) byMonth.set(u.month, { words: u.month_words, list: [] });
    byMonth.get(u.month).list.push(u);
  }
  const faint = (r) =>
    node(
      'div',
      'row faint',
      node('span', 'day', r.day),
      node('span', 'name', r.name),
      node('span', 'bank', r.bank_text),
      node('span', 'amount', r.amount),
    );
  for (const m of [...byMonth.keys()].sort().reverse()) {
    const { words, list } = byMonth.get(m);
    const month = node('section', 'unnamed-month', node('h3', null, words));
    for (const u of list) {
      const pick = add(
        act('pick', { id: u.row.id }, '', PICKED.has(u.row.id) ? 'row pick picked' : 'row pick'),
        node('span', 'day', u.row.day),
        node('span', 'bank', `${u.row.bank_text ?? ''} · ${u.row.account ?? ''}`),
        node('span', 'amount', u.row.amount),
      );
      add(month, node('div', 'unnamed-entry', arr(u.before).map(faint), pick, arr(u.after).map(faint)));
    }
    add(screen, month);
  }
  if (!s.demo) add(screen, fieldNode('unnamed', w('unnamed_placeholder'), 'send-unnamed'), askedLine('u:all'));
  return add(screen, askError());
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
    LAST_DRAWN = null;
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
    LAST_DRAWN = null;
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
      standing: typeof r.standing === 'string' ? r.standing : null,
      take_back: typeof r.take_back === 'string' ? r.take_back : null,
      pay_card: typeof r.pay_card === 'string' ? r.pay_card : null,
      body: r.body,
    })),
  // The person's OK taken back where it shows; the line or page is drawn again as it now stands,
  // with what was done said beside it, and the focus kept there.
  'take-back': async (d) => {
    let said;
    try {
      said = await invoke('bill_ok_take_back', { name: d.name, locale: LOCALE });
    } catch (err) {
      said = String(err);
    }
    TAKEN_BACK = { name: d.name, said: typeof said === 'string' ? said : '' };
    if (d.page === 'bill') {
      await ACTIONS.bill({ name: d.name });
      if (PAGE) PAGE.said = TAKEN_BACK.said;
      draw(true);
    } else await load();
    const place = ROOT.querySelector('.taken-back');
    if (place) {
      place.tabIndex = -1;
      place.focus({ preventScroll: true });
    }
  },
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

// `reload`: the money screens read again at once, as after an OK given on a card, so a bill's
// line shows it without waiting for the next poll.
export const MONEY = { say, reload: () => load() };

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
