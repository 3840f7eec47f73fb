// First run's own rules without a browser: the browser check's rerun and the transcript shown.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as fr from '../src/firstrun.js';

test('a refused browser check runs again after an engine pass, else once a minute', () => {
  const refused = { ok: false, skipped: true };
  const at = 1_000_000;
  const cases = [
    ['never checked', { check: null }, 90, false],
    ['a failure is not rerun by itself', { check: { ok: false, skipped: false } }, 300, false],
    ['refused 29 s ago, engine passed since', { check: refused, engineCheckPassedAt: at + 5000 }, 29, false],
    ['refused 30 s ago, engine passed since', { check: refused, engineCheckPassedAt: at + 5000 }, 30, true],
    ['refused 45 s ago, no engine pass since', { check: refused, engineCheckPassedAt: at - 5000 }, 45, false],
    ['refused a minute ago, no engine pass since', { check: refused, engineCheckPassedAt: 0 }, 60, true],
    ['refused long ago but running now', { check: refused, running: true, engineCheckPassedAt: at + 1 }, 600, false],
  ];
  for (const [name, state, secs, due] of cases)
    assert.equal(
      fr.browserRerunDue({ running: false, engineCheckPassedAt: 0, ...state, checkedAt: at }, at + secs * 1000),
      due,
      name,
    );
});

test('the transcript without terminal controls, its last 40 lines', () => {
  const cases = [
    ['cursor-forward becomes blanks', 'a\x1b[3Cb', ['a   b']],
    ['a bare cursor-forward is one blank', 'a\x1b[Cb', ['a b']],
    ['colours, titles and returns go', '\x1b[1;32m✓ ok\x1b[0m\r\n\x1b]0;title\x07next\r', ['✓ ok', 'next']],
    ['trailing blank lines are dropped', 'one\n\n  \n', ['one']],
    ['nothing at all', '', []],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(fr.cleanTranscript(text), want, name);
  const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\n');
  const kept = fr.cleanTranscript(long);
  assert.equal(kept.length, 40);
  assert.deepEqual([kept[0], kept[39]], ['line 20', 'line 59']);
});
