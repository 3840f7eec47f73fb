// Hold-to-speak: press and hold a button, talk, let go, and the words land in the field. The
// page records with the web view's microphone interface, the application files the clip for the
// service to transcribe, and the transcript is read back every 2 s. The button also tells the
// application what the platform did (the probe report), so a recording that came back empty says
// whether it met no microphone or no permission. Every rule lives here or in a command's reply;
// the words are the shell's, with these defaults.
import { clockText, hasBridge, invoke, pause, quiet, word } from './page.js';

const MIN_HOLD_MS = 400;
const LEVEL_MS = 60;
const LABEL_MS = 1000;
const TRANSCRIPT_MS = 2000;
const DOWNLOAD_MS = 3000;
const DOWNLOAD_ROUNDS = 600;
const STALL_SAMPLES = 8;
const PROBE_MS = 900;
const METER_BARS = 12;

// ---- arithmetic, shared with the Node tests -----------------------------------------------

// The frame's peak deviation from the midpoint of 8-bit time-domain samples (0 to 128).
function peakDeviation(samples) {
  let peak = 0;
  for (const v of samples) peak = Math.max(peak, Math.abs(v - 128));
  return peak;
}

// 20 · log10(peak / 128), −100 for silence.
function levelDb(peak) {
  return peak > 0 ? 20 * Math.log10(peak / 128) : -100;
}

// The meter's bar height, 0 to 1: −50 dB and below is empty, 0 dB full.
function barHeight(db) {
  return Math.min(1, Math.max(0, (db + 50) / 50));
}

// Why a clip is not sent, or null. The length and silence checks apply only to a clip that
// goes into a field or is kept.
function clipProblem({ size, seconds, peak, strict }) {
  if (!size) return 'empty';
  if (strict && seconds < MIN_HOLD_MS / 1000) return 'short';
  if (strict && peak <= 1) return 'silent';
  return null;
}

// A kept clip's length in whole seconds, at least 1.
function wholeSeconds(seconds) {
  return Math.max(1, Math.round(seconds));
}

// The transcript added to what the field holds, after a blank when it holds text.
function appendTranscript(existing, text) {
  if (!existing) return text;
  return /\s$/.test(existing) ? existing + text : `${existing} ${text}`;
}

// Bytes in MB below a gigabyte, else GB with one decimal (10⁹ bytes).
function sizeText(bytes) {
  const n = Number(bytes) || 0;
  return n >= 1e9 ? `${(n / 1e9).toFixed(1)} GB` : `${Math.round(n / 1e6)} MB`;
}

export { peakDeviation, levelDb, barHeight, clipProblem, wholeSeconds, appendTranscript, sizeText };

// ---- the page ------------------------------------------------------------------------------

// The newest clip any button recorded: what "try again" sends, and what first run plays back.
let lastClip = null;
export const lastRecordedClip = () => lastClip;

export function mountHold(options) {
  const o = options || {};
  const btn = o.btn;
  const label = o.label || btn;
  const note = o.note || null;
  const field = o.field || null;
  const t0 = Date.now();
  const probe = { ua: navigator.userAgent, steps: [] };
  const step = (k, v) => probe.steps.push({ t: Date.now() - t0, k, v: v === undefined ? null : v });
  const report = () => quiet('mic_probe_report', { report: JSON.stringify(probe, null, 2) });
  const media = navigator.mediaDevices;

  let rec = null; // the recording under way
  let blocked = null; // the blocked state's text, or null
  let missingDevice = false;
  let noApi = false;
  let prefetched = false;
  let downloadNudge = false;

  const setNote = (text, retry) => {
    if (!note) return;
    note.replaceChildren(document.createTextNode(text || ''));
    if (retry && lastClip) {
      const again = document.createElement('button');
      again.type = 'button';
      again.className = 'hold-retry';
      again.textContent = word('hold_retry', 'try again');
      again.addEventListener('click', () => api.send(lastClip));
      note.append(' ', again);
    }
  };
  const setState = (state, text) => {
    btn.dataset.state = state;
    btn.classList.toggle('recording', state === 'listening');
    label.textContent = text;
    // How to use the button means nothing while it is blocked: the state alone reads.
    if (o.hint) o.hint.hidden = state === 'blocked';
  };
  const rest = () => {
    blocked = null;
    setState('resting', word('hold', 'hold to speak'));
  };
  const block = (text) => {
    blocked = text;
    setState('blocked', text);
  };

  // What the application makes of a missing or refused microphone; the button blocks on it.
  async function diagnose(inputs, errorName) {
    let verdict;
    try {
      verdict = await invoke('microphone_report', { webviewInputs: inputs, getusermediaError: errorName });
    } catch (err) {
      verdict = {
        message: word('hold_undiagnosed', 'I could not work out whether the microphone is available.'),
        worth_retrying: true,
      };
    }
    const message = (verdict && verdict.message) || '';
    step('gate', verdict && verdict.gate ? verdict.gate : null);
    // The sentence goes in the note: the field keeps its own placeholder, which says what to
    // type there.
    setNote(message);
    block(
      verdict && verdict.worth_retrying ? word('hold_try_again', 'try again') : word('hold_unavailable', 'unavailable'),
    );
  }

  async function audioInputs() {
    try {
      return (await media.enumerateDevices()).filter((d) => d.kind === 'audioinput').length;
    } catch (err) {
      return 0;
    }
  }

  // ---- the meter ----
  let meter = null;
  function showMeter(on) {
    if (!field || !field.parentNode) return;
    if (on && !meter) {
      meter = document.createElement('div');
      meter.className = 'hold-meter';
      for (let i = 0; i < METER_BARS; i += 1) meter.append(document.createElement('span'));
      const clock = document.createElement('time');
      clock.textContent = '0:00';
      meter.append(clock);
      field.parentNode.insertBefore(meter, field.nextSibling);
    } else if (!on && meter) {
      meter.remove();
      meter = null;
    }
  }
  function drawMeter(height, ms) {
    if (!meter) return;
    const bars = meter.querySelectorAll('span');
    bars.forEach((bar, i) => {
      bar.style.height = `${Math.round(10 + 90 * height * (0.6 + 0.4 * Math.sin((i + 1) * 1.7) ** 2))}%`;
    });
    meter.querySelector('time').textContent = clockText(ms);
  }

  // ---- the voice model ----
  async function modelLine() {
    const status = await quiet('voice_model_status', {});
    if (status && status.ready !== true && status.working) {
      const sizes = status.bytes_expected
        ? `${sizeText(status.bytes_present)} of ${sizeText(status.bytes_expected)}`
        : '';
      return sizes
        ? `${word('hold_learning', 'learning to read it…')} ${sizes}`
        : word('hold_learning', 'learning to read it…');
    }
    return word('hold_transcribing', 'Transcribing…');
  }

  function gateNudge(text) {
    const box = document.getElementById('engine-gate');
    if (!box) return;
    let line = box.querySelector('.voice-nudge');
    if (!text) {
      if (line) line.remove();
      if (!box.children.length) box.hidden = true;
      return;
    }
    if (!line) {
      line = document.createElement('p');
      line.className = 'nudge voice-nudge';
      box.append(line);
    }
    line.textContent = text;
    box.hidden = false;
  }

  async function pollDownload() {
    const counts = [];
    for (let round = 0; round < DOWNLOAD_ROUNDS; round += 1) {
      const status = await quiet('voice_model_status', {});
      if (status && status.ready === true) {
        if (downloadNudge) gateNudge(null);
        downloadNudge = false;
        return;
      }
      // The service gave up on the download: its reason is shown, and a later press asks again.
      if (status && typeof status.error === 'string') {
        gateNudge(status.line);
        downloadNudge = true;
        prefetched = false;
        return;
      }
      if (status && status.working) {
        counts.push(Number(status.bytes_present) || 0);
        while (counts.length > STALL_SAMPLES) counts.shift();
        const stall = await quiet('voice_model_stalled', { samples: counts });
        gateNudge(stall && stall.stalled ? stall.line : status.line);
        downloadNudge = true;
      }
      await pause(DOWNLOAD_MS);
    }
  }

  function prefetchOnce() {
    if (prefetched) return;
    prefetched = true;
    quiet('voice_model_prefetch', {}).then(() => pollDownload());
  }

  // ---- recording ----
  function release(r) {
    for (const t of r.stream ? r.stream.getTracks() : []) t.stop();
    clearInterval(r.labelTimer);
    clearInterval(r.levelTimer);
    if (r.audio) r.audio.close().catch(() => {});
    showMeter(false);
  }

  async function press() {
    if (noApi) return;
    if (rec) {
      if (rec.latched && rec.recorder) stop();
      return;
    }
    const r = { pressedAt: Date.now(), holding: true, latched: false, asking: true, parts: [], peak: 0 };
    rec = r;
    const listening = () => {
      const secs = Math.floor((Date.now() - r.pressedAt) / 1000);
      setState(
        'listening',
        word('hold_recording', 'Recording {seconds}s — release to stop').replace('{seconds}', secs),
      );
    };
    listening();
    r.labelTimer = setInterval(listening, LABEL_MS);
    showMeter(true);
    if (o.onListening) o.onListening(true, r.pressedAt);
    prefetchOnce();
    let stream;
    try {
      stream = await media.getUserMedia({ audio: true });
    } catch (err) {
      const name = (err && err.name) || 'Error';
      step('denied', name);
      release(r);
      rec = null;
      if (o.onListening) o.onListening(false, r.pressedAt);
      await diagnose(await audioInputs(), name);
      if (name === 'NotFoundError') missingDevice = true;
      report();
      return;
    }
    r.asking = false;
    r.stream = stream;
    const track = stream.getAudioTracks()[0];
    step('granted', track ? track.label : null);
    if (rec !== r) {
      release(r);
      return;
    }
    if (!r.holding) {
      // Let go while the permission was asked: a long hold is abandoned, a tap latches.
      if (r.releasedAt - r.pressedAt >= MIN_HOLD_MS) {
        step('released-during-prompt', r.releasedAt - r.pressedAt);
        release(r);
        rec = null;
        if (o.onListening) o.onListening(false, r.pressedAt);
        rest();
        report();
        return;
      }
      r.latched = true;
    }
    try {
      r.recorder = new MediaRecorder(stream);
    } catch (err) {
      step('recorder-failed', String(err && err.name ? err.name : err));
      release(r);
      rec = null;
      rest();
      setNote(word('hold_recorder_failed', 'This window could not record.'));
      report();
      return;
    }
    r.recorder.ondataavailable = (e) => {
      if (e.data && e.data.size) r.parts.push(e.data);
    };
    r.stopped = new Promise((resolve) => {
      r.recorder.onstop = resolve;
    });
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      r.audio = new Ctx();
      const analyser = r.audio.createAnalyser();
      analyser.fftSize = 1024;
      r.audio.createMediaStreamSource(stream).connect(analyser);
      const frame = new Uint8Array(analyser.fftSize);
      r.levelTimer = setInterval(() => {
        analyser.getByteTimeDomainData(frame);
        const peak = peakDeviation(frame);
        r.peak = Math.max(r.peak, peak);
        const height = barHeight(levelDb(peak));
        drawMeter(height, Date.now() - r.startedAt);
        if (o.onLevel) o.onLevel(height);
      }, LEVEL_MS);
    } catch (err) {
      // Without a meter the clip cannot be judged silent: it is sent as it is.
      r.peak = 128;
    }
    r.startedAt = Date.now();
    r.recorder.start();
  }

  function letGo() {
    const r = rec;
    if (!r || !r.holding) return;
    r.holding = false;
    r.releasedAt = Date.now();
    if (r.asking || r.latched) return;
    if (r.releasedAt - r.pressedAt < MIN_HOLD_MS) r.latched = true;
    else stop();
  }

  async function stop() {
    const r = rec;
    if (!r || !r.recorder || r.stopping) return;
    r.stopping = true;
    r.recorder.stop();
    await r.stopped;
    const seconds = (Date.now() - r.startedAt) / 1000;
    release(r);
    rec = null;
    if (o.onListening) o.onListening(false, r.pressedAt);
    rest();
    const mime = r.recorder.mimeType || 'audio/webm';
    const blob = new Blob(r.parts, { type: mime });
    const clip = { blob, mime, seconds };
    lastClip = clip;
    step('clip', { size: blob.size, type: mime, seconds: Math.round(seconds * 10) / 10, peak: r.peak });
    report();
    const strict = Boolean(o.intoField || o.onClipHeld);
    const problem = clipProblem({ size: blob.size, seconds, peak: r.peak, strict });
    if (problem) {
      const words = {
        empty: word('hold_nothing_recorded', 'nothing was recorded'),
        short: word('hold_too_quick', 'That was too quick to hear anything. Hold it while you talk.'),
        silent: word('hold_silent', "I didn't hear anything. Is the right microphone on?"),
      };
      setNote(words[problem], true);
      return;
    }
    if (o.onClipHeld) {
      o.onClipHeld(clip, wholeSeconds(seconds));
      return;
    }
    await send(clip, o);
  }

  // Files the clip and reads its transcript back every 2 s until the verdict says.
  async function send(clip, handlers) {
    const h = handlers || o;
    setNote(word('hold_transcribing', 'Transcribing…'));
    const failed = (why) => {
      step(why);
      report();
      setNote(word('hold_not_transcribed', "That didn't transcribe"), true);
      if (h.onClipFailed) h.onClipFailed(false);
    };
    let filed;
    try {
      const bytes = Array.from(new Uint8Array(await clip.blob.arrayBuffer()));
      filed = await invoke('submit_clip', { bytes, mime: clip.mime, answersSetup: Boolean(h.answersSetup) });
    } catch (err) {
      failed('submit-failed');
      return;
    }
    if (!filed || !filed.file_path) {
      failed('submit-no-asset');
      return;
    }
    if (h.onClipSaved && h.onClipSaved(clip, wholeSeconds(clip.seconds))) return;
    const sentAt = Date.now();
    for (;;) {
      await pause(TRANSCRIPT_MS);
      let reading;
      let verdict;
      try {
        reading = await invoke('clip_transcript', { filePath: filed.file_path });
        verdict = await invoke('clip_wait_verdict', {
          status: (reading && reading.audio_status) || '',
          elapsedSecs: Math.floor((Date.now() - sentAt) / 1000),
          transcriptPresent: Boolean(reading && typeof reading.transcript === 'string'),
        });
      } catch (err) {
        continue;
      }
      if (verdict.action === 'show') {
        setNote('');
        deliver(reading.transcript, h);
        return;
      }
      if (verdict.action === 'stop') {
        const heard = reading && reading.audio_status === 'done';
        setNote(
          heard
            ? word('hold_silent', "I didn't hear anything. Is the right microphone on?")
            : verdict.line || word('hold_not_transcribed', "That didn't transcribe"),
          !heard,
        );
        if (h.onClipFailed) h.onClipFailed(heard);
        return;
      }
      if (reading && reading.stage === 'loading_model') setNote(word('hold_warming_up', 'Transcribing (warming up)…'));
      else if (reading && Number.isFinite(reading.progress_percent))
        setNote(
          word('hold_percent', 'Transcribing {percent}%').replace('{percent}', Math.round(reading.progress_percent)),
        );
      else setNote(await modelLine());
    }
  }

  function deliver(text, h) {
    if (h.onTranscript) {
      h.onTranscript(text);
      return;
    }
    if (h.intoField !== false && field) {
      field.value = appendTranscript(field.value, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }

  const api = {
    toggle() {
      if (rec) {
        if (rec.recorder) stop();
        return;
      }
      press().then(() => {
        if (rec) rec.latched = true;
      });
    },
    send(clip, handlers) {
      return clip ? send(clip, handlers || o) : Promise.resolve();
    },
  };

  // ---- wiring ----
  btn.addEventListener('contextmenu', (e) => e.preventDefault());
  btn.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    // The release counts wherever the pointer has gone meanwhile.
    if (btn.setPointerCapture) btn.setPointerCapture(e.pointerId);
    press();
  });
  btn.addEventListener('pointerup', letGo);
  btn.addEventListener('keydown', (e) => {
    if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) {
      e.preventDefault();
      press();
    }
  });
  btn.addEventListener('keyup', (e) => {
    if (e.key === ' ' || e.key === 'Enter') letGo();
  });
  // Leaving the window ends a recording, except while the permission is being asked.
  window.addEventListener('blur', () => {
    if (rec && !rec.asking && rec.recorder) stop();
  });
  const recheck = async () => {
    if (rec || noApi) return;
    const inputs = await audioInputs();
    if (inputs > 0 && missingDevice) {
      missingDevice = false;
      step('device-arrived', inputs);
      rest();
      setNote('');
    } else if (inputs === 0 && !blocked) {
      missingDevice = true;
      await diagnose(0, null);
    }
  };
  window.addEventListener('focus', recheck);

  // ---- mount ----
  rest();
  if (field && o.focusField !== false) field.focus();
  step('secure_context', Boolean(window.isSecureContext));
  step('mediaDevices', Boolean(media && media.getUserMedia));
  if (!media || !media.getUserMedia) {
    noApi = true;
    setNote(word('hold_no_api_note', 'This window has no microphone API at all.'));
    block(word('hold_no_api', 'no microphone API'));
    report();
    return api;
  }
  if (media.addEventListener) media.addEventListener('devicechange', recheck);
  (async () => {
    const inputs = await audioInputs();
    step('devices', inputs);
    if (inputs === 0) {
      missingDevice = true;
      await diagnose(0, null);
    }
    if ((await quiet('mic_probe_enabled', {})) === true) await rigProbe();
    report();
  })();
  return api;

  // A short recording at mount, when the probe is switched on, to log what the platform gives.
  async function rigProbe() {
    step('rig_probe', true);
    let stream;
    try {
      stream = await media.getUserMedia({ audio: true });
      step('rig_getUserMedia', 'granted');
    } catch (err) {
      step('rig_getUserMedia', (err && err.name) || 'Error');
      return;
    }
    const track = stream.getAudioTracks()[0];
    step('rig_track', track ? { label: track.label, settings: track.getSettings ? track.getSettings() : null } : null);
    try {
      const recorder = new MediaRecorder(stream);
      const parts = [];
      recorder.ondataavailable = (e) => parts.push(e.data);
      const stopped = new Promise((r) => {
        recorder.onstop = r;
      });
      recorder.start();
      await pause(PROBE_MS);
      recorder.stop();
      await stopped;
      const blob = new Blob(parts, { type: recorder.mimeType || 'audio/webm' });
      step('rig_clip', { size: blob.size, type: blob.type });
    } catch (err) {
      step('rig_clip', String(err && err.name ? err.name : err));
    } finally {
      for (const t of stream.getTracks()) t.stop();
    }
  }
}

// The talk box's button, at start.
export function mountTalkHold() {
  const talk = document.getElementById('hold');
  if (talk && hasBridge) {
    mountHold({
      btn: talk,
      label: document.getElementById('holdlabel'),
      note: document.getElementById('asknote'),
      field: document.getElementById('say'),
      intoField: true,
      focusField: false,
    });
  }
}
