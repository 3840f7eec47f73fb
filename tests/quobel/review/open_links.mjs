// Opening addresses through the page (see open_links_test.sh).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openScreens, until } from '../screens.mjs';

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
  // review window opens web links only; mail links stay in the draft.
  const refusal = 'only a web link opens from here';
  for (const url of ['file:///etc/passwd', 'javascript:x', '/etc/passwd', 'mailto:accountant@example.org']) {
    const reply = await s.invoke('review_open_web', { url });
    assert.deepEqual(reply, { error: refusal }, url);
    shown.push([`review_open_web ${url}`, reply]);
  }
  // A login before the host reads as that login: it opens only once the person was asked.
  const login = await s.invoke('review_open_web', {
    url: 'https://www.op.fi@evil.example/login',
  });
  assert.deepEqual(login, {
    error: 'this address has a name before its host; open it from its link, which asks you first',
  });
  shown.push(['review_open_web with a login, not asked', login]);
  // A web address still meets the opener's own checks.
  const control = await s.invoke('review_open_web', {
    url: 'https://example.org/\nxdg-open /etc/passwd',
  });
  assert.deepEqual(control, {
    error: 'could not open your mail app: the address holds a control character',
  });
  shown.push(['review_open_web with a line break', control]);

  const web = 'https://example.org/help?topic=books&q=a b';
  const reply = await s.invoke('review_open_web', { url: web });
  assert.deepEqual(reply, { value: null }, web);
  shown.push([`review_open_web ${web}`, reply]);
  const got = await until('the address at the handler', () => opened().length >= 1 && opened());
  assert.deepEqual(got, [[web]]);
  shown.push(['xdg-open received', { value: got }]);
  // A scheme in capitals, or without its slashes, is read as the browser's parser reads it.
  for (const [url, handed] of [
    ['HTTPS://example.org/caps', 'https://example.org/caps'],
    ['https:example.org/bare', 'https://example.org/bare'],
  ]) {
    const before = opened().length;
    assert.deepEqual(await s.invoke('review_open_web', { url }), { value: null }, url);
    const now = await until(`${url} at the handler`, () => opened().length > before && opened());
    assert.deepEqual(now.slice(before), [[handed]], url);
    shown.push([`review_open_web ${url}`, { value: handed }]);
  }

  // A card's links read where they go: the host beside the words, the press handing that address.
  const card = '#inbox .inbox-card[data-slug="sign-in"]';
  await s.page.waitForSelector(`${card} .link-host`, { timeout: 30000 });
  const hosts = await s.page.$$eval(`${card} .link-host`, (list) => list.map((h) => h.textContent));
  assert.deepEqual(hosts, [
    ' (opens op-fi.example)',
    ' (opens evil.example)',
    ' (opens offers.example)',
    ' (opens evil.example)',
    ' (opens op-fi.example)',
    ' (opens www.xn--p-rmb.fi)',
    ' (opens evil.example)',
  ]);
  const links = await s.page.$$eval(`${card} a.card-link`, (list) => list.map((a) => a.textContent));
  assert.deepEqual(links, [
    'https://www.op.fi/login',
    'https://www.op.fi@evil.example/login',
    'https://offers.example/\u27e8U+202E\u27e9lmth.yap-ot-knab-ruoy//',
    '10.0.0.1',
    'www.op\uff0efi',
    'https://www.\u03bfp.fi/login',
    // Two links to one address drawn as one name are read as one.
    'www.op.fi',
  ]);
  // A mail link with a hidden second recipient is drawn as its words, no link.
  assert.match(await s.page.textContent(`${card} .card-note`), /, anna@firma\.se, anna@firma\.se$/);
  await s.page.locator(`${card} .card-question`).scrollIntoViewIfNeeded();
  await s.shot('open-links-card');
  const ask = '.link-ask[open]';
  // The dialog in the app's words alone: the host as the address writes it, as the browser writes
  // it where that differs, and the two buttons; nothing of the card's.
  // Where the link's words name other hosts than it opens, the dialog says so.
  const dialogSays = (written, host, others = []) =>
    `Open this link in your browser?The link opens a page of:${written}` +
    `${others.length ? `The link's words name another site: ${others.join(', ')}. It does not open that site.` : ''}` +
    `${host === null ? '' : `Your browser writes it: ${host}`}CancelOpen ${host === null ? written : host}`;
  // The first press is cancelled: the address stays here. [link, how the person answers, what
  // the handler is handed]: every press asks, whatever the link's words say.
  await s.page.click(`${card} a.card-link >> nth=0`);
  await s.page.waitForSelector(ask);
  assert.equal(await s.page.textContent(`${ask} .link-ask-host`), 'op-fi.example');
  assert.equal(await s.page.textContent(ask), dialogSays('op-fi.example', null, ['www.op.fi']));
  await s.shot('open-links-ask');
  await s.page.click(`${ask} button:text("Cancel")`);
  await s.page.waitForSelector(ask, { state: 'detached' });
  const pressed = [
    [0, 'mouse', 'https://op-fi.example/login'],
    [1, 'mouse', 'https://www.op.fi@evil.example/login'],
    [2, 'mouse', 'https://offers.example/%E2%80%AElmth.yap-ot-knab-ruoy//'],
    [3, 'keyboard', 'https://evil.example/router'],
    [4, 'mouse', 'https://op-fi.example/'],
    [5, 'keyboard', 'https://www.xn--p-rmb.fi/login'],
    [6, 'mouse', 'https://evil.example/split'],
  ];
  // Presses the link, answers the dialog, and answers what the handler was handed since.
  const pressAndAnswer = async (selector, answer, label) => {
    const before = opened().length;
    await s.page.click(selector);
    await s.page.waitForSelector(ask);
    // Nothing goes out before the person's answer.
    assert.equal(opened().length, before, `${label}: handed over before the answer`);
    if (answer === 'mouse') await s.page.click(`${ask} button:text("Open")`);
    else {
      // The focus starts on Cancel; the next control is Open.
      await s.page.keyboard.press('Tab');
      await s.page.keyboard.press('Enter');
    }
    const now = await until(`press on ${label} at the handler`, () => opened().length > before && opened());
    return now.slice(before);
  };
  for (const [n, answer, url] of pressed) {
    const got = await pressAndAnswer(`${card} a.card-link >> nth=${n}`, answer, links[n]);
    // Nothing else was handed over before it: the cancelled press among them.
    assert.deepEqual(got, [[url]], links[n]);
    shown.push([`card link ${links[n]}, asked (${answer})`, { value: got[0] }]);
  }

  // Words that name the link's own host, a host hidden by U+FEFF or a combining mark, and the
  // card's own "(opens www.op.fi)" beside a link whose words name none: the app's host words
  // stand beside the link before the card's, and every press asks about the real host.
  const plain = '#inbox .inbox-card[data-slug="plain-words"]';
  await s.page.click('#inbox .row-button[data-slug="plain-words"]');
  await s.page.waitForSelector(`${plain} .link-host`, { timeout: 30000 });
  assert.equal(
    await s.page.textContent(`${plain} .card-question`),
    'Pay at your bank (opens op-fi.example) (opens www.op.fi), or at www.op.fi',
  );
  assert.equal(
    await s.page.$eval(`${plain} a.card-link`, (a) => a.nextElementSibling?.className),
    'link-host',
    "the app's host words are not the next thing after the link",
  );
  await s.page.locator(plain).scrollIntoViewIfNeeded();
  await s.shot('open-links-plain-words');
  // A host with a combining mark, as the browser goes to it.
  const branch = new URL('https://op\u0332.fi/branch');
  const plainLinks = [
    // [words drawn, the dialog's host as written, as the browser writes it (null: the same), handed,
    // the other hosts its words name]
    ['your bank', 'op-fi.example', null, 'https://op-fi.example/login', []],
    ['www.op.fi', 'www.op.fi', null, 'https://www.op.fi', []],
    ['www.op.fi', 'www.op.fi', null, 'https://www.op.fi/pay', []],
    ['bank.\u27e8U+FEFF\u27e9example', 'evil.example', null, 'https://evil.example/feff', ['bank.example']],
    ['op\u0332.fi', 'evil.example', null, 'https://evil.example/mark', [new URL('https://op\u0332.fi').hostname]],
    ['the branch', 'op\u0332.fi', branch.hostname, branch.href, []],
    // A scheme in capitals: asked about the host the handler is handed.
    ['Example', 'example.org', null, 'https://example.org/caps', []],
  ];
  assert.deepEqual(
    await s.page.$$eval(`${plain} a.card-link`, (list) => list.map((a) => a.textContent)),
    plainLinks.map(([words]) => words),
  );
  for (const [n, [words, written, host, url, others]] of plainLinks.entries()) {
    const link = `${plain} a.card-link >> nth=${n}`;
    // Asked, and escaped: nothing goes out.
    const before = opened().length;
    await s.page.click(link);
    await s.page.waitForSelector(ask);
    assert.equal(await s.page.textContent(ask), dialogSays(written, host, others), words);
    if (n === 0) await s.shot('open-links-ask-others');
    if (n === 5) await s.shot('open-links-ask-ascii');
    await s.page.keyboard.press('Escape');
    await s.page.waitForSelector(ask, { state: 'detached' });
    assert.equal(opened().length, before, `${words}: handed over though the person said no`);
    const got = await pressAndAnswer(link, n % 2 ? 'keyboard' : 'mouse', words);
    assert.deepEqual(got, [[url]], words);
    shown.push([`card link ${words}, asked`, { value: got[0] }]);
  }

  s.save('open-links', shown);
  await s.showReplies('Opening addresses', shown);
  await s.shot('open-links');
} finally {
  await s.close();
}
console.log('open links passed');
