// The AI engine's commands through the page bridge (see engine_test.sh).
import assert from 'node:assert/strict';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standIn as installStandIn, until } from '../screens.mjs';

const [phase, vault, port] = process.argv.slice(2);
const home = process.env.HOME;
const engines = process.env.QUOBEL_ENGINES_DIR;
const configFile = join(vault, '.quobel', 'config.json');
const claudeJson = join(home, '.claude.json');
const signInLine = (cmd) => `PATH="$HOME/.local/bin:$PATH"; export PATH; ${cmd}`;
const opened = () =>
  readFileSync(process.env.FAKE_XDG_OPEN_RECORD, 'utf8')
    .split('\n')
    .filter((l) => l)
    .map((l) => JSON.parse(l));

const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
// One stand-in program in the engines' folder under `name`.
function standIn(name, target) {
  installStandIn(target, join(engines, name));
}
// $CODEX_HOME/auth.json with an id token carrying the address and plan, as the Codex CLI keeps it.
function codexAccount(email, plan) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const token = `${b64({ alg: 'none' })}.${b64({ email, 'https://api.openai.com/auth': { chatgpt_plan_type: plan } })}.c2ln`;
  writeFileSync(
    join(process.env.CODEX_HOME, 'auth.json'),
    JSON.stringify({ tokens: { access_token: 'at', id_token: token } }),
  );
}

const s = await openScreens();
const shown = [];
async function call(name, args = {}) {
  const reply = await s.invoke(name, args);
  shown.push([`${name} ${JSON.stringify(args)}`, reply]);
  return reply;
}
const value = async (name, args) => {
  const reply = await call(name, args);
  assert.ok(!('error' in reply), `${name}: ${reply.error}`);
  return reply.value;
};

try {
  if (phase === 'service') {
    // --- not installed: the service's own install hint is the command ---
    const tools = await (await fetch(`http://127.0.0.1:${port}/prerequisites`)).json();
    const claudeTool = tools.tools.find((t) => t.id === 'claude');
    assert.equal(claudeTool.status, 'missing');
    assert.ok(claudeTool.install_hint, 'the service knows how to install Claude Code');
    let step = await value('engine_step', { locale: 'en' });
    assert.equal(step.kind, 'install');
    assert.equal(step.command, claudeTool.install_hint);
    assert.equal(step.may_skip, false);
    assert.equal(step.claude_installed, false);
    assert.equal(step.line, "I need Claude Code CLI before I can work. I'll install it here.");
    assert.equal(step.login_command, signInLine('claude auth login'));
    let gate = await value('engine_gate');
    assert.deepEqual(gate, {
      can_run: false,
      install_command: claudeTool.install_hint,
      line: 'Claude Code is not installed on this PC, so a close cannot start.',
      needs_signin: false,
    });
    // The home screen draws the same gate, with its install button, where it can be seen.
    await s.page.waitForSelector('#engine-gate p', { state: 'visible' });
    assert.equal(await s.page.textContent('#engine-gate button'), 'Install it');
    assert.equal(await s.page.textContent('#engine-gate p'), gate.line);
    await s.page.locator('#engine-gate').scrollIntoViewIfNeeded();
    await s.shot('engine-gate');

    // --- installed and run once, not signed in ---
    standIn('claude', 'engine_check/agent');
    standIn('codex', 'engine_check/agent');
    writeFileSync(claudeJson, JSON.stringify({ hasCompletedOnboarding: true }));
    step = await value('engine_step', { locale: 'en' });
    assert.equal(step.kind, 'signin');
    assert.equal(step.may_skip, false);
    assert.equal(step.claude_installed, true);
    assert.equal(step.command, null);
    gate = await value('engine_gate');
    assert.deepEqual(gate, {
      can_run: false,
      line: 'Claude Code is not signed in, so a close cannot start.',
      needs_signin: true,
    });

    // --- signed in ---
    writeFileSync(
      claudeJson,
      JSON.stringify({
        hasCompletedOnboarding: true,
        oauthAccount: { emailAddress: ' ana@example.com ', organizationType: 'claude_pro' },
      }),
    );
    step = await value('engine_step', { locale: 'en' });
    assert.equal(step.kind, 'ready');
    assert.equal(step.done, true);
    assert.deepEqual(await value('engine_gate'), { can_run: true, line: null, needs_signin: false });
    let account = await value('claude_account', { locale: 'en' });
    assert.equal(account.signed_in, true);
    assert.equal(account.line, 'Signed in to Claude as ana@example.com.');
    assert.equal(account.engine, 'claude');
    assert.equal(account.run_line, signInLine('claude auth login'));
    const choice = await value('agent_engine_choice');
    assert.equal(choice.choice, 'claude');
    assert.equal(choice.engine, 'claude');
    assert.equal(choice.chosen, false);

    // --- the sheet and the first-run choice ---
    const sheet = await value('engine_change_sheet', { picked: 'codex', locale: 'en' });
    assert.equal(sheet.current, 'anthropic');
    assert.deepEqual(
      sheet.alternatives.map((a) => a.backend),
      ['codex'],
    );
    assert.equal(sheet.alternatives[0].picked, true);
    assert.equal(sheet.confirm_enabled, true);
    assert.deepEqual(await call('agent_engine_choose', { engine: 'Claude' }), { error: 'Unknown AI engine' });

    // --- within the Claude harness: only claude_backend changes, the service is not asked ---
    // A local model beside the local choice: the service clears a cloud model there (the default
    // one is) whenever it next loads the file, which would race the change below. Written whole
    // and renamed into place, so the running service never reads half of it.
    const handSet = { ...readConfig(), claude_backend: 'ollama_local', claude_ollama_model: 'qwen3:4b' };
    writeFileSync(`${configFile}.new`, JSON.stringify(handSet, null, 2));
    renameSync(`${configFile}.new`, configFile);
    let outcome = await value('engine_change_apply', { backend: 'anthropic', locale: 'en' });
    assert.equal(outcome.outcome, 'changed');
    assert.equal(outcome.previous, 'ollama_local');
    assert.equal(outcome.put_back, 'Put it back on the local model');
    const after = readConfig();
    assert.deepEqual(Object.keys(after), Object.keys(handSet));
    assert.deepEqual(after, { ...handSet, claude_backend: 'anthropic' });
    // The service marks its own harness changes as chosen; nothing was posted to it.
    assert.notEqual(after.agent_harness_chosen, true);

    // --- to Codex: the service switches the harness, then tries Codex ---
    const address = 'claude.fan+Claude@example.com';
    codexAccount(address, 'plus');
    outcome = await value('engine_change_apply', { backend: 'codex', locale: 'en' });
    assert.equal(outcome.outcome, 'changed', JSON.stringify(outcome));
    assert.equal(outcome.title, 'Your ChatGPT subscription');
    assert.equal(outcome.previous, 'anthropic');
    assert.equal(readConfig().agent_harness, 'codex');
    assert.equal(readConfig().agent_harness_chosen, true);
    assert.equal(readConfig().claude_backend, 'anthropic');
    account = await value('claude_account', { locale: 'en' });
    assert.equal(account.engine, 'codex');
    assert.equal(account.line, `Signed in to ChatGPT as ${address}.`);
    assert.equal(account.heading, 'ChatGPT account');
    assert.equal(account.run_line, signInLine('codex login'));
    assert.equal((await value('engine_step', { locale: 'en' })).login_command, signInLine('codex login'));
    const check = await value('engine_check', { previous: 'anthropic', locale: 'en' });
    assert.equal(check.outcome, 'changed');
    assert.deepEqual(await call('engine_check', { previous: 'claude' }), { error: 'not an engine: claude' });

    // --- signing Codex out opens no page ---
    standIn('codex', 'agent_logout/codex');
    const codexOut = await value('claude_sign_out');
    assert.deepEqual(codexOut, { ok: true, signed_out: true });
    assert.equal((await value('claude_account', { locale: 'en' })).signed_in, false);

    // --- back to Claude Code, then signing it out opens its sign-out page ---
    outcome = await value('engine_change_apply', { backend: 'anthropic', locale: 'en' });
    assert.equal(outcome.outcome, 'changed', JSON.stringify(outcome));
    assert.equal(outcome.previous, 'codex');
    assert.equal(readConfig().agent_harness, 'claude');
    standIn('claude', 'agent_logout/claude');
    const claudeOut = await value('claude_sign_out');
    assert.deepEqual(claudeOut, { ok: true, signed_out: true });
    const pages = await until('the sign-out page at the opener', () => opened().length > 0 && opened());
    // Only Claude's: a page opened for Codex would stand before it.
    assert.deepEqual(pages, [[`https://${process.env.QUOBEL_SIGN_IN_HOST}/logout`]]);
    // The sign-in the app holds is signed out; the person's own Claude Code stays signed in.
    const held = join(process.env.XDG_DATA_HOME, 'Quobel', 'engines', 'sign-in', 'claude', '.claude.json');
    assert.equal(JSON.parse(readFileSync(held, 'utf8')).oauthAccount, undefined);
    assert.equal(JSON.parse(readFileSync(claudeJson, 'utf8')).oauthAccount.emailAddress, ' ana@example.com ');

    const log = readFileSync(join(process.env.XDG_DATA_HOME, 'Quobel', 'Logs', 'Quobel.log'), 'utf8');
    for (const change of ['ollama_local -> anthropic', 'anthropic -> codex', 'codex -> anthropic'])
      assert.ok(log.includes(`] changed ${change}\n`), `the engine log names ${change}`);
  } else if (phase === 'stopped') {
    const step = await value('engine_step', { locale: 'en' });
    assert.equal(step.kind, 'unknown');
    assert.equal(step.claude_installed, null);
    assert.equal(step.line, null);
    assert.equal(step.may_skip, true);
    assert.deepEqual(await value('engine_gate'), { can_run: false, line: null, needs_signin: false });
    const account = await value('claude_account', {});
    assert.equal(account.signed_in, null);
    assert.equal(account.line, null);
    assert.deepEqual(await value('claude_sign_out'), { ok: false, error: 'Could not establish the AI account' });
    assert.deepEqual(await call('engine_change_apply', { backend: 'codex' }), { error: 'no daemon port file' });
  } else {
    throw new Error(`no phase ${phase}`);
  }
  s.save(`engine-${phase}`, shown);
  await s.showReplies(`AI engine (${phase})`, shown);
  await s.shot(`engine-${phase}`);
} finally {
  await s.close();
}
console.log(`engine ${phase} passed`);
