// The session pane through the page (see terminal_test.sh).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { openScreens, until } from '../screens.mjs';

const socket = process.env.QUOBEL_TMUX_SOCKET;
const agent = 'qbl-dreamer-money-round-1';
const other = 'qbl-dreamer-daily-2';
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
const clientWidths = (name) => tmux('list-clients', '-t', `=${name}`, '-F', '#{client_width}').trim();
// What the agents read from their terminals: what was typed, never the pane terminal's own
// answers to tmux's questions.
const agentHeard = () => readFileSync(process.env.AGENT_EVENTS, 'utf8').split('\n');

const s = await openScreens();
try {
  const shown = [];
  await s.page.evaluate(() => {
    window.paneText = '';
    window.paneEnds = 0;
    window.quobel.listen('session:data', (e) => {
      window.paneText += e.payload;
    });
    window.quobel.listen('session:exit', () => {
      window.paneEnds += 1;
    });
  });
  const paneText = () => s.page.evaluate(() => window.paneText);
  const paneEnds = () => s.page.evaluate(() => window.paneEnds);

  // Attach: the agent's words show in the pane.
  await s.page.evaluate((name) => window.attachTo(name), agent);
  assert.equal(await s.page.textContent('#panecmd'), agent);
  await until('the agent in the pane', async () => (await paneText()).includes('fake agent ready'));
  await until('the pane drawn', async () =>
    (await s.page.textContent('#term .xterm-rows')).includes('fake agent ready'),
  );
  shown.push(['attachTo → pane shows', { value: 'fake agent ready' }]);

  // Keys typed into the pane reach the agent.
  await s.page.click('#term');
  await until('the focus in the terminal', () =>
    s.page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  await s.page.keyboard.type('pay the bakery lease');
  await s.page.keyboard.press('Enter');
  await until('the typed line at the agent', () => agentHeard().includes('pay the bakery lease')).catch((e) => {
    console.log('DEBUG', JSON.stringify(readFileSync(process.env.AGENT_EVENTS, 'utf8')));
    throw e;
  });
  shown.push(['typed keys → agent heard', { value: 'pay the bakery lease' }]);

  // A resize of the window reaches the tmux client.
  const before = clientWidths(agent);
  await s.page.setViewportSize({ width: 900, height: 860 });
  const after = await until('a new client width', () => {
    const w = clientWidths(agent);
    return w !== before && w;
  });
  shown.push(['resize → #{client_width}', { value: `${before} → ${after}` }]);
  // The agent's echo of the line.
  await until('the pane redrawn', async () =>
    (await s.page.textContent('#term .xterm-rows')).includes('pay the bakery lease'),
  );
  await s.shot('terminal-pane');

  // Pages may open only the tmux attach to an agent session; the open session lives on.
  const program = (await s.invoke('helper_path', { name: 'tmux' })).value;
  const refusals = [
    ['/bin/sh', ['attach-session', '-t', agent]],
    [program, ['kill-server']],
    [program, ['attach-session', '-t', 'x:0']],
  ];
  for (const [p, args] of refusals) {
    const reply = await s.invoke('session_open', { program: p, args, cols: 80, rows: 24 });
    assert.match(
      reply.error || '',
      /^A pane only attaches to an agent session through tmux; refusing /,
      JSON.stringify(reply),
    );
    shown.push([`session_open ${p.split('/').pop()} ${args.join(' ')}`, reply]);
  }
  // The vault is this app's home folder: a session there is refused.
  const home = await s.invoke('session_open', { program, args: ['attach-session', '-t', agent], cols: 80, rows: 24 });
  assert.match(
    home.error || '',
    /^Refusing to start a session in .*: that is the home folder, not a folder of ours\. Nothing was spawned\.$/,
  );
  shown.push(['session_open in the vault (= home)', home]);
  assert.ok(clientWidths(agent), "the pane's client is still attached");
  assert.equal(await paneEnds(), 0);
  await s.page.click('#term');
  await until('the focus in the terminal', () =>
    s.page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  await s.page.keyboard.type('still here');
  await s.page.keyboard.press('Enter');
  await until('the pane still typing', () => agentHeard().includes('still here'));

  // Detach: the client ends, the session stays, the pane says so once.
  await s.page.evaluate(() => window.detachPane());
  await until('the end of the pane', async () => (await paneEnds()) === 1);
  tmux('has-session', '-t', `=${agent}`);
  assert.equal(clientWidths(agent), '');
  shown.push(['detachPane → has-session', { value: 'still running, one [session ended]' }]);

  // Attach again, then switch to another session: the replaced client's end is not shown.
  await s.page.evaluate(() => {
    window.paneText = '';
  });
  await s.page.evaluate((name) => window.attachTo(name), agent);
  await until('the agent again', async () => (await paneText()).includes('fake agent ready'));
  await s.page.evaluate(() => {
    window.paneText = '';
  });
  await s.page.evaluate((name) => window.attachTo(name), other);
  await until('the other agent', async () => (await paneText()).includes('fake agent ready'));
  assert.equal(clientWidths(agent), '');
  assert.equal(await paneEnds(), 1, "the replaced client's end was shown");
  // Its own end is the next one the page hears.
  await s.page.evaluate(() => window.detachPane());
  await until('the end of the other pane', async () => (await paneEnds()) === 2);
  shown.push(['attach again, then another session', { value: 'no stale end' }]);

  // A session that prints a coloured sign-in link and a help link after it: the page offers the
  // sign-in link under the pane as text (the test script shows that nothing was opened).
  const signInName = 'qbl-signin-3';
  const signIn = `https://${process.env.QUOBEL_SIGN_IN_HOST}/cai/oauth/authorize?client=x`;
  await s.page.evaluate(() => {
    window.paneText = '';
  });
  await s.page.evaluate((name) => window.attachTo(name), signInName);
  await until(
    'the sign-in link under the pane',
    async () => (await s.page.isVisible('#panelink')) && (await s.page.inputValue('#panelinkurl')) === signIn,
  );
  assert.equal(await s.page.getAttribute('#panelink', 'data-kind'), 'sign_in');
  assert.match(await s.page.textContent('#panelink .panelink-label'), /^Sign-in link/);
  const tail = await paneText();
  // eslint-disable-next-line no-control-regex -- the escapes are what is looked for
  assert.match(tail, /\x1b\[/, "the pane's output carries its escapes");
  const links = await s.invoke('pane_link', { tail });
  assert.deepEqual(links, { value: { latest: 'https://example.org/help', sign_in: signIn } });
  shown.push(['pane_link over the sign-in pane', links]);
  const none = await s.invoke('pane_link', { tail: '\x1b[32mno links here\x1b[0m\r\n' });
  assert.deepEqual(none, { value: null });
  shown.push(['pane_link without links', none]);
  await s.shot('terminal-sign-in');
  // Typing and resizing still reach the session.
  await s.page.click('#term');
  await until('the focus in the terminal', () =>
    s.page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea')),
  );
  await s.page.keyboard.type('typed after the link');
  await s.page.keyboard.press('Enter');
  await until('the echo of the typed line', async () => (await paneText()).includes('typed after the link'));
  const narrow = clientWidths(signInName);
  await s.page.setViewportSize({ width: 1180, height: 860 });
  await until('a new client width', () => {
    const w = clientWidths(signInName);
    return w !== narrow && w;
  });
  await s.page.evaluate(() => window.detachPane());
  await until('the end of the sign-in pane', async () => (await paneEnds()) === 3);

  s.save('terminal-pane', shown);
  await s.showReplies('The session pane', shown);
  await s.shot('terminal-pane-replies');
} finally {
  await s.close();
}
console.log('terminal pane passed');
