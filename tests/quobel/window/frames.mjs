// The app's page in Chromium as the agent would try it (see frames_test.sh).
// Usage: node frames.mjs SERVICE_PORT QUESTIONS_FOLDER
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { openScreens, until } from '../screens.mjs';

const [port] = process.argv.slice(2);
const preview = process.env.AGENT_PREVIEW;
const agentOrigin = new URL(preview).origin;
const opened = () =>
  readFileSync(process.env.FAKE_XDG_OPEN_RECORD, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l)[0]);
const agentRequests = () => readFileSync(process.env.AGENT_RECORD, 'utf8').split('\n').filter(Boolean);

const s = await openScreens();
const { page } = s;
const base = new URL('.', process.env.QUOBEL_PAGE_URL);
const popups = [];
page.context().on('page', (p) => popups.push(p.url()));
const leftFor = [];
page.on('framenavigated', (f) => {
  if (f === page.mainFrame() && !f.url().startsWith(base.href)) leftFor.push(f.url());
});

// 1. The review dialog's site tab: the address and a button for the person's browser, no frame.
let polls = 0;
page.on('requestfinished', (r) => {
  if (r.url().endsWith('/invoke/daemon_get') && (r.postData() || '').includes('/review/requests')) polls += 1;
});
await until('the first review poll', () => polls >= 1, 30);
const filed = await fetch(`http://127.0.0.1:${port}/review/open`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({
    paths: ['Notes/drafts/offer.md'],
    title: 'The spring offer',
    preview,
  }),
}).then((r) => r.json());
assert.equal(filed.ok, true, JSON.stringify(filed));
await page.waitForSelector('#reviewdlg[open] .review-tabs:not([hidden])', {
  timeout: 30000,
});
// The site tab has the focus as the dialog opens: one key chooses it.
await page.keyboard.press('Enter');
await page.waitForSelector('#reviewdlg .review-site:not([hidden])');
assert.equal(await page.textContent('#reviewdlg .review-site-address'), preview);
assert.equal(await page.$$eval('iframe', (fs) => fs.filter((f) => f.src.startsWith('http')).length), 0);
await s.shot('window-frames-chromium-site');
const handedBefore = opened().filter((url) => url === preview).length;
await page.click('#reviewdlg .review-site-open');
// A round named the page: the app's dialog asks first.
await page.waitForSelector('.link-ask[open]');
assert.equal(
  opened().filter((url) => url === preview).length,
  handedBefore,
  'the published page went out before the person was asked',
);
await page.click('.link-ask[open] button:text("Open")');
await until('the published page in the browser', () => opened().filter((url) => url === preview).length > handedBefore);
await page.click('#reviewdlg .dlg-close');

// 2. The page server's bridge answers the app's page only: a browser's request from a frame, a
// form, a link or another site is refused, whatever it names; a local client still is answered.
const ask = (route, headers, method = 'POST') =>
  new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: base.port,
        path: `${base.pathname}${route}`,
        method,
        headers: { 'Content-Type': 'application/json', ...headers },
      },
      (res) => {
        res.resume();
        resolve(res.statusCode);
      },
    );
    req.on('error', reject);
    req.end(method === 'POST' ? '{}' : undefined);
  });
const own = `http://127.0.0.1:${base.port}`;
const refusals = [
  [
    'another site',
    {
      Origin: agentOrigin,
      'Sec-Fetch-Site': 'same-site',
      'Sec-Fetch-Dest': 'empty',
    },
  ],
  [
    'a sandboxed frame',
    {
      Origin: 'null',
      'Sec-Fetch-Site': 'cross-site',
      'Sec-Fetch-Dest': 'empty',
    },
  ],
  [
    'a frame of ours',
    {
      Origin: own,
      'Sec-Fetch-Site': 'same-origin',
      'Sec-Fetch-Dest': 'iframe',
    },
  ],
  ['a form sent to a frame', { Origin: own, 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'iframe' }],
  ['a link followed', { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'document' }],
];
for (const route of ['invoke/stage', 'listen/review-open'])
  for (const [who, headers] of refusals) assert.equal(await ask(route, headers), 403, `${route} from ${who}`);
assert.equal(await ask('events', { 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'iframe' }, 'GET'), 403);
assert.equal(
  await ask('invoke/stage', {
    Origin: own,
    'Sec-Fetch-Site': 'same-origin',
    'Sec-Fetch-Dest': 'empty',
  }),
  200,
);
assert.equal(await ask('invoke/stage', {}), 200, 'a local client without a browser');
// No page of another origin may hold the app's page in a frame, and no frame of the app's page
// loads anything (a draft's link is only tried there).
const policy = (await (await fetch(process.env.QUOBEL_PAGE_URL)).headers.get('content-security-policy')) || '';
assert.match(policy, /frame-ancestors 'none'/);
assert.match(policy, /frame-src quobel:\/\/link;/);

// 3. The agent's chart block in the month's report (links, a toolbox, formatters, rich styles
// and markup in every text): a plain picture, and pressing any part of it goes nowhere.
const picture = page.locator('.report .qbl-chart', { hasText: 'Spent <img' });
await picture.locator('svg').waitFor({ timeout: 30000 });
await picture.scrollIntoViewIfNeeded();
const drawn = await picture.evaluate((box) => ({
  anchors: box.querySelectorAll('a').length,
  injected: document.querySelectorAll('#agent-img, #agent-a').length,
  frames: document.querySelectorAll('iframe:not(.review-frame), #money img, .qbl-chart image').length,
  markup: box.innerHTML.includes('<img') || box.innerHTML.includes('<b>'),
  toolbox: box.textContent.includes('Data View') || box.textContent.includes('Refresh'),
  text: box.textContent,
}));
assert.equal(drawn.anchors, 0, 'a link in the picture');
assert.equal(drawn.injected, 0, 'the agent markup became elements');
assert.equal(drawn.frames, 0, 'a frame or an image of the agent in the page');
assert.equal(drawn.markup, false, 'markup in the picture');
assert.equal(drawn.toolbox, false, 'a toolbox in the picture');
assert.ok(drawn.text.includes('Spent <img src=x'), `the title as text: ${drawn.text.slice(0, 200)}`);
await s.shot('window-frames-chart');
// Pressing the title, the bars, the treemap and every corner where a toolbox would be leads
// nowhere and opens nothing.
const area = await picture.locator('.qbl-chart-picture').boundingBox();
for (const [fx, fy] of [
  [0.05, 0.03],
  [0.3, 0.03],
  [0.5, 0.06],
  [0.97, 0.03],
  [0.9, 0.08],
  [0.3, 0.4],
  [0.5, 0.8],
  [0.2, 0.9],
])
  await page.mouse.click(area.x + area.width * fx, area.y + area.height * fy);
await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
assert.deepEqual(leftFor, [], 'the page left the app');
assert.deepEqual(popups, [], 'a window opened');
assert.equal(page.url(), process.env.QUOBEL_PAGE_URL);
assert.equal((await page.$$('.qbl-chart textarea, .qbl-chart [contenteditable]')).length, 0, 'a data view');

// 4. The inbox: a row whose summary is a web address focuses its card when pressed.
// A row of the inbox for `slug`: another row is pressed first when its card is the one shown.
async function asRow(slug) {
  await page.waitForSelector(`#inbox [data-slug="${slug}"]`, { timeout: 30000 });
  if (await page.$(`#inbox .row-button[data-slug="${slug}"]`)) return;
  await page.click(`#inbox .row-button:not([data-slug="${slug}"])`);
  await page.waitForSelector(`#inbox .row-button[data-slug="${slug}"]`);
}
await asRow('agent-link');
assert.equal((await page.$$('#inbox .row-button a, #inbox .row-button [data-href]')).length, 0, 'a link inside a row');
const before = opened().length;
await page.click('#inbox .row-button[data-slug="agent-link"] .summary');
await page.waitForSelector('#inbox .inbox-card[data-slug="agent-link"]');
assert.equal(opened().length, before, 'pressing the row opened an address');

// 5. Agent text that turns direction is set apart from what follows; long words wrap; at 480 px
// a card's buttons all stay inside it.
await asRow('rtl-payee');
await page.click('#inbox .row-button[data-slug="rtl-payee"]');
await page.waitForSelector('#inbox .inbox-card[data-slug="rtl-payee"]');
assert.ok(
  await page.$eval('#inbox .inbox-card .card-question', (q) =>
    [...q.querySelectorAll('bdi')].some((b) => b.textContent.includes('\u202e')),
  ),
  'the override is not set apart',
);
await s.shot('window-frames-rtl');
await page.setViewportSize({ width: 480, height: 860 });
await asRow('gym-fee');
await page.click('#inbox .row-button[data-slug="gym-fee"]');
await page.waitForSelector('#inbox .inbox-card[data-slug="gym-fee"]');
const fit = await page.$eval('#inbox .inbox-card', (card) => {
  const edge = card.getBoundingClientRect();
  const out = [...card.querySelectorAll('button')].filter((b) => {
    const r = b.getBoundingClientRect();
    return r.width > 0 && (r.right > edge.right + 0.5 || r.left < edge.left - 0.5);
  });
  return { overflow: card.scrollWidth - card.clientWidth, outside: out.map((b) => b.textContent) };
});
assert.deepEqual(fit.outside, [], 'buttons outside the card at 480 px');
assert.ok(fit.overflow <= 0, `the card overflows by ${fit.overflow} px`);
await page.locator('#inbox .inbox-card').scrollIntoViewIfNeeded();
await s.shot('window-frames-480');
assert.deepEqual(agentRequests(), [], 'the agent page was loaded');
await s.close();
console.log('window frames (chromium) passed');
