// The set-up question and the question cards (see question_cards_test.sh). Phases:
//   setup VAULT FIXTURES LOG   no service: asking, reusing, answering and refusing the set-up card
//   cards VAULT KEY LOG        a stand-in service: answering, dismissing, the OK to pay, the demo
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens } from '../screens.mjs';

const [phase, vault, arg, log] = process.argv.slice(2);
const read = (relative) => readFileSync(join(vault, relative), 'utf8');
const logText = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
// Whether the app log has the line under the tag (a vault window's lines name their vault too).
const logged = (tag, line) =>
  logText()
    .split('\n')
    .some((l) => new RegExp(`\\[${tag}( @ [^\\]]*)?\\] `).test(l) && l.endsWith(line));
const utc = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/;

const s = await openScreens();
const shown = [];
const call = async (label, name, args = {}) => {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
};

try {
  if (phase === 'setup') {
    const card = 'Registry/me/questions/setup-business.md';
    const fixture = (name, asked, answered = '') =>
      readFileSync(join(arg, name), 'utf8').replace('@ASKED_AT@', asked).replace('@ANSWERED_AT@', answered);

    const en = await call('ask_setup_question "en"', 'ask_setup_question', { locale: 'en' });
    assert.match(en.value ?? '', utc, JSON.stringify(en));
    assert.equal(read(card), fixture('setup-business.en.md', en.value));

    rmSync(join(vault, card));
    const fi = await call('ask_setup_question "fi-FI"', 'ask_setup_question', { locale: 'fi-FI' });
    assert.equal(read(card), fixture('setup-business.fi-FI.md', fi.value));

    rmSync(join(vault, card));
    const at = await call('ask_setup_question "de-AT"', 'ask_setup_question', { locale: 'de-AT' });
    const austrian = read(card);
    assert.ok(austrian.includes('For example: “My bank and a credit card. I think'), austrian);

    // Open already: the stored time, and the file as it was.
    const before = statSync(join(vault, card)).mtimeMs;
    const again = await call('ask_setup_question (open)', 'ask_setup_question', {});
    assert.deepEqual(again, { value: at.value });
    assert.equal(read(card), austrian);
    assert.equal(statSync(join(vault, card)).mtimeMs, before);
    assert.ok(
      logged('setup', 'an open card is already there (setup-business.md) — reusing its stamp, writing nothing'),
    );

    const blank = await call('answer_setup_question "   "', 'answer_setup_question', { text: '   ' });
    assert.deepEqual(blank, { error: 'nothing was typed' });
    assert.equal(read(card), austrian);

    const answer = ' We run a bakery and let a flat. Nordea, and a Visa card for the shop.\n';
    const answered = await call('answer_setup_question', 'answer_setup_question', { text: answer, locale: 'en' });
    assert.equal(answered.value?.setup_answered, true, JSON.stringify(answered));
    const written = read(card);
    const answeredAt = /\nanswered_at: (.*)\n/.exec(written)?.[1] ?? '';
    assert.match(answeredAt, utc);
    assert.ok(answeredAt >= at.value);
    assert.equal(written, fixture('setup-business.answered.md', at.value, answeredAt));

    const refused = await call('ask_setup_question (answered)', 'ask_setup_question', { locale: 'en' });
    assert.deepEqual(refused, {
      error:
        'there is already an answered setup card in this vault. Rewriting it would ' +
        'destroy the answer, so nothing was written. If you meant to ask again, remove the card first.',
    });
    assert.ok(logged('setup', 'REFUSING to rewrite an ANSWERED setup card (setup-business.md)'));
    assert.equal(read(card), written);
    s.save('question-cards-setup', shown);
    await s.showReplies('The set-up question', shown);
    await s.shot('question-cards-setup');
  } else if (phase === 'cards') {
    const questions = 'Registry/ana/questions';
    const cardOf = (slug) => read(`${questions}/${slug}.md`);
    const liveness = () => call('run_liveness', 'run_liveness', { books: 'bakery', period: '2026-09' });

    const working = await liveness();
    assert.equal(working.value?.line, 'Reading the September statements', JSON.stringify(working));

    const one = await call('answer_question supplier-split', 'answer_question', {
      slug: 'supplier-split',
      text: ' Bakery ',
    });
    assert.deepEqual(one, { value: 3 });
    const split = cardOf('supplier-split');
    assert.match(split, /\nstatus: answered\n/);
    assert.match(split, /\nanswer: "Bakery"\nanswered_by: user\nanswered_at: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n---\n/);
    assert.ok(split.endsWith('\n\n# Question\n\nWhich books did the flour from Mylly Oy go to?\n'));
    assert.deepEqual((await liveness()).value, {
      line: 'Got it — going back in now.',
      stopped: false,
      working: true,
      sessions_known: true,
    });

    // A payment held back writes no OK.
    const powerBill = read('Notes/money/bills/2026-10-24-power.md');
    assert.deepEqual(
      await call('answer_question pay-power "Not yet"', 'answer_question', { slug: 'pay-power', text: 'Not yet' }),
      { value: 2 },
    );
    assert.equal(read('Notes/money/bills/2026-10-24-power.md'), powerBill);

    // The made-up household changes nothing.
    // The made-up households are recorded in the app's private folder, where no round writes.
    const privateDir = join(process.env.XDG_DATA_HOME, 'Quobel', 'private');
    mkdirSync(privateDir, { recursive: true, mode: 0o700 });
    const marker = join(privateDir, 'demo-households');
    writeFileSync(marker, `${realpathSync(vault)}\n`, { mode: 0o600 });
    const water = cardOf('pay-water');
    const waterBill = read('Notes/money/bills/2026-10-24-payee.md');
    assert.deepEqual(
      await call('answer_question (made-up household)', 'answer_question', { slug: 'pay-water', text: 'Yes, pay it' }),
      { error: 'answer_question: this is the made-up household, so nothing is sent' },
    );
    assert.equal(cardOf('pay-water'), water);
    assert.equal(read('Notes/money/bills/2026-10-24-payee.md'), waterBill);
    rmSync(marker);

    // The pay control: the bill's OK, stamped with the person's key over what the OK covers.
    const view = await call('bill_pay_view pay-water.md', 'bill_pay_view', { file: 'pay-water.md' });
    assert.deepEqual(
      view.value?.rows?.map((r) => r.value),
      ['Helsingin Vesi', '295.00 EUR', 'EUR', 'FI21 1234 5600 0007 85', 'RF18 5390 0754 7034', '2026-11-01'],
      JSON.stringify(view),
    );
    assert.deepEqual(
      await call('pay_bill pay-water.md', 'pay_bill', { file: 'pay-water.md', shown: view.value.sheet.shown }),
      { value: 1 },
    );
    const bill = read('Notes/money/bills/2026-10-24-payee.md');
    const field = (key) => new RegExp(`\\n${key}: "?([^"\\n]*)"?\\n`).exec(bill)?.[1];
    assert.equal(field('status'), 'approved');
    assert.equal(field('approved_at'), /\nanswered_at: (.*)\n/.exec(cardOf('pay-water'))[1]);
    assert.deepEqual(
      ['amount', 'iban', 'reference', 'due', 'currency', 'payee'].map((k) => field(`approved_${k}`)),
      ['295.00 EUR', 'FI21 1234 5600 0007 85', 'RF18 5390 0754 7034', '2026-11-01', 'EUR', 'Helsingin Vesi'],
    );
    // Each value exactly as it stands, so no byte of it can change under the stamp.
    const covered = [
      'bill',
      vault,
      '2026-10-24-payee',
      field('approved_at'),
      ...['amount', 'iban', 'reference', 'due', 'currency', 'payee'].map((k) => field(`approved_${k}`)),
    ].join('\n');
    assert.equal(field('approved_stamp'), createHmac('sha256', readFileSync(arg)).update(covered).digest('hex'));
    assert.ok(bill.endsWith('\nThe water bill for the third quarter, found in the mail on 24 October.\n'), bill);
    assert.ok(logged('bills', "the person's OK to pay Notes/money/bills/2026-10-24-payee.md is written (pay-water)"));
    shown.push(['Notes/money/bills/2026-10-24-payee.md', { value: bill }]);

    assert.deepEqual(
      await call('dismiss_question van-note (blank reason)', 'dismiss_question', { slug: 'van-note', reason: '  ' }),
      { value: 0 },
    );
    assert.ok(!cardOf('van-note').includes('dismiss_reason'));
    assert.deepEqual(
      await call('dismiss_question van-note', 'dismiss_question', { slug: 'van-note', reason: 'We sold the van.' }),
      { value: 0 },
    );
    const van = cardOf('van-note');
    assert.match(van, /\ndismiss_reason: "We sold the van\."\n/);
    assert.match(van, /\n\n## Dismissed \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\n\nWe sold the van\.\n$/);
    assert.deepEqual(await call('answer_question (no such card)', 'answer_question', { slug: 'nobody', text: 'x' }), {
      error: 'no open card with slug nobody',
    });

    // The words as typed, a carriage return too, are what the card holds; a card whose answer
    // YAML would read beside the app's own is left as it is, with the reason.
    const typed = `${questions}/typed.md`;
    writeFileSync(join(vault, typed), '---\nslug: typed\nquestion: "Which account?"\nstatus: open\n---\n');
    assert.deepEqual(
      await call('answer_question typed (CR LF)', 'answer_question', { slug: 'typed', text: 'first\r\nsecond' }),
      { value: 0 },
    );
    assert.match(read(typed), /\nanswer: "first\\r\\nsecond"\n/);
    shown.push([typed, { value: read(typed) }]);
    const planted = `${questions}/planted.md`;
    const plantedText = '---\nslug: planted\nquestion: "Which account?"\nstatus: open\n"answer": the agent\'s\n---\n';
    writeFileSync(join(vault, planted), plantedText);
    const refused = await call('answer_question planted', 'answer_question', { slug: 'planted', text: 'mine' });
    assert.match(
      refused.error ?? '',
      /`answer` reads `` line by line but `the agent's` as YAML, so the answer was not written$/,
    );
    assert.equal(read(planted), plantedText);
    rmSync(join(vault, planted));

    assert.deepEqual(await call('inbox_more_label 0', 'inbox_more_label', { hidden: 0 }), { value: null });
    assert.deepEqual(await call('inbox_more_label 1', 'inbox_more_label', { hidden: 1 }), { value: '+ 1 more' });
    assert.deepEqual(await call('inbox_more_label 12', 'inbox_more_label', { hidden: 12 }), { value: '+ 12 more' });
    s.save('question-cards', shown);
    await s.showReplies('Question cards: answers, dismissals and the OK to pay', shown);
    await s.shot('question-cards');
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
