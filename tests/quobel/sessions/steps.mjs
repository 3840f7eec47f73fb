// Step sessions and the sessions overview through the page bridge (see steps_test.sh).
// Usage: node steps.mjs <agent folder> <install gate FIFO> <app log>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [agentDir, gate] = process.argv.slice(2);
const socket = process.env.QUOBEL_TMUX_SOCKET;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
// The sessions of the private server; none when it is not running.
const sessions = () => {
  try {
    return tmux('list-sessions', '-F', '#{session_name}').split('\n').filter(Boolean);
  } catch {
    return [];
  }
};
const notFromApp = { error: 'that command did not come from this app' };

const s = await openScreens();
try {
  const shown = [];
  const value = async (name, args) => {
    const r = await s.invoke(name, args);
    assert.ok(!('error' in r), `${name}: ${r.error}`);
    return r.value;
  };

  // Claude Code is missing: the engine step offers the install hint as its command.
  const step = await value('engine_step', { locale: 'en' });
  assert.equal(step.kind, 'install', JSON.stringify(step));
  assert.match(step.command, /^curl -fsSL https:\/\/\S+\/install\.sh \| bash$/);
  shown.push(['engine_step', { value: `${step.kind}: ${step.command}` }]);

  // A line the app did not build, or a name that is no step, runs nothing.
  const forged = await s.invoke('step_start', {
    name: 'quobel-install',
    line: `${step.command}; touch ~/owned`,
    workspace: 'scratch',
  });
  assert.deepEqual(forged, notFromApp);
  shown.push(['step_start quobel-install, a forged line', forged]);
  const other = await s.invoke('step_start', { name: 'quobel-x', line: step.command, workspace: 'scratch' });
  assert.deepEqual(other, notFromApp);
  shown.push(['step_start quobel-x', other]);
  assert.deepEqual(sessions(), []);
  assert.deepEqual(await s.invoke('step_alive', { name: 'quobel-x' }), { value: false });

  // The install: a shell in the agent folder, the line typed at its prompt.
  assert.deepEqual(await s.invoke('step_start', { name: 'quobel-install', line: step.command, workspace: 'scratch' }), {
    value: null,
  });
  assert.deepEqual(sessions(), ['quobel-install']);
  assert.equal(tmux('display-message', '-p', '-t', '=quobel-install:', '#{session_path}').trim(), agentDir);
  assert.equal(tmux('show-options', '-t', '=quobel-install:', 'status').trim(), 'status off');
  // Its shell runs in the agents' sandbox, as the service's sessions do.
  const panePid = tmux('display-message', '-p', '-t', '=quobel-install:', '#{pane_pid}').trim();
  assert.equal(execFileSync('ps', ['-o', 'comm=', '-p', panePid], { encoding: 'utf8' }).trim(), 'bwrap');
  const pane = () => tmux('capture-pane', '-p', '-J', '-t', '=quobel-install:');
  await until('the installer running', () => pane().includes('Installing Claude Code (stand-in)'));
  assert.ok(pane().includes(`PS ${agentDir}> ${step.command}; exit`), pane());
  assert.deepEqual(await s.invoke('step_alive', { name: 'quobel-install' }), { value: true });
  shown.push(['step_start quobel-install', { value: null }]);

  // Meanwhile the overview lists the step and says why nothing else can run.
  const installing = await value('sessions_overview', { locale: 'en' });
  s.save('steps-overview-installing', installing);
  assert.equal(installing.what, 'running');
  assert.deepEqual(installing.rows, [
    { name: 'quobel-install', title: 'Installing Claude Code', detail: '', kind: 'step', state: 'setup' },
  ]);
  assert.deepEqual(installing.engine, {
    state: 'missing',
    can_run: false,
    title: 'Claude Code CLI is not installed, so nothing can run.',
    line: step.command,
    run_line: step.command,
    step: 'quobel-install',
  });
  assert.deepEqual(installing.stopped, []);
  shown.push([
    'sessions_overview, installing',
    {
      value: `${installing.what}: ${installing.rows.map((r) => `${r.name} (${r.kind}, ${r.title})`)} · engine ${installing.engine.state}`,
    },
  ]);

  // The step in the pane.
  await s.page.evaluate(() => window.attachTo('quobel-install'));
  await until('the step in the pane', async () =>
    (await s.page.textContent('#term .xterm-rows')).includes('Installing Claude Code (stand-in)'),
  );
  await s.shot('step-session');
  await s.page.evaluate(() => window.detachPane());

  // The install finishes, the shell exits with it, and the engine now needs a sign-in.
  writeFileSync(gate, 'go\n');
  await until(
    'the step ended',
    async () => (await s.invoke('step_alive', { name: 'quobel-install' })).value === false,
    60,
  );
  assert.deepEqual(sessions(), []);
  const signin = await value('engine_step', { locale: 'en' });
  assert.equal(signin.kind, 'signin', JSON.stringify(signin));
  shown.push(['after the install: step_alive, engine_step', { value: `false, ${signin.kind}` }]);
  const needsSignin = await value('sessions_overview', { locale: 'en' });
  assert.equal(needsSignin.what, 'cannot');
  assert.equal(needsSignin.engine.state, 'not_signed_in');
  assert.equal(needsSignin.engine.step, 'quobel-signin');
  assert.equal(needsSignin.engine.run_line, (await value('claude_account', { locale: 'en' })).run_line);
  shown.push(['sessions_overview, not signed in', { value: `${needsSignin.what}: ${needsSignin.engine.title}` }]);

  // The page's own sign-in: its button starts the sign-in step with the line the app words, the
  // engine (the installed stand-in) runs in it, and the overview lists the step.
  const signInButton = '#engine-gate button:has-text("Sign in")';
  await until('the gate offering a sign-in', () => s.page.isVisible(signInButton), 40);
  await s.page.click(signInButton);
  await until('the sign-in step', async () => (await s.invoke('step_alive', { name: 'quobel-signin' })).value === true);
  await until(
    'the engine signing in',
    () =>
      existsSync(process.env.FAKE_AGENT_LOG) &&
      readFileSync(process.env.FAKE_AGENT_LOG, 'utf8').includes('"auth", "login"'),
  );
  const signingIn = await value('sessions_overview', { locale: 'en' });
  assert.equal(signingIn.what, 'running');
  assert.deepEqual(signingIn.rows, [
    { name: 'quobel-signin', title: 'Signing in', detail: '', kind: 'step', state: 'setup' },
  ]);
  shown.push([
    "the page's Sign in → sessions_overview",
    { value: `${signingIn.what}: ${signingIn.rows.map((r) => r.name)} · engine ${signingIn.engine.state}` },
  ]);

  // The engine signs in where its configuration folder is: the sign-in the app holds, never the
  // person's own ~/.claude. Signed in, the page ends its step. Nothing running now, so the runs
  // that still say "running" stalled, the newest first.
  const held = join(process.env.XDG_DATA_HOME, 'Quobel', 'engines', 'sign-in', 'claude');
  const loginStart = readFileSync(process.env.FAKE_AGENT_LOG, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .find((r) => r.argv && r.argv.includes('login'));
  assert.equal(loginStart.env.CLAUDE_CONFIG_DIR, held, JSON.stringify(loginStart.env));
  writeFileSync(
    join(loginStart.env.CLAUDE_CONFIG_DIR, '.claude.json'),
    JSON.stringify({ hasCompletedOnboarding: true, oauthAccount: { emailAddress: 'pat@example.org' } }),
  );
  await until(
    'the sign-in step ended',
    async () => (await s.invoke('step_alive', { name: 'quobel-signin' })).value === false,
    40,
  );
  const stalled = await until('the engine ready', async () => {
    const r = await value('sessions_overview', { locale: 'en' });
    return r.engine.state === 'ready' && r;
  });
  s.save('steps-overview-stalled', stalled);
  assert.equal(stalled.what, 'stopped', JSON.stringify(stalled));
  assert.deepEqual(stalled.rows, []);
  assert.deepEqual(stalled.engine, {
    state: 'ready',
    can_run: true,
    title: null,
    line: null,
    run_line: null,
    step: null,
  });
  assert.deepEqual(stalled.stopped, [
    {
      period: '2026-10',
      books: 'household',
      title: 'October 2026 · The Household says it is working. Nothing is.',
      open_label: 'Open October 2026',
      attempts: [],
    },
    {
      period: '2026-09',
      books: 'household',
      title: 'September 2026 · The Household says it is working. Nothing is.',
      open_label: 'Open September 2026',
      attempts: [['2026-10-02T08:00:00Z', '2026-10-02T08:40:00Z']],
    },
  ]);
  for (const r of stalled.stopped)
    shown.push([
      `sessions_overview → stopped ${r.period}`,
      { value: `${r.title} [${r.open_label}] ${JSON.stringify(r.attempts)}` },
    ]);

  // A round of the service is listed, and ending it goes through the service.
  const own = await value('session_start', {});
  const listed = await until('the round listed', async () => {
    const r = await value('sessions_overview', { locale: 'en' });
    return r.rows.some((row) => row.name === own) && r;
  });
  assert.equal(listed.what, 'running');
  assert.deepEqual(listed.stopped, []);
  shown.push(['sessions_overview, a round', { value: `${listed.what}: ${listed.rows.map((r) => r.name)}` }]);
  assert.deepEqual(await s.invoke('session_end', { name: own }), { value: null });
  await until('the round ended', () => !sessions().includes(own));
  shown.push([`session_end ${own}`, { value: null }]);
  assert.deepEqual(await s.invoke('session_end', { name: 'qbl x' }), { error: 'not a session name: "qbl x"' });
  const after = await value('sessions_overview', { locale: 'en' });
  assert.equal(after.what, 'stopped');
  shown.push(['sessions_overview, the round ended', { value: after.what }]);

  // Codex chosen and missing: its install step runs the app's own `install-engine codex` in the
  // step's sandbox, which checks Node.js and runs npm there (no sandbox nested in it) into the
  // app's programs folder; the step ends with the install's success.
  assert.equal((await value('agent_engine_choose', { engine: 'codex' })).engine, 'codex');
  const codexStep = await until('the Codex install offered', async () => {
    const r = await value('engine_step', { locale: 'en' });
    return r.kind === 'install' && r;
  });
  assert.match(codexStep.command, /' install-engine codex$/);
  assert.deepEqual(
    await s.invoke('step_start', { name: 'quobel-install', line: codexStep.command, workspace: 'scratch' }),
    { value: null },
  );
  const codexPane = () => tmux('capture-pane', '-p', '-J', '-t', '=quobel-install:');
  await until('Codex installed', () => codexPane().includes('Codex is installed: '), 60).catch((e) => {
    throw new Error(`${e.message}:\n${codexPane()}`);
  });
  assert.ok(!codexPane().includes('nesting depth'), codexPane());
  assert.ok(
    codexPane().includes(
      `Codex is installed: ${join(process.env.XDG_DATA_HOME, 'Quobel', 'engines', 'programs', 'bin', 'codex')}`,
    ),
    codexPane(),
  );
  shown.push(['step_start quobel-install, Codex', { value: codexPane().trim().split('\n').slice(-1)[0] }]);
  await s.invoke('step_end', { name: 'quobel-install' });

  s.save('steps-replies', shown);
  await s.showReplies('Step sessions and the sessions overview', shown);
  await s.shot('steps-replies');
} finally {
  await s.close();
}
console.log('steps passed');
