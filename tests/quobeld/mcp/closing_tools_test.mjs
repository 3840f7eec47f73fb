// `answer_question`, `dismiss_question` and `signal_run_complete` through the real
// `quobeld mcp-server` on a scratch vault: the card's lines and sections as written (read back by
// PyYAML), where a card is found and where never, the refusals that keep an agent from answering
// for the person; then a round's ending: the late answer that stops it once, a money round's
// notes and files, the sentinel, and `quobeld daemon` taking the notice and ending the round's
// session on a tmux server of the test's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, makeIndex, pyyaml, questionVault, runningService, waitFor } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: closing_tools_test.mjs <quobeld>');

const textOf = (r) => {
  assert.equal(r.content.length, 1, JSON.stringify(r));
  return r.content[0].text;
};
const ok = (r) => {
  assert.equal(r.isError, false, JSON.stringify(r));
  return textOf(r);
};
const refused = (r) => {
  assert.equal(r.isError, true, JSON.stringify(r));
  return textOf(r);
};
const card = (slug, extra = '') =>
  `---\nentity_type: question\nslug: ${slug}\nquestion: "What about ${slug}?"\nstatus: open\nasked_by: claude\n` +
  `asked_at: 2026-05-01T10:00:00+00:00\n${extra}---\n\n# Question\n\nWhat about ${slug}?\n`;
const TIME = /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00/;

test('cards answered and dismissed by slug, found by index row or by file, never outside', async (t) => {
  const v = questionVault(t);
  mkdirSync(v.questions, { recursive: true });
  const file = (slug) => join(v.questions, `${slug}.md`);
  writeFileSync(file('rent'), card('rent'));

  // No index yet: a blank answer is refused before anything is looked up; any other call fails.
  let s = await initialized(t, quobeld, v.env);
  assert.equal(
    refused(await s.call('answer_question', { slug: 'rent', answer: ' \n\t ' })),
    'answer text cannot be empty',
  );
  const noIndex = await s.call('answer_question', { slug: 'rent', answer: 'yes' });
  assert.equal(noIndex.error.code, -32603);
  assert.match(noIndex.error.message, /^SQLite index not found at /);
  assert.equal(readFileSync(file('rent'), 'utf8'), card('rent'));
  await s.close();

  // The index knows a card kept under another identity's folder; "late" is written after it.
  const moved = join(v.vault, 'Registry', 'other', 'questions', 'moved.md');
  mkdirSync(join(v.vault, 'Registry', 'other', 'questions'), { recursive: true });
  writeFileSync(moved, card('moved'));
  makeIndex(
    quobeld,
    v,
    `INSERT INTO entities (file_path, entity_type, name, slug, asset_count) VALUES ('${moved}', 'question', 'Moved?', 'moved', 0);`,
  );
  writeFileSync(file('late'), card('late'));
  s = await initialized(t, quobeld, v.env);

  const answer = '  The "March" one,\n\tnot April  ';
  assert.equal(
    ok(await s.call('answer_question', { slug: 'rent', answer })),
    `Answered question rent.\n  file: ${file('rent')}\n  answered_by: user`,
  );
  let text = readFileSync(file('rent'), 'utf8');
  assert.match(text, /\nanswered_by: user\nanswered_at: \S+\nanswer: "The \\"March\\" one,\\n\\tnot April"\n---\n/);
  assert.match(text.match(/\nanswered_at: (\S+)\n/)[1], TIME);
  assert.ok(
    text.endsWith('\n\n## Answer (' + text.match(/\nanswered_at: (\S+)\n/)[1] + ')\n\nThe "March" one,\n\tnot April\n'),
    text,
  );
  const yaml = pyyaml(file('rent'));
  assert.equal(yaml.status, 'answered');
  assert.equal(yaml.answer, 'The "March" one,\n\tnot April');

  // Answering twice: the second answer in the frontmatter, both sections in the body.
  ok(await s.call('answer_question', { slug: 'rent', answer: 'Only March', answered_by: 'claude' }));
  text = readFileSync(file('rent'), 'utf8');
  assert.equal(pyyaml(file('rent')).answer, 'Only March');
  assert.equal(pyyaml(file('rent')).answered_by, 'claude');
  assert.equal(text.match(/\n## Answer \(/g).length, 2);
  assert.ok(text.endsWith('\n\nOnly March\n'), text);

  assert.equal(
    ok(await s.call('answer_question', { slug: 'moved', answer: 'yes' })),
    `Answered question moved.\n  file: ${moved}\n  answered_by: user`,
  );
  assert.equal(pyyaml(moved).status, 'answered');
  assert.equal(
    ok(await s.call('dismiss_question', { slug: 'late' })),
    `Dismissed question late.\n  file: ${file('late')}`,
  );
  assert.equal(readFileSync(file('late'), 'utf8'), card('late').replace('status: open', 'status: dismissed'));
  ok(await s.call('dismiss_question', { slug: 'late', reason: '' }));
  assert.match(readFileSync(file('late'), 'utf8'), /\n\n## Dismissed \([^)]+\)\n\n\n$/);

  // A slug names a file in the questions folder and nothing else.
  writeFileSync(join(v.vault, 'x.md'), '---\nstatus: mine\n---\n');
  for (const slug of ['../../x', 'nothing-here']) {
    const r = await s.call('dismiss_question', { slug, reason: 'gone' });
    assert.deepEqual(r.error, { code: -32602, message: `Question '${slug}' not found` });
  }
  assert.equal(readFileSync(join(v.vault, 'x.md'), 'utf8'), '---\nstatus: mine\n---\n');

  // The person's consent to pay is theirs to give, in the app.
  writeFileSync(file('bill'), card('bill', 'kind: payment\n'));
  assert.match(
    refused(await s.call('answer_question', { slug: 'bill', answer: 'Pay it' })),
    /^Refused: `bill` is a payment card\. .* in the app/,
  );
  assert.match(
    refused(await s.call('answer_question', { slug: 'late', answer: 'yes', answered_by: 'user\nstatus: open' })),
    /^Refused: `answered_by` must be one line/,
  );
  assert.equal((await s.close()).code, 0);

  // A round with nobody watching still cannot approve a bill.
  s = await initialized(t, quobeld, { ...v.env, TV_UNATTENDED_SESSION: '1' });
  assert.match(
    refused(await s.call('answer_question', { slug: 'bill', answer: 'Pay it' })),
    /^Refused: `bill` is a payment card\. /,
  );
  // Any other card: the round records the answer it was given.
  assert.match(ok(await s.call('answer_question', { slug: 'late', answer: 'Noted' })), /^Answered question late\./);
  assert.equal(pyyaml(file('late')).answer, 'Noted');
  assert.equal((await s.close()).code, 0);
  assert.equal(readFileSync(file('bill'), 'utf8'), card('bill', 'kind: payment\n'));
});

// The vault tag of the service's session names: FNV-1a over the folder's path, folded to 32 bits.
function vaultTag(vault) {
  let h = 0xcbf29ce484222325n;
  for (const b of Buffer.from(vault)) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return 'v' + (((h >> 32n) ^ h) & 0xffffffffn).toString(16).padStart(8, '0');
}

test('a round ends after its late answer and its money files, and the service ends its session', async (t) => {
  const v = questionVault(t);
  // tmux on a server of this test's own, for the service and for us.
  const socket = `qbl-closing-${process.pid}`;
  mkdirSync(join(v.root, 'tmux'));
  v.env = { ...v.env, TMUX_TMPDIR: join(v.root, 'tmux'), QUOBEL_TMUX_SOCKET: socket };
  const tmux = (...args) => spawnSync('tmux', ['-L', socket, ...args], { env: v.env, encoding: 'utf8' });
  v.atEnd.push(() => tmux('kill-server'));

  let s = await initialized(t, quobeld, v.env);
  assert.match(
    refused(await s.call('signal_run_complete', {})),
    /^No TV_COMPLETION_SENTINEL in this session's environment, /,
  );
  await s.close();

  const session = `qbl-dreamer-money-round-${vaultTag(v.vault)}-${Math.floor(Date.now() / 1000)}`;
  const sentinel = join(v.root, 'sessions', 'not-yet', `${session}.done`);
  s = await initialized(t, quobeld, { ...v.env, TV_COMPLETION_SENTINEL: sentinel });
  // No service yet: the sentinel alone, in the folder made for it.
  assert.equal(
    ok(await s.call('signal_run_complete', {})),
    `Run marked complete; the app will notice on its next sweep.\n(sentinel: ${sentinel})`,
  );
  assert.equal(readFileSync(sentinel, 'utf8'), '');

  rmSync(sentinel);
  // The service files a round's cards (their folder is read-only inside its sandbox).
  const port = await runningService(t, quobeld, v);

  mkdirSync(v.questions, { recursive: true });
  const pickedUp = (slug, ago, by = session) =>
    writeFileSync(
      join(v.questions, `${slug}.md`),
      `---\nslug: ${slug}\nquestion: "Which ${slug}?"\nstatus: answered\nanswer: "The ${slug} one"\n` +
        `picked_up_at: "${new Date(Date.now() - ago * 1000).toISOString().replace(/\.\d+Z$/, 'Z')}"\n` +
        `picked_up_by: ${by}\n---\n`,
    );
  pickedUp('recent', 30);
  pickedUp('stale', 121);
  pickedUp('future', -60);
  pickedUp('theirs', 30, 'qbl-dreamer-weekly-v00000000-1');

  const late = refused(await s.call('signal_run_complete', {}));
  assert.ok(late.startsWith('Not ended: an answer arrived in this session while you were finishing'), late);
  assert.ok(
    late.includes(
      '\n\n[Answer received from the user] You asked: "Which recent?" \u2014 they answered: "The recent one". ',
    ),
    late,
  );
  assert.equal(late.match(/\[Answer received/g).length, 1);
  assert.match(
    readFileSync(join(v.questions, 'recent.md'), 'utf8'),
    /\nseen_at_completion: "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\n---\n$/,
  );
  for (const slug of ['stale', 'future', 'theirs'])
    assert.doesNotMatch(readFileSync(join(v.questions, `${slug}.md`), 'utf8'), /seen_at_completion/);

  // A money round: its notes, then each contract, one refusal at a time.
  const money = join(v.vault, 'Notes', 'money');
  mkdirSync(money, { recursive: true });
  writeFileSync(join(money, 'round.md'), '# Round\n\n   status: "running"   \n');
  assert.match(refused(await s.call('signal_run_complete', {})), /^Not ended: `round\.md` says `status: running`, /);
  writeFileSync(join(money, 'round.md'), 'status: waiting-on-you\n');
  assert.match(
    refused(await s.call('signal_run_complete', {})),
    /^Not ended: `round\.md` says `status: waiting-on-you`, and no card is open, /,
  );
  writeFileSync(join(money, 'round.md'), 'status: done\n');
  writeFileSync(
    join(money, 'ledger.md'),
    '# Regular payments\n\n| commitment | \u20ac/year | cadence | last seen | status | recoverable |\n|---|---|---|---|---|---|\n' +
      '| Streaming | 156 | monthly | 2026-08-14 | kept | no |\n',
  );
  writeFileSync(
    join(money, 'bills.md'),
    '| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n| Water | 42.10 | 4.11.2026 | portal | paid | |\n',
  );
  let r = refused(await s.call('signal_run_complete', {}));
  assert.match(r, /^Not ended: `Notes\/money\/ledger\.md` does not keep the contract the app reads, /);
  assert.doesNotMatch(r, /Water/);
  rmSync(join(money, 'ledger.md'));
  r = refused(await s.call('signal_run_complete', {}));
  assert.match(
    r,
    /^Not ended: the bills in `Notes\/money\/` do not keep the contract the app reads .*:\n- `Water`: due `4\.11\.2026`/s,
  );
  rmSync(join(money, 'bills.md'));

  // With the service running and the round's session alive, the notice ends it.
  assert.equal(tmux('new-session', '-d', '-s', session, 'sleep 600').status, 0);
  assert.equal(
    ok(await s.call('signal_run_complete', {})),
    `Run marked complete, and the app has been told directly.\n(sentinel: ${sentinel})`,
  );
  assert.ok(existsSync(sentinel));
  const sessions = await (await fetch(`http://127.0.0.1:${port}/dreamer/sessions`)).json();
  assert.deepEqual(
    sessions.completed.filter((c) => c.session === session).map((c) => c.reason),
    ['signalled'],
    JSON.stringify(sessions),
  );
  await waitFor(() => tmux('has-session', '-t', session).status !== 0, 60, "end of the round's session");
  const closed = await s.close();
  assert.equal(closed.code, 0, `the server ended by ${closed.signal}: ${closed.stderr}`);
});
