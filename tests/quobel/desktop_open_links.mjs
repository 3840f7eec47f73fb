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

  // A card's links read where they go: the host beside the words, the press handing that address.
  const card = '#inbox .inbox-card[data-slug="sign-in"]';
  await s.page.waitForSelector(`${card} .link-host`, { timeout: 30000 });
  const hosts = await s.page.$$eval(`${card} .link-host`, (list) => list.map((h) => h.textContent));
  assert.deepEqual(hosts, [' (opens op-fi.example)', ' (opens evil.example)', ' (opens offers.example)']);
  const links = await s.page.$$eval(`${card} a.card-link`, (list) => list.map((a) => a.textContent));
  assert.deepEqual(links, [
    'https://www.op.fi/login',
    'https://www.op.fi@evil.example/login',
    'https://offers.example/\u27e8U+202E\u27e9lmth.yap-ot-knab-ruoy//',
  ]);
  await s.page.locator(`${card} .card-question`).scrollIntoViewIfNeeded();
  await s.shot('open-links-card');
  const pressed = [
    'https://op-fi.example/login',
    'https://www.op.fi@evil.example/login',
    'https://offers.example/%E2%80%AElmth.yap-ot-knab-ruoy//',
  ];
  for (let i = 0; i < pressed.length; i += 1) {
    await s.page.click(`${card} a.card-link >> nth=${i}`);
    const now = await until(`press ${i + 1} at the handler`, () => opened().length >= i + 2 && opened());
    assert.deepEqual(now[i + 1], [pressed[i]]);
    shown.push([`card link ${links[i]}`, { value: now[i + 1] }]);
  }

  s.save('open-links', shown);
  await s.showReplies('Opening addresses', shown);
  await s.shot('open-links');
} finally {
  await s.close();
}
console.log('open links passed');
