// First run through the page bridge (see first_run_test.sh). Its phases:
//   foreign VAULT           the folder holds someone else's photos: create_vault refuses it
//   new VAULT               no vault: first run shows; create_vault makes one (first-run.png)
//   again VAULT SNAPSHOT    the service's settings survive a second create_vault; start_close,
//                           a line typed into the pane, the hand-over (first-run-handover.png)
//   words VAULT CATALOGS    Codex on the finished vault: the first screen's and the shell's
//                           words, the pinned foot's "Sessions and Codex" (shell-words.png)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault, snapshot] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const socket = process.env.QUOBEL_TMUX_SOCKET;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
const firstRunKeys = [
  'active_identity_id',
  'full_disk_access_granted',
  'identities',
  'onboarding_complete',
  'onboarding_step',
  'photos_permission_granted',
  'selected_assets',
  'tavrin_path',
];

const s = await openScreens();
const shown = [];
// One call, kept for the replies panel.
async function call(name, args = {}, label = name) {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
}
const firstRunShows = async () =>
  (await s.page.isVisible('#firstrun-root #fr-locale')) && !(await s.page.isVisible('#main'));

try {
  if (phase === 'foreign') {
    assert.ok(await firstRunShows(), 'first run shows on a folder that is not ours');
    const stage = (await call('stage')).value;
    assert.equal(stage.vault_exists, true);
    assert.equal(stage.vault_is_ours, false);
    const refused = await call('create_vault');
    assert.deepEqual(refused, { error: `${vault} already exists and is not a Quobel folder. I have not touched it.` });
    s.save('first-run-foreign', shown);
  }

  if (phase === 'new') {
    const stage = (await call('stage', {}, 'stage (no vault)')).value;
    assert.equal(stage.vault, vault);
    assert.equal(stage.vault_exists, false);
    assert.equal(stage.vault_is_ours, false);
    assert.equal(stage.vault_window, false);
    assert.deepEqual(stage.notes, []);
    // The spine draws first run, in its own chrome, with the edition's name alone in the bar.
    assert.ok(await firstRunShows(), 'the spine shows first run');
    assert.equal(await s.page.textContent('#who'), 'Quobel');
    await s.shot('first-run');

    const before = Math.floor(Date.now() / 1000);
    const made = await call('create_vault');
    assert.ok(!('error' in made), `create_vault: ${made.error}`);
    assert.equal(made.value.vault_is_ours, true);
    assert.equal(made.value.vault_exists, true);
    assert.equal(made.value.first_run_done, false);
    const config = readConfig();
    assert.deepEqual(Object.keys(config), firstRunKeys);
    assert.equal(config.active_identity_id, 'me');
    assert.equal(config.onboarding_complete, true);
    assert.equal(config.onboarding_step, 0);
    assert.equal(config.tavrin_path, vault);
    assert.deepEqual(config.selected_assets, []);
    const [me] = config.identities;
    assert.equal(config.identities.length, 1);
    assert.deepEqual(Object.keys(me), ['created_at', 'demo_dataset_root', 'display_name', 'id', 'is_default']);
    assert.match(me.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const created = Date.parse(me.created_at) / 1000;
    assert.ok(
      created >= before - 1 && created <= Date.now() / 1000 + 1,
      `created_at ${me.created_at} is not now in UTC`,
    );
    assert.deepEqual([me.id, me.display_name, me.is_default, me.demo_dataset_root], ['me', 'Me', true, null]);
    shown.push(['config.json', { value: config }]);

    // Nothing is attached to the pane yet.
    assert.deepEqual(await call('session_send_line', { line: 'hello' }), { error: 'no session is open' });
    assert.deepEqual((await call('relative_age', { secs: 2629745 })).value, { n: 4, unit: 'week' });
    const report = (await call('first_run_report_line', { phase: 'question' })).value;
    assert.deepEqual(report, {
      context: 'Reported from first run, screen A.',
      lead: 'Is the app itself misbehaving?',
      link: 'Report a problem',
      trailer: null,
    });
    s.save('first-run', shown);
    await s.showReplies('First run on a new machine', shown);
    await s.shot('first-run-replies');
  }

  if (phase === 'again') {
    const byService = JSON.parse(readFileSync(snapshot, 'utf8'));
    assert.ok(Object.keys(byService).length > firstRunKeys.length, 'the service added no settings');
    const made = await call('create_vault', {}, 'create_vault (again)');
    assert.ok(!('error' in made), `create_vault: ${made.error}`);
    assert.equal(made.value.vault_is_ours, true);
    assert.equal(made.value.daemon_ok, true);
    const config = readConfig();
    for (const [key, value] of Object.entries(byService))
      if (key !== 'onboarding_complete') assert.deepEqual(config[key], value, `the service's ${key} was not kept`);
    assert.equal(config.onboarding_complete, true);
    shown.push([
      'config.json keys kept',
      { value: `${Object.keys(config).length} (the service wrote ${Object.keys(byService).length})` },
    ]);

    // A period close, through the service's round trigger: its reply as it was written.
    const close = await call('start_close', { period: '2026-03', books: '  bakery ' });
    assert.ok(!('error' in close), `start_close: ${close.error}`);
    assert.equal(typeof close.value, 'string');
    const trigger = JSON.parse(close.value);
    assert.equal(trigger.ok, true, close.value);
    assert.equal(trigger.cadence, 'period-close', close.value);
    assert.ok(['started', 'starting'].includes(trigger.outcome), close.value);
    // The run of the trimmed books' period was readied before the round started.
    const run = readFileSync(join(vault, 'Notes', 'bookkeeping', 'bakery', '2026-03', 'run.md'), 'utf8');
    assert.match(run, /^phase: confirm$/m, run);
    await until('the close round in tmux', () =>
      tmux('list-sessions', '-F', '#{session_name}')
        .split('\n')
        .some((n) => n.startsWith('qbl-dreamer-period-close-')),
    );

    // A line typed into the pane's session: cat in tmux shows it.
    const program = (await s.invoke('helper_path', { name: 'tmux' })).value;
    const session = 'qbl-first-run-cat';
    const opened = await call('session_open', { program, args: ['attach-session', '-t', session], cols: 80, rows: 24 });
    assert.ok(!('error' in opened), `session_open: ${opened.error}`);
    const clients = () => tmux('list-clients', '-t', `=${session}`, '-F', '#{client_name}').trim();
    await until('the pane attached', clients);
    assert.deepEqual(await call('session_send_line', { line: 'hello' }), { value: null });
    const pane = () => tmux('capture-pane', '-p', '-t', `=${session}:`);
    await until(
      'hello in the session',
      () =>
        pane()
          .split('\n')
          .filter((l) => l.trim() === 'hello').length >= 1,
    );
    shown.push(['capture-pane', { value: pane().trim() }]);
    await call('session_detach');
    await until('the pane detached', () => clients() === '');
    assert.deepEqual(await call('session_send_line', { line: 'hello' }, 'session_send_line (no pane)'), {
      error: 'no session is open',
    });

    // The hand-over: an answered set-up card and the marker, then a reload opens the money home.
    const card = join(vault, 'Registry', 'me', 'questions', 'setup-business.md');
    writeFileSync(card, '---\nkind: setup\nstatus: answered\nanswer: "A bakery and two flats"\n---\n');
    assert.deepEqual(await call('first_run_finished_now'), { value: null });
    const marker = readFileSync(join(vault, '.quobel', 'first-run-done'), 'utf8');
    assert.match(marker, /^finished at unix \d+\n$/);
    const stage = (await call('stage', {}, 'stage (handed over)')).value;
    assert.deepEqual(
      [stage.setup_answered, stage.first_run_done, stage.setup_answer],
      [true, true, 'A bakery and two flats'],
    );
    s.save('first-run-handover', shown);
    await s.page.reload();
    await s.page.waitForSelector('body[data-booted="true"]');
    await s.page.waitForSelector('#money .money-screen');
    assert.equal(await s.page.isVisible('#firstrun-root'), false);
    assert.equal(await s.page.isVisible('#foot #say'), true);
    await s.shot('first-run-handover');
    await s.showReplies('First run handed over', shown);
    await s.shot('first-run-handover-replies');
  }

  if (phase === 'words') {
    const english = (await call('first_run_brief', {}, 'first_run_brief (no locale)')).value;
    assert.equal(english.compact, 'Step 1 of 5 · Tell me about yourself · Next: Set up the AI');
    assert.equal(Object.keys(english.words.win).length, 29);
    assert.equal(english.screenA.question_title, 'Tell me a bit about yourself.');
    assert.equal(english.words.settingUp, 'Setting up Quobel');
    // Swedish has no first-run texts yet: every one comes through the chain, none is missing.
    const swedish = (await call('first_run_brief', { locale: 'sv' }, 'first_run_brief "sv"')).value;
    assert.deepEqual(swedish, english);
    const blanks = [];
    const walk = (value, path) => {
      if (value === '') blanks.push(path);
      if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) walk(v, `${path}.${k}`);
    };
    walk(swedish, 'brief');
    assert.deepEqual(blanks, []);

    const words = (await call('shell_words', {}, 'shell_words (Codex, no locale)')).value;
    assert.equal(words.sessions_title, 'Sessions and Codex');
    assert.equal(words._language, 'en');
    assert.equal((await s.invoke('shell_words', { locale: '' })).value._language, 'en');
    // Every Sessions text that names Claude or Anthropic is reworded, but a plug-in's.
    const sessions = JSON.parse(readFileSync(join(snapshot, 'sessions.json'), 'utf8'));
    const reworded = [];
    for (const [key, text] of Object.entries(sessions)) {
      const shown = words[`s.${key}`];
      assert.equal(typeof shown, 'string', key);
      if (key.startsWith('plugin_')) assert.equal(shown, text, key);
      else if (/Claude|Anthropic|Pro or Max/.test(text)) {
        assert.ok(!/Claude|Anthropic/.test(shown), `${key}: ${shown}`);
        reworded.push(key);
      }
    }
    assert.ok(reworded.length > 0);
    // The other shell texts keep the engine's name as written.
    const shell = JSON.parse(readFileSync(join(snapshot, 'shell.json'), 'utf8'));
    assert.equal(words.report_follow_up_started, shell.report_follow_up_started.replaceAll('this Mac', 'this PC'));
    shown.push(['s. texts reworded for Codex', { value: reworded.length }]);

    // The finished vault opens its money home, whose pinned foot names the engine.
    await s.page.reload();
    await s.page.waitForSelector('body[data-booted="true"]');
    await s.page.waitForSelector('#foot-sessions');
    assert.equal(await s.page.textContent('#foot-sessions'), 'Sessions and Codex');
    s.save('shell-words', shown);
    await s.page.locator('#foot').scrollIntoViewIfNeeded();
    await s.shot('shell-words');
    await s.showReplies(
      'First-run and shell words under Codex',
      shown.map(([label, reply]) => [
        label,
        'value' in reply && typeof reply.value === 'object' ? { value: summary(reply.value) } : reply,
      ]),
    );
    await s.shot('shell-words-replies');
  }
} finally {
  await s.close();
}
console.log(`first run ${phase} passed`);

// A reply too large for the panel: its first members.
function summary(value) {
  const entries = Object.entries(value);
  return Object.fromEntries(entries.slice(0, 6).map(([k, v]) => [k, typeof v === 'object' ? '{…}' : v]));
}
