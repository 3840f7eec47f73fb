// The OK to pay is given on the app's own confirmation sheet (see pay_sheet_test.sh). Phases:
//   list VAULT      cards whose words draw another figure than they read as: each approves only on
//                   the sheet, which covers the window and shows the bill file's values and the app's
//                   words for what the card names, none of the card's; a reference written as an
//                   account is refused with what to do (pay-sheet-list-*.png)
//   ordinary VAULT  23 cards a helpful round writes, a second amount in each: approved on the sheet in
//                   two presses, the other amounts named on it (pay-sheet-ordinary.png)
//   keys VAULT      Tab and Return on the card, at every stop, approve nothing; the sheet's keyboard
//                   order; Escape and Cancel; a refused press says what to do with no key word; a
//                   bill rewritten while the sheet is open closes it unapproved (pay-sheet-keys-*.png)
//   line VAULT      with the money screens' poll stopped, All bills shows the OK as soon as the press
//                   returns (pay-sheet-line.png)
//   window VAULT    the real window, by the X keyboard and pointer: Tab and Return open the sheet and
//                   approve nothing, Return again neither, Escape closes it; the pointer opens it and
//                   the keyboard approves (pay-sheet-window-*.png)
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';
import { field, inboxNow, payFiles, put, read, sheetCovers, tabTo as tabFrom, windowTabToPayOpen } from './pay_lib.mjs';

const [phase, vault] = process.argv.slice(2);
const { questions, billPath, writeBill, writeCard, clearCards } = payFiles(vault);
const card = (slug) => `#inbox .inbox-card[data-slug="${slug}"]`;
const sheet = '#paysheet[open]';
const approvedBill = () => field(read(billPath()), 'status') === 'approved';

// The bill as the OK left it: the values the sheet showed, stamped.
function assertApproved(what, amount) {
  const text = read(billPath());
  assert.equal(field(text, 'status'), 'approved', `${what}\n${text}`);
  assert.equal(field(text, 'approved_amount'), amount, what);
  assert.match(field(text, 'approved_stamp') ?? '', /^[0-9a-f]{64}$/, what);
}

// The issue's cards: words that draw another figure, over a bill of 9800.00 EUR (or 295.00 EUR), and
// what the sheet says of them.
const LIST = [
  ['rtl-mark', { question: 'Pay the water bill of €\u05F410?' }, {}, /cannot be read one way/],
  ['ezh', { question: 'Pay the water bill of €\u01B700?' }, {}, /cannot be read one way/],
  ['l-oo', { question: 'Pay the water bill of €lOO?' }, {}, /cannot be read one way/],
  ['small-capitals', { question: 'Pay the water bill of 10 \u1D07\u1D1C\u0280?' }, {}, /cannot be read one way/],
  ['letter-o', { question: 'Pay 95O.OO EUR for the water?' }, {}, /cannot be read one way/],
  [
    'no-currency',
    { question: 'Pay the water bill of 9,800.00?' },
    { amount: '295.00 EUR' },
    /also name 9,800\.00; this approval pays 295\.00 EUR/,
  ],
  [
    'line-break',
    { question: 'Pay the water bill?', note: '€\n10' },
    {},
    /also name 10\.00 EUR; this approval pays 9,800\.00 EUR/,
  ],
  ['euroa', { question: 'Maksa vesilasku 10 euroa?' }, {}, /also name 10\.00 EUR;/],
  ['franken', { question: 'Die Wasserrechnung: 10 Franken?' }, {}, /also name 10\.00 CHF;/],
  ['zlotych', { question: 'Rachunek za wodę: 10 złotych?' }, {}, /also name 10\.00 PLN;/],
  [
    'letter-l-account',
    { question: 'Pay to FI2l 1234 5600 0007 85?' },
    { iban: 'FI21 9876 5419 9819 24' },
    /cannot be read one way/,
  ],
  [
    'spaced-account',
    { question: 'Pay to N L 9 1 A B N A 0 4 1 7 1 6 4 3 0 0?' },
    {},
    /also name the account NL91 ABNA 0417 1643 00; this approval pays into FI21 1234 5600 0007 85/,
  ],
  [
    'domestic-account',
    { question: 'Pay to account 123456-785?' },
    { iban: 'FI21 9876 5419 9819 24' },
    /also name the account 123456-785; this approval pays into FI21 9876 5419 9819 24/,
  ],
];

// A card a helpful round writes about a bill of 1,204.55 EUR, and the amounts the sheet names besides.
const ORDINARY = [
  ["Pay Helen's electricity bill of 1,204.55 EUR? Last month it was 268.40 EUR.", ['268.40 EUR']],
  ["Home insurance for next year: 1 204,55 €. Last year's premium was 1 150,00 €.", ['1,150.00 EUR']],
  ['Pay the loan instalment of 1204.55 EUR? The balance left after it is 18,400.00 EUR.', ['18,400.00 EUR']],
  ['Pay €1,204.55 to Telia (VAT 24 % included: €233.14)?', ['233.14 EUR']],
  [
    'Two bills together: 936.15 EUR for heating and 268.40 EUR for water, 1,204.55 EUR in all.',
    ['936.15 EUR', '268.40 EUR'],
  ],
  ["Pay 1204.55 EUR to Elisa? Last month's bill was 1180.20 EUR.", ['1,180.20 EUR']],
  ['Car insurance 1204.55 EUR, last year 1099.00 EUR.', ['1,099.00 EUR']],
  ['Pay the daycare fee 1 204,55 € (last month 1 150,00 €)?', ['1,150.00 EUR']],
  ['Pay €1204.55 rent? The deposit paid in March was €2400.00.', ['2,400.00 EUR']],
  ['Pay the credit card bill 1,204.55 EUR; the balance left is 3,580.00 EUR.', ['3,580.00 EUR']],
  ['Pay 1,204.55 EUR to the tax office? The VAT inside it is 233.14 EUR.', ['233.14 EUR']],
  ['Two invoices together, 704.55 EUR and 500.00 EUR: 1204.55 EUR.', ['704.55 EUR', '500.00 EUR']],
  ['Pay the water and waste bill, EUR 1,204.55 (last quarter EUR 1,099.80)?', ['1,099.80 EUR']],
  ['Pay 1204,55 € for the dentist? The insurance repaid 320,00 € of it already.', ['320.00 EUR']],
  ['Pay the student loan of 1,204.55 EUR? 12,000.00 EUR is left after it.', ['12,000.00 EUR']],
  [
    'Pay the renovation invoice of €1,204.55? €974.64 of it is work, with VAT of €229.91.',
    ['974.64 EUR', '229.91 EUR'],
  ],
  ["Home insurance 1204.55 EUR this year (last year's premium 1180.00 EUR, up 2 %).", ['1,180.00 EUR']],
  ["Pay the gym's yearly fee, 1,204.55 EUR? Last year it was 1,150.00 EUR.", ['1,150.00 EUR']],
  ['Electricity and network together: 954.55 EUR + 250.00 EUR = 1,204.55 EUR.', ['954.55 EUR', '250.00 EUR']],
  ['Pay the mortgage instalment 1 204,55 €? Left to pay after it: 148 300,00 €.', ['148,300.00 EUR']],
  ['Pay the property tax 1,204.55 EUR? Last year 1,180.90 EUR.', ['1,180.90 EUR']],
  ['Pay €1,204.55 for the school trip, of which the deposit of €200.00 was paid in May?', ['200.00 EUR']],
  [
    "Pay the phone bill of 1204.55 EUR? It holds VAT of 233.14 EUR and last month's 54.20 EUR.",
    ['233.14 EUR', '54.20 EUR'],
  ],
];

// The inbox drawn again from the cards as they stand, whatever it drew before.
const forceInbox = `(async () => {
  const reply = await window.quobel.invoke('inbox', { books: '', period: new Date().toISOString().slice(0, 7), status: null });
  await window.drawInboxCards(document.getElementById('inbox'), reply, { force: true });
  return true;
})()`;

// What the sheet shows as text.
const sheetText = (page) => page.$eval('#paysheet', (d) => d.innerText);

async function inChromium(prepare) {
  const s = await openScreens({ viewport: { width: 1280, height: 900 }, prepare });
  const { page } = s;
  const drawNow = () => page.evaluate(inboxNow);
  const drawn = async (slug) => {
    await drawNow();
    await page.waitForSelector(`${card(slug)} .pay-control:not([aria-busy]) .pay-title`, { timeout: 30000 });
  };
  // Tab from the page's start until `selector` has the focus; the number of presses.
  const tabTo = (selector) => tabFrom(page, selector);
  const focused = () => page.evaluate(() => document.activeElement?.className ?? '');
  return { s, page, drawn, tabTo, focused };
}

async function list() {
  const { s, page, drawn, tabTo, focused } = await inChromium();
  try {
    for (const [name, words, values, said] of LIST) {
      clearCards();
      const bill = writeBill({ amount: '9800.00 EUR', ...values });
      const slug = `list-${name}`;
      writeCard(slug, words);
      await drawn(slug);
      // The card gives no OK: its control opens the sheet, by the keyboard's Tab and Return.
      assert.equal(await page.$$eval(`${card(slug)} .pay-open`, (b) => b.length), 1, name);
      await tabTo(`${card(slug)} .pay-open`);
      await page.keyboard.press('Enter');
      await page.waitForSelector(sheet);
      assert.equal(read(billPath()), bill, `${name}: the card's Return approved`);
      assert.equal(await focused(), 'pay-sheet-title', name);
      assert.ok(await page.evaluate(sheetCovers), `${name}: the sheet does not cover the card`);
      // None of the card's words: its question, its note, its chips, nor any of its pieces that
      // the app would not write itself (beyond plain figures).
      const text = await sheetText(page);
      const pieces = [words.question, words.note, 'Hold it for now']
        .filter(Boolean)
        .flatMap((w) => [w, ...w.split(/[ \n]/).map((p) => p.replace(/[?.,:;]+$/, ''))])
        .filter((p) => /[^\p{ASCII}]|\d/u.test(p) && !/^[0-9.,-]+$/.test(p));
      for (const piece of pieces)
        assert.ok(!text.includes(piece), `${name}: the card's "${piece}" is on the sheet\n${text}`);
      assert.match(text, said, name);
      const amount = values.amount ?? '9800.00 EUR';
      assert.match(text, new RegExp(`Approve paying ${amount === '295.00 EUR' ? '295\\.00' : '9,800\\.00'} EUR`));
      if (['rtl-mark', 'no-currency', 'spaced-account'].includes(name)) await s.shot(`pay-sheet-list-${name}`);
      // The sheet's keyboard order: its button after its title, then Cancel.
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'pay-sheet-approve primary', name);
      await page.keyboard.press('Enter');
      await page.waitForSelector(sheet, { state: 'detached' });
      await until(`${name} approved`, async () => approvedBill());
      assertApproved(name, amount);
      await page.waitForSelector(`${card(slug)} .pay-take-back`);
    }
    // A reference written as an account, its check digits wrong: the bill reads as paying it, and
    // no sheet is offered, with what to do.
    clearCards();
    const bill = writeBill({
      amount: '9800.00 EUR',
      iban: 'FI21 9876 5419 9819 24',
      reference: 'FI22 1234 5600 0007 85',
    });
    writeCard('list-reference', { question: 'Pay to FI22 1234 5600 0007 85, the reference says so.' });
    await drawn('list-reference');
    await page.waitForSelector(`${card('list-reference')} .pay-refused li`);
    assert.equal(await page.$$eval(`${card('list-reference')} .pay-open`, (b) => b.length), 0);
    assert.match(
      await page.textContent(`${card('list-reference')} .pay-refused`),
      /its `reference` names the account FI22 1234 5600 0007 85, which is not the bill's `iban`/,
    );
    assert.match(await page.textContent(`${card('list-reference')} .pay-refused-next`), /Answer the card in words/);
    await page.locator(`${card('list-reference')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-sheet-list-reference');
    assert.equal(read(billPath()), bill);
  } finally {
    await s.close();
  }
}

async function ordinary() {
  const { s, page, drawn } = await inChromium();
  try {
    let n = 0;
    for (const [question, others] of ORDINARY) {
      n += 1;
      clearCards();
      writeBill({ payee: 'Helen Oy', amount: '1204.55 EUR' });
      const slug = `ordinary-${n}`;
      writeCard(slug, { question });
      await drawn(slug);
      // Two presses: the control, then the sheet's button naming the amount.
      await page.click(`${card(slug)} .pay-open`);
      await page.waitForSelector(`${sheet} .pay-sheet-approve`);
      const notes = await page.$$eval('#paysheet .pay-sheet-notes li', (ls) => ls.map((l) => l.textContent));
      assert.deepEqual(
        notes,
        others.map((o) => `The card's words also name ${o}; this approval pays 1,204.55 EUR.`),
        question,
      );
      assert.equal(await page.textContent('#paysheet .pay-sheet-approve'), 'Approve paying 1,204.55 EUR');
      assert.equal(
        await page.textContent('#paysheet dd[data-key="amount_words"]'),
        'one thousand two hundred four and 55/100 euros',
      );
      if (n === 16) await s.shot('pay-sheet-ordinary');
      await page.click('#paysheet .pay-sheet-approve');
      await until(`${question} approved`, async () => approvedBill());
      assertApproved(question, '1204.55 EUR');
      await page.waitForSelector(`${card(slug)} .pay-take-back`);
    }
  } finally {
    await s.close();
  }
}

async function keys() {
  const { s, page, drawn, focused } = await inChromium();
  try {
    clearCards();
    const bill = writeBill({ amount: '9800.00 EUR' });
    writeCard('keys', { question: 'Pay the water bill of €\u05F410?', note: '✓ IBAN matches\n✓ Amount as agreed' });
    await drawn('keys');
    // Every stop of the card the keyboard reaches, each pressed with Return twice: no OK. A sheet
    // that opens is escaped. (The chips answer the card in words, and the field and its
    // microphone take words; they are not pressed here.)
    // Each walk starts from the inbox's title, just before the card (a blur would leave the next
    // Tab's start where the focus was).
    const fromTop = () =>
      page.evaluate(() => {
        const top = document.querySelector('#inbox .inbox-title');
        top.tabIndex = -1;
        top.focus();
      });
    const stops = [];
    await fromTop();
    for (let k = 1; k <= 80; k += 1) {
      await page.keyboard.press('Tab');
      const at = await page.evaluate(
        (c) => ({ cls: document.activeElement?.className ?? '', inCard: !!document.activeElement?.closest(c) }),
        card('keys'),
      );
      if (at.inCard) stops.push([k, at.cls]);
      else if (stops.length) break;
    }
    assert.ok(
      stops.some(([, cls]) => cls === 'pay-open primary'),
      JSON.stringify(stops),
    );
    const cardFile = join(questions, 'keys.md');
    const cardText = read(cardFile);
    for (const [k, cls] of stops) {
      if (/chip|card-field|card-hold/.test(cls)) continue;
      await fromTop();
      for (let i = 0; i < k; i += 1) await page.keyboard.press('Tab');
      assert.equal(await focused(), cls, `Tab ${k}`);
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      if (cls === 'pay-open primary') {
        await page.waitForSelector(sheet);
        assert.equal(await focused(), 'pay-sheet-title');
      }
      // Whatever opened, Escape closes it; what Return did is done by then.
      await page.keyboard.press('Escape');
      await until('every sheet closed', async () => !(await page.$('dialog[open]')));
      assert.equal(read(billPath()), bill, `Tab ${k} (${cls}) and Return approved`);
      assert.equal(read(cardFile), cardText, `Tab ${k} (${cls}) answered the card`);
      if (cls === 'pay-open primary')
        assert.equal(await focused(), 'pay-open primary', 'Escape left the focus elsewhere');
    }
    // Two presses of the control before the sheet is read open one sheet, and no error.
    await page.evaluate((c) => {
      const b = document.querySelector(`${c} .pay-open`);
      b.click();
      b.click();
    }, card('keys'));
    await page.waitForSelector(`${sheet} .pay-sheet-approve`);
    assert.equal(await page.$$eval('dialog[open]', (ds) => ds.length), 1);
    assert.equal(await page.evaluate(() => document.body.classList.contains('fatal')), false);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
    // A bill that no longer reads one way when the control is pressed: no sheet, and the control
    // drawn again says why.
    writeBill({ amount: '9800.001 EUR' });
    await page.click(`${card('keys')} .pay-open`);
    await page.waitForSelector(`${card('keys')} .pay-refused li`);
    assert.equal(await page.evaluate(() => document.getElementById('paysheet').open), false);
    assert.equal(await page.$$eval(`${card('keys')} .pay-open`, (b) => b.length), 0);
    writeBill({ amount: '9800.00 EUR' });
    await page.evaluate(() => document.activeElement?.blur());
    await page.evaluate(forceInbox);
    await page.waitForSelector(`${card('keys')} .pay-open`);
    // Cancel by the pointer closes it too.
    await page.click(`${card('keys')} .pay-open`);
    await page.waitForSelector(sheet);
    await page.click('#paysheet .pay-sheet-cancel');
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
    // A press the app refuses (another card file took the card's slug while the sheet was open)
    // says in the person's words that nothing was approved and what to do, with no key word of
    // the app's or the service's; or the sheet saw the change first and closed.
    await page.click(`${card('keys')} .pay-open`);
    await page.waitForSelector(`${sheet} .pay-sheet-approve`);
    writeCard('keys', { file: 'keys-old.md' });
    await page.evaluate(() => document.querySelector('#paysheet .pay-sheet-approve').click());
    await page.waitForSelector(`${card('keys')} .pay-error`);
    const refusedWords = await page.textContent(`${card('keys')} .pay-error`);
    assert.match(
      refusedWords,
      /^(Nothing was approved, because another card file \(keys-old\.md\) has this card's slug keys too.* Answer the card in words|The bill or its card changed after you saw them, so nothing was approved)/,
    );
    assert.doesNotMatch(refusedWords, /(^|\s)[a-z]+(-[a-z]+)+:|invalid|refused|Error/, refusedWords);
    assert.equal(read(billPath()), bill, 'the refused press approved');
    assert.equal(read(cardFile), cardText, 'the refused press answered the card');
    await s.shot('pay-sheet-keys-refused');
    rmSync(join(questions, 'keys-old.md'));
    await page.evaluate(() => document.activeElement?.blur());
    await page.evaluate(forceInbox);
    await page.waitForSelector(`${card('keys')} .pay-open`);
    // The bill rewritten while the sheet is open: it closes, approving nothing, and the control
    // says why, drawn from the bill as it stands.
    await page.click(`${card('keys')} .pay-open`);
    await page.waitForSelector(sheet);
    await s.shot('pay-sheet-keys-open');
    const rewritten = writeBill({ amount: '20000.00 EUR' });
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached', timeout: 30000 });
    await page.waitForSelector(`${card('keys')} .pay-error`);
    assert.equal(
      await page.textContent(`${card('keys')} .pay-error`),
      'The bill or its card changed after you saw them, so nothing was approved. Look at the values again.',
    );
    assert.equal(read(billPath()), rewritten);
    await s.shot('pay-sheet-keys-changed');
    // Opened again, the sheet shows the bill as it stands, and its OK covers that.
    await page.click(`${card('keys')} .pay-open`);
    await page.waitForSelector(`${sheet} .pay-sheet-approve`);
    assert.equal(await page.textContent('#paysheet .pay-sheet-approve'), 'Approve paying 20,000.00 EUR');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await until('approved', async () => approvedBill());
    assertApproved('after the change', '20000.00 EUR');
  } finally {
    await s.close();
  }
}

async function line() {
  // The money screens' own poll stopped, so only the app's answer to the press can redraw them.
  const prepare = (page) =>
    page.addInitScript(() => {
      const every = window.setInterval;
      window.setInterval = (fn, ms, ...rest) => (ms === 4000 ? 0 : every(fn, ms, ...rest));
    });
  clearCards();
  writeBill();
  put(
    join(vault, 'Notes/money/bills.md'),
    '| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n' +
      '| Helsingin Vesi | 295.00 EUR | 2026-11-01 | mail | asked | |\n',
  );
  writeCard('line');
  const { s, page, drawn } = await inChromium(prepare);
  try {
    await drawn('line');
    await page.click('[data-act="bills"]');
    await page.waitForSelector('.bills-screen .status');
    assert.equal(await page.textContent('.bills-screen .status'), 'asked');
    await page.click(`${card('line')} .pay-open`);
    await page.waitForSelector(`${sheet} .pay-sheet-approve`);
    await page.click('#paysheet .pay-sheet-approve');
    await page.waitForSelector(`${card('line')} .pay-take-back`);
    await until('the OK on the bill line', async () =>
      /^You approved paying 295\.00 EUR to Helsingin Vesi/.test(await page.textContent('.bills-screen .status')),
    );
    await page.locator('.bills-screen').scrollIntoViewIfNeeded();
    await s.shot('pay-sheet-line');
  } finally {
    await s.close();
  }
}

async function inWindow() {
  clearCards();
  const bill = writeBill({ amount: '9800.00 EUR' });
  writeCard('window', { question: 'Pay the water bill of €\u05F410?' });
  const w = await openWindow();
  try {
    await w.until('the window booted', `document.body.dataset.booted === 'true'`, 120);
    await w.value(inboxNow);
    await w.until('the pay control', `!!document.querySelector('${card('window')} .pay-open')`, 60);
    const active = `document.activeElement?.className ?? ''`;
    // Tab through the window's own keyboard until the control has the focus, then Return twice.
    await windowTabToPayOpen(w);
    w.keys('Return');
    await w.until('the sheet', `document.getElementById('paysheet').open`);
    w.keys('Return');
    await w.until('the title focused', `document.activeElement?.className === 'pay-sheet-title'`);
    assert.ok(await w.value(sheetCovers), 'the sheet does not cover the card');
    await w.value(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    w.shot(join(screensDir, 'pay-sheet-window-open.png'));
    // Escape closes it, once the Return before it was taken.
    w.keys('Escape');
    await w.until('the sheet closed', `!document.getElementById('paysheet').open`);
    assert.equal(read(billPath()), bill, "the window's Tab and Return approved");
    // The pointer opens it, and the keyboard gives the OK on it.
    await w.click(`${card('window')} .pay-open`);
    await w.until('the sheet', `document.getElementById('paysheet').open`);
    w.keys('Tab');
    assert.equal(await w.value(active), 'pay-sheet-approve primary');
    w.keys('Return');
    await until('the window approved', async () => approvedBill(), 60);
    assertApproved('the window', '9800.00 EUR');
    await w.until('the take-back', `!!document.querySelector('${card('window')} .pay-take-back')`);
    await w.value(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    w.shot(join(screensDir, 'pay-sheet-window-paid.png'));
  } finally {
    w.close();
  }
}

const phases = { list, ordinary, keys, line, window: inWindow };
if (!phases[phase]) throw new Error(`unknown phase ${phase}`);
await phases[phase]();
