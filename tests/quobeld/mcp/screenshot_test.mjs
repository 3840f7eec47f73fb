// `screenshot_frontend` of the real `quobeld mcp-server` on the X display it is given (the test
// runs under tests/common/with_xvfb.sh): a PNG image item, and a refusal in an unattended round.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initialized, scratchSetup } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: screenshot_test.mjs <quobeld>');
assert.ok(process.env.DISPLAY, 'run under tests/common/with_xvfb.sh');

test('the screen as a PNG image item', async (t) => {
  const s = await initialized(t, quobeld, scratchSetup(t).env);
  const r = await s.call('screenshot_frontend', {});
  assert.equal(r.isError, false, JSON.stringify(r));
  assert.equal(r.content.length, 1);
  assert.equal(r.content[0].type, 'image');
  assert.equal(r.content[0].mimeType, 'image/png');
  const bytes = Buffer.from(r.content[0].data, 'base64');
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(bytes.toString('base64'), r.content[0].data);
  assert.equal((await s.close()).code, 0);
});

test('refused in a round nobody watches', async (t) => {
  const setup = scratchSetup(t);
  setup.env.TV_UNATTENDED_SESSION = '1';
  const s = await initialized(t, quobeld, setup.env);
  const r = await s.call('screenshot_frontend', {});
  assert.equal(r.isError, true);
  assert.equal(r.content.length, 1);
  assert.match(r.content[0].text, /^Refused: this session runs with nobody watching, and a screenshot/);
  assert.equal((await s.close()).code, 0);
});
