// The first screen's arithmetic without a browser: joining takes into one WAV, the clip row.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clockText } from '../src/page.js';
import * as fs from '../src/firstscreen.js';

// The samples of a WAV as written: little-endian 16-bit after the 44-byte header.
const samplesOf = (bytes) => {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = [];
  for (let at = 44; at < bytes.length; at += 2) out.push(v.getInt16(at, true));
  return out;
};

test('the header of a joined clip', () => {
  const bytes = fs.joinedWav([[new Float32Array([0, 0.5, -0.5])]]);
  const v = new DataView(bytes.buffer);
  const text = (at, n) => String.fromCharCode(...bytes.slice(at, at + n));
  assert.equal(bytes.length, 44 + 6);
  assert.deepEqual(
    [text(0, 4), v.getUint32(4, true), text(8, 4), text(12, 4), v.getUint32(16, true)],
    ['RIFF', 42, 'WAVE', 'fmt ', 16],
  );
  assert.deepEqual(
    [
      v.getUint16(20, true),
      v.getUint16(22, true),
      v.getUint32(24, true),
      v.getUint32(28, true),
      v.getUint16(32, true),
      v.getUint16(34, true),
    ],
    [1, 1, 16000, 32000, 2, 16],
  );
  assert.deepEqual([text(36, 4), v.getUint32(40, true)], ['data', 6]);
  assert.deepEqual(fs.joinedWav([]).length, 44);
});

test('takes joined in order, stereo mixed down, clamped at full scale', () => {
  const cases = [
    ['one take', [[[0.25, -0.25]]], [8191, -8192]],
    ['two takes', [[[1]], [[-1, 0]]], [32767, -32768, 0]],
    [
      'three takes, one stereo',
      [
        [[0.5]],
        [
          [1, -1],
          [0, 0],
        ],
        [[-0.5]],
      ],
      [16383, 16383, -16384, -16384],
    ],
    [
      'stereo channels averaged',
      [
        [
          [0.5, 1],
          [-0.5, 0],
        ],
      ],
      [0, 16383],
    ],
    ['beyond full scale', [[[2, -3, 1.0001, -1.0001]]], [32767, -32768, 32767, -32768]],
  ];
  for (const [name, takes, want] of cases) {
    const bytes = fs.joinedWav(takes.map((t) => t.map((c) => Float32Array.from(c))));
    assert.deepEqual(samplesOf(bytes), want, name);
    assert.equal(new DataView(bytes.buffer).getUint32(4, true), 36 + 2 * want.length, name);
  }
});

test('the clip row keeps at most 150 bars, each the loudest it stands for', () => {
  assert.deepEqual(fs.clipBars([0.1, 0.2]), [0.1, 0.2]);
  const levels = Array.from({ length: 300 }, (_, i) => (i % 2 ? 1 : 0));
  const bars = fs.clipBars(levels);
  assert.equal(bars.length, 150);
  assert.ok(bars.every((b) => b === 1));
  assert.equal(fs.clipBars(Array(151).fill(0.5)).length, 150);
  assert.deepEqual([clockText(0), clockText(59999), clockText(61000), clockText(-5)], ['0:00', '0:59', '1:01', '0:00']);
});
