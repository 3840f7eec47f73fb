// A service that says no is heard in its words (see service_words_test.sh).
// Usage: node service_words.mjs <the service's reason> <the app log>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openScreens, standInRequests, until } from '../screens.mjs';

const [why, log] = process.argv.slice(2);
// What the person must never read: an address, a status code, a key word of the service's.
const plain = (text) => !/http:\/\/|127\.0\.0\.1|status code|consent-pending/.test(text);

const s = await openScreens();
const page = s.page;
try {
  // The money screen's start button, as the person presses it.
  const start = page.locator('[data-act="start"]').first();
  await start.waitFor({ timeout: 20000 });
  await start.click();
  const line = page.locator('p.risk', { hasText: 'The round could not start' }).first();
  await line.waitFor({ timeout: 20000 });
  const shown = await line.innerText();
  assert.equal(shown, `The round could not start: ${why}`);
  assert.ok(plain(shown), shown);
  await line.scrollIntoViewIfNeeded();
  await s.shot('service-words-start');

  // Every command that reads a GET the service refuses fails in its words.
  const rows = [['money_start (the start button)', { error: shown }]];
  for (const [name, args] of [
    ['claude_account', { locale: 'en' }],
    ['agent_engine_choice', {}],
    ['engine_gate', {}],
    ['engine_step', { locale: 'en' }],
    ['voice_model_status', {}],
    ['verify_browser_progress', { locale: 'en' }],
    ['daemon_get', { path: '/review/requests' }],
  ]) {
    const reply = await s.invoke(name, args);
    rows.push([name, reply]);
    assert.deepEqual(reply, { error: why }, name);
  }

  // A page's CR LF reaches no request line: daemon_get sends nothing for it, and a command that
  // carries it in its body sends one request with the words inside.
  const split = '\r\nPOST /claude/sign-out HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';
  const signOuts = () => standInRequests().filter((r) => r.path === '/claude/sign-out').length;
  const hostile = await s.invoke('daemon_get', { path: `/review/requests${split}` });
  rows.push(['daemon_get with CR LF in its path', hostile]);
  assert.match(hostile.error ?? '', /^a page does not read "\/review\/requests\\r\\nPOST /);
  const triggers = () => standInRequests().filter((r) => r.method === 'POST' && r.path === '/dreamer/trigger');
  const before = triggers().length;
  const close = await s.invoke('start_close', { period: `2026-05${split}` });
  rows.push(['start_close with CR LF in its period', close]);
  await until('the one trigger', async () => triggers().length === before + 1);
  assert.equal(JSON.parse(triggers().at(-1).body).period, `2026-05${split}`);
  assert.equal(signOuts(), 0, 'no second request came out of the words');

  // The address and the status are the log's.
  const logged = readFileSync(log, 'utf8');
  assert.match(
    logged,
    /\[service[^\]]*\] POST http:\/\/127\.0\.0\.1:\d+\/dreamer\/trigger: status code 409: Not started/,
  );
  assert.match(logged, /\[service[^\]]*\] GET http:\/\/127\.0\.0\.1:\d+\/agent\/account: refused: Not started/);
  s.save('service-words', rows);
  await s.showReplies('The service said no to every call', rows);
  await s.shot('service-words');
} finally {
  await s.close();
}
