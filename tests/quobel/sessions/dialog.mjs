// The Sessions dialog as a person uses it (see dialog_test.sh).
// Phases:
//   blocked                  no engine: the blocked card, its run button, the redraw every 5 s
//   ready VAULT SERVICE      signed in: the sections, the agent connection (SERVICE is the
//                            executable the application found beside it), the engine sheet, the
//                            person's own session watched, opened in a terminal and ended
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault, service] = process.argv.slice(2);
const socket = process.env.QUOBEL_TMUX_SOCKET;
const alive = (name) => {
  try {
    execFileSync('tmux', ['-L', socket, 'has-session', '-t', `=${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
const agentLog = () =>
  (existsSync(process.env.FAKE_AGENT_LOG) ? readFileSync(process.env.FAKE_AGENT_LOG, 'utf8') : '')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));

const s = await openScreens();
const { page } = s;
await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
const terminalAsked = (name) =>
  existsSync(process.env.FAKE_TERMINAL_RECORD) &&
  readFileSync(process.env.FAKE_TERMINAL_RECORD, 'utf8').includes(`=${name}`);

async function blocked() {
  await page.click('#foot-sessions');
  await page.waitForSelector('#sessions[open] #sessions-start');
  const health = page.locator('#sessions-engine-health');
  await until('the blocked card', async () =>
    (await health.textContent()).includes('Claude Code CLI is not installed'),
  );
  assert.match(await page.textContent('#sessions-running'), /Nothing can run until the AI engine works\./);
  assert.ok(await page.isDisabled('#sessions-start button'), 'a session cannot start without an engine');
  await health.locator('button:has-text("How to do it myself")').click();
  assert.match(await health.locator('pre').textContent(), /curl -fsSL https:\/\/.*install\.sh \| bash/);
  await s.shot('sessions-dialog-blocked');

  // The run button starts the install step and opens it in a terminal of its own; the dialog
  // redraws itself while the engine cannot run, so what the install changed shows without a press.
  await health.locator('button:has-text("Do it in a terminal")').click();
  await until('the install in a terminal', () => terminalAsked('quobel-install'), 30);
  await until(
    'the install done',
    async () => (await s.invoke('step_alive', { name: 'quobel-install' })).value === false,
    60,
  );
  await until('the sign-in asked for', async () => !(await health.textContent()).includes('not installed'), 30);
  await s.shot('sessions-dialog-sign-in');

  // The account's sign-in: its step runs the engine's own sign-in in the pane, under the
  // account's row, until the engine reports a sign-in; then the step ends and the pane goes home.
  await page.click('#sessions-account button:has-text("Sign in to Claude")');
  await until(
    'the engine signing in',
    () =>
      existsSync(process.env.FAKE_AGENT_LOG) &&
      readFileSync(process.env.FAKE_AGENT_LOG, 'utf8').includes('"auth", "login"'),
    30,
  );
  await until('the pane under the account', () =>
    page.evaluate(
      () => document.querySelector('#sessions-account #pane') !== null && !document.getElementById('pane').hidden,
    ),
  );
  await until('the sign-in step in the pane', async () => (await page.textContent('#panecmd')) === 'quobel-signin');
  writeFileSync(
    join(process.env.HOME, '.claude.json'),
    JSON.stringify({ hasCompletedOnboarding: true, oauthAccount: { emailAddress: 'pat@example.org' } }),
  );
  await until(
    'the sign-in step ended',
    async () => (await s.invoke('step_alive', { name: 'quobel-signin' })).value === false,
    30,
  );
  await until('the pane home', () =>
    page.evaluate(() => {
      const pane = document.getElementById('pane');
      return pane.hidden && !pane.closest('#sessions');
    }),
  );
  await until('the engine ready', async () => (await health.textContent()).startsWith('✓'), 30);
  assert.match(await page.textContent('#sessions-account'), /Signed in to Claude as pat@example\.org\./);
  assert.ok(!(await page.isDisabled('#sessions-start button')));
  await s.shot('sessions-dialog-signed-in');

  // The favour ask tried on the last closed month: the service's reason in the dialog's words.
  const favour = page.locator('#sessions-favour button');
  await until('the closed month offered', async () => (await favour.count()) === 1, 30);
  assert.equal(await favour.textContent(), 'Ask me now about 2026-04');
  await favour.click();
  await until(
    'the outcome',
    async () =>
      (await page.textContent('#sessions-favour .card-note')) ===
      'You turned the favour asks off, so nothing was asked.',
  );
}

async function ready() {
  // From the money home's pinned foot; the sections in their order.
  await page.click('#foot-sessions');
  await page.waitForSelector('#sessions[open] #sessions-start');
  const order = await page.$$eval('#sessions .dlg-body > section', (all) => all.map((x) => x.id));
  assert.deepEqual(order, [
    'sessions-engine-health',
    'sessions-locale',
    'sessions-engine',
    'sessions-account',
    'sessions-machine',
    'sessions-running',
    'sessions-favour',
    'sessions-folder',
    'sessions-connection',
    'sessions-start',
  ]);
  assert.equal(await page.textContent('#sessions .dlg-close'), '‹ Home');
  assert.match(await page.textContent('#sessions-engine-health'), /^✓ The AI engine is working\./);
  assert.match(await page.textContent('#sessions-account'), /Signed in to Claude as pat@example\.org\./);
  assert.match(await page.textContent('#sessions-running'), /Nothing is running right now\./);
  assert.equal(await page.inputValue('#sessions-vault'), vault);
  await s.shot('sessions-dialog-open');

  // The engine sheet: the other subscription picked enables the change; a wish the sheet cannot
  // grant opens the report dialog with the wish written in.
  await page.click('#sessions-engine button:has-text("Use something else")');
  await page.waitForSelector('#engine-sheet');
  assert.ok(await page.isDisabled('#engine-sheet button.primary'));
  await page.check('#engine-sheet input[value="codex"]');
  await until('the pick drawn', async () => !(await page.isDisabled('#engine-sheet button.primary')));
  assert.ok(await page.isChecked('#engine-sheet input[value="codex"]'));
  await s.shot('sessions-dialog-engine-sheet');
  const wish = page.locator('#engine-sheet .engine-wishes a').first();
  const wished = await wish.textContent();
  await wish.click();
  await page.waitForSelector('#report[open] #report-text');
  assert.equal(await page.inputValue('#report-text'), wished);
  assert.equal(await page.getAttribute('#report', 'data-place'), 'engine');
  await page.click('#report button:has-text("Not now")');
  await page.click('#foot-sessions');
  await page.waitForSelector('#sessions[open] #sessions-start');
  assert.equal(await page.locator('#engine-sheet').count(), 0, 'the sheet went with the closed dialog');

  // The agent connection: this vault's service, pretty-printed, and copied as it stands.
  const snippet = JSON.stringify(
    { mcpServers: { quobel: { args: ['mcp-server'], command: service, env: { TV_CONFIG_DIR: `${vault}/.quobel` } } } },
    null,
    2,
  );
  assert.equal((await s.invoke('sessions_page', {})).value.mcp, snippet);
  assert.equal(await page.textContent('#sessions-mcp'), snippet);
  await page.click('#sessions-connection button:has-text("Copy") >> nth=0');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), snippet);
  await s.shot('sessions-dialog-copied');

  // The person's own session: started from the dialog, listed as a running row.
  await page.click('#sessions-start button');
  const row = page.locator('#sessions-running .session-row[data-session^="qbl-"]');
  await until('the running row', async () => (await row.count()) === 1, 30);
  const name = await row.getAttribute('data-session');
  assert.ok(alive(name), `${name} runs in tmux`);
  assert.match(await row.textContent(), /A session you started/);

  // Watched here: the pane moves into the row, and typed keys reach the agent.
  await row.locator('button:has-text("Watch here")').click();
  await until('the pane in the row', () =>
    page.evaluate((n) => document.querySelector(`#sessions [data-session="${n}"] #pane`) !== null, name),
  );
  await until('the pane attached', async () => (await page.textContent('#panecmd')) === name);
  await until('the agent prompt', async () => (await page.textContent('#term .xterm-rows')).includes('❯'));
  await row.locator('button:has-text("Hide it")').waitFor();
  await page.click('#term');
  await until('the focus in the terminal', () =>
    page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  await page.keyboard.type('pay the bakery lease');
  await page.keyboard.press('Enter');
  // tmux asks the pane's terminal for its version as it attaches and may pass the answer on to
  // the agent ahead of the typed keys: it is left out.
  const typed = (r) =>
    // eslint-disable-next-line no-control-regex -- the terminal's answer is an escape sequence
    typeof r.submitted === 'string' && r.submitted.replace(/^\x1b?\[>[0-9;]*c/, '') === 'pay the bakery lease';
  await until('the typed line at the agent', () => agentLog().some(typed));

  // tmux holds the pane's terminal on its alternate screen, where a wheel turn would become
  // cursor keys: it scrolls the dialog instead, and the agent hears nothing of it.
  const heard = agentLog().length;
  const dialogTop = () => page.evaluate(() => document.getElementById('sessions').scrollTop);
  await page.evaluate(() => document.getElementById('pane').scrollIntoView({ block: 'center' }));
  const before = await dialogTop();
  const box = await page.locator('#term').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 240);
  await until('the dialog scrolled', async () => (await dialogTop()) > before);
  // A line typed after the wheel marks where the agent has read up to.
  await page.click('#term');
  await page.keyboard.type('after the wheel');
  await page.keyboard.press('Enter');
  await until('the line after the wheel', () => agentLog().some((r) => r.submitted === 'after the wheel'));
  const since = agentLog().slice(heard);
  assert.deepEqual(since, [{ submitted: 'after the wheel' }]);
  const inMode = execFileSync('tmux', ['-L', socket, 'display-message', '-p', '-t', `=${name}:`, '#{pane_in_mode}'], {
    encoding: 'utf8',
  }).trim();
  assert.equal(inMode, '0', 'the wheel reached tmux, which scrolled its own history');
  await s.shot('sessions-dialog-watching');

  // A terminal of its own, then the end: the session goes and the pane goes home, hidden.
  await row.locator('button:has-text("Open in a terminal")').click();
  await until('the terminal asked', () => terminalAsked(name));
  await row.locator('button:has-text("End it")').click();
  await until('the session ended', () => !alive(name), 30);
  await until('the pane home', () =>
    page.evaluate(() => {
      const pane = document.getElementById('pane');
      return pane.hidden && !pane.closest('#sessions');
    }),
  );
  assert.equal(await page.textContent('#panecmd'), 'not attached');
  await until('the row gone', async () => (await page.locator('#sessions-running .session-row').count()) === 0);
  await s.shot('sessions-dialog-ended');

  // Once the service has taken the session's work, the dialog names what was left out of it.
  await until(
    'the hand-back told',
    async () => {
      await page.click('#sessions .dlg-close');
      await page.click('#foot-sessions');
      await page.waitForSelector('#sessions[open] #sessions-start');
      return (await page.locator('#sessions-takes').count()) === 1;
    },
    90,
  );
  const told = page.locator('#sessions-takes');
  assert.match(await told.textContent(), /What rounds handed back/);
  assert.match(await told.textContent(), /1 change of a round's was left out: it was not the round's to make\./);
  assert.deepEqual(await told.locator('.take-paths li').allTextContents(), ['.obsidian']);
  await told.scrollIntoViewIfNeeded();
  await s.shot('sessions-dialog-handed-back');
  // Told until the person has seen it: "Got it" and it is no more, the next opening too.
  await told.locator('button:has-text("Got it")').click();
  await until('the told row gone', async () => (await page.locator('#sessions-takes').count()) === 0);
  await page.click('#sessions .dlg-close');
  await page.click('#foot-sessions');
  await page.waitForSelector('#sessions[open] #sessions-start');
  assert.equal(await page.locator('#sessions-takes').count(), 0, 'a notice seen is not shown again');
  await page.click('#sessions .dlg-close');
  assert.equal(await page.isVisible('#sessions[open]'), false);
}

try {
  if (phase === 'blocked') await blocked();
  else if (phase === 'ready') await ready();
  else throw new Error(`no phase ${phase}`);
} finally {
  await s.close();
}
