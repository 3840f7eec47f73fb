// The talk box's hold-to-speak button (see hold_test.sh). Usage: node hold.mjs voice|silent
import assert from 'node:assert/strict';
import { openScreens, until as untilWithin } from '../screens.mjs';

const mode = process.argv[2];
const clip = mode === 'voice' ? process.env.VOICE_CLIP : process.env.SILENT_CLIP;

// How long a person keeps the button down: the duration is the thing tried, not a wait for the page.
const keepDown = (ms) => new Promise((r) => setTimeout(r, ms));

// Transcripts and recordings on a loaded machine get three minutes.
const until = (what, check) => untilWithin(what, check, 180);

const s = await openScreens({
  browserArgs: [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${clip}`,
  ],
});
try {
  const shown = [];
  const page = s.page;
  // Every command the page sends through the page server, submit_clip by its size, with its answer.
  const sentCalls = [];
  page.on('response', async (res) => {
    const m = /\/invoke\/([^/?]+)$/.exec(res.url());
    if (!m) return;
    const name = decodeURIComponent(m[1]);
    const body = res.request().postData();
    const args = JSON.parse(body || '{}');
    const entry = { name, args: name === 'submit_clip' ? { bytes: args.bytes.length, mime: args.mime } : args };
    sentCalls.push(entry);
    try {
      const answer = await res.json();
      if (answer.ok) entry.value = answer.value;
      else entry.error = answer.error;
    } catch (err) {
      entry.error = String(err);
    }
  });
  const calls = async (name) => sentCalls.filter((c) => c.name === name);
  const state = () => page.getAttribute('#hold', 'data-state');
  const box = await page.locator('#hold').boundingBox();
  // The meter draws once the microphone is recording: on a loaded machine that can take a while
  // after the press, and a person keeps talking until it shows.
  const recording = () =>
    until('the recording under way', () =>
      page.evaluate(() => Boolean(document.querySelector('.hold-meter span[style]'))),
    );
  const hold = async (ms, { waitForRecording = true } = {}) => {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    if (waitForRecording) await recording();
    await keepDown(ms);
    await page.mouse.up();
  };
  assert.equal(await state(), 'resting');
  assert.equal((await calls('voice_model_prefetch')).length, 0, 'the model was asked for before a press');

  if (mode === 'voice') {
    await page.fill('#say', 'Pay the bakery');
    await hold(1500);
    await until(
      'the transcript in the field',
      async () => (await page.inputValue('#say')) === 'Pay the bakery spoken words',
    );
    const sent = await calls('submit_clip');
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.ok(sent[0].args.bytes > 1000, `a clip of ${sent[0].args.bytes} bytes`);
    assert.ok(sent[0].value && sent[0].value.file_path, JSON.stringify(sent[0]));
    shown.push(['hold 1.5 s → submit_clip', { value: sent[0].args }]);
    shown.push(['the field', { value: await page.inputValue('#say') }]);

    // A tap latches: still recording well after the 0.4 s mark; the next press stops and sends.
    await hold(200, { waitForRecording: false });
    const tappedAt = Date.now();
    await until('0.6 s after the tap', async () => Date.now() - tappedAt > 600);
    assert.equal(await state(), 'listening');
    await recording();
    assert.equal(await state(), 'listening');
    shown.push(['0.2 s tap → data-state', { value: await state() }]);
    await hold(100, { waitForRecording: false });
    await until('the latched recording stopped', async () => (await state()) === 'resting');
    await until('the second clip sent', async () => (await calls('submit_clip')).length === 2);
    await until(
      'the second transcript',
      async () => (await page.inputValue('#say')) === 'Pay the bakery spoken words spoken words',
    );

    const prefetches = await calls('voice_model_prefetch');
    assert.equal(prefetches.length, 1, JSON.stringify(prefetches));
    assert.ok(
      prefetches[0].value && typeof prefetches[0].value === 'object',
      `the service answered: ${JSON.stringify(prefetches[0])}`,
    );
    shown.push(['voice_model_prefetch after two presses', { value: prefetches[0].value }]);

    // A right click on the button opens no menu.
    await page.evaluate(() =>
      document.addEventListener('contextmenu', (e) => {
        window.__menuRefused = e.defaultPrevented;
      }),
    );
    await page.click('#hold', { button: 'right' });
    assert.equal(await page.evaluate(() => window.__menuRefused), true);
    shown.push(['right click on the button', { value: 'no menu' }]);
    const report = await calls('mic_probe_report');
    assert.ok(report.length >= 2, 'the probe report went after each recording');
    const steps = JSON.parse(report[report.length - 1].args.report).steps.map((x) => x.k);
    for (const k of ['secure_context', 'mediaDevices', 'devices', 'granted', 'clip'])
      assert.ok(steps.includes(k), `${k} in ${steps}`);
  } else {
    await hold(1500);
    const silence = "I didn't hear anything. Is the right microphone on?";
    await until('the silence sentence', async () => (await page.textContent('#asknote')).includes(silence));
    assert.equal(await state(), 'resting');
    assert.equal((await calls('submit_clip')).length, 0, 'a silent clip was sent');
    shown.push(['hold 1.5 s on a silent microphone', { value: await page.textContent('#asknote') }]);
  }
  s.save(`hold-${mode}`, shown);
  await s.shot(mode === 'voice' ? 'hold' : 'hold-silent');
  await s.showReplies(mode === 'voice' ? 'Hold-to-speak' : 'Hold-to-speak on a silent microphone', shown);
  await s.shot(`hold-${mode}-replies`);
} finally {
  await s.close();
}
console.log(`hold (${mode}) passed`);
