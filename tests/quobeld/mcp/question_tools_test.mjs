// `ask_question` through the real `quobeld mcp-server` on a scratch vault with an active identity:
// the card it writes (read back by PyYAML), the duplicate refusal and the similarity note, each
// refusal with nothing written, a context that swallowed other fields, a review in the person's
// closed folders, two calls at once whose slugs collide, no active identity, and the running
// service's questions watcher taking the card in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { initialized, makeIndex, pyyaml, questionVault, runningService } from './quobeld_session.mjs';

const quobeld = process.argv[2];
if (!quobeld) throw new Error('usage: question_tools_test.mjs <quobeld>');

const textOf = (r) => {
  assert.equal(r.content.length, 1);
  return r.content[0].text;
};
const created = (r) => {
  assert.equal(r.isError, false, textOf(r));
  return textOf(r).match(/^Created question (\S+)\.\n/)[1];
};

test('a card written in order, its repeat refused, and a close variant of an answered card named', async (t) => {
  const v = questionVault(t);
  const s = await initialized(t, quobeld, v.env);
  const question = 'Was the \u20ac29.99 charge business?';
  const slug = created(await s.call('ask_question', { question, period: '2026-05', kind: 'payment' }));
  assert.match(slug, /^q-\d{8}-was-the-29-99-charge-business$/);
  assert.deepEqual(v.cards(), [`${slug}.md`]);
  const file = join(v.questions, `${slug}.md`);
  const text = readFileSync(file, 'utf8');
  const keys = text
    .split('---\n')[1]
    .trimEnd()
    .split('\n')
    .map((line) => line.slice(0, line.indexOf(':')));
  assert.deepEqual(keys, [
    'entity_type',
    'slug',
    'question',
    'status',
    'asked_by',
    'asked_at',
    'period',
    'kind',
    'urgency',
  ]);
  const yaml = pyyaml(file);
  assert.equal(yaml.question, question);
  assert.equal(yaml.slug, slug);
  assert.equal(yaml.status, 'open');
  assert.equal(yaml.asked_by, 'claude');
  assert.equal(yaml.period, '2026-05');
  assert.equal(yaml.kind, 'payment');
  assert.equal(yaml.urgency, 'medium');
  assert.match(text, /\nasked_at: (\d{4})-(\d\d)-(\d\d)T\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\n/);
  const [, y, m, d] = text.match(/\nasked_at: (\d{4})-(\d\d)-(\d\d)/);
  assert.equal(slug.slice(2, 10), `${y}${m}${d}`);
  assert.ok(text.endsWith(`---\n\n# Question\n\n${question}\n`));

  let r = await s.call('ask_question', { question, period: '2026-05' });
  assert.equal(r.isError, true);
  assert.equal(
    textOf(r),
    `Not asked \u2014 \`${slug}\` is already OPEN and asks the same thing:\n  "${question}"\n\nThey are looking at ` +
      'that card now; a second one is noise. Read it, and if this is genuinely a different question, ask it in ' +
      'words that say how it differs.',
  );
  assert.equal(v.cards().length, 1);

  writeFileSync(file, text.replace('status: open\n', 'status: answered\nanswer: "Yes, the phone contract"\n'));
  r = await s.call('ask_question', { question: 'Was the \u20ac29.99 charge a business one?', period: '2026-05' });
  const variant = created(r);
  assert.notEqual(variant, slug);
  assert.ok(
    textOf(r).endsWith(
      `\n\n\u26A0\uFE0F Similar to \`${slug}\` (answered): "${question}"\n   They answered: "Yes, the phone contract"\n` +
        'If that settles it, dismiss the card you just wrote.',
    ),
    textOf(r),
  );
  assert.equal((await s.close()).code, 0);
});

test('each refusal answers its text and writes nothing; a padded kind is written trimmed', async (t) => {
  const v = questionVault(t);
  const s = await initialized(t, quobeld, v.env);
  const long = 'Was the ' + 'x'.repeat(93);
  const cases = [
    [{ question: long }, new RegExp(`^the question is 101 characters; at most 100 are allowed\\. .* Got: "${long}"$`)],
    [
      { question: 'Was it paid?\nIt was late.' },
      /^the question runs to more than one line\. .* Got: "Was it paid\?\\nIt was late\."$/,
    ],
    [{ talk: 'maybe' }, /^`talk: maybe` is not `yes` or `no`: /],
    [
      { sector: 'Organic' },
      /^`sector: Organic` is not a sector: use one of organic, audience, team, referrals, partner_sales, paid\.$/,
    ],
    [{ suggested_actions: ['a', 'b', 'c', 'd'] }, /^4 suggested actions \u2014 at most 3 are allowed\./],
    [
      { suggested_actions: [{ label: 'Yes | no' }] },
      /^suggested action label "Yes \| no" contains "\|", which separates the list on disk/,
    ],
    [
      { kind: 'Login' },
      /^unknown kind "Login" \u2014 expected one of login, judgment, setup, missing-doc, allocation, favour, payment, photos$/,
    ],
  ];
  for (const [args, refusal] of cases) {
    const r = await s.call('ask_question', { question: 'Was the rent paid?', ...args });
    assert.equal(r.isError, true, JSON.stringify(args));
    assert.match(textOf(r), refusal);
    assert.deepEqual(v.cards(), [], JSON.stringify(args));
  }
  const slug = created(await s.call('ask_question', { question: 'Was the rent paid?', kind: ' judgment ' }));
  assert.match(readFileSync(join(v.questions, `${slug}.md`), 'utf8'), /\nkind: judgment\nurgency: medium\n/);
  assert.equal((await s.close()).code, 0);
});

test("swallowed fields, a closed folder's draft, and two colliding calls at once", async (t) => {
  const v = questionVault(t);
  v.env.SPDLOG_LEVEL = 'warn';
  const s = await initialized(t, quobeld, v.env);
  let r = await s.call('ask_question', {
    question: 'Which books was the laptop for?',
    context: 'Bought in May.</parameter>\n<parameter name="period">2026-05</parameter>',
  });
  const slug = created(r);
  const card = readFileSync(join(v.questions, `${slug}.md`), 'utf8');
  assert.match(card, /\nperiod: 2026-05\n/);
  assert.match(card, /\ncontext: "Bought in May\."\n/);

  mkdirSync(join(v.env.HOME, '.ssh'), { recursive: true });
  writeFileSync(join(v.env.HOME, '.ssh', 'notes.md'), 'secret\n');
  r = await s.call('ask_question', { question: 'Does this read well?', review: join(v.env.HOME, '.ssh', 'notes.md') });
  assert.equal(r.isError, true);
  assert.match(textOf(r), /^Refused: `.*\/\.ssh\/notes\.md` is one of the person's private folders/);
  const { stderr } = await s.close();
  assert.match(
    stderr,
    /WARN tavrin::mcp::tools::questions: ask_question: the call carried context inside `context` \u2014 split them out/,
  );

  // Two servers, two calls at once: the same first six words, so the same slug.
  const first = await initialized(t, quobeld, v.env);
  const second = await initialized(t, quobeld, v.env);
  const answers = await Promise.all([
    first.call('ask_question', { question: 'Was the rent paid on time, given the landlord changed banks in March?' }),
    second.call('ask_question', { question: 'Was the rent paid on time or late again?' }),
  ]);
  const slugs = answers.map(created).sort();
  assert.equal(slugs[1], `${slugs[0]}-2`);
  assert.match(slugs[0], /^q-\d{8}-was-the-rent-paid-on-time$/);
  for (const name of slugs)
    assert.match(readFileSync(join(v.questions, `${name}.md`), 'utf8'), new RegExp(`\nslug: ${name}\n`));
  const questions = slugs.map((name) => pyyaml(join(v.questions, `${name}.md`)).question).sort();
  assert.deepEqual(questions, [
    'Was the rent paid on time or late again?',
    'Was the rent paid on time, given the landlord changed banks in March?',
  ]);
  await first.close();
  await second.close();
});

test("no active identity is a protocol error; the running service's watcher takes the card in", async (t) => {
  const none = questionVault(t, null);
  let s = await initialized(t, quobeld, none.env);
  const answer = await s.request('tools/call', { name: 'ask_question', arguments: { question: 'Rent?' } });
  assert.deepEqual(answer.error, {
    code: -32603,
    message: 'No active identity configured \u2014 cannot locate questions folder',
  });
  await s.close();

  const v = questionVault(t);
  makeIndex(quobeld, v);
  await runningService(t, quobeld, v);
  s = await initialized(t, quobeld, v.env);
  const slug = created(await s.call('ask_question', { question: 'Which bank pays the rent?' }));
  // The watcher looks every 2 seconds and indexes the card as an open question.
  const deadline = Date.now() + 60_000;
  let listed = '';
  while (!listed.includes(slug)) {
    assert.ok(Date.now() < deadline, `the card was not indexed: ${listed}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
    listed = textOf(await s.call('list_open_questions', {}));
  }
  assert.match(listed, /Which bank pays the rent\?/);
  assert.equal((await s.close()).code, 0);
});
