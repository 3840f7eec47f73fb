// The first screen of first run: the one set-up question, answered by typing, by speaking, or
// both. Spoken takes are kept (hold-to-speak's keeping mode) and joined into one 16 kHz mono WAV
// before they are sent, so the service hears one answer. Every word comes from the first-run
// brief; agent or person text is always drawn as text.
import { button, clockText, el } from './page.js';
import { mountHold } from './hold.js';

const RATE = 16000;
const WAVE_LEVELS = 14;
const MAX_BARS = 150;
const TICK_MS = 250;
const STOP_WAIT_MS = 1500;

// ---- arithmetic, shared with the Node tests -----------------------------------------------

// One channel from several: the average of the channels, sample by sample.
function mixDown(channels) {
  const list = Array.from(channels || []);
  if (list.length === 0) return new Float32Array(0);
  if (list.length === 1) return Float32Array.from(list[0]);
  const n = Math.min(...list.map((c) => c.length));
  const out = new Float32Array(n);
  for (let i = 0; i < n; i += 1) {
    let sum = 0;
    for (const c of list) sum += c[i];
    out[i] = sum / list.length;
  }
  return out;
}

function concatSamples(parts) {
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Float32Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// A 16-bit PCM mono WAV at 16 kHz: the 44-byte header, then the samples clamped to −1..1.
function wavBytes(samples) {
  const n = samples.length;
  const bytes = new Uint8Array(44 + 2 * n);
  const v = new DataView(bytes.buffer);
  const text = (at, s) => {
    for (let i = 0; i < s.length; i += 1) v.setUint8(at + i, s.charCodeAt(i));
  };
  text(0, 'RIFF');
  v.setUint32(4, 36 + 2 * n, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, RATE, true);
  v.setUint32(28, RATE * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, 'data');
  v.setUint32(40, 2 * n, true);
  for (let i = 0; i < n; i += 1) {
    const s = Math.max(-1, Math.min(1, Number(samples[i]) || 0));
    v.setInt16(44 + 2 * i, s < 0 ? s * 32768 : s * 32767, true);
  }
  return bytes;
}

// One WAV from decoded takes, each a list of its channels' samples at 16 kHz.
function joinedWav(takes) {
  return wavBytes(concatSamples(takes.map((channels) => mixDown(channels))));
}

// The clip row's bars: the takes' levels, pooled to at most `max` by their loudest.
function clipBars(levels, max = MAX_BARS) {
  const list = Array.from(levels || []);
  if (list.length <= max) return list;
  const out = [];
  for (let b = 0; b < max; b += 1) {
    const from = Math.floor((b * list.length) / max);
    const to = Math.max(from + 1, Math.floor(((b + 1) * list.length) / max));
    out.push(Math.max(...list.slice(from, to)));
  }
  return out;
}

export { mixDown, concatSamples, wavBytes, joinedWav, clipBars, RATE, MAX_BARS, WAVE_LEVELS };

// ---- joining takes -------------------------------------------------------------------------

async function decodeChannels(blob) {
  const Offline = window.OfflineAudioContext || window.webkitOfflineAudioContext;
  // Decoding into a 16 kHz context resamples the take to that rate.
  const ctx = new Offline(1, 1, RATE);
  const audio = await ctx.decodeAudioData(await blob.arrayBuffer());
  const channels = [];
  for (let c = 0; c < audio.numberOfChannels; c += 1) channels.push(audio.getChannelData(c));
  return channels;
}

// One clip from the takes: a single take as it is, several as one WAV. Null when they cannot
// be joined (the caller then sends each by itself).
export async function joinTakes(takes) {
  if (takes.length === 1) return { blob: takes[0].blob, mime: takes[0].mime, seconds: takes[0].seconds };
  try {
    const decoded = [];
    for (const t of takes) decoded.push(await decodeChannels(t.blob));
    const bytes = joinedWav(decoded);
    return {
      blob: new Blob([bytes], { type: 'audio/wav' }),
      mime: 'audio/wav',
      seconds: (bytes.length - 44) / 2 / RATE,
    };
  } catch (err) {
    console.warn(`joining the takes: ${err}`);
    return null;
  }
}

// ---- the screen ------------------------------------------------------------------------------

function link(text, onClick, cls) {
  const a = el('a', cls || null, text);
  a.href = '#';
  a.setAttribute('role', 'button');
  a.addEventListener('click', (e) => {
    e.preventDefault();
    onClick();
  });
  return a;
}

// The report line under a screen: its lead, a link that opens the report dialog with the
// line's context (through the spine's `openReport`), and an optional trailer.
export function reportLine(line, cls, openReport) {
  const p = el('p', cls || 'fr-report');
  if (!line || typeof line !== 'object') return p;
  if (line.lead) p.append(`${line.lead} `);
  p.append(
    link(
      line.link || '',
      () => {
        if (typeof openReport === 'function') openReport('first-run', { context: line.context || '' });
      },
      'fr-report-link',
    ),
  );
  if (line.trailer) p.append(` ${line.trailer}`);
  return p;
}

// d: { brief, report (the question's report line), openReport (the spine's report dialog),
//      locale, picker (an element or null), onSend({ text, takes }) → Promise, onDemo(), onSkip() }
export function mountFirstScreen(container, d) {
  const brief = d.brief || {};
  const screen = brief.screenA || {};
  const chrome = screen.chrome || {};
  const words = brief.words || {};
  const win = words.win || {};
  const takes = [];
  let recording = null; // { startedAt, levels }
  let tick = null;
  let player = null;
  let sending = false;

  const page = el('div', 'fs-page');
  const main = el('section', 'fs-main');
  const rail = el('aside', 'fs-rail');

  if (words.settingUp) main.append(el('p', 'eyebrow fs-eyebrow', words.settingUp));
  if (brief.compact) main.append(el('p', 'fs-compact', brief.compact));
  const card = el('div', 'fs-card');
  card.append(el('h1', 'fs-title', screen.question_title || brief.question || ''));
  if (screen.question_sub) card.append(el('p', 'fs-sub', screen.question_sub));
  if (screen.start_from && screen.start_from.title) {
    const from = el('p', 'fs-start');
    from.append(el('strong', null, screen.start_from.title), ' ', el('span', null, screen.start_from.detail || ''));
    card.append(from);
  }

  // The microphone: two lines that change while it listens, the wave and the timer.
  const mic = button(null, null, 'fs-mic');
  mic.id = 'fs-mic';
  const micLine = el('span', 'fs-mic-line', chrome.talk || '');
  const micHint = el('span', 'fs-mic-hint', chrome.talk_hint || '');
  const micState = el('span', 'fs-mic-state');
  mic.append(el('span', 'fs-mic-icon', ''), micLine, micHint, micState);
  const wave = el('div', 'fs-wave');
  wave.setAttribute('aria-hidden', 'true');
  const waveBars = [];
  for (let i = 0; i < WAVE_LEVELS; i += 1) {
    const bar = el('span');
    waveBars.push(bar);
    wave.append(bar);
  }
  const timer = el('time', 'fs-timer', '0:00');
  timer.id = 'fs-timer';
  const micNote = el('p', 'card-note fs-mic-note');
  micNote.id = 'fs-mic-note';
  const micRow = el('div', 'fs-mic-row');
  micRow.append(mic, wave, timer);
  card.append(micRow, micNote);

  // The clip row, once something is recorded.
  const clipRow = el('div', 'fs-clip');
  clipRow.id = 'fs-clip';
  clipRow.hidden = true;
  const play = button(chrome.play || '▶', null, 'fs-play');
  const bars = el('div', 'fs-bars');
  const length = el('span', 'fs-length');
  const addMore = button(`+ ${chrome.add_more || ''}`, null, 'fs-add');
  addMore.id = 'fs-add';
  const again = button(chrome.record_again || '', null, 'fs-again');
  again.id = 'fs-again';
  const clipNote = el('p', 'card-note fs-clip-note', chrome.clip_note || '');
  clipRow.append(play, bars, length, addMore, again, clipNote);
  card.append(clipRow);

  const field = el('textarea', 'fs-field');
  field.id = 'fs-field';
  field.rows = 4;
  field.placeholder = chrome.type_placeholder || words.placeholder || '';
  field.hidden = screen.takes_typed_answer === false;
  card.append(field);

  const sendRow = el('div', 'fs-send-row');
  const send = button(words.submit || '', null, 'primary fs-send');
  send.id = 'fs-send';
  sendRow.append(send, el('span', 'fs-keys', 'Ctrl+Enter'));
  card.append(sendRow);
  const log = el('p', 'fs-log');
  log.id = 'fs-log';
  card.append(log);
  if (brief.exampleLine) card.append(el('p', 'fs-example', brief.exampleLine));

  const links = el('p', 'fs-links');
  const skip = screen.skip_link && d.onSkip ? link(screen.skip_link, () => d.onSkip(), 'fs-skip') : null;
  if (skip) links.append(skip);
  // The demo is offered once `demoReady` says it can open (at once without it).
  const offerDemo = () => {
    const demo = link(screen.demo_link, () => d.onDemo(), 'fs-demo');
    demo.id = 'fs-demo';
    links.prepend(...(skip ? [demo, ' · '] : [demo]));
    links.hidden = false;
  };
  main.append(card);
  main.append(links);
  links.hidden = !skip;
  if (brief.demoAction && screen.demo_link && d.onDemo) {
    if (!d.demoReady) offerDemo();
    else d.demoReady.then((can) => can && links.isConnected && offerDemo());
  }
  if (d.demoBox) main.append(d.demoBox);
  if (d.picker) main.append(d.picker);

  const foot = el('footer', 'fs-foot');
  if (screen.responsibility) foot.append(el('p', 'fs-responsibility', screen.responsibility));
  foot.append(reportLine(d.report, undefined, d.openReport));
  main.append(foot);

  const steps = screen.journey && Array.isArray(screen.journey.steps) ? screen.journey.steps : [];
  const list = el('ol', 'fs-journey');
  steps.forEach((s, i) => {
    const item = el('li', i === 0 ? 'current' : null);
    item.append(el('strong', null, s.title || ''), el('span', null, s.detail || ''));
    if (s.time) item.append(el('em', null, s.time));
    list.append(item);
  });
  rail.append(list);
  page.append(main, rail);
  container.replaceChildren(page);

  // ---- drawing ----
  const totalSeconds = () => takes.reduce((n, t) => n + t.seconds, 0);
  function drawWave(levels) {
    const last = levels.slice(-WAVE_LEVELS);
    waveBars.forEach((bar, i) => {
      const h = last[i - (WAVE_LEVELS - last.length)];
      bar.style.height = `${Math.round(8 + 92 * (h === undefined ? 0 : h))}%`;
    });
  }
  function drawClip() {
    clipRow.hidden = takes.length === 0;
    const levels = takes.flatMap((t) => t.levels);
    bars.replaceChildren(
      ...clipBars(levels).map((h) => {
        const b = el('span');
        b.style.height = `${Math.round(10 + 90 * h)}%`;
        return b;
      }),
    );
    length.textContent = clockText(totalSeconds() * 1000);
    if (takes.length) field.placeholder = chrome.type_more || field.placeholder;
    else field.placeholder = chrome.type_placeholder || words.placeholder || '';
    clipRow.dataset.takes = String(takes.length);
  }
  function listening(on, pressedAt) {
    mic.classList.toggle('listening', on);
    micLine.textContent = on ? chrome.listening || '' : chrome.talk || '';
    micHint.textContent = on ? chrome.listening_hint || '' : chrome.talk_hint || '';
    clearInterval(tick);
    tick = null;
    if (on) {
      recording = { startedAt: pressedAt || Date.now(), levels: [], done: null };
      recording.stopped = new Promise((r) => {
        recording.done = r;
      });
      timer.textContent = '0:00';
      tick = setInterval(() => {
        if (recording) timer.textContent = clockText(Date.now() - recording.startedAt);
      }, TICK_MS);
    } else if (recording) {
      const r = recording;
      recording = null;
      drawWave([]);
      // hold.js hands the kept clip over right after this, in the same turn; a take it
      // dropped (too short, silent) leaves the wait to end on its own.
      lastLevels = r.levels;
      lastDone = (clip) => r.done(clip);
      setTimeout(() => r.done(null), 0);
    }
  }

  let lastLevels = [];
  let lastDone = null;
  const hold = mountHold({
    btn: mic,
    label: micState,
    hint: micHint,
    note: micNote,
    focusField: false,
    onListening: listening,
    onLevel: (h) => {
      if (!recording) return;
      recording.levels.push(h);
      drawWave(recording.levels);
    },
    onClipHeld: (clip, secs) => {
      takes.push({ blob: clip.blob, mime: clip.mime, seconds: clip.seconds, whole: secs, levels: lastLevels });
      drawClip();
      something();
      if (lastDone) lastDone(clip);
      lastDone = null;
    },
  });
  if (!hold) mic.disabled = true;

  play.addEventListener('click', async () => {
    if (player) {
      player.stop();
      return;
    }
    let stopped = false;
    let audio = null;
    player = {
      stop: () => {
        stopped = true;
        if (audio) audio.pause();
      },
    };
    play.textContent = chrome.stop || '■';
    for (const t of takes.slice()) {
      if (stopped) break;
      audio = new Audio(URL.createObjectURL(t.blob));
      await new Promise((resolve) => {
        audio.onended = resolve;
        audio.onerror = resolve;
        audio.onpause = resolve;
        audio.play().catch(resolve);
      });
      URL.revokeObjectURL(audio.src);
    }
    player = null;
    play.textContent = chrome.play || '▶';
  });
  addMore.addEventListener('click', () => {
    if (hold) hold.toggle();
  });
  again.addEventListener('click', () => {
    if (player) player.stop();
    takes.length = 0;
    drawClip();
  });

  async function pressSend() {
    if (sending) return;
    if (recording) {
      const r = recording;
      if (hold) hold.toggle();
      await Promise.race([r.stopped, new Promise((res) => setTimeout(res, STOP_WAIT_MS))]);
    }
    const text = field.hidden ? '' : field.value.trim();
    if (!text && takes.length === 0) {
      log.textContent = chrome.say_something_first || '';
      log.className = 'fs-log risk';
      field.focus();
      return;
    }
    sending = true;
    send.disabled = true;
    send.textContent = words.starting || '';
    log.textContent = '';
    try {
      await d.onSend({ text, takes: takes.slice() });
    } catch (err) {
      log.className = 'fs-log risk';
      log.textContent = String(err);
      send.textContent = win.win_try_again || words.submit || '';
      send.disabled = false;
      sending = false;
    }
  }
  send.addEventListener('click', pressSend);
  // "Say or type something first" stands only until the person does.
  function something() {
    if (log.textContent && log.textContent === (chrome.say_something_first || '')) {
      log.textContent = '';
      log.className = 'fs-log';
    }
  }
  field.addEventListener('input', () => {
    if (field.value.trim()) something();
  });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      pressSend();
    }
  });
  field.focus();

  return {
    log(text, risk) {
      log.className = risk ? 'fs-log risk' : 'fs-log';
      log.textContent = text || '';
    },
    stop() {
      clearInterval(tick);
      if (player) player.stop();
    },
    // Files a clip through hold-to-speak and reports its transcript to the handlers.
    sendClip(clip, answersSetup, handlers) {
      if (!hold) {
        handlers.onClipFailed(false);
        return Promise.resolve();
      }
      return hold.send(clip, { ...handlers, answersSetup });
    },
  };
}
