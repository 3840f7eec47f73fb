// Opening addresses through the page (see desktop_open_links_test.sh).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openScreens, until } from './desktop_screens.mjs';

const record = process.env.FAKE_XDG_OPEN_RECORD;
const opened = () => readFileSync(record, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));


const s = await openScreens();
try {
  const shown = [];
  // Refused first: nothing may reach the handler, which the two accepted calls below then show.
  const refusal = 'could not open your mail app: only web and mail addresses can be opened';
  for (const url of ['file:///etc/passwd', 'javascript:x', '/etc/passwd']) {
    const reply = await s.invoke('review_open_web', { url });
    assert.deepEqual(reply, { error: refusal }, url);
    shown.push([`review_open_web ${url}`, reply]);
  }
  const control = await s.invoke('review_open_web', { url: 'https://example.org/\nxdg-open /etc/passwd' });
  assert.match(control.error || '', /^could not open your mail app: /);
  shown.push(['review_open_web with a line break', control]);

  const web = 'https://example.org/help?topic=books&q=a b';
  const mail = 'mailto:accountant@example.org?subject=May books&body=Hello; $(id) `id`';
  for (const url of [web, mail]) {
    const reply = await s.invoke('review_open_web', { url });
    assert.deepEqual(reply, { value: null }, url);
    shown.push([`review_open_web ${url}`, reply]);
  }
  const got = await until('both addresses at the handler', () => opened().length >= 2 && opened());
  assert.deepEqual(got.map((args) => args).sort(), [[web], [mail]].sort());
  shown.push(['xdg-open received', { value: got }]);

  s.save('open-links', shown);
  await s.showReplies('Opening addresses', shown);
  await s.shot('open-links');
} finally {
  await s.close();
}
console.log('open links passed');
