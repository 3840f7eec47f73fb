// A service's refusal reaches the page as a failure (see refusals_test.sh).
// Usage: node refusals.mjs letters | voice <service port>
import assert from 'node:assert/strict';
import { notBackground, openScreens, standInRequests, until } from '../screens.mjs';

const [mode, port] = process.argv.slice(2);
const said = 'books "household" are closed for changes right now';
const here = { books: 'household', period: '2026-05' };

// Answers `stage` with a letter home, so that the talk box sends its words as a steer.
async function letterHomeStage(page) {
  await page.route('**/invoke/stage', async (route) => {
    const response = await route.fetch();
    const answer = await response.json();
    if (answer.ok) answer.value = { ...answer.value, home: 'letter', has_rail: true };
    await route.fulfill({ response, json: answer });
  });
}

if (mode === 'letters') {
  const s = await openScreens({ prepare: letterHomeStage });
  try {
    const calls = [
      ['letter_mark_received', here],
      ['letter_set_up_in_mail', here],
      ['letter_send_for_me', here],
      ['letter_ask_if_arrived', here],
      ['letter_go_ahead', { ...here, request: 'Go ahead: Upload · the client portal' }],
      ['steer_period', { ...here, text: 'Please hurry with May', status: 'running' }],
    ];
    const shown = [];
    for (const [name, args] of calls) {
      const before = notBackground(standInRequests()).length;
      const reply = await s.invoke(name, args);
      shown.push([name, reply]);
      assert.deepEqual(reply, { error: said }, name);
      // The first refusal ends the command: nothing after it was posted.
      assert.equal(notBackground(standInRequests()).length, before + 1, name);
    }
    s.save('refusals', shown);

    // The person's own words from the talk box: the refusal is what the note under it says.
    await s.page.fill('#say', 'Please hurry with May');
    await s.page.click('#saysend');
    await until('the refusal under the talk box', async () => (await s.page.textContent('#asknote')) === said);
    assert.equal(await s.page.inputValue('#say'), 'Please hurry with May', 'the words stay to send again');
    await s.shot('refusals-talk-box');
    await s.showReplies('The service refused every post', shown);
    await s.shot('refusals');
  } finally {
    await s.close();
  }
} else if (mode === 'voice') {
  const s = await openScreens();
  try {
    const status = async () => (await fetch(`http://127.0.0.1:${port}/models/whisper/status`)).json();
    const before = await s.invoke('voice_model_status', {});
    assert.equal(before.value.line.startsWith('Speech needs a voice model'), true, JSON.stringify(before));
    const asked = await s.invoke('voice_model_prefetch', {});
    assert.equal(asked.value.started, true, JSON.stringify(asked));
    assert.equal(asked.value.downloading, true, JSON.stringify(asked));
    // The downloader tries the refusing host a few times before it gives up.
    const failed = await until(
      'the failed download on the status',
      async () => {
        const now = await status();
        return now.downloading === false && typeof now.error === 'string' ? now : null;
      },
      240,
    );
    assert.match(failed.error, /^Failed to download model tiny\.en: .*404/);
    const shown = await s.invoke('voice_model_status', {});
    assert.equal(shown.value.working, false);
    assert.equal(shown.value.error, failed.error);
    assert.equal(shown.value.line, `The voice model download failed: ${failed.error}`);
    const rows = [
      ['GET /models/whisper/status', { value: failed }],
      ['voice_model_status', shown],
    ];
    s.save('refusals-voice', rows);
    await s.showReplies('The speech model download failed', rows);
    await s.shot('refusals-voice');
  } finally {
    await s.close();
  }
}
