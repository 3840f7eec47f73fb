// The money set picker and round commands (see round_test.sh). Phases:
//   round VAULT LOG      the real service with no round running: words, sets, asks, the start
//   restarted VAULT LOG  the application started again: the chosen set is still chosen
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault, log] = process.argv.slice(2);
const asks = join(vault, 'Notes', 'money', 'asks');
const cache = join(process.env.XDG_DATA_HOME, 'Quobel', 'Cache');
const scopes = [
  { slug: '', name: 'Household', recipient: null },
  { slug: 'acme', name: 'Acme AB', recipient: 'Ledger Partners' },
];
const tmux = (...args) => {
  try {
    return execFileSync('tmux', ['-L', process.env.QUOBEL_TMUX_SOCKET, ...args], { encoding: 'utf8' });
  } catch {
    return '';
  }
};
const rounds = () =>
  tmux('list-sessions', '-F', '#{session_name}')
    .split('\n')
    .filter((n) => n.startsWith('qbl-dreamer-money-round-'));
const appLog = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
const agentLog = () =>
  (existsSync(process.env.FAKE_AGENT_LOG) ? readFileSync(process.env.FAKE_AGENT_LOG, 'utf8') : '')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l));
const askFiles = () => (existsSync(asks) ? readdirSync(asks).sort() : []);

const s = await openScreens();
try {
  if (phase === 'round') {
    const words = await s.invoke('money_words', {});
    assert.equal(words.value._language, 'en');
    assert.equal(words.value.sets_add, 'Add finances…');
    assert.equal(words.value.sets_saved_all, 'All together: {amount} saved');
    assert.equal(words.value.rows_count_other, '{count} rows');
    const sets = await s.invoke('money_sets', { locale: 'en' });
    assert.deepEqual(sets.value, {
      scopes,
      selected: '',
      needs_you: [],
      across: null,
      add: 'Add finances…',
      add_verb: 'asked for another set',
      noun: 'finances',
    });

    const blank = await s.invoke('money_ask', { verb: 'said', rows: [], words: '  \n ' });
    assert.deepEqual(blank, { error: 'nothing was said' });
    assert.deepEqual(askFiles(), []);

    // The start button: a money round session of the service's own.
    const start = await s.invoke('money_start', { handover: false });
    assert.deepEqual(start, { value: null });
    const [first] = await until('the money round session', () => (rounds().length ? rounds() : null), 60);
    assert.match(appLog(), /\[round[^\]]*\] starting a money round: the start button/);
    await until('the stand-in agent', () => agentLog().some((r) => r.argv), 60);

    // An ask goes into the running round; its file waits in the household's asks folder.
    const ask = await s.invoke('money_ask', { verb: 'said', rows: [], words: 'can we cut costs' });
    assert.deepEqual(ask, { value: null });
    const [file] = askFiles();
    assert.match(file, /^\d{4}-\d\d-\d\d-\d{6}\.md$/);
    const text = readFileSync(join(asks, file), 'utf8');
    assert.match(text, /^---\nstatus: open\nasked_at: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\nverb: "said"\n---\n\n/);
    assert.match(text, /in the person's own words: can we cut costs\./);
    const typed = await until(
      'the ask typed into the round',
      () => agentLog().find((r) => typeof r.submitted === 'string' && r.submitted.includes('can we cut costs')),
      60,
    );
    assert.ok(typed.submitted.startsWith('[Note from the user] From the home screen'), typed.submitted);
    assert.match(appLog(), /\[round[^\]]*\] an ask went into the running round/);

    // The round ends; the next ask starts one.
    tmux('kill-session', '-t', `=${first}`);
    await until('the round to end', () => !rounds().includes(first));
    const next = await s.invoke('money_ask', { verb: 'said', rows: [], words: 'and the phone bill' });
    assert.deepEqual(next, { value: null });
    assert.match(appLog(), /starting a money round: an ask, and no round was running to take it/);
    await until('a new money round', () => rounds().some((n) => n !== first), 60);
    assert.equal(askFiles().length, 2);

    const chosen = await s.invoke('money_select_set', { slug: 'acme' });
    assert.deepEqual(chosen, { value: { selected: 'acme' } });
    const remembered = readdirSync(cache).filter((n) => /^money-set-.+\.txt$/.test(n));
    assert.equal(remembered.length, 1);
    assert.equal(readFileSync(join(cache, remembered[0]), 'utf8'), 'acme');
    const replies = [
      ['money_sets', sets],
      ['money_ask (blanks)', blank],
      ['money_start', start],
      ['money_ask "can we cut costs"', ask],
      ['money_ask, no round running', next],
      ['money_select_set acme', chosen],
    ];
    s.save('money-round', Object.fromEntries(replies.concat([['ask file', { value: text }]])));
    await s.showReplies('Money sets and the money round', replies.concat([[`asks/${file}`, { value: text }]]));
    await s.shot('money-round');
  } else if (phase === 'restarted') {
    const sets = await s.invoke('money_sets', {});
    assert.equal(sets.value.selected, 'acme');
    assert.deepEqual(sets.value.scopes, scopes);
    s.save('money-round-restarted', sets);
    await s.showReplies('After a restart of the application', [['money_sets', sets]]);
    await s.shot('money-round-restarted');
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
