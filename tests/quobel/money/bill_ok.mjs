// The person's last word about a bill (see bill_ok_test.sh). Phases:
//   withdraw VAULT   the pay control's OK and "Not yet" on one card, then on a second card about the bill
//   pay VAULT        the pay control's OK alone
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens } from '../screens.mjs';

const [phase, vault] = process.argv.slice(2);
const read = (relative) => readFileSync(join(vault, relative), 'utf8');
const billPath = 'Notes/money/bills/2026-10-24-payee.md';
const cardPath = (slug) => `Registry/ana/questions/${slug}.md`;
const okKeys = [
  'approved_at',
  'approved_amount',
  'approved_iban',
  'approved_reference',
  'approved_due',
  'approved_payee',
  'approved_currency',
  'approved_stamp',
];
const field = (text, key) => new RegExp(`\\n${key}: "?([^"\\n]*)"?\\n`).exec(text)?.[1];

const s = await openScreens();
const shown = [];
const answer = async (slug, text) => {
  const reply = await s.invoke('answer_question', { slug, text });
  shown.push([`answer_question ${slug} "${text}"`, reply]);
  assert.ok('value' in reply, JSON.stringify(reply));
  return reply;
};
// The person's press of the app's sheet, as the card's control opens it now.
const pay = async (slug) => {
  const file = `${slug}.md`;
  const view = await s.invoke('bill_pay_view', { file });
  shown.push([`bill_pay_view ${file}`, view]);
  assert.equal(typeof view.value?.sheet?.shown, 'string', JSON.stringify(view));
  const reply = await s.invoke('pay_bill', { file, shown: view.value.sheet.shown });
  shown.push([`pay_bill ${file}`, reply]);
  assert.ok('value' in reply, JSON.stringify(reply));
  return reply;
};
const stamped = () => {
  const bill = read(billPath);
  assert.equal(field(bill, 'status'), 'approved', bill);
  assert.match(field(bill, 'approved_stamp') ?? '', /^[0-9a-f]{64}$/, bill);
  assert.equal(field(bill, 'approved_amount'), '295.00 EUR');
};
const noOk = (what) => {
  const bill = read(billPath);
  assert.equal(field(bill, 'status'), 'asked', `${what}\n${bill}`);
  for (const key of okKeys) assert.ok(!bill.includes(`\n${key}:`), `${what}: ${key} is left\n${bill}`);
  // The bill's own values and words are kept.
  assert.equal(field(bill, 'amount'), '295.00 EUR');
  assert.equal(field(bill, 'iban'), 'FI21 1234 5600 0007 85');
  assert.ok(bill.endsWith('\nThe water bill for the third quarter, found in the mail on 24 October.\n'), bill);
};

try {
  if (phase === 'withdraw') {
    const bill = read(billPath);
    await pay('pay-water');
    stamped();
    await answer('pay-water', 'Not yet');
    noOk('the same card answered "Not yet"');
    const card = read(cardPath('pay-water'));
    assert.match(card, /\nstatus: answered\n/);
    assert.match(card, /\nanswer: "Not yet"\n/);

    await pay('pay-water');
    stamped();
    await answer('pay-water-again', 'Not yet');
    noOk('a second card about the bill answered "Not yet"');
    // What the person sees of the card and the bill once they said "Not yet".
    shown.push([cardPath('pay-water-again'), { value: read(cardPath('pay-water-again')) }]);
    shown.push([billPath, { value: read(billPath) }]);
    shown.push([`${billPath} before`, { value: bill }]);
    s.save('bill-ok-withdrawn', shown);
    await s.showReplies('The OK to pay taken back by "Not yet"', shown);
    await s.shot('bill-ok-withdrawn');
  } else if (phase === 'pay') {
    await pay('pay-water-again');
    stamped();
    await answer('pay-power', 'Not yet');
    assert.equal(field(read('Notes/money/bills/2026-10-24-power.md'), 'status'), 'asked');
    s.save('bill-ok-paid', shown);
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
