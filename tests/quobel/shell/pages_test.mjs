// The desktop pages from the page server in Chromium (Playwright, Debian's headless chromium): a new
// machine boots into first run, a finished vault into the money home with its pinned foot (whose
// links open the Sessions and account dialogs), a vault window on a missing folder into the fatal
// box alone (nothing of the page below it shows; a screenshot goes to $QUOBEL_SHOTS_DIR when set); the dispatcher's error texts reach the page unchanged, foreign hosts and origins are
// refused, a body over the limit is answered 413, and the first close is explained by the notice
// while later ones hide at once.
// No page logs an error or throws (failures it ignores are warnings).
// Usage: node pages_test.mjs <desktop/web> <new-machine url> <control socket> <close marker>
//        <finished-vault url> <missing-folder url>
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import net from 'node:net';
import http from 'node:http';
import assert from 'node:assert/strict';
import { browserProgram } from '../screens.mjs';

const [web, url, controlPath, marker, finishedUrl, missingUrl] = process.argv.slice(2);
const require = createRequire(resolve(web, 'package.json'));
const { chromium } = require('playwright-core');

function control(line) {
  return new Promise((resolve, reject) => {
    const s = net.connect(controlPath, () => s.write(`${line}\n`));
    let out = '';
    s.on('data', (d) => {
      out += d;
    });
    s.on('end', () => resolve(out.trim()));
    s.on('error', reject);
  });
}

function rawGet(path, headers) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    http
      .get({ host: u.hostname, port: u.port, path, headers, agent: false }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      })
      .on('error', reject);
  });
}

const browser = await chromium.launch({ executablePath: browserProgram, args: ['--no-sandbox'] });
const problems = [];
async function open(address) {
  const page = await browser.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`${address}: console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`${address}: page error: ${e.message}`));
  await page.goto(address);
  return page;
}
try {
  // A vault window on a folder that is not there: the fatal box and nothing else.
  const missing = await open(missingUrl);
  await missing.waitForSelector('#fatal:not([hidden])');
  assert.match(await missing.textContent('#fatal'), /^this window's folder is not there\n\/.+\/missing$/);
  for (const below of ['#firstrun-root', '#bar', '#prev', '#next', '#paper', '#letter', '#talk', '#say', '#tellus'])
    assert.equal(await missing.isVisible(below), false, `${below} shows below the fatal box`);
  if (process.env.QUOBEL_SHOTS_DIR) await missing.screenshot({ path: `${process.env.QUOBEL_SHOTS_DIR}/fatal-box.png` });
  await missing.close();

  // A finished vault: the money home, no top bar, the pinned foot and its two dialogs.
  const home = await open(finishedUrl);
  await home.waitForSelector('body[data-booted="true"]');
  await home.waitForSelector('#money .money-screen');
  assert.equal(await home.isVisible('#bar'), false);
  assert.equal(await home.isVisible('#firstrun-root'), false);
  assert.equal(await home.getAttribute('html', 'data-brand'), 'quobel');
  assert.equal(await home.title(), 'Quobel');
  assert.equal(await home.isVisible('#foot #say'), true);
  assert.equal(await home.isVisible('#foot #tellus'), true);
  await home.click('#foot-sessions');
  await home.waitForSelector('#sessions[open] .dlg-foot');
  await home.click('#sessions .other-dialog');
  await home.waitForSelector('#account[open] .dlg-title');
  assert.equal(await home.isVisible('#sessions[open]'), false);
  await home.click('#account .dlg-close');
  await home.click('#foot-account');
  await home.waitForSelector('#account[open]');
  await home.close();

  // A new machine: first run, in its own chrome.
  const page = await open(url);
  await page.waitForSelector('body.firstrun-chrome #firstrun-root :is(#fr-locale, .fs-page)');
  assert.equal(await page.isVisible('#main'), false);
  assert.equal(await page.textContent('#who'), 'Quobel');
  assert.equal(await page.isVisible('#sessions-open'), false);
  assert.match(await page.evaluate(() => window.quobel.invoke('helper_path', { name: 'tmux' })), /^\/.+\/tmux$/);

  const rejection = (name, args) =>
    page.evaluate(
      ([n, a, bytes]) =>
        window.quobel.invoke(n, bytes ? new Uint8Array(a) : a).then(
          (v) => ({ value: v }),
          (e) => ({ error: e }),
        ),
      [name, args, Array.isArray(args)],
    );
  const cases = [
    ['no_such_command', {}, 'Command no_such_command not found'],
    ['helper_path', {}, 'invalid args `name` for command `helper_path`: command helper_path missing required key name'],
    [
      'window_close_keep_running',
      { remember: 'yes' },
      'invalid args `remember` for command `window_close_keep_running`: invalid type: string "yes", expected a boolean',
    ],
    [
      'helper_path',
      [1, 2, 3],
      'invalid args `name` for command `helper_path`: command helper_path expected a value for key name but the IPC call used a bytes payload',
    ],
    ['helper_path', { name: '../bin/sh' }, '../bin/sh is not the name of a helper program.'],
    ['letter', { books: '../x', period: '2026-07' }, 'books "../x" is not the name of a set of books'],
  ];
  for (const [name, args, text] of cases) assert.deepEqual(await rejection(name, args), { error: text }, name);

  // Another site's page or a rebound host name cannot use the server.
  const path = new URL(url).pathname;
  const port = new URL(url).port;
  assert.equal(await rawGet(path, { Host: `127.0.0.1:${port}` }), 200);
  assert.equal(await rawGet(path, { Host: `evil.example:${port}` }), 403);
  assert.equal(await rawGet(path, { Host: `127.0.0.1:${port}`, Origin: 'http://evil.example' }), 403);
  assert.equal(await rawGet(path.replace(/\/[0-9a-f]+\//, '/0000/'), { Host: `127.0.0.1:${port}` }), 404);

  // A body over the server's limit (1 MiB) is answered 413, from the page and from a plain client
  // that sends it all without waiting; one just inside the limit is read.
  const posted = (bytes) =>
    page.evaluate(async (n) => {
      const res = await fetch('invoke/helper_path', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name: 'x'.repeat(n) }),
      });
      const text = await res.text();
      return [res.status, res.status === 200 ? JSON.parse(text).ok : text];
    }, bytes);
  assert.deepEqual(await posted(1100 * 1024), [413, 'request body too large']);
  // Chromium reports a refused request on the console; this one was asked for.
  const refusal = () => problems.findIndex((p) => p.includes('status of 413'));
  for (let i = 0; i < 100 && refusal() < 0; i++) await page.waitForTimeout(100);
  const refusedAt = refusal();
  assert.ok(refusedAt >= 0, JSON.stringify(problems));
  problems.splice(refusedAt, 1);
  assert.deepEqual(await posted(1000 * 1024), [200, false]); // read, and refused as no helper's name
  const rawPost = (bytes) =>
    new Promise((done, reject) => {
      const req = http.request(
        {
          host: '127.0.0.1',
          port,
          path: `${path.replace(/index\.html$/, '')}invoke/helper_path`,
          method: 'POST',
          headers: { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json' },
          agent: false,
        },
        (res) => {
          res.resume();
          res.on('end', () => done(res.statusCode));
        },
      );
      req.on('error', reject);
      req.end(Buffer.alloc(bytes, 0x20));
    });
  assert.equal(await rawPost(1100 * 1024), 413);

  // The first close is explained: the notice's words, then "keep working" hides the window and
  // remembers it, so the next close hides at once.
  const hiddenAfterClose = async () => {
    for (let i = 0; i < 100 && (await control('ping')) !== 'hidden'; i++) await page.waitForTimeout(100);
    return control('ping');
  };
  await control('close');
  await page.waitForSelector('#closenotice[open]');
  assert.equal(await control('ping'), 'visible');
  assert.equal(await page.textContent('#closenotice-title'), 'Quobel keeps working after you close this window');
  assert.equal(
    await page.textContent('#closenotice-body'),
    "You'll find Quobel in the notification area, by the clock \u2014 click it to open this window again, or to quit properly.",
  );
  assert.equal(await page.textContent('#closenotice-keep'), 'Close the window, keep working');
  assert.equal(await page.textContent('#closenotice-quit'), 'Quit Quobel');
  if (process.env.QUOBEL_SHOTS_DIR) await page.screenshot({ path: `${process.env.QUOBEL_SHOTS_DIR}/close-notice.png` });
  assert.equal(existsSync(marker), false);
  await page.click('#closenotice-keep');
  assert.equal(await hiddenAfterClose(), 'hidden');
  assert.equal(existsSync(marker), true);
  await control('raise');
  for (let i = 0; i < 100 && (await control('ping')) !== 'visible'; i++) await page.waitForTimeout(100);
  await control('close');
  assert.equal(await hiddenAfterClose(), 'hidden');
  assert.equal(await page.isVisible('#closenotice[open]'), false);
  assert.deepEqual(problems, []);
} finally {
  await browser.close();
}
console.log('desktop pages test passed');
