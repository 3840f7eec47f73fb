// The set-up screen's command through the page bridge (see screen_test.sh). Each
// view is drawn over the page the way the set-up screen lays it out (held answer, heading,
// settled row, gate rows with their phrases, the checks, the hand-over and the report line) and
// saved as setup-<state>.png and .json.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standIn } from '../screens.mjs';
import { drawSetupView } from './draw.mjs';

const [phase, vault] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const writeConfig = (changes) => writeFileSync(configFile, JSON.stringify({ ...readConfig(), ...changes }, null, 2));

const s = await openScreens();
async function setup(facts, locale = 'en') {
  return s.invoke('setup_screen', { facts, locale });
}
async function view(facts) {
  const reply = await setup(facts);
  assert.ok(!('error' in reply), `setup_screen: ${reply.error}`);
  return reply.value;
}
const gateRow = (v, gate) => v.rows.find((r) => r.kind === 'gate' && r.gate === gate);
const settledRow = (v) => v.rows.find((r) => r.kind === 'settled');

try {
  if (phase === 'service') {
    // --- nothing known yet: the page's first redraw ---
    let v = await view({});
    assert.equal(v.handover.label, 'Checking what this PC already has…');
    assert.deepEqual(v.rows, []);
    assert.equal(v.next_phase, 'question');

    // --- Claude Code missing, as the service says; the install runs and has gone quiet ---
    const step = (await s.invoke('engine_step', { locale: 'en' })).value;
    assert.equal(step.kind, 'install');
    const installing = {
      engine_chosen: true,
      engine_kind: step.kind,
      claude_installed: step.claude_installed,
      install_run: 'running',
      install_ago: 65,
      install_quiet_for: 20,
      answer: { origin: 'spoken', seconds: 12.4, has_clip: true },
      clip_read: 'reading',
      voice: { bytes_label: '310 MB of 1.6 GB', fraction: 0.19 },
    };
    v = await view(installing);
    assert.equal(gateRow(v, 'engine').phrase, 'installing · 1:05 · quiet for 0:20');
    assert.equal(gateRow(v, 'engine').active, true);
    assert.equal(v.answer.heading, 'GOT IT — 12 SECONDS');
    assert.equal(v.answer.note, 'learning to read it… 310 MB of 1.6 GB');
    assert.equal(v.answer.fraction, 0.19);
    assert.equal(v.handover.label, 'Waiting on the engine…');
    assert.equal(v.engine_stalled, false);
    await drawSetupView(s, 'installing', v);
    assert.equal((await view({ ...installing, install_quiet_for: 180 })).engine_stalled, true);

    // --- installed and signed in; the checks passed ---
    standIn('engine_check/agent', join(process.env.QUOBEL_ENGINES_DIR, 'claude'));
    writeFileSync(
      join(process.env.HOME, '.claude.json'),
      JSON.stringify({
        hasCompletedOnboarding: true,
        oauthAccount: { emailAddress: 'ana@example.com', organizationType: 'claude_pro' },
      }),
    );
    const ready = (await s.invoke('engine_step', { locale: 'en' })).value;
    assert.equal(ready.kind, 'ready');
    const settled = {
      engine_chosen: true,
      engine_kind: ready.kind,
      claude_installed: ready.claude_installed,
      engine_check: {
        ok: true,
        message: 'Asked it something trivial and got the right answer back.',
        reached_daemon: true,
      },
      browser_check: { ok: true, message: 'Browser automation is working' },
      account_email: ' ana@example.com ',
      answer: { origin: 'typed', text: '  Two flats, the van and my pension  ' },
    };
    v = await view(settled);
    assert.equal(settledRow(v).text, 'Engine, subscription and checks: all set');
    assert.equal(settledRow(v).gates[1].detail, 'Signed in to Claude as ana@example.com.');
    assert.equal(v.rows.length, 1);
    assert.deepEqual(v.handover, {
      label: "All set — let's go",
      enabled: true,
      caveat: null,
      note: "I'll get started on what you told me.",
    });
    assert.equal(v.answer.quoted, 'Two flats, the van and my pension');
    assert.equal(v.next_phase, 'working');
    await drawSetupView(s, 'all-set', v);

    // --- the browser check skipped before the engine came: run it again ---
    v = await view({
      ...settled,
      browser_check: { ok: false, skipped: true, message: "Claude Code isn't installed yet." },
      engine_when_browser_checked: false,
      answer: null,
      checks_ended_ago: 75,
    });
    assert.equal(v.browser, 'not_tried');
    assert.equal(gateRow(v, 'checks').phrase, '1 of 2 done');
    assert.equal(v.checks[1].note, 'The engine is here now — run this again.');
    await drawSetupView(s, 'browser-not-tried', v);

    // --- Codex with a local Claude back end: judged as Anthropic, the address kept ---
    writeConfig({ agent_harness: 'codex', claude_backend: 'ollama_local' });
    v = await view({ engine_chosen: true, engine_kind: 'ready', engine_check: { ok: false, reached_daemon: false } });
    assert.equal(v.remedy, 'unanswered');
    assert.equal(gateRow(v, 'funding').phrase, 'no answer from the background service');
    assert.equal(v.handover.label, 'Waiting for the background service…');
    const address = 'claude.fan+Claude@example.com';
    v = await view({
      ...settled,
      account_email: address,
      answer: { origin: 'typed', text: 'Claude can read my bills' },
    });
    assert.equal(settledRow(v).gates[1].detail, `Signed in to ChatGPT as ${address}.`);
    assert.equal(settledRow(v).gates[0].title, 'The engine — Codex, by OpenAI');
    assert.equal(v.answer.quoted, 'Claude can read my bills');
    assert.ok(!JSON.stringify(v.words).includes('Claude'), 'the words name Codex and ChatGPT');
    await drawSetupView(s, 'codex', v);
    v = await view({
      engine_chosen: true,
      engine_kind: 'signin',
      engine_check: { ok: false },
      signin_run: 'running',
      signin_ago: 42,
      opened_by_hand: 'engine',
    });
    assert.equal(gateRow(v, 'funding').phrase, 'waiting for you · 0:42');
    assert.equal(gateRow(v, 'funding').open, false);
    await drawSetupView(s, 'codex-signing-in', v);

    // --- a fact the page got wrong: refused, naming facts ---
    const refused = await setup({ answer: { text: 'Two flats' } });
    assert.match(
      refused.error,
      /^invalid args `facts` for command `setup_screen`: missing field `origin` at line 1 column \d+$/,
    );
    const badLocale = await s.invoke('setup_screen', { facts: {}, locale: 7 });
    assert.match(badLocale.error, /^invalid args `locale` for command `setup_screen`: /);
    const notFacts = await s.invoke('setup_screen', { facts: 'x' });
    assert.match(notFacts.error, /^invalid args `facts` for command `setup_screen`: /);
  } else if (phase === 'no-config') {
    assert.ok(!existsSync(configFile));
    const v = await view({ engine_chosen: false, engine_kind: 'ready' });
    assert.equal(gateRow(v, 'funding').active, true);
    assert.equal(v.heading.title, "A few things aren't set up yet.");
    assert.equal(
      v.words.funding_intro,
      'Claude Code needs a Claude account with a Pro or Max plan from Anthropic. Sign in with the account that has it.',
    );
    await drawSetupView(s, 'no-config', v);
  } else {
    throw new Error(`no phase ${phase}`);
  }
} finally {
  await s.close();
}
console.log(`setup screen ${phase} passed`);
