// The period-close and sets-of-books tools through the real `quobeld mcp-server` on a scratch
// vault: the run header and its refused statuses, marking sent, the round's scope, the thread,
// material rows and their duplicate warning, names that leave the period folder, and the sets of
// both layouts with the promotion of the unnamed bookkeeping set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, pyyaml, scratchSetup } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: period_close_tools_test.mjs <quobeld>');

const textOf = (r) => {
  assert.equal(r.content.length, 1);
  assert.equal(r.isError, false, r.content[0].text);
  return r.content[0].text;
};

// Every file below `dir`, relative to it, sorted; [] when it does not exist.
function filesBelow(dir, prefix = '') {
  if (!existsSync(dir)) return [];
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) out.push(...filesBelow(join(dir, entry.name), rel + '/'));
    else out.push(rel);
  }
  return out.sort();
}

const keysOf = (file) =>
  readFileSync(file, 'utf8')
    .split('---\n')[1]
    .trimEnd()
    .split('\n')
    .map((line) => line.slice(0, line.indexOf(':')));

test('the run header: refused statuses write nothing, the first write creates it, later ones keep its start', async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  const books = join(v.vault, 'Notes', 'bookkeeping');
  const run = join(books, '2026-05', 'run.md');
  for (const [status, start] of [
    ['sent', "status:'sent' is set with period_close_mark_sent"],
    ['done', "status:'done' is not settable from a session"],
  ]) {
    const { error } = await s.call('period_close_set_phase', { period: '2026-05', status, phase: 'draft' });
    assert.equal(error.code, -32602, status);
    assert.ok(error.message.startsWith(start), error.message);
    assert.deepEqual(filesBelow(v.vault), [], status);
  }
  const escape = await s.call('period_close_set_phase', { period: '../x', phase: 'collect' });
  assert.deepEqual(escape.error, { code: -32602, message: 'invalid period: ../x' });
  assert.deepEqual(filesBelow(v.vault), []);

  assert.equal(
    textOf(await s.call('period_close_set_phase', { period: '2026-05' })),
    `period_close run '2026-05' updated (${run})`,
  );
  assert.deepEqual(keysOf(run), ['kind', 'period', 'started_at', 'updated_at']);
  const first = pyyaml(run);
  assert.equal(first.kind, 'period_close_run');
  assert.equal(first.period, '2026-05');
  // PyYAML reads the stamp as a date, so its form is checked on the text.
  assert.match(
    readFileSync(run, 'utf8'),
    /\nstarted_at: '?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00'?\n/,
  );
  assert.ok(
    readFileSync(run, 'utf8').endsWith('---\n\nPeriod-close run state (managed by the period-close workflow).\n'),
  );

  const steps = '[{"key":"draft","label":"Draft the letter","state":"running","detail":"v2"}]';
  textOf(await s.call('period_close_set_phase', { period: '2026-05', status: 'Sent', phase: 'draft', steps }));
  const second = pyyaml(run);
  assert.equal(second.started_at, first.started_at);
  assert.equal(second.status, 'Sent');
  assert.equal(second.steps, steps);
  assert.equal(second.phase, 'draft');
  assert.equal((await s.close()).code, 0);
});

test('marking sent needs evidence and a run, and logs the sending once', async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  const period = join(v.vault, 'Notes', 'bookkeeping', '2026-05');
  let r = await s.call('period_close_mark_sent', { period: '2026-05', evidence: 'Seen in Sent' });
  assert.deepEqual(r.error, { code: -32602, message: 'no run for period 2026-05 \u2014 check the period and books' });
  r = await s.call('period_close_mark_sent', { period: '2026-05', evidence: 'Seen in Sent', books: ' acme ' });
  assert.deepEqual(r.error, {
    code: -32602,
    message: 'no run for period 2026-05 in books acme \u2014 check the period and books',
  });
  assert.deepEqual(filesBelow(v.vault), []);

  textOf(await s.call('period_close_set_phase', { period: '2026-05', phase: 'draft' }));
  r = await s.call('period_close_mark_sent', { period: '2026-05', evidence: '  \n ' });
  assert.deepEqual(r.error, { code: -32602, message: 'say how you know it went (where you saw it after sending)' });
  for (let i = 0; i < 2; i++) {
    const answer = textOf(
      await s.call('period_close_mark_sent', {
        period: '2026-05',
        evidence: '> Sent from Gmail at 14:32; it is in Sent.',
        books: '  ',
      }),
    );
    assert.equal(answer, `period '2026-05' marked sent (${join(period, 'run.md')})`);
  }
  const header = pyyaml(join(period, 'run.md'));
  assert.equal(header.status, 'sent');
  assert.equal(header.phase, 'sent');
  assert.equal(header.current_activity, 'Sent \u2014 waiting for your accountant');
  const thread = readFileSync(join(period, 'accountant-correspondence.md'), 'utf8');
  assert.equal(thread.match(/\n## Sent to accountant \u00B7 /g).length, 1, thread);
  assert.ok(thread.endsWith('\n\n> Sent from Gmail at 14:32; it is in Sent.\n'), thread);
  assert.equal((await s.close()).code, 0);
});

test("the round's scope, its header and the period's thread", async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  const bookkeeping = join(v.vault, 'Notes', 'bookkeeping');
  assert.equal(textOf(await s.call('period_close_round_scope', {})), '[]');
  for (const [period, status] of [
    ['2026-05', 'running'],
    ['2026-04', undefined],
    ['2026-03', 'review'],
  ])
    textOf(await s.call('period_close_set_phase', { period, status }));
  // Only the person closes a period: the app writes `done` itself.
  const closed = join(bookkeeping, '2026-03', 'run.md');
  writeFileSync(closed, readFileSync(closed, 'utf8').replace('status: review', 'status: done'));
  textOf(await s.call('period_close_create_books', { name: 'Acme' }));
  for (const [period, status] of [
    ['2026-05', 'sent'],
    ['2026-04', 'paused'],
  ]) {
    mkdirSync(join(bookkeeping, 'acme', period), { recursive: true });
    writeFileSync(
      join(bookkeeping, 'acme', period, 'run.md'),
      `---\nkind: period_close_run\nperiod: ${period}\nstatus: ${status}\n---\n\nx\n`,
    );
  }
  assert.deepEqual(JSON.parse(textOf(await s.call('period_close_round_scope', {}))), [
    { period: '2026-04' },
    { books: 'acme', period: '2026-04', status: 'paused' },
    { period: '2026-05', status: 'running' },
    { books: 'acme', period: '2026-05', status: 'sent' },
  ]);
  // With named books a run header without books is the writer's refusal.
  const { error } = await s.call('period_close_set_phase', { period: '2026-05', phase: 'collect' });
  assert.equal(error.code, -32603);
  assert.equal(
    error.message,
    'write run.md: refusing to write an ownerless run for period 2026-05: this vault has named books (acme), so every close belongs to one of them. Pass `books`.',
  );

  const round = join(bookkeeping, 'round.md');
  assert.equal(
    textOf(
      await s.call('period_close_write_round', { status: 'running', swept_from: '2026-04-01', swept_to: '2026-05-31' }),
    ),
    `round updated (${round})`,
  );
  assert.equal(pyyaml(round).kind, 'period_close_round');

  const thread = join(bookkeeping, '2026-05', 'accountant-correspondence.md');
  let r = await s.call('period_close_record', { period: '2026-05', kind: '   ', text: 'x' });
  assert.deepEqual(r.error, { code: -32602, message: 'kind and text must both be non-empty' });
  r = await s.call('period_close_record', { period: '2026-05', kind: 'Decision', text: 'x', question_kind: 'Login' });
  assert.equal(r.error.code, -32602);
  assert.match(r.error.message, /^unknown kind "Login" \u2014 expected one of /);
  assert.ok(!existsSync(thread));
  r = await s.call('period_close_record', {
    period: '2026-05',
    kind: ' Decision ',
    text: ' The Visa stays on the company books. ',
    question_kind: 'login',
  });
  assert.equal(textOf(r), `recorded 'Decision \u00B7 login' in period '2026-05' (${thread})`);
  assert.match(
    readFileSync(thread, 'utf8'),
    /^# Accountant correspondence \u2014 2026-05\n## Decision \u00B7 login \u00B7 \S+\n\nThe Visa stays on the company books\.\n$/,
  );
  assert.equal((await s.close()).code, 0);
});

test('material and deliverable rows, one file per key, with the duplicate warning', async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  const bookkeeping = join(v.vault, 'Notes', 'bookkeeping');
  let answer = textOf(
    await s.call('period_close_upsert_material', {
      line_key: 'seb:txn-8841',
      staged_as: 'inbox/2026-06-02-porkbun.pdf',
    }),
  );
  const unfiled = join(bookkeeping, 'unfiled', 'items', 'seb-txn-8841.md');
  assert.equal(answer, `period_close material 'seb:txn-8841' written (${unfiled})`);
  const row = pyyaml(unfiled);
  assert.equal(row.period, 'unfiled');
  assert.equal(row.status, 'skeleton');
  assert.equal(row.staged_as, '2026-06-02-porkbun.pdf');

  const items = join(bookkeeping, '2026-05', 'items');
  textOf(
    await s.call('period_close_upsert_material', {
      line_key: 'bank:1',
      period: '2026-05',
      date: '2026-05-14',
      amount: 10.0,
      status: 'collecting',
    }),
  );
  textOf(await s.call('period_close_upsert_material', { line_key: 'bank:1', period: '2026-05', vendor: 'ACME' }));
  assert.deepEqual(filesBelow(items), ['bank-1.md']);
  assert.equal(pyyaml(join(items, 'bank-1.md')).status, 'collecting');
  assert.equal(pyyaml(join(items, 'bank-1.md')).vendor, 'ACME');

  answer = textOf(
    await s.call('period_close_upsert_material', {
      line_key: 'receipt:1',
      period: '2026-05',
      date: '2026-05-14',
      amount: 10.004,
    }),
  );
  assert.ok(
    answer.includes(
      '\n\u26A0\uFE0F POSSIBLE DUPLICATE: bank:1 already has the same date + amount (receipt:1). One transaction = ONE row',
    ),
    answer,
  );
  answer = textOf(
    await s.call('period_close_upsert_material', {
      line_key: 'receipt:2',
      period: '2026-05',
      date: '2026-05-14',
      amount: 10.01,
    }),
  );
  assert.equal(answer, `period_close material 'receipt:2' written (${join(items, 'receipt-2.md')})`);

  answer = textOf(
    await s.call('period_close_upsert_deliverable', {
      period: '2026-05',
      key: '2026-05:deliverable:bank',
      label: 'Bank statement',
      source: 'Nordea',
    }),
  );
  const deliverable = join(items, '2026-05-deliverable-bank.md');
  assert.equal(answer, `period_close deliverable 'Bank statement' written (${deliverable})`);
  assert.equal(pyyaml(deliverable).kind, 'deliverable');
  assert.equal(pyyaml(deliverable).status, 'skeleton');

  const before = filesBelow(v.vault);
  for (const [tool, args] of [
    ['period_close_upsert_material', { line_key: 'x', period: '../x' }],
    ['period_close_upsert_deliverable', { period: '2026-05/..', key: 'x', label: 'x' }],
    ['period_close_record', { period: '..', kind: 'x', text: 'x' }],
    ['period_close_mark_sent', { period: '2026-05', evidence: 'x', books: '../acme' }],
  ]) {
    const { error } = await s.call(tool, args);
    assert.equal(error.code, -32602, tool);
    assert.match(error.message, /^invalid (period|books): /, tool);
  }
  assert.deepEqual(filesBelow(v.vault), before);
  assert.ok(!existsSync(join(v.vault, 'Notes', 'x')));
  assert.equal((await s.close()).code, 0);
});

test("sets of books: the listings, the money layout's refusals, and promotion before the second set", async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  assert.deepEqual(JSON.parse(textOf(await s.call('list_sets', {}))), {
    file: 'Notes/money/sets',
    kind: 'money',
    sets: [],
    unnamed_set: 'Notes/money',
    unnamed_set_stays: true,
  });
  assert.equal(textOf(await s.call('period_close_list_books', {})), '[]');

  for (const [name, message] of [
    ['Rows', '"rows" is reserved \u2014 pick another name'],
    ['2026-05', '"2026-05" looks like a period, which would collide with the period folders inside it'],
  ]) {
    const { error } = await s.call('create_set', { name });
    assert.deepEqual(error, { code: -32602, message }, name);
  }
  const money = join(v.vault, 'Notes', 'money');
  assert.equal(
    textOf(await s.call('create_set', { name: 'Northwind Design', prose: 'Its business account at Nordea.' })),
    `created ${join(money, 'sets', 'northwind-design.md')}; its work goes in ${join(money, 'northwind-design')}`,
  );
  assert.deepEqual(filesBelow(money), ['sets/northwind-design.md']);
  assert.deepEqual(JSON.parse(textOf(await s.call('list_sets', {}))).sets, [
    { name: 'Northwind Design', recipient: null, slug: 'northwind-design' },
  ]);

  const bookkeeping = join(v.vault, 'Notes', 'bookkeeping');
  for (const folder of ['2026-04', '2026-05', 'misc']) {
    mkdirSync(join(bookkeeping, folder), { recursive: true });
    writeFileSync(join(bookkeeping, folder, 'run.md'), '---\nkind: period_close_run\n---\n\nx\n');
  }
  writeFileSync(join(bookkeeping, 'accountant.md'), '---\nname: Maria\n---\nMaria at KLB does the books monthly.\n');
  let r = await s.call('period_close_create_books', { name: 'books' });
  assert.deepEqual(r.error, { code: -32602, message: '"books" is reserved \u2014 pick another name' });
  const sets = join(bookkeeping, 'books');
  assert.equal(
    textOf(
      await s.call('period_close_create_books', {
        name: 'Rows',
        recipient: 'bookkeeper',
        promote_existing_as: 'Household',
      }),
    ),
    `promoted the existing books to ${join(sets, 'household.md')}; moved 2 existing period(s) under it: 2026-04, 2026-05; ` +
      `created ${join(sets, 'rows.md')}`,
  );
  assert.deepEqual(filesBelow(bookkeeping), [
    'accountant.md',
    'books/household.md',
    'books/rows.md',
    'household/2026-04/run.md',
    'household/2026-05/run.md',
    'misc/run.md',
  ]);
  assert.ok(readFileSync(join(sets, 'household.md'), 'utf8').endsWith('---\n\nMaria at KLB does the books monthly.\n'));
  assert.deepEqual(JSON.parse(textOf(await s.call('period_close_list_books', {}))), [
    { slug: 'household', name: 'Household', recipient: null },
    { slug: 'rows', name: 'Rows', recipient: 'bookkeeper' },
  ]);
  assert.equal((await s.close()).code, 0);
});

test('creating books under the name the existing ones are promoted to promotes, then refuses', async (t) => {
  const v = scratchSetup(t);
  const s = await initialized(t, quobeld, v.env);
  const bookkeeping = join(v.vault, 'Notes', 'bookkeeping');
  mkdirSync(join(bookkeeping, '2026-05'), { recursive: true });
  const r = await s.call('period_close_create_books', { name: 'Household', promote_existing_as: 'Household' });
  assert.deepEqual(r.error, { code: -32602, message: 'a set of books called household already exists' });
  assert.ok(existsSync(join(bookkeeping, 'books', 'household.md')));
  assert.ok(existsSync(join(bookkeeping, 'household', '2026-05')));
  // Named books exist now, so a second promotion does nothing.
  assert.equal(
    textOf(await s.call('period_close_create_books', { name: 'Cabin', promote_existing_as: 'Old' })),
    `created ${join(bookkeeping, 'books', 'cabin.md')}`,
  );
  assert.equal((await s.close()).code, 0);
});

test('a period folder linked out of the vault is never written through, and a FIFO never hangs a tool', async (t) => {
  const v = scratchSetup(t);
  const outside = join(v.root, 'outside');
  mkdirSync(outside);
  const bookkeeping = join(v.vault, 'Notes', 'bookkeeping');
  mkdirSync(join(bookkeeping, '2026-06'), { recursive: true });
  symlinkSync(outside, join(bookkeeping, '2026-05'));
  assert.equal(spawnSync('mkfifo', [join(bookkeeping, '2026-06', 'accountant-correspondence.md')]).status, 0);
  writeFileSync(join(bookkeeping, '2026-06', 'run.md'), '---\nkind: period_close_run\nperiod: 2026-06\n---\n');
  const s = await initialized(t, quobeld, v.env);
  for (const [tool, args, prefix] of [
    ['period_close_set_phase', { period: '2026-05', phase: 'collect' }, 'write run.md: '],
    ['period_close_record', { period: '2026-05', kind: 'Decision', text: 'x' }, 'append entry: '],
    ['period_close_record', { period: '2026-06', kind: 'Decision', text: 'x' }, 'append entry: '],
  ]) {
    const { error } = await s.call(tool, args);
    assert.equal(error.code, -32603, tool);
    assert.ok(error.message.startsWith(prefix), error.message);
  }
  assert.deepEqual(readdirSync(outside), []);
  // The linked period is no run of this vault; the other one is listed.
  assert.deepEqual(JSON.parse(textOf(await s.call('period_close_round_scope', {}))), [{ period: '2026-06' }]);
  assert.equal((await s.close()).code, 0);
});
