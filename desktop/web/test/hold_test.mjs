// The arithmetic of hold-to-speak, without a browser: level, meter and the clip checks.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clockText } from '../src/page.js';
import * as hold from '../src/hold.js';

test('the level of a frame in decibels and as a bar height', () => {
  assert.equal(hold.peakDeviation(new Uint8Array([128, 128, 128])), 0);
  assert.equal(hold.peakDeviation(new Uint8Array([120, 128, 190, 3])), 125);
  assert.equal(hold.levelDb(0), -100);
  assert.equal(hold.levelDb(128), 0);
  assert.ok(Math.abs(hold.levelDb(64) - -6.0206) < 1e-3);
  const cases = [
    [-100, 0],
    [-50, 0],
    [-60, 0],
    [-25, 0.5],
    [0, 1],
    [6, 1],
  ];
  for (const [db, height] of cases) assert.equal(hold.barHeight(db), height, `${db} dB`);
  // Full scale gives a full bar; one step off the midpoint is −42 dB, a sixth of a bar.
  assert.equal(hold.barHeight(hold.levelDb(128)), 1);
  assert.ok(Math.abs(hold.barHeight(hold.levelDb(1)) - 0.1571) < 1e-3);
});

test('which clips are not sent', () => {
  const cases = [
    [{ size: 0, seconds: 3, peak: 90, strict: false }, 'empty'],
    [{ size: 0, seconds: 3, peak: 90, strict: true }, 'empty'],
    [{ size: 900, seconds: 0.39, peak: 90, strict: true }, 'short'],
    [{ size: 900, seconds: 0.4, peak: 90, strict: true }, null],
    [{ size: 900, seconds: 2, peak: 1, strict: true }, 'silent'],
    [{ size: 900, seconds: 2, peak: 2, strict: true }, null],
    // Handed to a handler of its own, a short or quiet clip is still sent.
    [{ size: 900, seconds: 0.1, peak: 0, strict: false }, null],
  ];
  for (const [clip, problem] of cases) assert.equal(hold.clipProblem(clip), problem, JSON.stringify(clip));
});

test('kept lengths, the transcript in the field, sizes and the clock', () => {
  assert.equal(hold.wholeSeconds(0.3), 1);
  assert.equal(hold.wholeSeconds(2.6), 3);
  assert.equal(hold.appendTranscript('', 'spoken words'), 'spoken words');
  assert.equal(hold.appendTranscript('Pay the bakery', 'spoken words'), 'Pay the bakery spoken words');
  assert.equal(hold.appendTranscript('Pay the bakery\n', 'spoken words'), 'Pay the bakery\nspoken words');
  assert.equal(hold.sizeText(400e6), '400 MB');
  assert.equal(hold.sizeText(1624e6), '1.6 GB');
  assert.equal(hold.sizeText(null), '0 MB');
  assert.equal(clockText(0), '0:00');
  assert.equal(clockText(65400), '1:05');
});
