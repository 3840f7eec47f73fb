// The progress stream through the page server (see progress_test.sh).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const forwarded = new Set([
  'asset-status-updated',
  'voice-memo-recorded',
  'registry-updated',
  'timeline-updated',
  'transcription-deleted',
  'transcription-cancelled',
  'transcription-retranscribe-queued',
  'transcription-source-deleted',
]);

const s = await openScreens();
try {
  const shown = [];
  // The page listens as any page would; listening counts once its event stream is open.
  await s.page.evaluate(() => {
    window.progressHeard = [];
    return window.quobel.listen('progress:changed', (e) => window.progressHeard.push(e.payload));
  });
  const heard = () => s.page.evaluate(() => window.progressHeard.slice());

  // The first-run voice command starts the forwarder, whatever its own answer.
  const missing = await s.invoke('clip_transcript', {
    filePath: join(process.env.QUOBEL_VAULT_DIR, 'no-such-note.md'),
  });
  assert.ok('error' in missing, JSON.stringify(missing));
  shown.push(['clip_transcript (starts the forwarder)', missing]);

  // A clip for the service. The forwarder may still be connecting when the first clip's events
  // go out, so another clip follows each time nothing was heard for a while.
  const clip = Array.from(readFileSync(process.env.VOICE_CLIP));
  let sent = 0;
  let sentAt = 0;
  await until(
    'a progress:changed event',
    async () => {
      if ((await heard()).length > 0) return true;
      if (Date.now() - sentAt > 3000) {
        const filed = await s.invoke('submit_clip', { bytes: clip, mime: 'audio/wav' });
        assert.ok(filed.value && filed.value.ok, JSON.stringify(filed));
        if (sent === 0) shown.push(['submit_clip', { value: { ok: filed.value.ok, ext: filed.value.ext } }]);
        sent += 1;
        sentAt = Date.now();
      }
      return false;
    },
    120,
  );
  // The transcription job advances: the service reports the asset's status as it goes.
  await until('the transcription reported', async () => (await heard()).includes('asset-status-updated'), 180);
  const names = await heard();
  for (const name of names) assert.ok(forwarded.has(name), `forwarded ${name}`);
  shown.push(['progress:changed heard', { value: [...new Set(names)] }]);
  shown.push(['clips sent', { value: sent }]);

  s.save('progress', shown);
  await s.showReplies('Progress from the service reaches the page', shown);
  await s.shot('progress');
} finally {
  await s.close();
}
console.log('progress passed');
