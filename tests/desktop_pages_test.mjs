// The desktop pages from the page server in Chromium (Playwright, Debian's chromium): the page
// reaches the application through the bridge, the dispatcher's error texts reach the page
// unchanged, foreign hosts and origins are refused, and the first close of the window is
// explained by the page while the second hides the window at once.
// Usage: node desktop_pages_test.mjs <desktop/web> <page url> <control socket> <close marker>
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import net from 'node:net';
import http from 'node:http';
import assert from 'node:assert/strict';

const [web, url, controlPath, marker] = process.argv.slice(2);
const require = createRequire(resolve(web, 'package.json'));
const { chromium } = require('playwright-core');

function control(line) {
  return new Promise((resolve, reject) => {
    const s = net.connect(controlPath, () => s.write(`${line}\n`));
    let out = '';
    s.on('data', (d) => { out += d; });
    s.on('end', () => resolve(out.trim()));
    s.on('error', reject);
  });
}

function rawGet(path, headers) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    http.get({ host: u.hostname, port: u.port, path, headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForSelector('#helper[data-state="found"]');
  assert.match(await page.textContent('#helper'), /^tmux: \/.+\/tmux$/);

  const rejection = (name, args) => page.evaluate(
    ([n, a, bytes]) => window.quobel.invoke(n, bytes ? new Uint8Array(a) : a).then(
      (v) => ({ value: v }), (e) => ({ error: e })),
    [name, args, Array.isArray(args)]);
  const cases = [
    ['no_such_command', {}, 'Command no_such_command not found'],
    ['helper_path', {}, 'invalid args `name` for command `helper_path`: command helper_path missing required key name'],
    ['window_close_keep_running', { remember: 'yes' },
      'invalid args `remember` for command `window_close_keep_running`: invalid type: string "yes", expected a boolean'],
    ['helper_path', [1, 2, 3],
      'invalid args `name` for command `helper_path`: command helper_path expected a value for key name but the IPC call used a bytes payload'],
    ['helper_path', { name: '../bin/sh' }, '../bin/sh is not the name of a helper program.'],
  ];
  for (const [name, args, text] of cases) assert.deepEqual(await rejection(name, args), { error: text }, name);

  // Another site's page or a rebound host name cannot use the server.
  const path = new URL(url).pathname;
  const port = new URL(url).port;
  assert.equal(await rawGet(path, { Host: `127.0.0.1:${port}` }), 200);
  assert.equal(await rawGet(path, { Host: `evil.example:${port}` }), 403);
  assert.equal(await rawGet(path, { Host: `127.0.0.1:${port}`, Origin: 'http://evil.example' }), 403);
  assert.equal(await rawGet(path.replace(/\/[0-9a-f]+\//, '/0000/'), { Host: `127.0.0.1:${port}` }), 404);

  // First close: the page explains, its answer hides the window and remembers.
  assert.equal(existsSync(marker), false);
  await control('close');
  await page.waitForSelector('#close-dialog[open]');
  await page.click('#close-keep');
  for (let i = 0; i < 100 && (await control('ping')) !== 'hidden'; i++) await page.waitForTimeout(100);
  assert.equal(await control('ping'), 'hidden');
  assert.equal(existsSync(marker), true);

  // Second close, after the window is shown again: hidden at once, no explanation.
  await control('raise');
  for (let i = 0; i < 100 && (await control('ping')) !== 'visible'; i++) await page.waitForTimeout(100);
  await control('close');
  for (let i = 0; i < 100 && (await control('ping')) !== 'hidden'; i++) await page.waitForTimeout(100);
  assert.equal(await control('ping'), 'hidden');
  assert.equal(await page.isVisible('#close-dialog[open]'), false);
} finally {
  await browser.close();
}
console.log('desktop pages test passed');
