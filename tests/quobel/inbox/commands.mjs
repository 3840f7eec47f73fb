// The question inbox's own commands (see commands_test.sh). Phases:
//   alone QUESTIONS  no service: layout, allocation text, open questions, inbox, favour try
//   stand-in         the stand-in service: first work and the favour try's request and replies
//   service PORT     `quobeld daemon`: a forced favour ask and the card it writes
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standInRequests, until } from '../screens.mjs';

const [phase, arg] = process.argv.slice(2);
const keys = [
  'slug',
  'question',
  'status',
  'kind',
  'period',
  'books',
  'asked_by',
  'asked_at',
  'note',
  'suggested_actions',
  'answer',
  'review',
];
const card = (slug, status, askedAt, extra = '') =>
  `---\nslug: ${slug}\nquestion: "Who paid ${slug}?"\nstatus: ${status}\nkind: allocation\nperiod: 2026-03\n` +
  `asked_at: ${askedAt}\nsuggested_actions: "Bakery | Flat"\n${extra}---\n\nBody.\n`;

const s = await openScreens();
const { replies, call } = s;
try {
  if (phase === 'alone') {
    const twelve = Array.from({ length: 12 }, (_, i) => `q${i + 1}`);
    const folded = await call('inbox_layout 12', 'inbox_layout', { slugs: twelve, expanded: false });
    assert.deepEqual(Object.keys(folded.value), ['cards', 'rows', 'hidden']);
    assert.deepEqual(folded.value, { cards: twelve.slice(0, 3), rows: twelve.slice(3, 10), hidden: 2 });
    const open = await call('inbox_layout 12 expanded', 'inbox_layout', { slugs: twelve, expanded: true });
    assert.deepEqual(open.value, { cards: twelve.slice(0, 3), rows: twelve.slice(3), hidden: 0 });
    const focused = await call('inbox_layout 12 focused q11', 'inbox_layout', {
      slugs: twelve,
      focused: 'q11',
      expanded: false,
    });
    assert.equal(focused.value.cards[0], 'q11');
    assert.equal(focused.value.rows[0], 'q3');
    assert.ok(!focused.value.cards.includes('q12') && !focused.value.rows.includes('q12'));
    assert.equal(focused.value.hidden, 2);
    const none = await call('inbox_layout []', 'inbox_layout', { slugs: [], expanded: false });
    assert.deepEqual(none.value, { cards: [], rows: [], hidden: 0 });

    const blanks = await call('allocation_fill blanks', 'allocation_fill', { draft: '  \n \n', choice: 'Bakery' });
    assert.deepEqual(blanks, { value: 'Bakery' });
    const trailing = await call('allocation_fill "half to "', 'allocation_fill', {
      draft: 'half to ',
      choice: 'Bakery',
    });
    assert.deepEqual(trailing, { value: 'half to  Bakery' });

    // The list comes as one text the page parses itself.
    const empty = await call('open_questions (no folder)', 'open_questions', {});
    assert.equal(typeof empty.value, 'string');
    assert.equal(empty.value, '[]');
    mkdirSync(arg, { recursive: true });
    writeFileSync(join(arg, 'older.md'), card('older', 'open', '2026-04-01T09:00:00Z'));
    writeFileSync(join(arg, 'newer.md'), card('newer', 'open', '2026-04-02T09:00:00Z', 'note: "two shops"\n'));
    writeFileSync(join(arg, 'done.md'), card('done', 'answered', '2026-04-03T09:00:00Z', 'answer: "Flat"\n'));
    const two = await call('open_questions', 'open_questions', {});
    assert.equal(typeof two.value, 'string');
    assert.ok(!/\s/.test(two.value.replace(/"(?:[^"\\]|\\.)*"/g, '')), 'compact JSON');
    const cards = JSON.parse(two.value);
    assert.deepEqual(
      cards.map((c) => c.slug),
      ['newer', 'older'],
    );
    for (const c of cards) assert.deepEqual(Object.keys(c), keys);
    assert.deepEqual(cards[0], {
      slug: 'newer',
      question: 'Who paid newer?',
      status: 'open',
      kind: 'allocation',
      period: '2026-03',
      books: null,
      asked_by: null,
      asked_at: '2026-04-02T09:00:00Z',
      note: 'two shops',
      suggested_actions: ['Bakery', 'Flat'],
      answer: null,
      review: null,
    });

    const bare = await call('inbox (no status)', 'inbox', { books: 'bakery', period: '2026-03' });
    const nulled = await call('inbox (status null)', 'inbox', { books: 'bakery', period: '2026-03', status: null });
    assert.ok(bare.value && bare.value.count === 2, JSON.stringify(bare));
    assert.deepEqual(nulled, bare);

    const down = await call('favour_try (no service)', 'favour_try', { period: '2026-03' });
    assert.deepEqual(down, { error: 'no daemon port file' });
    s.save('inbox-commands', Object.fromEntries(replies));
    await s.showReplies('The inbox commands without a service', replies);
    await s.shot('inbox-commands');
  } else if (phase === 'stand-in') {
    const posted = (path) => standInRequests().filter((r) => r.method === 'POST' && r.path === path);
    const work = await call('start_first_work', 'start_first_work', {});
    assert.deepEqual(work, { value: 'money-round' });
    const [trigger] = posted('/dreamer/trigger');
    assert.equal(JSON.parse(trigger.body).cadence, 'money-round');
    const refused = await call('start_first_work (refused)', 'start_first_work', {});
    assert.deepEqual(refused, { error: 'the person has not accepted the agent terms' });

    const tried = await call('favour_try 2019-01', 'favour_try', { period: '2019-01' });
    assert.deepEqual(JSON.parse(posted('/period-close/favour-ask')[0].body), { period: '2019-01', force: true });
    assert.deepEqual(tried, { value: { reason: 'run_live', ok: true, asked: false, extra: [1, 2.5, null] } });
    assert.deepEqual(Object.keys(tried.value), ['reason', 'ok', 'asked', 'extra']);
    const garbled = await call('favour_try (not JSON)', 'favour_try', { period: '2019-01' });
    assert.deepEqual(garbled, { error: 'expected value at line 1 column 1' });
    s.save('inbox-commands-stand-in', Object.fromEntries(replies));
    await s.showReplies('First work and the favour try against a stand-in service', replies);
    await s.shot('inbox-commands-stand-in');
  } else if (phase === 'service') {
    // The month was never closed: only a forced ask puts it to the person.
    const asked = await call('favour_try 2026-03', 'favour_try', { period: '2026-03' });
    assert.deepEqual(asked, { value: { ok: true, asked: true, reason: 'fallback_no_agent' } });
    const listed = await until('the favour card among the open questions', async () => {
      const r = await s.invoke('open_questions', {});
      const found = JSON.parse(r.value).find((c) => c.kind === 'favour');
      return found && [r, found];
    });
    replies.push(['open_questions', listed[0]]);
    assert.equal(listed[1].period, '2026-03');
    const unforced = await fetch(`http://127.0.0.1:${arg}/period-close/favour-ask`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ period: '2026-03' }),
    });
    const plain = await unforced.json();
    replies.push(['POST /period-close/favour-ask unforced', { value: plain }]);
    assert.deepEqual(plain, { ok: true, asked: false, reason: 'already_asked' });
    const again = await call('favour_try 2026-03 again', 'favour_try', { period: '2026-03' });
    assert.equal(again.value.asked, true);
    s.save('inbox-commands-service', Object.fromEntries(replies));
    await s.showReplies('The favour try against quobeld', replies);
    await s.shot('inbox-commands-service');
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
