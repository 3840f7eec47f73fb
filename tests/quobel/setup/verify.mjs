// The set-up screen's checks through the page bridge (see verify_test.sh). Each phase
// calls `verify_check` as the set-up page does, keeps the replies (verify-<phase>.json), and
// draws the set-up screen with the records as its engine and browser check facts
// (setup-verify-<phase>.png).
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standIn, standInRequests } from '../screens.mjs';
import { drawSetupView } from './draw.mjs';

const [phase, calledMarker] = process.argv.slice(2);
const claudeProgram = join(process.env.QUOBEL_ENGINES_DIR, 'claude');

const s = await openScreens();
async function check(kind, locale = 'en') {
  const reply = await s.invoke('verify_check', { kind, locale });
  assert.ok(!('error' in reply), `verify_check ${kind}: ${reply.error}`);
  return reply.value;
}
// The set-up screen with the checks' records as the page keeps them.
async function drawChecks(name, engine, browser) {
  const facts = {
    engine_chosen: true,
    engine_kind: 'ready',
    claude_installed: true,
    engine_check: engine,
    browser_check: browser,
    account_email: engine?.account_email ?? null,
    engine_when_browser_checked: true,
    checks_ended_ago: 4,
    opened_by_hand: 'checks',
  };
  const reply = await s.invoke('setup_screen', { facts, locale: 'en' });
  assert.ok(!('error' in reply), `setup_screen: ${reply.error}`);
  await drawSetupView(s, `verify-${name}`, reply.value, facts);
  return reply.value;
}
const seconds = async (work) => {
  const started = Date.now();
  const value = await work();
  return [value, (Date.now() - started) / 1000];
};
const unreachedEngine = {
  ok: false,
  skipped: false,
  message: "Couldn't run the engine check — the daemon didn't answer.",
  reached_daemon: false,
};

try {
  if (phase === 'service') {
    const engine = await check('engine');
    assert.deepEqual(engine, {
      ok: true,
      skipped: false,
      message: 'Asked it something trivial and got the right answer back.',
      text: '4',
      key: 'verify_engine_ok',
      account_email: 'ana@example.com',
      account_plan: 'paid',
    });
    // Kinds are compared exactly, and an unknown one is answered.
    const unknown = await check('Engine');
    assert.deepEqual(unknown, { ok: false, skipped: false, message: 'no such check: Engine' });
    // The engine gone, the browser check cannot start: the service's verdict in the screen's words.
    rmSync(claudeProgram);
    const browser = await check('browser');
    assert.deepEqual(browser, {
      ok: false,
      skipped: true,
      message: "Claude Code isn't installed yet — finish the engine step first, then re-run this check.",
      text: null,
      key: 'verify_browser_engine_missing',
      account_email: null,
      account_plan: null,
    });
    s.save('verify-service', { engine, unknown, browser });
    const v = await drawChecks('service', engine, browser);
    assert.equal(v.checks[0].ok, true);
  } else if (phase === 'stand-in') {
    const byKey = await check('browser');
    assert.deepEqual(byKey, {
      ok: false,
      skipped: false,
      message:
        'Something else on this PC is already running Chrome for automation on port 9222, and this account ' +
        "didn't start it — usually another user account on this PC that is still logged in. Anything I did would " +
        'happen in THEIR browser, not yours. Quit Chrome there, or log that account out, then run this again.',
      text: null,
      key: 'verify_browser_port_taken',
      account_email: null,
      account_plan: null,
    });
    // A key this application has no words for: the service's own message, in this system's words.
    const byMessage = await check('browser');
    assert.deepEqual(byMessage, {
      ok: false,
      skipped: false,
      message: 'Chrome on this PC is held by another Linux user.',
      text: '⏺ goto http://127.0.0.1:9222 failed',
      key: 'verify_browser_from_a_newer_service',
      account_email: null,
      account_plan: null,
    });
    const posts = standInRequests().filter((r) => r.method === 'POST');
    assert.deepEqual(
      posts.map((r) => [r.path, JSON.parse(r.body)]),
      [
        ['/verify/browser', { language: 'en', locale: 'en' }],
        ['/verify/browser', { language: 'en', locale: 'en' }],
      ],
    );
    s.save('verify-stand-in', { byKey, byMessage });
    await drawChecks(
      'stand-in',
      { ok: true, message: 'Asked it something trivial and got the right answer back.' },
      byMessage,
    );
  } else if (phase === 'stopped') {
    // No service: the runner backs off and gives up about 90 s after the call.
    const [gone, waited] = await seconds(() => check('engine'));
    assert.deepEqual(gone, unreachedEngine);
    assert.ok(waited > 75 && waited < 110, `gave up after ${waited} s`);
    await drawChecks('stopped', gone, null);
    // The service comes 3 s into the next call (the test starts it once the marker is written).
    standIn('engine_check/agent', claudeProgram);
    const call = seconds(() => check('engine'));
    writeFileSync(calledMarker, '');
    const [reached, took] = await call;
    assert.equal(reached.ok, true, JSON.stringify(reached));
    assert.equal(reached.account_email, 'ana@example.com');
    assert.ok(took >= 3, `answered after ${took} s`);
    s.save('verify-stopped', { gone, waited, reached, took });
    await drawChecks('late-service', reached, null);
  } else {
    throw new Error(`no phase ${phase}`);
  }
} finally {
  await s.close();
}
console.log(`verify checks ${phase} passed`);
