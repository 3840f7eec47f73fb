// The page's spine: finds the application's bridge, boots into first run or a home screen,
// keeps the banners and pollers going, answers the window's first close, and carries the agent
// session pane and the pinned foot. Every word drawn here comes from a command's reply and is
// drawn as text, never as markup: replies carry agents' words.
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
  el,
  fatal,
  hasBridge,
  invoke,
  listen,
  pause,
  quiet,
  regionName,
  setShellWords,
  word,
} from './page.js';
import { watchReviewRequests } from './review.js';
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

function sameReply(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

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

// ---- the account dialog ------------------------------------------------------------------------

// The address a code was last sent to, until it is used or forgotten: the application keeps no
// sign-in state between the two commands.
let accountAddress = null;
// A failed call's text, shown under the card until the next action.
let accountNote = '';

function checkbox(label, checked) {
  const row = el('label', 'check');
  const box = el('input');
  box.type = 'checkbox';
  box.checked = checked;
  row.append(box, ' ', el('span', null, label));
  return [row, box];
}

async function openAccount() {
  const dialog = $('account');
  const body = dialog.querySelector('.dlg-body');
  // A home without a rail shows the account as a page of its own, left by "‹ Home".
  const full = !HAS_RAIL && typeof SW.sidebar_home === 'string' && SW.sidebar_home !== '';
  dialog.classList.toggle('fullpage', full);
  dialog.querySelector('.dlg-close').textContent = full ? `‹ ${SW.sidebar_home}` : word('close', 'Close');
  accountNote = '';
  body.replaceChildren(el('p', 'checking', word('menu_status_checking', 'Checking…')));
  if (!dialog.open) {
    dialog.showModal();
    // Not the foot's first link: the focus starts at the top of what is drawn.
    body.tabIndex = -1;
    body.focus({ preventScroll: true });
  }
  await drawAccount();
}

async function drawAccount() {
  const dialog = $('account');
  const body = dialog.querySelector('.dlg-body');
  let view;
  try {
    view = await invoke('account', { locale: LOCALE });
  } catch (err) {
    body.replaceChildren(el('p', 'risk', String(err)));
    return;
  }
  const v = view && typeof view === 'object' ? view : {};
  const w = v.words && typeof v.words === 'object' ? v.words : {};
  const full = dialog.classList.contains('fullpage');
  const parts = [el('h2', 'dlg-title', full ? word('account_title', w.title) : w.title)];
  if (v.signed_in === true) parts.push(signedInCard(v, w));
  else if (v.can_sign_in === true) parts.push(signInCard(w));
  parts.push(favourCard(v, w));
  if (v.language_offered === true) {
    const language = el('select');
    language.id = 'account-language';
    const country = el('select');
    country.id = 'account-country';
    parts.push(el('p', 'locale-row'));
    parts[parts.length - 1].append(language, ' ', country);
    fillLocaleMenus(language, country);
  }
  body.replaceChildren(...parts);
}

function accountNoteLine() {
  const line = el('p', 'risk card-note', accountNote);
  line.id = 'account-note';
  line.hidden = !accountNote;
  return line;
}

// Runs one account command from a button: the button rests while it runs; a failure is kept as
// the note under the card and the view drawn again.
async function accountAction(button, run) {
  button.disabled = true;
  accountNote = '';
  try {
    await run();
  } catch (err) {
    accountNote = err instanceof Error ? err.message : String(err);
  }
  await drawAccount();
}

function signedInCard(v, w) {
  const card = el('section', 'card account-card');
  card.id = 'account-signed-in';
  card.append(el('p', null, w.signed_in_as));
  if (typeof v.error === 'string' && v.error) card.append(el('p', 'card-note', v.error));
  const out = button(w.sign_out, null, null);
  out.addEventListener('click', () =>
    accountAction(out, async () => {
      accountAddress = null;
      await invoke('account_sign_out', {});
    }),
  );
  card.append(out, accountNoteLine());
  return card;
}

function signInCard(w) {
  const card = el('section', 'card account-card');
  card.id = 'account-sign-in';
  card.append(el('h3', null, w.signed_out_heading));
  if (accountAddress === null) {
    const field = el('input');
    field.type = 'email';
    field.id = 'account-email';
    field.placeholder = w.email_prompt || '';
    field.setAttribute('aria-label', w.email_label || '');
    field.autocomplete = 'email';
    const send = button(w.email_me_code, null, 'primary');
    send.id = 'account-send-code';
    send.disabled = true;
    field.addEventListener('input', () => {
      send.disabled = field.value.trim() === '';
    });
    send.addEventListener('click', () => {
      const address = field.value.trim();
      return accountAction(send, async () => {
        try {
          await invoke('account_send_code', { email: address });
        } catch (err) {
          // The check's own word is not for a person: the screen's words say it.
          throw String(err) === 'invalid-email' ? w.email_invalid : String(err);
        }
        accountAddress = address;
      });
    });
    card.append(field, ' ', send);
  } else {
    card.append(
      el(
        'p',
        null,
        String(w.code_sent || '')
          .split('{address}')
          .join(accountAddress),
      ),
    );
    const code = el('input');
    code.id = 'account-code';
    code.inputMode = 'numeric';
    code.autocomplete = 'one-time-code';
    code.setAttribute('aria-label', w.code_label || '');
    const signIn = button(w.sign_in, null, 'primary');
    signIn.id = 'account-verify';
    signIn.addEventListener('click', () =>
      accountAction(signIn, async () => {
        await invoke('account_verify', { email: accountAddress, code: code.value });
        accountAddress = null;
      }),
    );
    const other = button(w.different_address, null, null);
    other.addEventListener('click', async () => {
      accountAddress = null;
      accountNote = '';
      await drawAccount();
    });
    card.append(code, ' ', signIn, ' ', other, el('p', 'card-note', w.link_note));
  }
  card.append(accountNoteLine());
  return card;
}

function favourCard(v, w) {
  const favour = v.favour && typeof v.favour === 'object' ? v.favour : {};
  const card = el('section', 'card account-card');
  card.id = 'account-favour';
  const [row, box] = checkbox(w.favour_title, favour.asking === true);
  box.id = 'account-favour-box';
  const caption = el('p', 'card-note', favour.caption);
  const refused = el('p', 'risk card-note', w.favour_not_saved);
  refused.hidden = true;
  box.addEventListener('change', async () => {
    const asking = box.checked;
    box.disabled = true;
    try {
      await invoke('account_set_favour', { asking });
    } catch (err) {
      console.warn(`account_set_favour: ${err}`);
      box.checked = !asking;
      box.disabled = false;
      refused.hidden = false;
      return;
    }
    await drawAccount();
  });
  card.append(row, caption, refused);
  return card;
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

// ---- the agent session pane -------------------------------------------------------------------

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
    ? SW.pane_link_label || 'Sign-in link — select it and open it in your browser'
    : SW.pane_link_other_label || 'A link from the session — we cannot vouch for this one';
  $('panelinkurl').value = url;
  line.hidden = false;
}

function onSessionData(chunk) {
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

async function attachTo(name) {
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

async function detachPane() {
  if (attached !== null) await quiet('session_detach', {});
  attached = null;
  $('panecmd').textContent = word('pane_not_attached', 'not attached');
  $('pane').hidden = true;
}

window.addEventListener('resize', () => {
  refit();
  if (term && attached !== null) quiet('session_resize', { cols: term.cols, rows: term.rows });
});

// ---- the Sessions dialog -----------------------------------------------------------------------

// Set from the inbox reply: the made-up household's dialogs leave out what would act on this PC.
let IN_DEMO = false;
const sessionsView = {
  render: 0, // the newest render; an older one that finishes later draws nothing
  watching: null, // the session shown in the dialog's pane
  redraw: null, // the 5 s redraw while the engine cannot run
  accountWatch: null, // the 3 s watch of an account switch
  outcome: null, // the last engine change or check, shown on the engine row
  current: 'anthropic', // the engine the sheet last named
};

function sw(key) {
  const v = SW[`s.${key}`];
  return typeof v === 'string' ? v : '';
}

// This edition's own word where it has one in place of the general one.
function swOwn(general) {
  const swaps = SW._sessions_keys && typeof SW._sessions_keys === 'object' ? SW._sessions_keys : {};
  return (typeof swaps[general] === 'string' && sw(swaps[general])) || sw(general);
}

function fillWords(text, values) {
  return String(text).replace(/\{(\w+)\}/g, (m, k) => (k in values ? String(values[k]) : m));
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
  const nf = new Intl.NumberFormat(SW._language || LOCALE);
  const start = Number(row.spawned_at);
  if (!row.spawned_at || !Number.isFinite(start) || !Number.isFinite(Number(now))) return sw('elapsed_running');
  const secs = Math.max(0, Number(now) - start);
  if (secs < 60) return sw('elapsed_just_started');
  const minutes = Math.floor(secs / 60);
  if (minutes < 60) return fillWords(sw('elapsed_minutes'), { minutes: nf.format(minutes) });
  return fillWords(sw('elapsed_hours'), {
    hours: nf.format(Math.floor(minutes / 60)),
    minutes: nf.format(minutes % 60),
  });
}

function openSessions() {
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
  if (!('s.running_heading' in SW)) {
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
  if (account && !IN_DEMO) parts.push(accountRow(account));
  parts.push(machineRow(voice));
  parts.push(runningRows(o, overview.error));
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
  box.append(el('p', null, fillWords(sw('engine_detected'), { title })));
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
      openProblemReport('engine', { seed: text });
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
  await loadShellWords();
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
  if (voice.ready === true && !IN_DEMO) {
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
          item.append(el('p', 'card-note', fillWords(sw('stopped_attempt'), { started: a[0], stopped: a[1] })));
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
          landOn(r.books, r.period);
          $('sessions').close();
          if (HOME === 'letter') loadLetter();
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
    button(fillWords(sw('favour_try'), { period: last }), async (e) => {
      e.target.disabled = true;
      let reason;
      try {
        const reply = await invoke('favour_try', { period: last });
        reason = reply && typeof reply.reason === 'string' ? reply.reason : '';
      } catch (err) {
        reason = 'unreachable';
      }
      const known = ['unreachable', 'fallback_no_agent', 'ask', 'silenced', 'run_live', 'not_kovrix', 'not_closed'];
      note.textContent = known.includes(reason) ? sw(`favour_${reason}`) : fillWords(sw('favour_other'), { reason });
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
    // An answer or a dismissal changes what the letter says of the period.
    answered: async () => {
      if (HOME === 'letter') await loadLetter();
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

// A link in card text carries its address aside: the application decides whether it opens.
function openCardLink(e) {
  const link = e.target && e.target.closest ? e.target.closest('a.card-link[data-href]') : null;
  if (!link || (e.type === 'keydown' && e.key !== 'Enter')) return;
  e.preventDefault();
  e.stopPropagation();
  quiet('review_open_web', { url: link.dataset.href });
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
  await listen('session:exit', () => {
    ensureTerminal();
    if (term) term.write('\r\n[session ended]\r\n');
  });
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
