// The inbox, the set-up skip and the made-up household through the page bridge (see
// inbox_test.sh). Its phases:
//   inbox VAULT           the fixture's open cards as rows (inbox.png); fewer cards, "2 min"; the
//                         set-up question skipped, an answered one left alone
//   offer                 demo_offer for both placements, and a placement it does not know
//   provision DEMO        provision_demo against the service: the reply names DEMO
//   unmarked FOLDER       the service names FOLDER, which lacks the marker: refused
//   stopped               no service: the sentence that says so
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens } from '../screens.mjs';

const [phase, folder] = process.argv.slice(2);
const s = await openScreens();
const shown = [];
async function call(name, args = {}, label = name) {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
}
const sentence = (why) => `Couldn't set the demo up: ${why} Your own books are unaffected.`;
const questions = folder ? join(folder, 'Registry', 'me', 'questions') : '';
const setStatus = (slug, status) => {
  const file = join(questions, `${slug}.md`);
  writeFileSync(file, readFileSync(file, 'utf8').replace(/^status: .*$/m, `status: ${status}`));
};

try {
  if (phase === 'inbox') {
    // With the bakery's set chosen, a card about the flat's set is not the inbox's.
    const chosen = await call('money_select_set', { slug: 'bakery' });
    assert.deepEqual(chosen, { value: { selected: 'bakery' } });
    const reply = await call('inbox', { books: 'bakery', period: '2026-03', status: null });
    assert.ok(!('error' in reply), `inbox: ${reply.error}`);
    const view = reply.value;
    s.save('inbox', reply);
    assert.deepEqual(Object.keys(view), ['cards', 'count', 'demo_note', 'longest_label', 'remaining_work']);
    // Newest first, undated last; "Open" with a capital, the answered card, the set-up card and
    // the flat's card are not rows.
    assert.deepEqual(
      view.cards.map((c) => c.slug),
      ['bank-login', 'supplier-split', 'rent-bill', 'receipt-books', 'monthly-favour', 'till-count', 'van-note'],
    );
    assert.equal(view.count, 7);
    assert.equal(view.longest_label, 'from your accountant');
    assert.equal(view.demo_note, null);
    // 60 + 30 + 30 + 30 + 0 + 0 + 0 seconds, 2.5 minutes rounded up.
    assert.equal(view.remaining_work, '3 min');
    const row = Object.fromEntries(view.cards.map((c) => [c.slug, c]));
    for (const c of view.cards) {
      const keys = Object.keys(c);
      assert.deepEqual(keys, [...keys].sort(), `${c.slug}: keys in byte order`);
      assert.equal(keys.length, 21);
    }
    assert.deepEqual(row['bank-login'], {
      allocation_choices: [],
      answer_placeholder: 'Or tell me what got in the way of signing in…',
      asked_at: '2026-03-02T09:00:00Z',
      asked_by: 'agent',
      file: 'bank-login.md',
      is_favour: false,
      kind: 'login',
      needs_machine: true,
      note: null,
      payment_bank_confirms: null,
      payment_checks: null,
      period: '2026-03',
      question: 'Could you sign in to the bank once, so I can read March?',
      review: null,
      row_summary: 'Could you sign in to the bank once, so I can read March?',
      send_label: 'Send',
      slug: 'bank-login',
      suggested_actions: ['Done', 'Not now'],
      suggested_answers: ['signed in', 'later'],
      tone: 'caution',
      triage_label: 'needs your PC',
    });
    assert.equal(row['supplier-split'].question.length, 150);
    assert.equal(
      row['supplier-split'].row_summary,
      'The flour supplier billed two deliveries on one bill, e.g. both the March and April sacks.',
    );
    assert.equal(row['supplier-split'].triage_label, 'a judgement call');
    assert.equal(
      row['van-note'].row_summary,
      "The van's fuel card shows three fills in one afternoon at the same station",
    );
    assert.equal(row['van-note'].kind, null);
    assert.equal(row['van-note'].triage_label, null);
    assert.equal(row['van-note'].answer_placeholder, 'Answer — or hold to speak');
    assert.deepEqual(row['rent-bill'].payment_checks, [
      { mark: 'failed', text: 'the account number changed since March' },
      { mark: 'passed', text: 'the amount matches the lease' },
      { mark: 'plain', text: 'Due on 1 April' },
    ]);
    assert.equal(typeof row['rent-bill'].payment_bank_confirms, 'string');
    assert.equal(row['rent-bill'].triage_label, 'a bill to approve');
    assert.deepEqual(row['receipt-books'].allocation_choices, [
      'Bakery Corner',
      'Flat Tenants',
      "Neither — that's personal",
    ]);
    assert.equal(row['monthly-favour'].is_favour, true);
    assert.equal(row['monthly-favour'].tone, 'neutral');
    assert.equal(row['monthly-favour'].triage_label, null);
    assert.deepEqual(row['monthly-favour'].suggested_answers, ['Sure', 'Not now']);
    await s.showReplies(
      'inbox {books: "bakery", period: "2026-03"}',
      view.cards
        .map((c) => [c.slug, { value: { row_summary: c.row_summary, triage_label: c.triage_label, tone: c.tone } }])
        .concat([['remaining_work', { value: view.remaining_work }]]),
    );
    await s.shot('inbox');

    // Answered cards leave the inbox at the next poll: login, judgment and payment remain.
    for (const slug of ['receipt-books', 'monthly-favour', 'till-count', 'van-note']) setStatus(slug, 'answered');
    const fewer = (await call('inbox', { books: 'bakery', period: '2026-03' }, 'inbox (three left)')).value;
    assert.deepEqual(
      fewer.cards.map((c) => c.slug),
      ['bank-login', 'supplier-split', 'rent-bill'],
    );
    assert.equal(fewer.remaining_work, '2 min');
    s.save('inbox-three', fewer);

    // The set-up question skipped: its card dismissed by the person, the stage says so.
    const card = join(questions, 'setup-business.md');
    const skipped = await call('skip_setup_question');
    assert.ok(!('error' in skipped), `skip_setup_question: ${skipped.error}`);
    assert.equal(skipped.value.setup_skipped, true);
    const text = readFileSync(card, 'utf8');
    assert.match(text, /^status: dismissed$/m);
    assert.match(text, /^dismissed_by: user$/m);
    assert.match(text, /^dismissed_at: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/m);
    // An answered set-up card is left as it is.
    const answered = text.replace(/^status: .*$/m, 'status: answered');
    writeFileSync(card, answered);
    const again = await call('skip_setup_question', {}, 'skip_setup_question (answered)');
    assert.ok(!('error' in again), `skip_setup_question: ${again.error}`);
    assert.equal(again.value.setup_skipped, false);
    assert.equal(readFileSync(card, 'utf8'), answered);
    s.save('inbox-skip', shown.slice(-2));
  }

  if (phase === 'offer') {
    const first = await call('demo_offer', { placement: 'first_run' });
    assert.deepEqual(first.value, {
      question:
        "No business set up yet? I can put a made-up company's months in here — invented books, their own set, nothing of yours touched.",
      reassurance: null,
      accept: 'Show me',
      decline: 'No thanks',
      prominent: false,
      declinable: true,
    });
    const empty = await call('demo_offer', { placement: 'empty_books' });
    assert.equal(empty.value.prominent, true);
    assert.equal(empty.value.declinable, false);
    assert.equal(
      empty.value.reassurance,
      'They arrive as their own set of books, invented. Nothing of yours is touched.',
    );
    assert.deepEqual(Object.keys(empty.value), [
      'question',
      'reassurance',
      'accept',
      'decline',
      'prominent',
      'declinable',
    ]);
    assert.deepEqual(await call('demo_offer', { placement: 'First_run' }), { error: 'unknown placement "First_run"' });
    s.save('demo-offer', shown);
  }

  if (phase === 'provision') {
    const reply = await call('provision_demo');
    assert.ok(!('error' in reply), `provision_demo: ${reply.error}`);
    assert.equal(reply.value.ok, true);
    assert.equal(reply.value.vault, folder);
    s.save('demo-provision', reply);
  }

  if (phase === 'unmarked') {
    const reply = await call('provision_demo');
    assert.deepEqual(reply, { error: sentence('the folder it named is not the made-up household.') });
    s.save('demo-unmarked', reply);
  }

  if (phase === 'stopped') {
    const reply = await call('provision_demo');
    assert.deepEqual(reply, { error: sentence('the daemon is not running yet.') });
    s.save('demo-stopped', reply);
    await s.showReplies('The made-up household', shown);
    await s.shot('demo-stopped');
  }
} finally {
  await s.close();
}
