// Opening addresses through the page (see desktop_open_links_test.sh).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openScreens, until } from './desktop_screens.mjs';

const record = process.env.FAKE_XDG_OPEN_RECORD;
const opened = () =>
  readFileSync(record, 'utf8')
    .split('\n')
    .filter((l) => l)
    .map((l) => JSON.parse(l));

const s = await openScreens();
try {
  const shown = [];
  // Refused first: nothing may reach the handler, which the accepted call below then shows. The
  // review window opens web links only; mail links and schemes in capitals stay in the draft.
  const refusal = 'only a web link opens from here';
  for (const url of [
    'file:///etc/passwd',
    'javascript:x',
    '/etc/passwd',
    'mailto:accountant@example.org',
    'HTTPS://example.org/',
  ]) {
    const reply = await s.invoke('review_open_web', { url });
    assert.deepEqual(reply, { error: refusal }, url);
    shown.push([`review_open_web ${url}`, reply]);
  }
  // A web address still meets the opener's own checks.
  const control = await s.invoke('review_open_web', { url: 'https://example.org/\nxdg-open /etc/passwd' });
  assert.deepEqual(control, { error: 'could not open your mail app: the address holds a control character' });
  shown.push(['review_open_web with a line break', control]);

  const web = 'https://example.org/help?topic=books&q=a b';
  const reply = await s.invoke('review_open_web', { url: web });
  assert.deepEqual(reply, { value: null }, web);
  shown.push([`review_open_web ${web}`, reply]);
  const got = await until('the address at the handler', () => opened().length >= 1 && opened());
  assert.deepEqual(got, [[web]]);
  shown.push(['xdg-open received', { value: got }]);

  s.save('open-links', shown);
  await s.showReplies('Opening addresses', shown);
  await s.shot('open-links');
} finally {
  await s.close();
}
console.log('open links passed');
