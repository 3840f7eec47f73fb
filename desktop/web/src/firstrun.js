// First run: the language step, screen A (the one set-up question, typed or spoken, drawn by
// firstscreen.js) and screen B (the engine, its sign-in and the checks). The spine mounts it
// with the stage record and a hand-over callback. Every rule, row and word comes from a
// command's reply; replies carry agents' words, so everything is drawn as text.
import { joinTakes, mountFirstScreen, reportLine } from './firstscreen.js';
import { lastRecordedClip } from './hold.js';
import { $, LOCALE, button, clockText, el, fatal, fill, invoke, pause, quiet, regionName } from './page.js';

// ---- rules of the page's own, shared with the Node tests --------------------------------

// Terminal output as plain lines: a cursor-forward becomes that many blanks, other escape
// sequences and carriage returns go, and trailing blank lines are dropped.
/* eslint-disable no-control-regex -- the escapes are what is being removed */
function cleanTranscript(text, keep = 40) {
  const plain = String(text || '')
    .replace(/\x1b\[(\d*)C/g, (m, n) => ' '.repeat(Math.max(1, Number(n) || 1)))
    .replace(/\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g, '')
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\x1b[@-_]/g, '')
    .replace(/\r/g, '');
  const lines = plain.split('\n');
  while (lines.length && lines[lines.length - 1].trim() === '') lines.pop();
  return lines.slice(-keep);
}
/* eslint-enable no-control-regex */

// A browser check the service refused (the engine was not ready) runs again at least 30 s
// later: once an engine check has passed since the refusal, else at most once a minute.
function browserRerunDue({ check, running, checkedAt, engineCheckPassedAt }, now) {
  if (!check || check.skipped !== true || running) return false;
  const since = now - checkedAt;
  if (since < 30000) return false;
  return engineCheckPassedAt > checkedAt || since >= 60000;
}

export { cleanTranscript, browserRerunDue };

const SKIPPED_REGIONS = new Set(['EU', 'EZ', 'UN', 'QO', 'XA', 'XB', 'ZZ']);

const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : null);
const str = (v) => (typeof v === 'string' ? v : '');
const secsSince = (t) => (t ? Math.max(0, (Date.now() - t) / 1000) : null);

// ---- state of the whole of first run -----------------------------------------------------

let ROOT = null;
let SPINE = null;
let ON_DONE = null;
let LOC = LOCALE;
let LANGUAGE_CHOSEN = false;
let STEP = null;
let BRIEF = null;
let HELD = null; // { text, origin, seconds, has_clip, linked }
let CLIP_READ = null; // "reading" | "failed" | null
let RE_ASK = null;
let DEMO_OFFER = null; // the made-up household's offer, once asked
let screenB = null;
let screenA = null;
// Step starts in flight, by name: a second start of a step while one is being answered
// waits for that one (a new start ends the session the first is typing into).
const stepStarts = new Map();
function startStep(name, line) {
  if (!stepStarts.has(name)) {
    stepStarts.set(
      name,
      invoke('step_start', { name, line, workspace: 'scratch' }).finally(() => stepStarts.delete(name)),
    );
  }
  return stepStarts.get(name);
}

// The country menu's entries: the markets first, then every other two-letter region the
// platform can name, each list by name in `language`; no groupings, no private-use codes, and
// no second code for a name already listed.
function countryEntries(language, markets) {
  let names;
  try {
    names = new Intl.DisplayNames([language || 'en'], { type: 'region', fallback: 'none' });
  } catch {
    names = new Intl.DisplayNames(['en'], { type: 'region', fallback: 'none' });
  }
  const byName = (codes) =>
    codes.map((c) => [c, regionName(names, c) || c]).sort((a, b) => a[1].localeCompare(b[1], language));
  const marketCodes = markets.filter((c) => typeof c === 'string' && /^[A-Z]{2}$/.test(c));
  const first = byName(marketCodes);
  const seen = new Set(first.map((e) => e[1]));
  const others = [];
  for (let a = 65; a <= 90; a += 1) {
    for (let b = 65; b <= 90; b += 1) {
      const code = String.fromCharCode(a, b);
      if (SKIPPED_REGIONS.has(code) || marketCodes.includes(code)) continue;
      if (regionName(names, code)) others.push(code);
    }
  }
  const rest = [];
  for (const entry of byName(others)) {
    if (seen.has(entry[1])) continue;
    seen.add(entry[1]);
    rest.push(entry);
  }
  return { markets: first, others: rest };
}

function languageName(tag) {
  try {
    return new Intl.DisplayNames([tag], { type: 'language' }).of(tag) || tag;
  } catch {
    return tag;
  }
}

// The two menus of a locale step reply; `picked` keeps a country chosen before a redraw.
function localeMenus(step, picked, onLanguage, onCountry) {
  const language = el('select', 'fr-language');
  language.id = 'fr-language';
  for (const tag of Array.isArray(step.languages) ? step.languages : []) {
    if (typeof tag !== 'string') continue;
    const o = el('option', null, languageName(tag));
    o.value = tag;
    o.selected = tag === step.language;
    language.append(o);
  }
  const country = el('select', 'fr-country');
  country.id = 'fr-country';
  const none = el('option', null, '—');
  none.value = '';
  none.selected = !picked;
  country.append(none);
  const { markets, others } = countryEntries(step.language, Array.isArray(step.markets) ? step.markets : []);
  const add = (group, entries) => {
    const g = el('optgroup');
    g.label = group;
    for (const [code, name] of entries) {
      const o = el('option', null, name);
      o.value = code;
      o.selected = code === picked;
      g.append(o);
    }
    country.append(g);
  };
  add('', markets);
  add('──────', others);
  language.addEventListener('change', () => onLanguage(language.value, country.value));
  country.addEventListener('change', () => onCountry(language.value, country.value));
  return { language, country };
}

function labelled(text, control) {
  const label = el('label', 'fr-field');
  label.append(el('span', null, text), control);
  return label;
}

// ---- mount -----------------------------------------------------------------------------------

function osRegion() {
  const m = /^[a-z]{2,3}[-_](?:[A-Za-z]{4}[-_])?([A-Za-z]{2})\b/.exec(navigator.language || '');
  return m ? m[1].toUpperCase() : null;
}

async function mount() {
  stopScreens();
  let step = null;
  try {
    step = await invoke('locale_step', {
      osLanguages: Array.from(navigator.languages || [navigator.language || 'en']),
      osRegion: osRegion(),
    });
  } catch (err) {
    console.warn(`locale_step: ${err}`);
  }
  if (step && typeof step.tag === 'string' && step.tag) LOC = step.tag;
  STEP = step;
  if (step && step.asks === true && !LANGUAGE_CHOSEN) {
    await drawLanguageStep(step, '');
    return;
  }
  let stage;
  try {
    stage = await invoke('stage', {});
  } catch (err) {
    fatal(`could not read the vault\n${err}`);
    return;
  }
  const waiting = stage.setup_waits_on_recording === true;
  if (stage.vault_is_ours === true && (stage.setup_answered === true || waiting) && stage.first_run_done !== true) {
    try {
      await invoke('start_daemon', {});
      BRIEF = await invoke('first_run_brief', { locale: LOC });
    } catch (err) {
      fatal(`could not resume first run\n${err}`);
      return;
    }
    document.documentElement.lang = LOC;
    const text = str(stage.setup_answer).trim();
    HELD =
      waiting && !text
        ? { text: null, origin: 'spoken', seconds: null, has_clip: true, linked: true }
        : { text, origin: 'typed', seconds: null, has_clip: false, linked: false };
    CLIP_READ = HELD.linked ? 'reading' : null;
    openScreenB();
    return;
  }
  await openScreenA(stage);
}

function stopScreens() {
  if (screenB) screenB.stop();
  screenB = null;
  if (screenA) screenA.stop();
  screenA = null;
}

// ---- the language step -----------------------------------------------------------------------

let languageAsked = 0;
async function drawLanguageStep(step, picked) {
  document.documentElement.lang = step.language || LOC;
  const box = el('section', 'fr-locale');
  box.id = 'fr-locale';
  box.append(el('h1', 'fr-title', step.title || ''), el('p', 'fr-body', step.body || ''));
  const go = button(
    step.continue || '',
    async () => {
      go.disabled = true;
      try {
        await invoke('locale_choose', { language: menus.language.value, region: menus.country.value });
      } catch (err) {
        note.textContent = String(err);
        note.className = 'risk';
        go.disabled = false;
        return;
      }
      LANGUAGE_CHOSEN = true;
      await SPINE.setShellLocale();
      await mount();
    },
    'primary fr-continue',
  );
  go.id = 'fr-continue';
  const menus = localeMenus(
    step,
    picked,
    async (language, country) => {
      // Only the newest change is drawn: a slower reply for an earlier one is dropped.
      const asked = ++languageAsked;
      const again = await quiet('locale_step', { osLanguages: [language], osRegion: country || null });
      if (again && asked === languageAsked) await drawLanguageStep({ ...again, language }, country);
    },
    (language, country) => {
      go.disabled = !country;
    },
  );
  go.disabled = !menus.country.value;
  const note = el('p', 'card-note');
  box.append(
    labelled(step.language_label || '', menus.language),
    labelled(step.country_label || '', menus.country),
    go,
    note,
  );
  const line = await quiet('first_run_report_line', { phase: 'question', locale: step.language || LOC });
  box.append(reportLine(line, undefined, SPINE.openProblemReport));
  ROOT.replaceChildren(box);
}

// ---- screen A -------------------------------------------------------------------------------

async function openScreenA(stage) {
  try {
    BRIEF = await invoke('first_run_brief', { locale: LOC });
  } catch (err) {
    fatal(`could not read the first-run words\n${err}`);
    return;
  }
  document.documentElement.lang = LOC;
  const win = (BRIEF.words && BRIEF.words.win) || {};
  const report = await quiet('first_run_report_line', { phase: 'question', locale: LOC });
  let screen = null;
  const logLine = (text) => {
    if (screen) screen.log(text, true);
  };
  // The vault, the question and the service, in the background: the person can start
  // answering meanwhile, and sending waits for them.
  const ready = (async () => {
    let failure;
    try {
      if (stage.vault_is_ours !== true) await invoke('create_vault', {});
      await invoke('ask_setup_question', { locale: LOC });
    } catch (err) {
      failure = fill(win.win_could_not_write_question, { error: String(err) });
      logLine(failure);
      // No service for a folder that is not a vault.
      throw new Error(failure);
    }
    try {
      await invoke('start_daemon', {});
    } catch (err) {
      logLine(String(err));
    }
  })();
  ready.catch(() => {});

  // The made-up household is offered once the service says it can open: with a host that answers,
  // or from what an earlier visit left; offline and never fetched, it is not offered at all.
  const demoReady =
    BRIEF.demoAction === 'household'
      ? ready
          .then(() => invoke('money_demo_offer', { placement: 'first_run', locale: LOC }))
          .then(
            (offer) => {
              DEMO_OFFER = offer;
              return Boolean(offer && offer.available === true);
            },
            () => false,
          )
      : null;
  let demoBox = null;
  if (BRIEF.demoAction && BRIEF.demoAction !== 'household') {
    demoBox = el('div', 'fr-demo-host');
    mountDemoOffer(demoBox, 'first_run');
  }
  screen = mountFirstScreen(ROOT, {
    openReport: SPINE.openProblemReport,
    brief: BRIEF,
    report,
    demoBox,
    picker: STEP && STEP.localised === true ? localePicker(STEP) : null,
    onSend: async ({ text, takes }) => {
      await ready;
      await submitAnswer(text, takes, screen);
    },
    onDemo: () => openDemo(screen),
    demoReady,
    onSkip: null,
  });
  screenA = screen;
  if (RE_ASK) screen.log(RE_ASK, true);
  RE_ASK = null;
}

// The screen's own language and country menus: a change is stored and first run mounts again
// in the new words.
function localePicker(step) {
  const box = el('div', 'fr-picker');
  box.id = 'fr-picker';
  const choose = async (language, country) => {
    if (!country) return;
    try {
      await invoke('locale_choose', { language, region: country });
    } catch (err) {
      console.warn(`locale_choose: ${err}`);
      return;
    }
    await SPINE.setShellLocale();
    await mount();
  };
  const menus = localeMenus(step, step.region || '', choose, choose);
  box.append(menus.language, ' ', menus.country);
  return box;
}

async function writeAnswer(text) {
  const reply = await invoke('answer_setup_question', { text, locale: LOC });
  if (!reply || reply.setup_answered !== true) throw new Error('the card is still open after writing the answer');
}

async function submitAnswer(text, takes, screen) {
  if (!takes.length) {
    await writeAnswer(text);
    HELD = { text, origin: 'typed', seconds: null, has_clip: false, linked: false };
    CLIP_READ = null;
    openScreenB();
    return;
  }
  if (text) await writeAnswer(text);
  const seconds = takes.reduce((n, t) => n + t.seconds, 0);
  HELD = { text: text || null, origin: 'spoken', seconds, has_clip: true, linked: true };
  CLIP_READ = 'reading';
  sendTakes(text, takes, screen);
  openScreenB();
}

// Sends the takes as one clip (each by itself when they cannot be joined) and writes the
// transcript joined to the typed part once it arrives.
async function sendTakes(typed, takes, screen) {
  const heard = (t) =>
    new Promise((resolve) => {
      screen.sendClip(t.clip, t.setup, {
        onTranscript: (words) => resolve(words),
        onClipFailed: () => resolve(null),
      });
    });
  const joined = await joinTakes(takes);
  let transcript = null;
  if (joined) {
    transcript = await heard({ clip: joined, setup: true });
  } else {
    const words = [];
    for (const take of takes) {
      const got = await heard({ clip: take, setup: false });
      if (got && got.trim()) words.push(got.trim());
    }
    transcript = words.length ? words.join(' ') : null;
  }
  if (!transcript || !transcript.trim()) {
    CLIP_READ = 'failed';
    if (screenB) screenB.poke();
    return;
  }
  try {
    const merged = await invoke('merged_answer', { existing: typed || null, transcript });
    const text = typeof merged === 'string' ? merged : transcript;
    await writeAnswer(text);
    HELD = { ...HELD, text, origin: 'transcribed', linked: false };
    CLIP_READ = null;
  } catch (err) {
    console.warn(`writing the transcript: ${err}`);
    CLIP_READ = 'failed';
  }
  if (screenB) screenB.poke();
}

// The made-up household (or the edition's demo vault) instead of the person's own.
async function openDemo(screen) {
  const win = (BRIEF && BRIEF.words && BRIEF.words.win) || {};
  try {
    if (BRIEF.demoAction === 'household') {
      const offer = DEMO_OFFER || (await invoke('money_demo_offer', { placement: 'first_run', locale: LOC }));
      screen.log(offer && offer.fetching ? offer.fetching : '', false);
      await invoke('create_vault', {});
      await invoke('start_daemon', {});
      await invoke('money_demo_open', { locale: LOC });
    } else {
      screen.log(win.win_demo_fetching || '', false);
      await runDemoVault();
    }
  } catch (err) {
    screen.log(String(err), true);
  }
}

async function runDemoVault() {
  await invoke('create_vault', {});
  await invoke('start_daemon', {});
  await invoke('provision_demo', {});
}

// The demo offer card: the question, its reassurance, accept and (when declinable) decline.
async function mountDemoOffer(host, placement) {
  let offer;
  try {
    offer = await invoke('demo_offer', { placement });
  } catch (err) {
    console.warn(`demo_offer: ${err}`);
    return;
  }
  if (!offer || !offer.question) return;
  const card = el('section', 'demo-offer');
  card.append(el('p', null, offer.question));
  if (offer.reassurance) card.append(el('p', 'card-note', offer.reassurance));
  const error = el('p', 'risk');
  const accept = button(
    offer.accept || '',
    async () => {
      accept.disabled = true;
      error.textContent = '';
      try {
        await runDemoVault();
      } catch (err) {
        error.textContent = String(err);
        accept.disabled = false;
      }
    },
    offer.prominent ? 'primary' : null,
  );
  card.append(accept);
  if (offer.declinable)
    card.append(
      ' ',
      button(offer.decline || '', () => card.remove()),
    );
  card.append(error);
  host.append(card);
}

// ---- screen B -------------------------------------------------------------------------------

function openScreenB() {
  stopScreens();
  screenB = makeScreenB();
  screenB.start();
}

function makeScreenB() {
  const B = {
    engine: null,
    engineChosen: null,
    choice: null,
    choicePressed: false,
    engineCheck: null,
    engineCheckAt: 0,
    engineCheckPassedAt: 0,
    engineCheckRunning: null,
    engineCheckQueued: false,
    browserCheck: null,
    browserCheckAt: 0,
    browserCheckRunning: false,
    engineWhenBrowserChecked: null,
    browserWithheld: false,
    acceptanceOwed: false,
    browserProgress: null,
    installRun: 'not_started',
    installAt: 0,
    installError: null,
    installBytes: null,
    installGrewAt: 0,
    signinRun: 'not_started',
    signinAt: 0,
    signinError: null,
    signinStartedOnce: false,
    otherAccountNote: null,
    accountEmail: null,
    micGranted: false,
    voice: null,
    openedByHand: null,
    collapsedByHand: null,
    checksStartedAt: 0,
    checksEndedAt: 0,
    showCommand: false,
    outputGate: null,
    view: null,
    shape: null,
    timers: [],
    stopped: false,
    redrawing: false,
  };
  const box = el('section', 'fr-setup');
  box.id = 'fr-setup';
  const brand = str(document.documentElement.dataset.brand) || 'quobel';
  const installName = `${brand}-install`;
  const signinName = `${brand}-signin`;
  const words = () => (B.view && obj(B.view.words)) || {};
  const winWords = () => (BRIEF && BRIEF.words && BRIEF.words.win) || {};

  function checkFact(c) {
    if (!c) return null;
    return {
      ok: typeof c.ok === 'boolean' ? c.ok : null,
      skipped: c.skipped === true,
      message: typeof c.message === 'string' ? c.message : null,
      reached_daemon: typeof c.reached_daemon === 'boolean' ? c.reached_daemon : null,
    };
  }

  function facts() {
    const answer = HELD
      ? {
          text: HELD.text || null,
          origin: HELD.origin,
          seconds: HELD.seconds ?? null,
          has_clip: HELD.has_clip === true,
        }
      : null;
    return {
      mic_granted: B.micGranted,
      engine_chosen: B.engineChosen,
      answer,
      clip_read: CLIP_READ,
      engine_kind: B.engine ? str(B.engine.kind) || null : null,
      engine_check: checkFact(B.engineCheck),
      browser_check: checkFact(B.browserCheck),
      engine_when_browser_checked: B.engineWhenBrowserChecked,
      browser_withheld: B.browserWithheld,
      engine_check_running: Boolean(B.engineCheckRunning),
      browser_check_running: B.browserCheckRunning,
      acceptance_owed: B.acceptanceOwed,
      engine_choice_pressed: B.choicePressed,
      install_run: B.installRun,
      install_ago: B.installRun === 'not_started' ? null : secsSince(B.installAt),
      install_quiet_for: B.installRun === 'running' ? secsSince(B.installGrewAt || B.installAt) : null,
      claude_installed: B.engine && typeof B.engine.claude_installed === 'boolean' ? B.engine.claude_installed : null,
      signin_run: B.signinRun,
      signin_ago: B.signinRun === 'not_started' ? null : secsSince(B.signinAt),
      account_email: B.accountEmail,
      checks_started_ago: secsSince(B.checksStartedAt),
      checks_ended_ago: secsSince(B.checksEndedAt),
      opened_by_hand: B.openedByHand,
      collapsed_by_hand: B.collapsedByHand,
      voice: B.voice,
    };
  }

  // ---- the redraw ----
  async function redraw() {
    if (B.stopped || B.redrawing) return;
    B.redrawing = true;
    try {
      let view;
      try {
        view = await invoke('setup_screen', { facts: facts(), locale: LOC });
      } catch (err) {
        console.warn(`setup_screen: ${err}`);
        return;
      }
      if (B.stopped || !obj(view)) return;
      B.view = view;
      const rows = Array.isArray(view.rows) ? view.rows : [];
      const shape = JSON.stringify({
        ...view,
        rows: rows.map((r) => ({ ...r, phrase: undefined })),
        checks: undefined,
        page: [
          B.installRun,
          B.signinRun,
          B.showCommand,
          B.outputGate,
          B.installError,
          B.signinError,
          B.otherAccountNote,
          B.engineChosen,
          B.choice,
          B.browserCheckRunning,
          Boolean(B.engineCheckRunning),
          B.engine && B.engine.still_missing,
          B.engine && B.engine.install_failed,
        ],
        checksShape: (view.checks || []).map((c) => [c.kind, c.ok, c.skipped, c.running, c.note, c.label]),
      });
      if (shape !== B.shape) {
        B.shape = shape;
        build(view);
      } else {
        update(view);
      }
      const funding = rows.find((r) => r.kind === 'gate' && r.gate === 'funding');
      if (funding && funding.open && view.remedy === 'sign_in' && !B.signinStartedOnce) startSignin();
    } finally {
      B.redrawing = false;
    }
  }

  function stripText(run, startedAt, progressWords, bytes) {
    const w = words();
    if (bytes && bytes >= 1048576 && run === 'running')
      return fill(w.install_progress, { mb: Math.floor(bytes / 1048576) });
    if (run === 'finished' || run === 'ended') return w.step_ended_nothing_printed || '';
    if (run === 'running') return fill(w.step_nothing_printed_started, { clock: clockText(Date.now() - startedAt) });
    return w.step_nothing_printed || '';
  }

  function update(view) {
    for (const row of Array.isArray(view.rows) ? view.rows : []) {
      const phrase = box.querySelector(`[data-gate="${row.gate}"] .fr-phrase`);
      if (phrase) phrase.textContent = row.phrase || '';
    }
    updateStrips();
  }

  function updateStrips() {
    const install = box.querySelector('.fr-strip[data-step="install"]');
    if (install) install.textContent = stripText(B.installRun, B.installAt, null, B.installBytes);
    const signin = box.querySelector('.fr-strip[data-step="signin"]');
    if (signin) signin.textContent = stripText(B.signinRun, B.signinAt);
    const browser = box.querySelector('.fr-strip[data-step="browser"]');
    const p = obj(B.browserProgress);
    if (browser) browser.textContent = p && p.last_line ? `▸ ${p.last_line}` : '';
    const stage = box.querySelector('.fr-browser-stage');
    if (stage) stage.textContent = p && p.stage ? p.stage : '';
  }

  function parkPane() {
    const pane = $('pane');
    if (pane && pane.parentNode !== document.body) document.body.append(pane);
  }

  function build(view) {
    parkPane();
    const w = obj(view.words) || {};
    const parts = [];
    const a = obj(view.answer);
    if (a) parts.push(drawAnswer(a, w));
    const heading = obj(view.heading) || {};
    parts.push(el('h1', 'fr-title', heading.title || ''), el('p', 'fr-sub', heading.sub || ''));
    for (const row of Array.isArray(view.rows) ? view.rows : []) parts.push(drawRow(row, view, w));
    const hand = obj(view.handover) || {};
    const foot = el('div', 'fr-handover');
    if (hand.enabled) {
      const go = button(hand.label || '', () => handOver(), 'primary');
      go.id = 'fr-handover';
      foot.append(go);
    } else {
      foot.append(el('p', 'fr-waiting', hand.label || ''));
    }
    if (hand.caveat) foot.append(el('p', 'risk', hand.caveat));
    if (hand.note) foot.append(el('p', 'card-note', hand.note));
    parts.push(foot);
    parts.push(reportLine(view.report, undefined, SPINE.openProblemReport));
    const hatch = obj(view.escape_hatch);
    if (hatch) {
      const p = el('p', 'fr-report');
      p.append(`${hatch.lead || ''} `);
      const open = el('a', 'fr-sessions-link', hatch.link || '');
      open.href = '#';
      open.addEventListener('click', (e) => {
        e.preventDefault();
        SPINE.openSessions();
      });
      p.append(open);
      parts.push(p);
    }
    box.replaceChildren(...parts);
    box.dataset.remedy = str(view.remedy);
    box.dataset.nextPhase = str(view.next_phase);
    if (B.outputGate) {
      const slot = box.querySelector(`[data-gate="${B.outputGate}"] .fr-pane-slot`);
      const pane = $('pane');
      if (slot && pane) {
        slot.append(pane);
        pane.hidden = false;
      }
    }
    updateStrips();
  }

  function drawAnswer(a, w) {
    const held = el('div', 'fr-answer');
    held.id = 'fr-answer';
    const head = el('div', 'eyebrow', a.heading || '');
    if (a.phone) head.append(' ', el('span', 'chip', w.answer_from_phone || ''));
    held.append(head);
    if (a.quoted) held.append(el('blockquote', 'fr-quoted', a.quoted));
    else if (a.length) held.append(el('p', 'fr-clip-line', `▶ ${a.length}`));
    if (typeof a.fraction === 'number') {
      const bar = el('div', 'fr-progress');
      const fillBar = el('div');
      fillBar.style.width = `${Math.round(Math.max(0, Math.min(1, a.fraction)) * 100)}%`;
      bar.append(fillBar);
      held.append(bar);
    }
    if (a.note) held.append(el('p', 'card-note', a.note));
    const buttons = el('div', 'fr-answer-buttons');
    if (a.playback && !(HELD && HELD.linked) && lastRecordedClip()) {
      buttons.append(
        button(w.play_it_back || '', () => {
          const audio = new Audio(URL.createObjectURL(lastRecordedClip().blob));
          audio.play().catch(() => {});
        }),
      );
    }
    if (a.re_ask) buttons.append(button(w.answer_it_again || '', () => askAgain(null)));
    if (buttons.childNodes.length) held.append(buttons);
    return held;
  }

  function gateHead(row) {
    const head = button(null, null, 'fr-gate-head');
    head.append(
      el('span', 'fr-fold', row.open ? '▾' : '▸'),
      el('span', 'fr-gate-title', row.title || ''),
      el('span', 'fr-phrase', row.phrase || ''),
    );
    head.addEventListener('click', () => {
      if (row.open) {
        B.collapsedByHand = row.gate;
        if (B.openedByHand === row.gate) B.openedByHand = null;
      } else {
        B.openedByHand = row.gate;
        if (B.collapsedByHand === row.gate) B.collapsedByHand = null;
      }
      redraw();
    });
    return head;
  }

  function drawRow(row, view, w) {
    if (row.kind === 'note') return el('p', 'fr-note', row.text || '');
    if (row.kind === 'settled') {
      const card = el('details', 'fr-settled');
      const summary = el('summary', null, `✓ ${row.text || ''}`);
      card.append(summary);
      for (const g of Array.isArray(row.gates) ? row.gates : []) {
        const line = el('p', 'fr-settled-gate');
        line.append(el('strong', null, g.title || ''));
        if (g.detail) line.append(' — ', g.detail);
        card.append(line);
      }
      return card;
    }
    const card = el('section', `fr-gate${row.active ? ' active' : ''}${row.open ? ' open' : ''}`);
    card.dataset.gate = str(row.gate);
    card.append(gateHead(row));
    if (row.open) {
      const body = el('div', 'fr-gate-body');
      if (row.gate === 'engine') engineBody(body, view, w);
      if (row.gate === 'funding') fundingBody(body, view, w);
      if (row.gate === 'checks') checksBody(body, view, w);
      body.append(el('div', 'fr-pane-slot'));
      card.append(body);
    }
    return card;
  }

  function outputToggle(gate, name, w) {
    const shown = B.outputGate === gate;
    return button(
      shown ? w.step_hide_output || '' : w.step_show_output || '',
      async () => {
        if (shown) {
          B.outputGate = null;
          parkPane();
          await SPINE.detachPane();
        } else {
          B.outputGate = gate;
          await SPINE.attachTo(name);
        }
        B.shape = null;
        redraw();
      },
      'fr-output',
    );
  }

  function engineBody(body, view, w) {
    const e = B.engine || {};
    // "Installing … You can watch it work below" is not what happened to an install that failed,
    // nor true before it runs: until then the screen says what is about to be installed.
    const failed = B.installRun !== 'running' && obj(e.install_failed);
    const lead = B.installRun === 'running' ? e.lead : e.lead_ahead;
    if (lead && !failed) body.append(el('p', null, lead));
    if (B.installRun === 'running' && e.expect_silence)
      body.append(el('p', 'card-note', w.engine_install_silence_note || ''));
    const command = str(e.command);
    const install = button(
      B.installRun === 'running' ? w.engine_installing || '' : w.engine_install_here || '',
      () => startInstall(),
      'primary',
    );
    install.id = 'fr-install';
    install.disabled = B.installRun === 'running' || !command;
    const buttons = el('div', 'fr-buttons');
    buttons.append(install);
    if (command) {
      buttons.append(
        ' ',
        button(B.showCommand ? w.engine_hide_command || '' : w.engine_run_in_terminal || '', () => {
          B.showCommand = !B.showCommand;
          redraw();
        }),
      );
    }
    body.append(buttons);
    if (command && B.showCommand) {
      const line = el('div', 'fr-command');
      line.append(
        el('code', 'machine', command),
        ' ',
        button(w.engine_copy || '', () => {
          if (navigator.clipboard) navigator.clipboard.writeText(command).catch(() => {});
        }),
      );
      body.append(line);
    }
    // An install that ended with the engine still missing says why in its own last lines; the
    // outcome is the application's, so a reload of the page still shows it until the next try.
    if (failed) {
      const why = el('div', 'fr-install-failed');
      why.append(el('p', 'risk', str(failed.line)));
      const lines = Array.isArray(failed.lines) ? failed.lines.map(str) : [];
      if (lines.length) why.append(el('pre', 'machine step-output', lines.join('\n')));
      if (failed.offline) why.append(el('p', 'risk fr-offline', str(failed.offline)));
      body.append(why);
    } else if (B.installRun === 'finished' && e.still_missing) {
      body.append(el('p', 'risk', e.still_missing));
    }
    if (B.installError) body.append(el('p', 'risk', B.installError));
    if (B.installRun !== 'not_started' && !failed) {
      const strip = el('p', 'fr-strip');
      strip.dataset.step = 'install';
      body.append(strip);
      if (view.engine_stalled) {
        body.append(
          el('p', 'risk', w.engine_install_stalled || ''),
          button(w.engine_install_try_again || '', async () => {
            await quiet('step_end', { name: installName });
            B.installRun = 'not_started';
            startInstall();
          }),
        );
      }
      const tools = el('div', 'fr-buttons');
      tools.append(outputToggle('engine', installName, w), ' ');
      const term = el('a', null, w.open_in_terminal || '');
      term.href = '#';
      term.addEventListener('click', (ev) => {
        ev.preventDefault();
        quiet('session_terminal', { name: installName });
      });
      tools.append(term);
      body.append(tools);
    }
  }

  function chooser(w) {
    const box2 = el('div', 'fr-chooser');
    box2.append(el('p', null, w.engine_choice_title || winWords().engine_choice_title || ''));
    if (!B.choice) {
      box2.append(el('p', 'card-note', w.engine_choice_checking || ''));
      return box2;
    }
    const pick = (engine) => async () => {
      B.choicePressed = true;
      try {
        await invoke('agent_engine_choose', { engine });
      } catch (err) {
        box2.append(el('p', 'risk', String(err)));
        return;
      }
      await SPINE.setShellLocale();
      openScreenB();
    };
    const claude = button('Claude (Anthropic)', pick('claude'), B.choice === 'claude' ? 'primary' : null);
    claude.id = 'fr-choose-claude';
    const codex = button('ChatGPT (OpenAI)', pick('codex'), B.choice === 'codex' ? 'primary' : null);
    codex.id = 'fr-choose-codex';
    box2.append(claude, ' ', codex);
    return box2;
  }

  function fundingBody(body, view, w) {
    if (B.engineChosen !== true) {
      body.append(chooser(w));
      return;
    }
    if (w.funding_intro) body.append(el('p', null, w.funding_intro));
    const remedy = str(view.remedy);
    if (remedy === 'waiting_on_engine') body.append(el('p', 'card-note', w.funding_waiting_on_engine || ''));
    if (remedy === 'sign_in') {
      body.append(
        el('p', 'card-note', B.signinRun === 'running' ? w.signin_pane_live || '' : w.signin_pane_note || ''),
      );
      if (B.signinRun !== 'not_started') {
        const strip = el('p', 'fr-strip');
        strip.dataset.step = 'signin';
        body.append(strip);
      }
      if (B.signinRun === 'ended' || B.signinRun === 'finished') {
        body.append(el('p', 'card-note', w.signin_pane_ended || ''));
        const again = button(w.win_signin_button || '', () => startSignin(), 'primary');
        again.id = 'fr-signin';
        body.append(again);
      }
      if (B.signinRun === 'running') body.append(el('p', 'card-note', w.signin_link_note || ''));
      if (B.signinError) body.append(el('p', 'risk', B.signinError));
      const account = el('div', 'fr-account');
      account.append(
        el('p', 'card-note', w.signin_other_account_hint || ''),
        button(w.signin_other_account_button || '', () => otherAccount()),
      );
      if (B.otherAccountNote)
        account.append(el('p', B.otherAccountNote.risk ? 'risk' : 'card-note', B.otherAccountNote.text));
      body.append(account);
    }
    if (remedy === 'unanswered') {
      const said = B.engineCheck && B.engineCheck.message;
      if (said) body.append(el('p', 'risk', said));
      body.append(button(w.check_try_again || '', () => runChecks()));
    }
    if (remedy === 'none' && B.accountEmail)
      body.append(el('p', null, fill(w.signin_signed_in_as, { email: B.accountEmail })));
    if (remedy === 'local_model') body.append(el('p', 'card-note', w.local_cost_note || ''));
    if (remedy !== 'unanswered') body.append(optionsChip(view, w));
  }

  function optionsChip(view, w) {
    const more = el('details', 'fr-options');
    more.append(el('summary', 'chip', w.options_chip || ''));
    if (w.options_explanation) more.append(el('p', null, w.options_explanation));
    if (w.options_next_step) more.append(el('p', null, w.options_next_step));
    if (w.wishlist_lead) more.append(el('p', null, w.wishlist_lead));
    const wishes = el('div', 'fr-buttons');
    for (const key of ['wish_local', 'wish_ollama', 'wish_buy', 'wish_other']) {
      if (!w[key]) continue;
      wishes.append(
        button(w[key], () => {
          const report = obj(view.report) || {};
          SPINE.openProblemReport('wish', { seed: w[key], context: report.context || '' });
        }),
        ' ',
      );
    }
    more.append(wishes);
    if (w.wishlist_why) more.append(el('p', 'card-note', w.wishlist_why));
    if (w.wishlist_floor) more.append(el('p', 'card-note', w.wishlist_floor));
    return more;
  }

  function checksBody(body, view, w) {
    const anyRunning = Boolean(B.engineCheckRunning) || B.browserCheckRunning;
    for (const c of Array.isArray(view.checks) ? view.checks : []) {
      const line = el('div', 'fr-check');
      line.dataset.check = str(c.kind);
      const mark = c.running || (c.ok === null && !c.skipped) ? '○' : c.ok ? '✓' : c.skipped ? 'ⓘ' : '✕';
      line.append(el('span', 'fr-mark', mark), ' ', el('span', 'fr-check-label', c.label || ''));
      if (c.phrase) line.append(' ', el('span', 'fr-phrase', c.phrase));
      if (c.note) line.append(el('p', 'card-note', c.note));
      if (c.kind === 'browser' && c.running) {
        line.append(el('p', 'fr-browser-stage card-note'));
        const strip = el('p', 'fr-strip');
        strip.dataset.step = 'browser';
        line.append(strip);
      }
      const record = c.kind === 'engine' ? B.engineCheck : B.browserCheck;
      if (c.ok === false && !c.skipped && !anyRunning && record) {
        const message = str(record.message);
        const engineLine = B.engine ? str(B.engine.lead) || str(B.engine.line) : '';
        if (message && message !== engineLine && record.key !== 'verify_engine_needs_plan')
          line.append(el('p', 'risk', message));
        const again = button(w.check_try_again || '', () => (c.kind === 'engine' ? engineCheck(true) : browserCheck()));
        again.className = 'fr-check-again';
        line.append(
          again,
          ' ',
          button(w.check_report_problem || '', () => {
            const report = obj(view.report) || {};
            SPINE.openProblemReport('first-run', { context: report.context || '' });
          }),
        );
        if (c.kind === 'browser' && record.text)
          line.append(el('pre', 'fr-transcript machine', cleanTranscript(record.text).join('\n')));
      }
      body.append(line);
    }
  }

  // ---- steps ----
  async function startInstall() {
    const e = B.engine || {};
    if (!e.command || B.installRun === 'running' || B.installStarting || B.stopped) return;
    B.installStarting = true;
    B.installError = null;
    try {
      await startStep(installName, e.command);
    } catch (err) {
      B.installError = String(err);
      redraw();
      return;
    } finally {
      B.installStarting = false;
    }
    if (B.installRun !== 'running') {
      B.installRun = 'running';
      B.installAt = Date.now();
    }
    B.installGrewAt = 0;
    B.installBytes = null;
    redraw();
  }

  async function startSignin() {
    B.signinStartedOnce = true;
    const e = B.engine || {};
    const line = str(e.login_command);
    if (!line || B.signinRun === 'running' || B.signinStarting || B.stopped) return;
    B.signinStarting = true;
    B.signinError = null;
    try {
      await startStep(signinName, line);
    } catch (err) {
      // Another start of the step may have won the race: its session is the one running.
      if ((await quiet('step_alive', { name: signinName })) !== true) {
        B.signinError = String(err);
        B.signinRun = 'ended';
        redraw();
        return;
      }
    } finally {
      B.signinStarting = false;
    }
    if (B.signinRun !== 'running') await signinRunning();
  }

  // The sign-in step is under way: it shows in the pane under the funding gate.
  async function signinRunning() {
    B.signinRun = 'running';
    B.signinAt = Date.now();
    B.outputGate = 'funding';
    await SPINE.attachTo(signinName);
    B.shape = null;
    redraw();
  }

  async function endSignin() {
    await quiet('step_end', { name: signinName });
    B.signinRun = 'finished';
    await closePane('funding');
  }

  // The pane leaves the gate it was shown under, detached.
  async function closePane(gate) {
    if (B.outputGate !== gate) return;
    B.outputGate = null;
    parkPane();
    await SPINE.detachPane();
  }

  async function otherAccount() {
    await endSignin();
    let out;
    try {
      out = await invoke('claude_sign_out', {});
    } catch (err) {
      out = { ok: false, error: String(err) };
    }
    const w = words();
    if (!out || out.ok !== true) {
      B.otherAccountNote = {
        risk: true,
        text: fill(w.signin_other_account_failed, { why: (out && out.error) || 'claude auth logout failed' }),
      };
      B.shape = null;
      redraw();
      return;
    }
    B.otherAccountNote = { risk: false, text: w.signin_other_account_started || '' };
    B.engineCheck = null;
    B.accountEmail = null;
    B.shape = null;
    redraw();
    await pause(2000);
    if (!B.stopped) startSignin();
  }

  async function watchSteps() {
    // A step whose start is still being answered counts as started once its session runs.
    if (
      B.installStarting &&
      B.installRun !== 'running' &&
      (await quiet('step_alive', { name: installName })) === true
    ) {
      B.installRun = 'running';
      B.installAt = Date.now();
    }
    if (B.signinStarting && B.signinRun !== 'running' && (await quiet('step_alive', { name: signinName })) === true) {
      await signinRunning();
    }
    if (B.installRun === 'running') {
      const bytes = await quiet('engine_download_bytes', {});
      if (typeof bytes === 'number' && (B.installBytes === null || bytes > B.installBytes)) {
        B.installBytes = bytes;
        B.installGrewAt = Date.now();
      }
      const alive = await quiet('step_alive', { name: installName });
      if (alive === false) {
        B.installRun = 'finished';
        await pollEngine();
        if (B.engine && (B.engine.kind === 'ready' || B.engine.kind === 'signin')) runChecks();
      }
    }
    if (B.signinRun === 'running') {
      const alive = await quiet('step_alive', { name: signinName });
      if (alive === false) {
        B.signinRun = 'ended';
        await closePane('funding');
        runChecks();
      } else if (B.engine && B.engine.kind === 'ready') {
        const passed = await engineCheck(false);
        if (passed) {
          await endSignin();
          browserCheck();
        }
      }
    }
  }

  async function pollEngine() {
    const step = await quiet('engine_step', { locale: LOC });
    if (obj(step)) B.engine = step;
  }

  // ---- checks ----
  async function engineCheck(force) {
    const fresh =
      B.engineCheck &&
      B.engineCheck.ok === true &&
      B.engineCheck.reached_daemon !== false &&
      Date.now() - B.engineCheckAt < 10000;
    if (fresh && !force) return true;
    if (B.engineCheckRunning) {
      B.engineCheckQueued = true;
      await B.engineCheckRunning;
      if (!B.engineCheckQueued) return B.engineCheck && B.engineCheck.ok === true;
    }
    B.engineCheckQueued = false;
    B.engineCheckRunning = (async () => {
      let r;
      try {
        r = await invoke('verify_check', { kind: 'engine', locale: LOC });
      } catch (err) {
        r = { ok: false, message: String(err), reached_daemon: false };
      }
      B.engineCheck = obj(r) || { ok: false };
      B.engineCheckAt = Date.now();
      if (B.engineCheck.ok === true) {
        B.engineCheckPassedAt = Date.now();
        if (typeof B.engineCheck.account_email === 'string' && B.engineCheck.account_email)
          B.accountEmail = B.engineCheck.account_email;
      }
    })();
    redraw();
    try {
      await B.engineCheckRunning;
    } finally {
      B.engineCheckRunning = null;
    }
    redraw();
    return B.engineCheck.ok === true;
  }

  async function browserCheck() {
    if (B.browserCheckRunning || B.browserWithheld) return;
    let decision;
    try {
      decision = await invoke('acceptance_before_close', { locale: LOC });
    } catch (err) {
      console.warn(`acceptance_before_close: ${err}`);
      return;
    }
    const d = obj(decision) || {};
    if (d.decision === 'withheld') {
      B.browserWithheld = true;
      redraw();
      return;
    }
    if (d.decision === 'present') {
      B.acceptanceOwed = true;
      redraw();
      const accepted = await SPINE.showAcceptSheet(obj(d.copy) || {});
      if (accepted === false) {
        await quiet('quit_app', {});
        return;
      }
      if (accepted !== true) return;
      try {
        await invoke('acceptance_accept_for_close', {});
      } catch (err) {
        console.warn(`acceptance_accept_for_close: ${err}`);
        return;
      }
      B.acceptanceOwed = false;
    }
    B.browserCheckRunning = true;
    B.engineWhenBrowserChecked = Boolean(B.engine && B.engine.kind === 'ready');
    redraw();
    const progress = setInterval(async () => {
      const p = await quiet('verify_browser_progress', { locale: LOC });
      if (obj(p)) {
        B.browserProgress = p;
        updateStrips();
      }
    }, 2000);
    let r;
    try {
      r = await invoke('verify_check', { kind: 'browser', locale: LOC });
    } catch (err) {
      r = { ok: false, message: String(err) };
    } finally {
      clearInterval(progress);
    }
    B.browserCheck = obj(r) || { ok: false };
    B.browserCheckAt = Date.now();
    B.browserCheckRunning = false;
    B.browserProgress = null;
    redraw();
  }

  async function runChecks() {
    if (B.engineChosen !== true) return;
    B.checksStartedAt = Date.now();
    B.checksEndedAt = 0;
    // The browser check needs a working engine, and asks for the acceptance first: neither
    // is put to the person before the engine answers.
    if (await engineCheck(false)) await browserCheck();
    B.checksEndedAt = Date.now();
    redraw();
  }

  function browserDue() {
    return browserRerunDue(
      {
        check: B.browserCheck,
        running: B.browserCheckRunning,
        checkedAt: B.browserCheckAt,
        engineCheckPassedAt: B.engineCheckPassedAt,
      },
      Date.now(),
    );
  }

  // ---- the engine choice ----
  async function pollChoice() {
    if (B.engineChosen === true || B.stopped) return;
    let r;
    try {
      r = await invoke('agent_engine_choice', {});
    } catch (err) {
      console.warn(`agent_engine_choice: ${err}`);
      return;
    }
    const c = obj(r) || {};
    if (c.chosen === true) {
      B.engineChosen = true;
      B.shape = null;
      runChecks();
      redraw();
      return;
    }
    B.engineChosen = false;
    if (['claude', 'codex', 'ask'].includes(c.choice) && c.choice !== B.choice) {
      B.choice = c.choice;
      redraw();
    }
  }

  // ---- the linked recording, microphone and voice model ----
  async function pollRecording() {
    if (!HELD || !HELD.linked) return;
    const stage = await quiet('stage', {});
    if (!obj(stage) || stage.setup_waits_on_recording === true) return;
    const text = str(stage.setup_answer).trim();
    if (text) {
      HELD = { ...HELD, text, origin: 'transcribed', linked: false };
      CLIP_READ = null;
    } else {
      CLIP_READ = 'failed';
    }
  }

  async function pollVoice() {
    if (!HELD || !HELD.linked) {
      B.voice = null;
      return;
    }
    const v = await quiet('voice_model_status', {});
    const s = obj(v);
    if (!s || s.ready === true || !s.working) {
      B.voice = null;
      return;
    }
    const present = Number(s.bytes_present) || 0;
    const expected = Number(s.bytes_expected) || 0;
    const size = (n) => (n >= 1e9 ? `${(n / 1e9).toFixed(1)} GB` : `${Math.round(n / 1e6)} MB`);
    B.voice = {
      bytes_label: expected ? `${size(present)} of ${size(expected)}` : null,
      fraction: expected ? Math.min(1, present / expected) : 0,
    };
  }

  async function pollMicrophone() {
    try {
      if (navigator.permissions && navigator.permissions.query) {
        const p = await navigator.permissions.query({ name: 'microphone' });
        B.micGranted = p.state === 'granted';
      }
    } catch {
      // A web view without the permissions interface: the fact stays as it was.
    }
  }

  // ---- hand-over ----
  async function handOver() {
    await redraw();
    const view = B.view || {};
    if (view.next_phase === 'question') {
      const w = obj(view.words) || {};
      askAgain(w.could_not_read_ask_again || null);
      return;
    }
    if (view.next_phase === 'setup') return;
    api.stop();
    await SPINE.detachPane();
    parkPane();
    if (ON_DONE) await ON_DONE();
  }

  async function askAgain(sentence) {
    api.stop();
    HELD = null;
    CLIP_READ = null;
    RE_ASK = sentence;
    const stage = await quiet('stage', {});
    await openScreenA(obj(stage) || { vault_is_ours: true });
  }

  // A job runs again only once its last run has finished: slow replies must not pile up
  // calls (the page server serves a window a few connections at a time).
  const every = (ms, run) => {
    let busy = false;
    B.timers.push(
      setInterval(async () => {
        if (B.stopped || busy) return;
        busy = true;
        try {
          await run();
        } finally {
          busy = false;
        }
      }, ms),
    );
  };

  const api = {
    async start() {
      ROOT.replaceChildren(box);
      await pollEngine();
      await pollChoice();
      await redraw();
      every(1000, () => {
        redraw();
      });
      every(2000, pollChoice);
      every(3000, async () => {
        const before = B.engine && B.engine.kind;
        await pollEngine();
        await pollMicrophone();
        await pollRecording();
        await pollVoice();
        await watchSteps();
        const now = B.engine && B.engine.kind;
        // The engine became ready outside a sign-in step (a sign-in in a terminal, say).
        if (now === 'ready' && before !== 'ready' && B.signinRun !== 'running' && B.engineChosen === true) runChecks();
      });
      every(5000, () => {
        if (browserDue()) browserCheck();
      });
    },
    stop() {
      B.stopped = true;
      for (const t of B.timers) clearInterval(t);
      B.timers = [];
    },
    poke() {
      redraw();
    },
  };
  return api;
}

// spine: the page's own dialogs and panes that first run opens: setShellLocale, openSessions,
// openProblemReport, showAcceptSheet, attachTo and detachPane.
export function mountFirstRun(container, stage, onDone, spine) {
  ROOT = container;
  ON_DONE = onDone;
  SPINE = spine;
  mount();
}
