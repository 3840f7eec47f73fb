// The browser side of the screen harness (tests/quobel/screens_lib.sh): opens the application's
// pages from its page server in Debian's headless chromium through playwright-core, calls commands through
// the page bridge (window.quobel.invoke) as the pages do, and keeps what a person would look at:
// screenshots (<name>.png) and replies (<name>.json) in $QUOBEL_SCREENS_DIR. Any console error or
// uncaught page error fails the test when the session closes.
//
//   import { openScreens, until } from './screens.mjs';
//   const s = await openScreens();                  // $QUOBEL_PAGE_URL, booted page
//                                                   // (browserArgs: extra Chromium switches;
//                                                   // locale: the page's language; prepare(page):
//                                                   // runs before the page loads, for routes)
//   const r = await s.invoke('stage');             // { value } or { error }
//   await until('a reply', async () => ...);        // polls a check, 20 s unless told
//   s.save('stage', r);                             // stage.json
//   await s.showReplies('Stage', [['stage', r]]);   // the replies drawn over the page
//   await s.shot('stage');                          // stage.png
//   await s.close();                                // throws on console or page errors
import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { resolve, join } from 'node:path';
import assert from 'node:assert/strict';
import { installStandIn } from '../common/stand_in.mjs';

export const screensDir = process.env.QUOBEL_SCREENS_DIR || resolve('test-screens');

// Debian's headless build of chromium (chromium-headless-shell): the same engine as the windowed
// browser, without its browser shell, which took about half of a screen test's processor time.
export const browserProgram = '/usr/lib/chromium/chromium-headless-shell';

// What the application asks the service by itself, over and over while a page is open (the
// consent banner's poll, the engine gate's setup state, prerequisites and speech model, the money
// home's look at the sessions and its demo offer, the review dialog's poll…): GETs of these paths
// come at any time, the more so on a loaded machine, whatever a test is doing.
export const backgroundPaths = new Set([
  '/status',
  '/health',
  '/progress',
  '/consent',
  '/naf/data-session',
  '/dreamer/sessions',
  '/review/requests',
  '/agent/setup-state',
  '/prerequisites',
  '/models/whisper/status',
  '/demo/available',
]);

// The stand-in's requests that are not one of the application's own background GETs.
export const notBackground = (requests) => requests.filter((r) => !(r.method === 'GET' && backgroundPaths.has(r.path)));

// The stand-in program `fake` (a path under $QUOBEL_FAKES_DIR) copied as `target` (stand_in.mjs).
export const standIn = (fake, target) => installStandIn(join(process.env.QUOBEL_FAKES_DIR, fake), target);

// The lines the stand-in service recorded (one object per request), [] when there is no record.
export function standInRequests() {
  const file = process.env.QUOBEL_STAND_IN_RECORD;
  if (!file || !existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l));
}

// Polls `check` until it gives a true value, which it returns: each step waits for the program
// under test, not for a time; `seconds` only bounds how long a broken one is waited for.
export async function until(what, check, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Scrolls the element `selector` names into view. A screen drawn again as its state arrives
// replaces its elements, so the one found a moment before may be gone by the scroll: the one
// standing then is taken.
export async function scrollIntoView(page, selector, seconds = 30) {
  await until(
    `${selector} scrolled into view`,
    async () => {
      try {
        await page.locator(selector).scrollIntoViewIfNeeded({ timeout: seconds * 1000 });
        return true;
      } catch (e) {
        if (/not attached to the DOM/.test(String(e))) return false;
        throw e;
      }
    },
    seconds,
  );
}

// An expression of a page's pace: how long it takes for a fixed piece of script work as long as
// the tasks a test bounds (building and writing out a list of 300,000 small objects), the longest
// of three tries, in ms. A bound on time is set against it: a loaded machine gives the page a
// smaller share, for the app's own work too.
export const PACE = `(async () => {
  const tries = [];
  for (let t = 0; t < 3; t += 1) {
    const start = performance.now();
    const list = [];
    for (let i = 0; i < 300000; i += 1) list.push({ i, name: 'item ' + i });
    if (JSON.stringify(list).length < 300000) return -1;
    tries.push(performance.now() - start);
    await new Promise((r) => setTimeout(r, 20));
  }
  return Math.max(...tries);
})()`;

export async function openScreens({
  url = process.env.QUOBEL_PAGE_URL,
  web = process.env.QUOBEL_WEB,
  booted = 'body[data-booted="true"]',
  viewport = { width: 1280, height: 860 },
  browserArgs = [],
  locale,
  prepare,
} = {}) {
  assert.ok(url, 'QUOBEL_PAGE_URL names the page server');
  assert.ok(web, 'QUOBEL_WEB names desktop/web (for playwright-core)');
  mkdirSync(screensDir, { recursive: true });
  const require = createRequire(resolve(web, 'package.json'));
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: browserProgram,
    args: ['--no-sandbox', ...browserArgs],
  });
  const problems = [];
  const page = await browser.newPage(locale ? { viewport, locale } : { viewport });
  if (prepare) await prepare(page);
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.goto(url);
  if (booted) await page.waitForSelector(booted);

  // One command through the page bridge: { value } when it answers, { error } when it refuses.
  const invoke = (name, args) =>
    page.evaluate(
      ([n, a]) =>
        window.quobel.invoke(n, a).then(
          (value) => ({ value }),
          (error) => ({ error }),
        ),
      [name, args],
    );
  const replies = [];
  return {
    page,
    problems,
    invoke,
    // The [label, reply] pairs of `call`, for showReplies and save.
    replies,
    // invoke, with its reply kept under `label` in `replies`.
    async call(label, name, args) {
      const reply = await invoke(name, args);
      replies.push([label, reply]);
      return reply;
    },
    save(name, reply) {
      writeFileSync(join(screensDir, `${name}.json`), `${JSON.stringify(reply, null, 2)}\n`);
    },
    // Draws a panel of calls and their replies over the page, so a screenshot shows what the
    // commands answered. rows: [label, reply] pairs.
    async showReplies(title, rows) {
      await page.evaluate(
        ([t, list]) => {
          document.getElementById('screens-replies')?.remove();
          const panel = document.createElement('section');
          panel.id = 'screens-replies';
          panel.style.cssText =
            'position:fixed;top:24px;left:24px;right:24px;max-height:calc(100% - 48px);overflow:auto;z-index:99999;background:#fffdf8;' +
            'border:1px solid #c9c2b4;border-radius:8px;padding:16px 20px;font:13px/1.45 "IBM Plex Mono",monospace;' +
            'color:#222;box-shadow:0 8px 30px rgba(0,0,0,.18)';
          const head = document.createElement('h2');
          head.textContent = t;
          head.style.cssText = 'font:600 18px/1.3 sans-serif;margin:0 0 12px';
          panel.append(head);
          const table = document.createElement('table');
          table.style.cssText = 'border-collapse:collapse;width:100%';
          for (const [label, reply] of list) {
            const tr = table.insertRow();
            const a = tr.insertCell();
            const b = tr.insertCell();
            a.textContent = label;
            a.style.cssText = 'vertical-align:top;padding:3px 14px 3px 0;white-space:nowrap;font-weight:500';
            const refused = reply && 'error' in reply;
            b.textContent = refused ? `✗ ${reply.error}` : `✓ ${JSON.stringify(reply && reply.value)}`;
            b.style.cssText = `padding:3px 0;color:${refused ? '#8a2d1c' : '#1d5e2a'}`;
          }
          panel.append(table);
          document.body.append(panel);
        },
        [title, rows],
      );
    },
    async shot(name) {
      const path = join(screensDir, `${name}.png`);
      await page.screenshot({ path });
      return path;
    },
    async close() {
      await browser.close();
      assert.deepEqual(problems, [], 'the page logged errors');
    },
  };
}
