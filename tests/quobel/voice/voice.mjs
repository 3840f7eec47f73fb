// Spoken answers, the voice model and the microphone report through the page bridge (see
// voice_test.sh). Usage: node voice.mjs voice|pulse
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { dirname } from 'node:path';
import { openScreens } from '../screens.mjs';

const mode = process.argv[2];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const s = await openScreens({
  browserArgs: [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${process.env.VOICE_CLIP}`,
  ],
});
try {
  const shown = [];
  const replies = {};
  const keep = (label, reply) => {
    replies[label] = reply;
    shown.push([label, reply]);
  };
  if (mode === 'voice') {
    // Two seconds from the microphone, recorded in the page as the hold-to-speak control does.
    const clip = await s.page.evaluate(async () => {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const recorder = new MediaRecorder(stream);
      const parts = [];
      recorder.ondataavailable = (e) => parts.push(e.data);
      const stopped = new Promise((r) => {
        recorder.onstop = r;
      });
      recorder.start();
      await new Promise((r) => setTimeout(r, 2000));
      recorder.stop();
      await stopped;
      for (const t of stream.getTracks()) t.stop();
      const blob = new Blob(parts, { type: recorder.mimeType });
      return { mime: recorder.mimeType, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
    });
    assert.ok(clip.bytes.length > 1000, `a recording of ${clip.bytes.length} bytes`);
    const submitted = await s.invoke('submit_clip', { bytes: clip.bytes, mime: clip.mime, answersSetup: true });
    keep(`submit_clip (${clip.mime}, ${clip.bytes.length} bytes)`, submitted);
    assert.equal(submitted.value?.ok, true, JSON.stringify(submitted));
    assert.equal(submitted.value.ext, 'webm');
    const note = submitted.value.file_path;
    assert.ok(existsSync(note), `the service filed ${note}`);
    // The set-up card now waits on this clip: the service was told which card it answers.
    const card = () => readFileSync(process.env.SETUP_CARD, 'utf8');
    const clipName = note.split('/').pop();
    assert.ok(
      card().includes(`answer_clip: "`) && card().includes(clipName),
      `the set-up card names the clip:\n${card()}`,
    );
    keep('set-up card', {
      value: card()
        .split('\n')
        .find((l) => l.startsWith('answer_clip:')),
    });

    // Read it back every 2 s, as the page does, until the verdict says show.
    const started = Date.now();
    let reading;
    for (;;) {
      reading = (await s.invoke('clip_transcript', { filePath: note })).value;
      const verdict = (
        await s.invoke('clip_wait_verdict', {
          status: reading?.audio_status ?? '',
          elapsedSecs: Math.floor((Date.now() - started) / 1000),
          transcriptPresent: typeof reading?.transcript === 'string',
        })
      ).value;
      if (verdict.action === 'show') break;
      assert.equal(verdict.action, 'keep', `${JSON.stringify(reading)} → ${JSON.stringify(verdict)}`);
      assert.ok(Date.now() - started < 240000, 'no transcript within 4 minutes');
      await sleep(2000);
    }
    keep('clip_transcript (polled every 2 s)', { value: reading });
    assert.equal(reading.audio_status, 'done');
    assert.equal(reading.transcript, 'Hello world.');
    const marker = `${process.env.XDG_DATA_HOME}/Quobel/Cache/voice-proven`;
    assert.equal(readFileSync(marker, 'utf8'), 'proven\n');
    keep('voice-proven marker', { value: 'written' });
    const outside = await s.invoke('clip_transcript', { filePath: `${dirname(process.env.VOICE_CLIP)}/hello.wav` });
    keep('clip_transcript outside the vault', outside);
    assert.deepEqual(outside, { error: 'not a note of this vault' });

    // The model's state as the service tells it.
    const service = await (await fetch(`http://127.0.0.1:${process.env.SERVICE_PORT}/models/whisper/status`)).json();
    const status = await s.invoke('voice_model_status', {});
    keep('voice_model_status', status);
    assert.equal(status.value.ready, service.ready);
    assert.equal(status.value.ready, true);

    const dictation = [
      ['sv_bring_to_front', {}],
      ['sv_first_run_words', {}],
      ['sv_history', {}],
      ['sv_open_requests', {}],
      ['sv_row_action', { action: 'copy', path: 'Registry/me/notes/bakery-lease.md' }],
      ['sv_row_words', {}],
      ['sv_shell', {}],
      ['sv_stop_label', { secs: 42 }],
    ];
    for (const [name, args] of dictation) {
      const reply = await s.invoke(name, args);
      keep(name, reply);
      assert.deepEqual(reply, { error: `${name} is a Sorvel command, and this is Quobel` });
    }
    const noServer = await s.invoke('microphone_report', { webviewInputs: 0 });
    keep('microphone_report, no sound server', noServer);
    assert.equal(noServer.value.capture_endpoints, null);
    assert.equal(noServer.value.gate, 'Undetermined');
    const refused = await s.invoke('microphone_report', { webviewInputs: 0, getusermediaError: 'NotAllowedError' });
    keep('microphone_report, NotAllowedError', refused);
    assert.equal(refused.value.gate, 'WebviewPermission');
  } else {
    const report = await s.invoke('microphone_report', { webviewInputs: 0 });
    keep('microphone_report, one capture source', report);
    assert.equal(report.value.capture_endpoints, 1, JSON.stringify(report));
    assert.equal(report.value.gate, 'BlockedSomewhereUnseen');
    assert.deepEqual(report.value.notes, []);
  }
  s.save(`voice-${mode}`, replies);
  await s.showReplies(
    mode === 'voice'
      ? 'A spoken answer, the voice model and the dictation commands'
      : 'The microphone report with a sound server',
    shown,
  );
  await s.shot(`voice-${mode}`);
} finally {
  await s.close();
}
console.log(`voice (${mode}) passed`);
