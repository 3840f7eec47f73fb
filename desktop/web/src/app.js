// The page's spine: finds the application's bridge, boots into first run or a home screen,
// keeps the banners and pollers going, answers the window's first close, and carries the agent
// session pane and the pinned foot. Every word drawn here comes from a command's reply and is
// drawn as text, never as markup: replies carry agents' words.
import { installAccount, openAccount } from './account.js';
import { mountFirstRun } from './firstrun.js';
import { mountHold, mountTalkHold } from './hold.js';
import { makeInbox } from './inbox.js';
import { installLetter } from './letter.js';
import { MAP } from './mapviews.js';
import { MONEY, mountMoney } from './money.js';
import {
  $,
  LOCALE,
  button,
  checkbox,
  el,
  fatal,
  hasBridge,
  invoke,
  listen,
  openLink,
  pause,
  quiet,
  regionName,
  setShellWords,
  word,
} from './page.js';
import { watchReviewRequests } from './review.js';
import { attachTo, detachPane, installSessions, onSessionData, onSessionExit, openSessions } from './sessions.js';
import { makeSheets } from './sheets.js';

function errorDetail(err) {
  if (err && typeof err === 'object' && err.stack) return String(err.stack);
  return String(err);
}

window.addEventListener('error', (e) => fatal(`script error: ${errorDetail(e.error || e.message)}`));
window.addEventListener('unhandledrejection', (e) => fatal(`unhandled rejection: ${errorDetail(e.reason)}`));

if (!hasBridge) {
  const letter = $('letter');
  if (letter) letter.textContent = 'This page runs inside the Quobel application and cannot reach it from here.';
}

let HOME = 'letter';
let HAS_RAIL = false;
let APP_NAME = '';
let BRAND_SLUG = '';
let SW = {};
let BOOKS = [];
let BOOKS_SELECTED = '';
let period = new Date().toISOString().slice(0, 7);
let PERIOD_ESTABLISHED = false;
let LETTER_STATUS = null;
let CHOSEN_PERIOD = null;

// Set from the inbox reply: the made-up household's dialogs leave out what would act on this PC.
let IN_DEMO = false;

function sameReply(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// The account and Sessions screens are modules of their own; what they need of the spine they
// are handed here.
installAccount({ hasRail: () => HAS_RAIL, fillLocaleMenus });
installSessions({
  inDemo: () => IN_DEMO,
  openProblemReport,
  openPeriod: (books, wanted) => {
    landOn(books, wanted);
    if (HOME === 'letter') loadLetter();
  },
  reloadWords: loadShellWords,
});

// ---- shell words -------------------------------------------------------------------------

async function loadShellWords() {
  const words = await quiet('shell_words', { locale: LOCALE });
  SW = words && typeof words === 'object' ? words : {};
  setShellWords(SW);
  applyShellWords();
}

function applyShellWords() {
  const tellus = $('tellus').querySelector('a');
  if (SW.tellus) tellus.textContent = SW.tellus;
  if (SW.send) $('saysend').textContent = SW.send;
  for (const b of document.querySelectorAll('.dlg-close')) if (SW.close) b.textContent = SW.close;
  if (SW.pane_title) document.querySelector('.pane-title').textContent = SW.pane_title;
  const hold = $('hold');
  if (SW.hold && !hold.classList.contains('recording')) $('holdlabel').textContent = SW.hold;
  dialogFoot('sessions', 'sessions', word('account_title', 'Your account'), openAccount);
  dialogFoot('account', 'account', word('sessions_title', 'Sessions and Claude Code'), openSessions);
  // The pinned foot is drawn once; a new language reaches its links here.
  if ($('foot-sessions')) $('foot-sessions').textContent = word('sessions_title', 'Sessions and Claude Code');
  if ($('foot-account')) $('foot-account').textContent = word('account_title', 'Your account');
}

// Each of the two dialogs ends with the report link and a link to the other one.
function dialogFoot(id, place, otherLabel, openOther) {
  const dialog = $(id);
  let foot = dialog.querySelector('.dlg-foot');
  if (foot) foot.remove();
  foot = el('div', 'dlg-foot');
  const report = el('a', 'report-link', word('tellus', $('tellus').textContent));
  report.href = '#';
  report.addEventListener('click', (e) => {
    e.preventDefault();
    dialog.close();
    openProblemReport(place);
  });
  const other = el('a', 'other-dialog', otherLabel);
  other.href = '#';
  other.dataset.opens = id === 'sessions' ? 'account' : 'sessions';
  other.addEventListener('click', (e) => {
    e.preventDefault();
    dialog.close();
    openOther();
  });
  foot.append(report, ' · ', other);
  dialog.insertBefore(foot, dialog.querySelector('form'));
}

async function setShellLocale() {
  await loadShellWords();
}

// ---- the report dialog -------------------------------------------------------------------------

function newReportRef() {
  try {
    if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID();
  } catch (err) {
    console.warn(`randomUUID: ${err}`);
  }
  return String(Date.now());
}

const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));

// Opens "Tell us what happened" for `place`; `options` may bring a prepared text (`seed`),
// whether the application may look into it (`answers`, true unless given) and a context text.
async function openProblemReport(place, options) {
  const o = options && typeof options === 'object' ? options : {};
  const dialog = $('report');
  const body = dialog.querySelector('.dlg-body');
  const state = {
    place: place === 'home' ? 'first-run' : place || HOME,
    period: HOME === 'letter' ? period : null,
    extra: typeof o.context === 'string' && o.context ? o.context : null,
    screenshot: null,
    followOffered: false,
    reportRef: newReportRef(),
    previewOpen: false,
  };
  dialog.dataset.place = state.place;
  dialog.dataset.reportRef = state.reportRef;

  const title = el('h2', 'dlg-title', word('report_title', 'Tell us what happened'));
  const context = el('p', 'card-note');
  if (state.extra) context.textContent = state.extra;
  const text = el('textarea');
  text.id = 'report-text';
  text.rows = 5;
  text.placeholder = word('report_placeholder', 'What went wrong, or what would you like? A few words are enough.');
  text.value = typeof o.seed === 'string' ? o.seed : '';
  const hold = button(null, null, 'report-hold');
  hold.hidden = true;
  const holdLabel = el('span', null, word('hold', 'hold to speak'));
  hold.append(holdLabel);
  const email = el('input');
  email.type = 'email';
  email.id = 'report-email';
  email.placeholder = word('report_email_placeholder', 'Your email, if you would like an answer');
  const [shotRow, shotBox] = checkbox(word('report_screenshot', 'Attach a picture of the app'), false);
  shotBox.id = 'report-screenshot';
  const shotArea = el('div', 'report-shot');
  shotArea.id = 'report-shot';
  const [followRow, followBox] = checkbox(
    word('report_follow_up', 'Let the AI look into it on this PC and tell me what it finds'),
    false,
  );
  followBox.id = 'report-follow-up';
  followRow.hidden = true;
  const followNote = el('p', 'card-note', word('report_follow_up_note', ''));
  followNote.hidden = true;
  const note = el('p', 'card-note');
  const previewLink = el('a', null, word('report_preview_show', 'Show me what gets sent'));
  previewLink.href = '#';
  previewLink.id = 'report-preview-link';
  const preview = el('pre', 'report-preview machine');
  preview.id = 'report-preview';
  preview.hidden = true;
  const status = el('p', 'card-note');
  status.id = 'report-status';
  const notNow = button(word('report_not_now', 'Not now'), null, null);
  const send = button(word('report_send', 'Send'), null, 'primary');
  send.id = 'report-send';
  const buttons = el('div', 'dlg-buttons');
  buttons.append(notNow, send);

  const fillSend = () => {
    send.disabled = text.value.trim() === '';
  };
  fillSend();

  let previewTimer = null;
  let previewAsked = 0;
  const drawPreview = async () => {
    const asked = ++previewAsked;
    let reply;
    try {
      reply = await invoke('problem_report_preview', { description: text.value });
    } catch (err) {
      console.warn(`problem_report_preview: ${err}`);
      reply = null;
    }
    if (asked !== previewAsked || !state.previewOpen) return;
    preview.textContent =
      reply && typeof reply.text === 'string'
        ? reply.text
        : word('report_preview_unavailable', 'The preview could not be made just now.');
    dialog.dataset.previewDrawn = String(asked);
  };
  text.addEventListener('input', () => {
    fillSend();
    if (!state.previewOpen) return;
    clearTimeout(previewTimer);
    previewTimer = setTimeout(drawPreview, 400);
  });
  previewLink.addEventListener('click', async (e) => {
    e.preventDefault();
    state.previewOpen = !state.previewOpen;
    preview.hidden = !state.previewOpen;
    previewLink.textContent = state.previewOpen
      ? word('report_preview_hide', 'Hide')
      : word('report_preview_show', 'Show me what gets sent');
    if (state.previewOpen) await drawPreview();
  });

  shotBox.addEventListener('change', async () => {
    shotArea.replaceChildren();
    state.screenshot = null;
    if (!shotBox.checked) return;
    // The picture is of the window without this dialog over it.
    dialog.close();
    await nextFrame();
    await nextFrame();
    await pause(120);
    let shot;
    try {
      shot = await invoke('problem_report_screenshot', { locale: LOCALE });
    } catch (err) {
      shot = { state: 'capture_failed', line: String(err) };
    }
    if (!dialog.open) dialog.showModal();
    if (!shotBox.checked) return;
    const r = shot && typeof shot === 'object' ? shot : { state: 'capture_failed', line: '' };
    if (r.state === 'attached' && typeof r.jpeg_base64 === 'string') {
      state.screenshot = r.jpeg_base64;
      const img = el('img');
      img.alt = word('report_screenshot_heading', 'The picture that goes with it');
      img.src = `data:image/jpeg;base64,${r.jpeg_base64}`;
      shotArea.append(el('h3', null, word('report_screenshot_heading', 'The picture that goes with it')), img);
    } else {
      shotArea.append(el('p', 'risk card-note', r.line || ''));
    }
    if (typeof r.note === 'string' && r.note) note.textContent = r.note;
  });
  notNow.addEventListener('click', () => dialog.close());
  send.addEventListener('click', async () => {
    send.disabled = true;
    status.className = 'card-note';
    status.textContent = word('report_sending', 'Sending…');
    const words = text.value.trim();
    const description = state.extra && words ? `${state.extra}\n\n${words}` : state.extra || words;
    const followUp = state.followOffered && followBox.checked;
    let reply;
    try {
      reply = await invoke('problem_report_submit', {
        description,
        email: email.value,
        place: state.place,
        period: state.period,
        screenshot: state.screenshot,
        reportRef: state.reportRef,
        followUpOffered: state.followOffered,
        followUp,
        locale: LOCALE,
      });
    } catch (err) {
      status.className = 'risk card-note';
      status.textContent = String(err);
      fillSend();
      return;
    }
    status.textContent = reply && typeof reply.message === 'string' && reply.message ? reply.message : 'Sent.';
    dialog.dataset.sent = state.reportRef;
    setTimeout(
      () => {
        if (dialog.dataset.reportRef === state.reportRef) dialog.close();
      },
      followUp ? 2500 : 900,
    );
  });

  const previewLine = el('p');
  previewLine.append(previewLink);
  body.replaceChildren(
    title,
    context,
    text,
    hold,
    email,
    shotRow,
    shotArea,
    followRow,
    followNote,
    note,
    previewLine,
    preview,
    buttons,
    status,
  );
  if (!dialog.open) dialog.showModal();
  text.focus();

  let opened;
  try {
    opened = await invoke('problem_report_open', {
      place: state.place,
      period: state.period,
      answers: o.answers !== false,
      locale: LOCALE,
    });
  } catch (err) {
    status.className = 'risk card-note';
    status.textContent = String(err);
    return;
  }
  if (dialog.dataset.reportRef !== state.reportRef) return;
  const r = opened && typeof opened === 'object' ? opened : {};
  if (!state.extra && typeof r.context === 'string') context.textContent = r.context;
  if (typeof r.note === 'string') note.textContent = r.note;
  if (r.offers_diagnosis === true) {
    state.followOffered = true;
    followRow.hidden = false;
    followNote.hidden = !followNote.textContent;
  }
  if (r.offers_mic === true) {
    hold.hidden = false;
    mountHold({ btn: hold, label: holdLabel, note: status, field: text, intoField: true, focusField: true });
  }
}

// ---- service and acceptance banners -------------------------------------------------------

function hideBanner(box) {
  box.hidden = true;
  box.replaceChildren();
}

let bannerDrawn = null;
async function refreshDaemonBanner() {
  const box = $('daemon-banner');
  let reply = null;
  try {
    reply = await invoke('daemon_banner', {});
  } catch (err) {
    console.warn(`daemon_banner: ${err}`);
  }
  if (!reply || typeof reply !== 'object') {
    bannerDrawn = null;
    hideBanner(box);
    return;
  }
  if (sameReply(reply, bannerDrawn)) return;
  bannerDrawn = reply;
  box.className = `banner ${typeof reply.level === 'string' ? reply.level : ''}`;
  const detail = el('span', 'detail', reply.detail);
  box.replaceChildren(el('strong', 'title', reply.title), ' ', detail);
  // Each action is pressed once; a failure gives the button back and says why beside it.
  const action = (label, run) => {
    const b = button(label, async () => {
      b.disabled = true;
      try {
        await run();
      } catch (err) {
        b.disabled = false;
        detail.textContent = `${reply.detail || ''} ${err}`;
      }
    });
    box.append(' ', b);
  };
  if (reply.action === 'restart')
    action('Restart', async () => {
      await invoke('daemon_banner_restart', {});
      bannerDrawn = null;
      await refreshDaemonBanner();
    });
  if (reply.reveal_log === true) action('Open the log', () => invoke('daemon_banner_reveal_log', {}));
  if (reply.report === true) action('Report a problem', async () => openProblemReport('service'));
  box.hidden = false;
}

let consentDrawn = null;
async function refreshConsentBanner() {
  const box = $('consent-banner');
  if ($('accept').open) return;
  const reply = await quiet('consent_banner', { locale: LOCALE });
  if (!reply || typeof reply !== 'object') {
    consentDrawn = null;
    hideBanner(box);
    return;
  }
  if (sameReply(reply, consentDrawn)) return;
  consentDrawn = reply;
  const read = button(reply.read, () => openAcceptSheet(reply.copy));
  box.replaceChildren(el('strong', 'title', reply.title), ' ', el('span', 'detail', reply.detail), ' ', read);
  box.hidden = false;
}

async function openAcceptSheet(copy) {
  const accepted = await sheets.showAcceptSheet(copy && typeof copy === 'object' ? copy : {});
  if (accepted === true) {
    await quiet('consent_banner_answer', { accept: true });
    consentDrawn = null;
    await refreshConsentBanner();
  } else if (accepted === false) {
    try {
      await invoke('consent_banner_answer', { accept: false });
    } catch (err) {
      console.warn(`consent_banner_answer: ${err}`);
      await quiet('quit_app', {});
    }
  }
}

// ---- the window's first close --------------------------------------------------------------

async function onFirstClose() {
  let notice;
  try {
    notice = await invoke('close_notice', {});
  } catch (err) {
    // Without words the window still hides, and the explanation is owed next time.
    console.warn(`close_notice: ${err}`);
    await quiet('window_close_keep_running', { remember: false });
    return;
  }
  const n = notice && typeof notice === 'object' ? notice : {};
  const dialog = $('closenotice');
  $('closenotice-title').textContent = n.title || '';
  $('closenotice-body').textContent = n.body || '';
  $('closenotice-keep').textContent = n.keep || 'Keep running';
  $('closenotice-quit').textContent = n.quit || 'Quit';
  $('closenotice-keep').onclick = async () => {
    dialog.close();
    await quiet('window_close_keep_running', { remember: true });
  };
  $('closenotice-quit').onclick = async () => {
    dialog.close();
    await quiet('quit_app', {});
  };
  if (!dialog.open) dialog.showModal();
}

// ---- the engine gate -------------------------------------------------------------------------

let gateDrawn = null;
let stepWatch = null;

function watchStep(name, each) {
  clearInterval(stepWatch);
  stepWatch = setInterval(async () => {
    const alive = await quiet('step_alive', { name });
    const done = await each(alive);
    if (done || alive === false || (alive && alive.alive === false)) {
      clearInterval(stepWatch);
      stepWatch = null;
      await detachPane();
      gateDrawn = null;
      await refreshEngineGate();
    }
  }, 3000);
}

async function startStep(kind, line) {
  const name = `${BRAND_SLUG || 'quobel'}-${kind}`;
  try {
    await invoke('step_start', { name, line, workspace: 'scratch' });
  } catch (err) {
    $('engine-gate').append(el('p', 'risk', `could not start it — ${err}`));
    return null;
  }
  // The step shows right under the gate that started it, in view: at the foot of the page it
  // would sit under the pinned foot, where nobody looks.
  const gate = $('engine-gate');
  const pane = $('pane');
  if (gate && pane && !gate.hidden) gate.after(pane);
  await attachTo(name);
  if (pane) pane.scrollIntoView({ block: 'start' });
  return name;
}

async function refreshEngineGate() {
  const box = $('engine-gate');
  let reply;
  try {
    reply = await invoke('engine_gate', {});
  } catch (err) {
    console.warn(`engine_gate: ${err}`);
    box.hidden = true;
    gateDrawn = null;
    return true;
  }
  if (!reply || typeof reply !== 'object' || !reply.line) {
    box.hidden = true;
    gateDrawn = null;
    return reply && typeof reply === 'object' ? reply.can_run !== false : true;
  }
  const failed = reply.install_failed && typeof reply.install_failed === 'object' ? reply.install_failed : null;
  const drawn = {
    line: reply.line,
    install: reply.install_command || null,
    signin: reply.needs_signin === true,
    failed: failed ? [failed.line, failed.offline, failed.lines] : null,
  };
  if (!sameReply(drawn, gateDrawn)) {
    gateDrawn = drawn;
    box.replaceChildren(el('p', 'nudge', reply.line));
    // An install that ended with the engine still missing says why, in its own last words.
    if (failed) {
      box.append(el('p', 'risk', String(failed.line || '')));
      const lines = Array.isArray(failed.lines) ? failed.lines.filter((l) => typeof l === 'string') : [];
      if (lines.length) box.append(el('pre', 'step-output', lines.join('\n')));
      if (typeof failed.offline === 'string' && failed.offline) box.append(el('p', 'risk offline', failed.offline));
    }
    if (drawn.install) {
      const b = el('button', null, word('f.win_install_button', 'Install it'));
      b.addEventListener('click', async () => {
        const name = await startStep('install', drawn.install);
        if (name) watchStep(name, async () => false);
      });
      box.append(b);
    }
    if (drawn.signin) {
      const b = el('button', null, word('f.win_signin_button', 'Sign in'));
      b.addEventListener('click', async () => {
        // The application words the sign-in line for the vault's engine (Claude Code or Codex).
        const account = await quiet('claude_account', { locale: LOCALE });
        if (!account || typeof account.run_line !== 'string') {
          $('engine-gate').append(el('p', 'risk', 'could not tell how to sign in — try again'));
          return;
        }
        const name = await startStep('signin', account.run_line);
        if (!name) return;
        watchStep(name, async () => {
          const gate = await quiet('engine_gate', {});
          if (gate && gate.can_run === true) {
            await quiet('step_end', { name });
            return true;
          }
          return false;
        });
      });
      box.append(' ', b);
    }
    box.hidden = false;
  }
  return reply.can_run !== false;
}

// ---- question inbox --------------------------------------------------------------------------

const sheets = makeSheets();
const inbox = makeInbox({
  sheets,
  ctx: {
    home: () => HOME,
    request: () => ({ books: BOOKS_SELECTED, period, status: LETTER_STATUS }),
    // An answer or a dismissal changes what the letter says of the period, and an OK the lines of
    // the bills.
    answered: async () => {
      if (HOME === 'letter') await loadLetter();
      else if (HOME === 'money') await MONEY.reload();
    },
  },
});

async function drawInbox() {
  let reply;
  try {
    reply = await invoke('inbox', { books: BOOKS_SELECTED, period, status: LETTER_STATUS });
  } catch (err) {
    fatal(`could not read your questions\n${err}`);
    return;
  }
  const box = $('inbox');
  IN_DEMO = reply !== null && typeof reply === 'object' && typeof reply.demo_note === 'string';
  // Through the window, so a test that wraps the draw sees each poll's.
  await window.drawInboxCards(box, reply);
}

// ---- talk box ----------------------------------------------------------------------------------

let talkNoteTimer = null;
function talkNote(text) {
  clearTimeout(talkNoteTimer);
  $('asknote').textContent = text || '';
}

// Routes what the person says: to the map home or the money screens when they are up, else to
// the period's round as a steer.
async function sayWords() {
  const field = $('say');
  const send = $('saysend');
  const words = field.value.trim();
  if (!words) return;
  send.disabled = true;
  talkNote(word('talk_sending', 'Sending…'));
  try {
    if (HOME === 'map') await MAP.say(words);
    else if (HOME === 'money') await MONEY.say(words);
    else await invoke('steer_period', { books: BOOKS_SELECTED, period, text: words, status: LETTER_STATUS });
  } catch (err) {
    talkNote(String(err));
    send.disabled = field.value.trim() === '';
    return;
  }
  field.value = '';
  send.disabled = true;
  if (HOME === 'letter') {
    talkNote(word('talk_sent', "Sent — I'll pick it up."));
    talkNoteTimer = setTimeout(() => talkNote(''), 4000);
    await loadLetter();
  } else talkNote('');
}

// ---- pinned foot -------------------------------------------------------------------------------

async function mountFoot() {
  let foot = $('foot');
  if (foot) {
    foot.hidden = false;
    return;
  }
  foot = el('footer');
  foot.id = 'foot';
  foot.append($('talk'), $('tellus'));
  const links = el('div', 'foot-links');
  const sessions = el('a', null, word('sessions_title', 'Sessions and Claude Code'));
  sessions.href = '#';
  sessions.id = 'foot-sessions';
  sessions.addEventListener('click', (e) => {
    e.preventDefault();
    openSessions();
  });
  const account = el('a', null, word('account_title', 'Your account'));
  account.href = '#';
  account.id = 'foot-account';
  account.addEventListener('click', (e) => {
    e.preventDefault();
    openAccount();
  });
  const language = el('select');
  language.id = 'foot-language';
  const country = el('select');
  country.id = 'foot-country';
  links.append(sessions, ' · ', account, ' ', language, ' ', country);
  foot.append(links);
  document.body.append(foot);
  // The pinned foot covers the bottom of the window, the more so when a narrow window wraps it:
  // the page keeps that much room below its end, and a control reached with Tab scrolls clear.
  const room = () => document.documentElement.style.setProperty('--foot-room', `${foot.offsetHeight}px`);
  new ResizeObserver(room).observe(foot);
  room();
  await fillLocaleMenus(language, country);
}

async function fillLocaleMenus(language, country) {
  const step = await quiet('locale_step', { osLanguages: [LOCALE], osRegion: null });
  if (!step || typeof step !== 'object') {
    language.hidden = true;
    country.hidden = true;
    return;
  }
  const tagOf = (x) => (typeof x === 'string' ? x : x && (x.tag || x.code || x.language)) || '';
  for (const l of Array.isArray(step.languages) ? step.languages : []) {
    const tag = tagOf(l);
    if (!tag) continue;
    const inItself = regionName(new Intl.DisplayNames([tag], { type: 'language' }), tag) || tag;
    const o = el('option', null, inItself);
    o.value = tag;
    o.selected = tag === step.language;
    language.append(o);
  }
  const names = new Intl.DisplayNames([step.language || LOCALE], { type: 'region', fallback: 'none' });
  if (!step.region) {
    const none = el('option', null, '—');
    none.disabled = true;
    none.selected = true;
    country.append(none);
  }
  const markets = (Array.isArray(step.markets) ? step.markets : []).map(tagOf).filter(Boolean);
  const seen = new Set();
  const byName = (codes) => codes.map((c) => [c, regionName(names, c) || c]).sort((a, b) => a[1].localeCompare(b[1]));
  const add = ([code, name]) => {
    const o = el('option', null, name);
    o.value = code;
    o.selected = code === step.region;
    country.append(o);
    seen.add(name);
  };
  byName(markets).forEach(add);
  const divider = el('option', null, '──────');
  divider.disabled = true;
  country.append(divider);
  const skip = new Set(['EU', 'EZ', 'UN', 'QO', 'XA', 'XB', 'ZZ', ...markets]);
  const others = [];
  for (let a = 65; a <= 90; a++) {
    for (let b = 65; b <= 90; b++) {
      const code = String.fromCharCode(a, b);
      if (skip.has(code)) continue;
      if (regionName(names, code)) others.push(code);
    }
  }
  for (const entry of byName(others)) {
    if (seen.has(entry[1]) && entry[0] !== step.region) continue;
    add(entry);
  }
  const choose = async () => {
    if (!country.value || country.value === '—') return;
    await quiet('locale_choose', { language: language.value, region: country.value });
    window.location.reload();
  };
  language.addEventListener('change', choose);
  country.addEventListener('change', choose);
}

// ---- boot --------------------------------------------------------------------------------------

const LETTER_FURNITURE = [
  'prev',
  'next',
  'books',
  'paper',
  'letter-head',
  'letter',
  'after',
  'review',
  'details',
  'rail',
  'letter-eyebrow',
];

let pollers = [];
function every(ms, run) {
  pollers.push(setInterval(run, ms));
}

async function openHome() {
  // The money and map homes carry no letter furniture and no top bar: their foot is pinned instead.
  // First run keeps the bar for its own chrome, so this waits until a home opens.
  if (HOME === 'money' || HOME === 'map') {
    for (const id of LETTER_FURNITURE) $(id).hidden = true;
    $('bar').hidden = true;
    $('who').textContent = document.title;
  }
  if (HOME === 'map') {
    await MAP.mountHome($('money'));
    await mountFoot();
    await drawInbox();
    every(5000, async () => {
      await MAP.refresh();
      await drawInbox();
    });
    every(10000, refreshEngineGate);
    return;
  }
  if (HOME === 'money') {
    await mountMoney($('money'));
    await mountFoot();
    await drawInbox();
    await refreshEngineGate();
    every(5000, drawInbox);
    every(10000, refreshEngineGate);
    return;
  }
  await openLetterHome();
}

// The strip of sets of books: hidden without a list (one implicit set of books: the word
// "books" never shows); false when it could not be read.
async function refreshBooksSwitcher() {
  let scopes;
  try {
    scopes = await invoke('books_scopes', { current: BOOKS_SELECTED, period });
  } catch (err) {
    console.warn(`books_scopes: ${err}`);
    scopes = null;
  }
  const strip = $('books');
  if (!scopes || typeof scopes !== 'object' || !Array.isArray(scopes.scopes)) {
    strip.hidden = true;
    strip.replaceChildren();
    return false;
  }
  BOOKS = scopes.scopes;
  if (!BOOKS.length) {
    strip.hidden = true;
    strip.replaceChildren();
    return true;
  }
  if (typeof scopes.selected === 'string') BOOKS_SELECTED = scopes.selected;
  const buttons = BOOKS.map((scope) => {
    const b = button(scope.name, null, scope.slug === BOOKS_SELECTED ? 'scope selected' : 'scope');
    b.dataset.slug = scope.slug;
    if (typeof scope.dot === 'string') {
      const dot = el('span', `dot ${scope.dot}`);
      dot.dataset.dot = scope.dot;
      b.append(' ', dot);
    }
    b.setAttribute('aria-pressed', String(scope.slug === BOOKS_SELECTED));
    b.addEventListener('click', async () => {
      if (scope.slug === BOOKS_SELECTED) return;
      BOOKS_SELECTED = scope.slug;
      CHOSEN_PERIOD = null;
      await resolveOpeningPeriod();
      await refreshBooksSwitcher();
      await loadLetter();
    });
    return b;
  });
  strip.replaceChildren(...buttons);
  strip.hidden = false;
  return true;
}

async function openLetterHome() {
  if (!(await refreshBooksSwitcher())) {
    $('letter').textContent = "Couldn't tell which set of books this is — trying again…";
    setTimeout(boot, 3000);
    return;
  }
  await resolveOpeningPeriod();
  await loadLetter();
  await refreshEngineGate();
  await drawInbox();
  every(5000, drawInbox);
  every(5000, async () => {
    if (PERIOD_ESTABLISHED) return;
    const before = period;
    await resolveOpeningPeriod();
    if (period !== before) {
      if (LETTER) LETTER.closePanels();
      await refreshBooksSwitcher();
      await loadLetter();
    }
  });
  every(10000, refreshEngineGate);
}

async function resolveOpeningPeriod() {
  try {
    const reply = await invoke('opening_period', {
      books: BOOKS_SELECTED,
      chosen: CHOSEN_PERIOD,
      fallback: CHOSEN_PERIOD || period,
    });
    if (reply && typeof reply.period === 'string') period = reply.period;
    PERIOD_ESTABLISHED = !!(reply && reply.established);
  } catch (err) {
    console.warn(`opening_period: ${err}`);
  }
}

async function loadLetter() {
  if (LETTER) {
    const reply = await LETTER.drawLetter($('letter'), { books: BOOKS_SELECTED, period });
    LETTER_STATUS = reply && typeof reply === 'object' ? reply.status || null : null;
    return;
  }
  const reply = await quiet('letter', { books: BOOKS_SELECTED, period });
  if (reply && typeof reply === 'object') LETTER_STATUS = reply.status || null;
}

const LETTER = hasBridge
  ? installLetter({
      hasRail: () => HAS_RAIL,
      reload: loadLetter,
      refreshEngineGate: () => refreshEngineGate(),
      // A period chosen on screen (an arrow, a started close) is where the window stays.
      goTo: async (books, wanted) => {
        if (typeof books === 'string') BOOKS_SELECTED = books;
        period = wanted;
        CHOSEN_PERIOD = wanted;
        PERIOD_ESTABLISHED = true;
        await loadLetter();
      },
    })
  : null;

// Another screen lands the letter home on a period (a stopped run's, from the Sessions dialog):
// the panels of the period left close, and the strip follows the books.
function landOn(books, wanted) {
  if (wanted) {
    CHOSEN_PERIOD = wanted;
    period = wanted;
  }
  if (typeof books === 'string') BOOKS_SELECTED = books;
  if (LETTER) LETTER.closePanels();
  if (HOME === 'letter') refreshBooksSwitcher();
}

async function boot() {
  for (const p of pollers) clearInterval(p);
  pollers = [];
  let stage;
  try {
    stage = await invoke('stage', {});
  } catch (err) {
    fatal(`could not read the vault\n${err}`);
    return;
  }
  BRAND_SLUG = typeof stage.brand === 'string' ? stage.brand : '';
  document.documentElement.dataset.brand = BRAND_SLUG;
  APP_NAME = typeof stage.app_name === 'string' ? stage.app_name : '';
  if (APP_NAME) document.title = APP_NAME;
  HOME = typeof stage.home === 'string' && stage.home ? stage.home : 'letter';
  HAS_RAIL = stage.has_rail === true;
  if (!HAS_RAIL) $('rail').hidden = true;
  await loadShellWords();

  if (stage.vault_window === true && stage.vault_is_ours !== true) {
    fatal(`this window's folder is not there\n${stage.vault}`);
    return;
  }
  const firstRun =
    stage.vault_window !== true &&
    (stage.vault_is_ours !== true || stage.setup_answered !== true || stage.first_run_done !== true);
  if (firstRun) {
    $('main').hidden = true;
    const root = $('firstrun-root');
    root.hidden = false;
    $('who').textContent = APP_NAME || 'Quobel';
    $('status').textContent = '';
    document.body.classList.add('firstrun-chrome');
    await quiet('first_run_on_screen', { showing: true });
    mountFirstRun(
      root,
      stage,
      async () => {
        root.hidden = true;
        document.body.classList.remove('firstrun-chrome');
        await quiet('first_run_on_screen', { showing: false });
        await quiet('first_run_finished_now', {});
        $('main').hidden = false;
        if (stage.work_cadence) await quiet('start_first_work', {});
        await openHome();
      },
      {
        setShellLocale,
        openSessions,
        openProblemReport,
        showAcceptSheet: sheets.showAcceptSheet,
        attachTo,
        detachPane,
      },
    );
    return;
  }
  await quiet('start_daemon', {});
  await refreshEngineGate();
  const voice = await quiet('voice_model_status', {});
  if (voice && voice.ready !== true && Number(voice.bytes_present) > 0) await quiet('voice_model_prefetch', {});
  await openHome();
}

// A link in card text (a card, a report, a sheet) carries its address aside: it opens only once
// the person said so in the app's dialog, whatever its words say.
async function openCardLink(e) {
  const link = e.target && e.target.closest ? e.target.closest('a.card-link[data-href]') : null;
  if (!link || (e.type === 'keydown' && e.key !== 'Enter')) return;
  e.preventDefault();
  e.stopPropagation();
  try {
    await openLink(link.dataset.href, (link.dataset.others || '').split(' ').filter(Boolean));
  } catch (err) {
    console.warn(`review_open_web: ${err}`);
  }
}
document.addEventListener('click', openCardLink, true);
document.addEventListener('keydown', openCardLink, true);

// The page's own context menu stays away except over text fields and selected text.
document.addEventListener('contextmenu', (e) => {
  const t = e.target;
  const field = t && t.closest('input, textarea, [contenteditable="true"]');
  const selected = String(window.getSelection ? window.getSelection() : '').length > 0;
  if (!field && !selected) e.preventDefault();
});

async function start() {
  $('sessions-open').addEventListener('click', (e) => {
    e.preventDefault();
    openSessions();
  });
  $('account-open').addEventListener('click', (e) => {
    e.preventDefault();
    openAccount();
  });
  $('tellus')
    .querySelector('a')
    .addEventListener('click', (e) => {
      e.preventDefault();
      openProblemReport(HOME);
    });
  $('say').addEventListener('input', () => {
    $('saysend').disabled = $('say').value.trim() === '';
  });
  $('say').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      sayWords();
    }
  });
  $('saysend').addEventListener('click', () => sayWords());
  await listen('session:data', (e) => onSessionData(e.payload));
  await listen('session:exit', onSessionExit);
  await listen('app:first-close', () => {
    onFirstClose();
  });
  await boot();
  // The banners outlive a boot that runs again, so they keep timers of their own.
  setInterval(refreshDaemonBanner, 5000);
  setInterval(refreshConsentBanner, 5000);
  await refreshDaemonBanner();
  await refreshConsentBanner();
  document.body.dataset.booted = 'true';
}

// What callers outside the bundle reach by name, and only this: the application's page tests
// drive the session pane, a new language, a landing on a period and the homes' talk boxes
// through these, and wrap the inbox's draw to count its polls. The screens reach each other by
// import.
// eslint-disable-next-line no-restricted-syntax -- the page's one export point
Object.assign(window, {
  attachTo,
  detachPane,
  setShellLocale,
  __kovrixLandOn: landOn,
  drawInboxCards: (box, reply, options) => inbox.draw(box, reply, options),
  MAP,
  MONEY,
});

if (hasBridge) start();
// The talk box's own button and the review dialog's poll, set going after the spine.
mountTalkHold();
watchReviewRequests();
