// The Sessions screen and the agent session pane: the engine's health and change, the Claude
// account, the sessions running with a terminal pane to watch one in, and how to reach this
// vault from elsewhere. The pane also serves the engine gate and first run. A session's output
// is the agent's: it is written to the terminal, and its links are only shown to be selected.
import { $, LOCALE, button, checkbox, el, fill, invoke, pause, quiet, shellValue, word } from './page.js';

let term = null;
let fit = null;
let attached = null;
const chunks = [];
let linkTimer = null;
let lastTail = null;

// Keys reach the session in the order they were typed: one write is in flight at a time, and
// what is typed meanwhile goes in the next one (calls sent together may be served out of order).
let writing = false;
let unsent = '';
async function sendToSession(data) {
  unsent += data;
  if (writing) return;
  writing = true;
  while (unsent) {
    const next = unsent;
    unsent = '';
    await quiet('session_write', { data: next });
  }
  writing = false;
}

function ensureTerminal() {
  if (term || !window.Terminal) return term;
  term = new window.Terminal({
    convertEol: false,
    fontFamily: "'IBM Plex Mono', ui-monospace, 'DejaVu Sans Mono', 'Liberation Mono', monospace",
    fontSize: 12,
    cursorBlink: true,
    theme: { background: '#1b1a17', foreground: '#d6d2c8', cursor: '#6fbf95' },
  });
  fit = window.FitAddon ? new window.FitAddon.FitAddon() : null;
  if (fit) term.loadAddon(fit);
  term.open($('term'));
  term.onData(sendToSession);
  // On the alternate screen (a full-screen program, or tmux itself) the terminal would turn a
  // wheel turn into keys or mouse reports for the session: it is kept from the terminal, caught
  // before it reaches it, and the page scrolls instead.
  $('term').addEventListener(
    'wheel',
    (e) => {
      if (term.buffer.active.type === 'alternate') e.stopPropagation();
    },
    { capture: true, passive: true },
  );
  // The terminal never opens links itself: one activated is shown as the selectable link.
  term.options.linkHandler = {
    activate: async (_event, uri) => {
      const links = await quiet('pane_link', { tail: uri });
      if (links && links.sign_in) showPaneLink(links.sign_in, true);
      else if (/^https:\/\//i.test(uri)) showPaneLink(uri, false);
    },
  };
  return term;
}

function refit() {
  if (!term || !fit || $('pane').hidden) return;
  try {
    fit.fit();
  } catch (err) {
    console.warn(`fit: ${err}`);
  }
}

// The session's output is the agent's: its links are shown as text to select, never opened.
function showPaneLink(url, signIn) {
  const line = $('panelink');
  if (!url) {
    line.hidden = true;
    return;
  }
  line.dataset.kind = signIn ? 'sign_in' : 'other';
  line.querySelector('.panelink-label').textContent = signIn
    ? word('pane_link_label', 'Sign-in link — select it and open it in your browser')
    : word('pane_link_other_label', 'A link from the session — we cannot vouch for this one');
  $('panelinkurl').value = url;
  line.hidden = false;
}

export function onSessionData(chunk) {
  if (typeof chunk !== 'string') return;
  ensureTerminal();
  if (term) term.write(chunk);
  chunks.push(chunk);
  while (chunks.length > 40) chunks.shift();
  clearTimeout(linkTimer);
  linkTimer = setTimeout(async () => {
    const tail = chunks.join('');
    if (tail === lastTail) return;
    lastTail = tail;
    const links = await quiet('pane_link', { tail });
    if (links === undefined) return;
    showPaneLink(links ? links.sign_in || links.latest : null, Boolean(links && links.sign_in));
  }, 250);
}

export async function attachTo(name) {
  const pane = $('pane');
  pane.hidden = false;
  pane.scrollIntoView({ block: 'nearest' });
  ensureTerminal();
  if (attached === name) {
    refit();
    return;
  }
  refit();
  try {
    const program = await invoke('helper_path', { name: 'tmux' });
    await invoke('session_open', {
      program,
      args: ['attach-session', '-t', name],
      cols: term ? term.cols : 80,
      rows: term ? term.rows : 24,
      workspace: 'scratch',
    });
    attached = name;
    $('panecmd').textContent = name;
  } catch (err) {
    $('panecmd').textContent = `failed: ${err}`;
  }
}

export async function detachPane() {
  if (attached !== null) await quiet('session_detach', {});
  attached = null;
  $('panecmd').textContent = word('pane_not_attached', 'not attached');
  $('pane').hidden = true;
}

// The session's end, written into the terminal that showed it.
export function onSessionExit() {
  ensureTerminal();
  if (term) term.write('\r\n[session ended]\r\n');
}

window.addEventListener('resize', () => {
  refit();
  if (term && attached !== null) quiet('session_resize', { cols: term.cols, rows: term.rows });
});

// ---- the Sessions dialog -----------------------------------------------------------------------

// What the Sessions screen takes from the spine: whether the made-up household is shown (its
// dialogs leave out what would act on this PC), the problem report, opening a period's letter
// and reading the shell's words again after the engine changed.
let spine = {
  inDemo: () => false,
  openProblemReport: () => {},
  openPeriod: () => {},
  reloadWords: async () => {},
};
export function installSessions(from) {
  spine = from;
}

const sessionsView = {
  render: 0, // the newest render; an older one that finishes later draws nothing
  watching: null, // the session shown in the dialog's pane
  redraw: null, // the 5 s redraw while the engine cannot run
  accountWatch: null, // the 3 s watch of an account switch
  outcome: null, // the last engine change or check, shown on the engine row
  current: 'anthropic', // the engine the sheet last named
};

function sw(key) {
  return word(`s.${key}`, '');
}

// This edition's own word where it has one in place of the general one.
function swOwn(general) {
  const keys = shellValue('_sessions_keys');
  const swaps = keys && typeof keys === 'object' ? keys : {};
  return (typeof swaps[general] === 'string' && sw(swaps[general])) || sw(general);
}

function section(id, heading) {
  const box = el('section', 'card');
  box.id = id;
  if (heading) box.append(el('h3', null, heading));
  return box;
}

// The pane lives under the home; watching a session moves it into that session's row.
let paneHome = null;
function putPaneHome() {
  const pane = $('pane');
  if (paneHome && pane.parentNode !== paneHome.parent) paneHome.parent.insertBefore(pane, paneHome.next);
}
function movePaneInto(box) {
  const pane = $('pane');
  if (!paneHome) paneHome = { parent: pane.parentNode, next: pane.nextSibling };
  box.append(pane);
}
async function stopWatching() {
  sessionsView.watching = null;
  putPaneHome();
  await detachPane();
}

function elapsedText(row, now) {
  const nf = new Intl.NumberFormat(word('_language', LOCALE));
  const start = Number(row.spawned_at);
  if (!row.spawned_at || !Number.isFinite(start) || !Number.isFinite(Number(now))) return sw('elapsed_running');
  const secs = Math.max(0, Number(now) - start);
  if (secs < 60) return sw('elapsed_just_started');
  const minutes = Math.floor(secs / 60);
  if (minutes < 60) return fill(sw('elapsed_minutes'), { minutes: nf.format(minutes) });
  return fill(sw('elapsed_hours'), {
    hours: nf.format(Math.floor(minutes / 60)),
    minutes: nf.format(minutes % 60),
  });
}

export function openSessions() {
  const dialog = $('sessions');
  if (!dialog.dataset.wired) {
    dialog.dataset.wired = 'true';
    dialog.addEventListener('close', () => {
      sessionsView.render += 1;
      clearTimeout(sessionsView.redraw);
      clearInterval(sessionsView.accountWatch);
      sessionsView.accountWatch = null;
      // A failed change stays on the engine row until it is put back; anything else is news once.
      const out = sessionsView.outcome;
      if (!out || (out.outcome !== 'failed' && out.outcome !== 'error')) sessionsView.outcome = null;
      stopWatching();
    });
  }
  dialog.querySelector('.dlg-close').textContent = `‹ ${word('sidebar_home', 'Home')}`;
  if (!dialog.open) {
    const body = dialog.querySelector('.dlg-body');
    body.replaceChildren();
    dialog.showModal();
    // The empty dialog would hand the focus to its foot, and the drawn sections would then open
    // scrolled to their end: the focus starts at the top instead.
    body.tabIndex = -1;
    body.focus({ preventScroll: true });
  }
  drawSessions();
}

// Without the dialog's words: the rows as a plain list.
async function drawSessionsList(body, mine) {
  let reply;
  try {
    reply = await invoke('sessions_overview', { locale: LOCALE });
  } catch (err) {
    if (mine === sessionsView.render) body.replaceChildren(el('p', 'risk', String(err)));
    return;
  }
  if (mine !== sessionsView.render) return;
  const rows = reply && Array.isArray(reply.rows) ? reply.rows : [];
  if (!rows.length) {
    body.replaceChildren(el('p', null, reply && reply.empty));
    return;
  }
  const list = el('ul', 'sessions-list');
  for (const r of rows) {
    const item = el('li');
    item.append(el('strong', null, r.title));
    if (r.badge_key)
      item.append(
        ' ',
        el('span', `badge ${r.state === 'signed_out' ? 'signed-out' : 'parked'}`, sw(r.badge_key) || r.badge_key),
      );
    if (r.detail) item.append(el('div', null, r.detail));
    if (r.why) item.append(el('div', 'card-note', r.why));
    item.append(el('div', 'machine', r.name));
    list.append(item);
  }
  body.replaceChildren(list);
}

async function drawSessions() {
  const dialog = $('sessions');
  const body = dialog.querySelector('.dlg-body');
  const mine = ++sessionsView.render;
  clearTimeout(sessionsView.redraw);
  if (shellValue('s.running_heading') === undefined) {
    await drawSessionsList(body, mine);
    return;
  }
  const part = (name, args) =>
    invoke(name, args).catch((err) => {
      console.warn(`${name}: ${err}`);
      return null;
    });
  const overviewCall = invoke('sessions_overview', { locale: LOCALE }).then(
    (value) => ({ value }),
    (error) => ({ error: String(error) }),
  );
  const [overview, page, sheet, voice, account] = await Promise.all([
    overviewCall,
    part('sessions_page', {}),
    part('engine_change_sheet', { locale: LOCALE }),
    part('voice_model_status', {}),
    part('claude_account', { locale: LOCALE }),
  ]);
  if (mine !== sessionsView.render || !dialog.open) return;
  const o = overview.value && typeof overview.value === 'object' ? overview.value : null;
  const engine = o && o.engine && typeof o.engine === 'object' ? o.engine : null;
  // The pane stays out of the body while it is redrawn, and goes back into its row after.
  putPaneHome();
  const parts = [el('h2', 'dlg-title', word('sessions_title', 'Sessions')), el('p', 'card-note', swOwn('subtitle'))];
  parts.push(engineHealth(engine, overview.error));
  parts.push(localeMenus());
  parts.push(engineRow(sheet));
  if (account && !spine.inDemo()) parts.push(accountRow(account));
  parts.push(machineRow(voice));
  parts.push(runningRows(o, overview.error));
  if (o && Array.isArray(o.takes) && o.takes.length) parts.push(takeRows(o));
  parts.push(favourRow(page));
  if (page) parts.push(folderRow(page), connectionRow(page));
  parts.push(startRow(engine));
  body.replaceChildren(...parts);
  if (sessionsView.watching) {
    const row = body.querySelector(`[data-session="${CSS.escape(sessionsView.watching)}"] .row-pane`);
    if (row) movePaneInto(row);
    else await stopWatching();
  }
  if (engine && engine.can_run !== true) {
    sessionsView.redraw = setTimeout(() => {
      if (!sessionsView.watching && dialog.open) drawSessions();
    }, 5000);
  }
}

function engineHealth(engine, error) {
  const box = section('sessions-engine-health');
  if (!engine) {
    box.append(el('p', 'card-note', error ? `${sw('engine_checking')} ${error}` : sw('engine_checking')));
    return box;
  }
  if (engine.can_run === true) {
    box.append(
      el('p', 'ok-line', `✓ ${sw('engine_ready')}`),
      ' ',
      button(sw('engine_check_again'), () => drawSessions(), 'link'),
    );
    return box;
  }
  if (!engine.title) {
    box.append(el('p', 'card-note', sw('engine_checking')));
    return box;
  }
  box.classList.add('blocked');
  box.append(el('p', null, engine.title));
  const howTo = el('pre', 'machine');
  howTo.hidden = true;
  howTo.textContent = engine.line || '';
  const row = el('div', 'row-buttons');
  if (engine.line)
    row.append(
      button(sw('engine_how_to'), () => {
        howTo.hidden = !howTo.hidden;
      }),
    );
  if (engine.step && engine.run_line) {
    row.append(
      button(
        sw('engine_run'),
        async (e) => {
          e.target.disabled = true;
          try {
            await invoke('step_start', { name: engine.step, line: engine.run_line, workspace: 'scratch' });
            await invoke('session_terminal', { name: engine.step });
          } catch (err) {
            box.append(el('p', 'risk', String(err)));
          }
          e.target.disabled = false;
        },
        'primary',
      ),
    );
  }
  box.append(row, howTo);
  return box;
}

// A copy of the pinned foot's menus: a change goes through the foot's own.
function localeMenus() {
  const box = section('sessions-locale', sw('language_heading'));
  const foot = [$('foot-language'), $('foot-country')];
  if (!foot[0] || !foot[1]) {
    box.hidden = true;
    return box;
  }
  const row = el('div', 'locale-row');
  for (const source of foot) {
    const copy = source.cloneNode(true);
    copy.id = `sessions-${source.id.replace('foot-', '')}`;
    copy.value = source.value;
    copy.addEventListener('change', () => {
      source.value = copy.value;
      source.dispatchEvent(new Event('change'));
    });
    row.append(copy, ' ');
  }
  box.append(row);
  return box;
}

function engineRow(sheet) {
  const box = section('sessions-engine', sw('engine_heading'));
  const out = sessionsView.outcome;
  if (out && (out.outcome === 'failed' || out.outcome === 'error')) {
    box.append(
      el('p', 'risk', out.failure_title || out.title || ''),
      el('p', 'card-note', out.failure_body || out.detail || ''),
    );
    const row = el('div', 'row-buttons');
    if (out.previous) {
      row.append(button(out.put_back || sw('engine_row_action_see_options'), () => applyEngine(out.previous, box)));
    }
    row.append(button(sw('engine_check_again'), () => checkEngine(out.previous || sessionsView.current, box)));
    box.append(row);
    return box;
  }
  if (out && out.outcome === 'checking') {
    box.append(el('span', 'badge', out.detail || sw('engine_row_checking')));
    return box;
  }
  if (out && out.outcome === 'changed') box.append(el('p', 'ok-line', `✓ ${out.detail || out.title || ''}`));
  if (sheet && typeof sheet.current === 'string') sessionsView.current = sheet.current;
  const title = sheet && sheet.current_title ? sheet.current_title : '';
  box.append(el('p', null, fill(sw('engine_detected'), { title })));
  box.append(
    button((sheet && sheet.row_action) || sw('engine_row_action_see_options'), () => openEngineSheet(box, null)),
  );
  return box;
}

async function openEngineSheet(box, picked) {
  let sheet;
  try {
    sheet = await invoke('engine_change_sheet', { picked, locale: LOCALE });
  } catch (err) {
    box.append(el('p', 'risk', String(err)));
    return;
  }
  const card = el('div', 'engine-sheet');
  card.id = 'engine-sheet';
  card.append(el('h3', null, sw('engine_sheet_title')));
  for (const alt of Array.isArray(sheet.alternatives) ? sheet.alternatives : []) {
    const [row, radio] = checkbox(alt.title, alt.picked === true);
    radio.type = 'radio';
    radio.name = 'engine-pick';
    radio.value = alt.backend;
    radio.addEventListener('change', () => openEngineSheet(box, alt.backend));
    card.append(row, el('p', 'card-note', alt.blurb));
    if (alt.cost) card.append(el('p', 'card-note', alt.cost));
  }
  if (sheet.reassurance) card.append(el('p', 'card-note', sheet.reassurance));
  if (sheet.floor) card.append(el('p', 'card-note', sheet.floor));
  const confirm = button(
    sheet.confirm,
    () => {
      const chosen = card.querySelector('input[name="engine-pick"]:checked');
      if (chosen) applyEngine(chosen.value, box);
    },
    'primary',
  );
  confirm.disabled = sheet.confirm_enabled !== true;
  const keep = button(sw('engine_sheet_keep'), () => card.remove());
  card.append(el('div', 'row-buttons'));
  card.lastChild.append(confirm, ' ', keep);
  // Wishes the sheet cannot grant go to the maker as a prepared report.
  const wishes = el('div', 'engine-wishes');
  wishes.append(el('p', 'card-note', sw('engine_wishes_lead')));
  for (const key of ['wish_ollama', 'wish_local', 'wish_buy', 'wish_other']) {
    const text = word(`f.${key}`, '');
    if (!text) continue;
    const link = el('a', 'wish', text);
    link.href = '#';
    link.addEventListener('click', (e) => {
      e.preventDefault();
      $('sessions').close();
      spine.openProblemReport('engine', { seed: text });
    });
    wishes.append(link, ' ');
  }
  card.append(wishes);
  const old = box.querySelector('#engine-sheet');
  if (old) old.replaceWith(card);
  else box.append(card);
}

async function applyEngine(backend, box) {
  sessionsView.outcome = { outcome: 'checking', detail: sw('engine_row_checking') };
  box.replaceWith(engineRow(null));
  let outcome;
  try {
    outcome = await invoke('engine_change_apply', { backend, locale: LOCALE });
  } catch (err) {
    outcome = { outcome: 'error', failure_title: String(err) };
  }
  sessionsView.outcome = outcome && typeof outcome === 'object' ? outcome : null;
  await spine.reloadWords();
  await drawSessions();
}

async function checkEngine(previous, box) {
  sessionsView.outcome = { outcome: 'checking', detail: sw('engine_row_checking') };
  box.replaceWith(engineRow(null));
  let outcome;
  try {
    outcome = await invoke('engine_check', { previous, locale: LOCALE });
  } catch (err) {
    outcome = { outcome: 'error', failure_title: String(err), previous };
  }
  sessionsView.outcome = outcome && typeof outcome === 'object' ? outcome : null;
  await drawSessions();
}

function accountRow(account) {
  const box = section('sessions-account', account.heading || sw('claude_account_heading'));
  // The sign-in step is watched in this row's pane, found again by its name after a redraw.
  if (account.step) box.dataset.session = account.step;
  if (account.line) box.append(el('p', null, account.line));
  if (account.hint) box.append(el('p', 'card-note', account.hint));
  const note = el('p', 'card-note');
  const pane = el('div', 'row-pane');
  if (account.action && account.step && account.run_line) {
    box.append(
      button(account.action, async (e) => {
        e.target.disabled = true;
        note.className = 'card-note';
        note.textContent = '';
        await switchAccount(account, note, pane);
        e.target.disabled = false;
      }),
    );
  }
  box.append(note, pane);
  return box;
}

// Signing in with another account: the account's step ends, the engine signs out, and the
// sign-in step runs in the pane until the engine reports a sign-in.
async function switchAccount(account, note, paneBox) {
  clearInterval(sessionsView.accountWatch);
  await quiet('step_end', { name: account.step });
  if (account.signed_in === true) {
    let out;
    try {
      out = await invoke('claude_sign_out', {});
    } catch (err) {
      out = { ok: false, error: String(err) };
    }
    if (!out || out.ok !== true) {
      note.className = 'card-note risk';
      note.textContent = (out && out.error) || 'claude auth logout failed';
      return;
    }
    if (account.started) note.textContent = account.started;
    await pause(2000);
  }
  try {
    await invoke('step_start', { name: account.step, line: account.run_line, workspace: 'scratch' });
  } catch (err) {
    note.className = 'card-note risk';
    note.textContent = String(err);
    return;
  }
  sessionsView.watching = account.step;
  movePaneInto(paneBox);
  await attachTo(account.step);
  sessionsView.accountWatch = setInterval(async () => {
    const now = await quiet('claude_account', { locale: LOCALE });
    if (!now || now.signed_in !== true) return;
    clearInterval(sessionsView.accountWatch);
    sessionsView.accountWatch = null;
    await quiet('step_end', { name: account.step });
    await stopWatching();
    await drawSessions();
  }, 3000);
}

function machineRow(voice) {
  const box = section('sessions-machine', sw('machine_heading'));
  if (!voice) return box;
  const line = el('p', null, voice.line || '');
  box.append(line);
  if (voice.ready === true && !spine.inDemo()) {
    box.append(
      button(sw('voice_model_remove'), async (e) => {
        e.target.disabled = true;
        try {
          line.textContent = String(await invoke('voice_model_remove', {}));
        } catch (err) {
          line.textContent = String(err);
        }
      }),
    );
  }
  return box;
}

function runningRows(o, error) {
  const box = section('sessions-running', sw('running_heading'));
  if (!o) {
    box.append(el('p', 'risk', error || ''));
    return box;
  }
  if (o.what === 'cannot') {
    box.append(el('p', 'card-note', sw('cannot_body')));
    return box;
  }
  if (o.what === 'nothing') {
    box.append(el('p', 'card-note', swOwn('nothing_body') || o.empty || ''));
    return box;
  }
  if (o.what === 'stopped') {
    box.append(el('p', 'card-note', sw('stopped_heading')));
    for (const r of Array.isArray(o.stopped) ? o.stopped : []) {
      const item = el('div', 'session-row stopped');
      item.append(el('p', null, r.title));
      for (const a of Array.isArray(r.attempts) ? r.attempts : []) {
        if (Array.isArray(a) && a.length === 2)
          item.append(el('p', 'card-note', fill(sw('stopped_attempt'), { started: a[0], stopped: a[1] })));
      }
      const buttons = el('div', 'row-buttons');
      buttons.append(
        button(
          sw('stopped_restart'),
          async (e) => {
            e.target.disabled = true;
            try {
              await invoke('start_close', { period: r.period, books: r.books });
            } catch (err) {
              item.append(el('p', 'risk', String(err)));
            }
            setTimeout(drawSessions, 1000);
          },
          'primary',
        ),
        ' ',
        button(r.open_label || sw('stalled_open'), () => {
          $('sessions').close();
          spine.openPeriod(r.books, r.period);
        }),
      );
      item.append(buttons);
      box.append(item);
    }
    return box;
  }
  for (const r of Array.isArray(o.rows) ? o.rows : []) box.append(runningRow(r, o.now));
  return box;
}

// What rounds handed back that the person should know: work not taken or lost, changes left out,
// files kept aside or put back. The paths are the round's, shown as text.
function takeRows(o) {
  const box = section('sessions-takes', o.takes_heading || '');
  for (const t of o.takes) {
    const item = el('div', `session-row take ${t.kind || ''}`);
    item.dataset.session = t.session || '';
    item.append(el('p', t.kind === 'untaken' || t.kind === 'lost' ? 'risk' : null, t.text || ''));
    const paths = Array.isArray(t.paths) ? t.paths.filter((p) => typeof p === 'string') : [];
    if (paths.length) {
      const list = el('ul', 'take-paths');
      for (const path of paths) list.append(el('li', 'machine', path));
      if (t.more > 0) list.append(el('li', 'card-note', `+${t.more}`));
      item.append(list);
    }
    // Shown until the person has seen it.
    const buttons = el('div', 'row-buttons');
    buttons.append(
      button(o.take_seen || '', async (e) => {
        e.currentTarget.disabled = true;
        await quiet('takes_seen', { session: t.session || '', kind: t.kind || '', at: t.at || 0 });
        drawSessions();
      }),
    );
    item.append(buttons);
    box.append(item);
  }
  return box;
}

function runningRow(r, now) {
  const item = el('div', 'session-row');
  item.dataset.session = r.name;
  const resting = r.state === 'parked' || r.state === 'signed_out';
  const round = /money-round|dreamer/.test(r.name || '') && !resting;
  const head = el('p', 'row-head');
  head.append(el('span', `dot ${r.state || ''}`), ' ', el('strong', null, round ? sw('round_running_title') : r.title));
  if (r.badge_key)
    head.append(' ', el('span', `badge ${r.state === 'signed_out' ? 'signed-out' : 'parked'}`, sw(r.badge_key)));
  head.append(' ', el('span', 'card-note elapsed', elapsedText(r, now)));
  item.append(head);
  const detail = round ? r.activity || sw('round_no_period') : r.detail;
  if (detail) item.append(el('p', 'card-note', detail));
  if (r.why) item.append(el('p', 'card-note', r.why));
  const watched = sessionsView.watching === r.name;
  const buttons = el('div', 'row-buttons');
  const pane = el('div', 'row-pane');
  buttons.append(
    button(
      watched ? sw('hide_it') : sw('open_here'),
      async (e) => {
        if (sessionsView.watching === r.name) {
          await stopWatching();
          e.target.textContent = sw('open_here');
          return;
        }
        if (sessionsView.watching) await stopWatching();
        for (const other of document.querySelectorAll('#sessions .watch')) other.textContent = sw('open_here');
        sessionsView.watching = r.name;
        movePaneInto(pane);
        e.target.textContent = sw('hide_it');
        await attachTo(r.name);
        setTimeout(refit, 50);
      },
      'watch',
    ),
    ' ',
    button(sw('open_in_terminal'), async () => {
      try {
        await invoke('session_terminal', { name: r.name });
      } catch (err) {
        item.append(el('p', 'risk', String(err)));
      }
    }),
    ' ',
    button(sw('end_session'), async (e) => {
      e.target.disabled = true;
      try {
        await invoke(r.kind === 'step' ? 'step_end' : 'session_end', { name: r.name });
      } catch (err) {
        item.append(el('p', 'risk', String(err)));
        e.target.disabled = false;
        return;
      }
      if (sessionsView.watching === r.name) await stopWatching();
      await drawSessions();
    }),
  );
  item.append(buttons, pane);
  return item;
}

function favourRow(page) {
  const box = section('sessions-favour', sw('favour_heading'));
  const last = page && typeof page.last_close === 'string' ? page.last_close : null;
  if (!last) {
    box.append(el('p', null, swOwn('favour_none_title')), el('p', 'card-note', swOwn('favour_none_body')));
    return box;
  }
  const note = el('p', 'card-note');
  box.append(
    button(fill(sw('favour_try'), { period: last }), async (e) => {
      e.target.disabled = true;
      let reason;
      try {
        const reply = await invoke('favour_try', { period: last });
        reason = reply && typeof reply.reason === 'string' ? reply.reason : '';
      } catch (err) {
        reason = 'unreachable';
      }
      const known = ['unreachable', 'fallback_no_agent', 'ask', 'silenced', 'run_live', 'not_kovrix', 'not_closed'];
      note.textContent = known.includes(reason) ? sw(`favour_${reason}`) : fill(sw('favour_other'), { reason });
      e.target.disabled = false;
    }),
    note,
  );
  return box;
}

function copyButton(text) {
  const b = button(sw('copy'), async () => {
    try {
      await navigator.clipboard.writeText(text);
    } catch (err) {
      // A web view without the clipboard interface copies through a selection.
      const area = el('textarea');
      area.value = text;
      b.after(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    b.textContent = sw('copied');
    setTimeout(() => {
      b.textContent = sw('copy');
    }, 1500);
  });
  return b;
}

function folderRow(page) {
  const box = section('sessions-folder', swOwn('heading'));
  box.append(el('p', 'card-note', swOwn('folder')));
  const path = el('input', 'machine');
  path.id = 'sessions-vault';
  path.readOnly = true;
  path.value = page.vault || '';
  box.append(path);
  return box;
}

function connectionRow(page) {
  const box = section('sessions-connection', sw('mcp_heading'));
  if (typeof page.mcp === 'string') {
    box.append(el('p', 'card-note', swOwn('mcp_ready')));
    const snippet = el('pre', 'machine mcp-snippet', page.mcp);
    snippet.id = 'sessions-mcp';
    box.append(snippet, copyButton(page.mcp));
  } else if (Array.isArray(page.plugin) && page.plugin.length) {
    box.append(el('p', 'card-note', sw('plugin_lines_lead')));
    for (const line of page.plugin) {
      const row = el('p', 'plugin-line');
      row.append(el('code', 'machine', line), ' ', copyButton(line));
      box.append(row);
    }
  }
  return box;
}

function startRow(engine) {
  const box = section('sessions-start', sw('start_heading'));
  box.append(el('p', 'card-note', swOwn('start_body')));
  const start = button(
    sw('start_button'),
    async () => {
      start.disabled = true;
      try {
        await invoke('session_start', {});
      } catch (err) {
        box.append(el('p', 'risk', String(err)));
      }
      start.disabled = false;
      await drawSessions();
    },
    'primary',
  );
  start.disabled = !engine || engine.can_run !== true;
  box.append(start);
  return box;
}
