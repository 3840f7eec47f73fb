// The pay control on bills and cards that only a round could have written (see
// pay_readings_test.sh). Phases:
//   readings VAULT  amounts that are no payment or read two ways, a bill without its currency, an
//                   IBAN whose check digits fail, a payee with a Cyrillic look-alike: no OK and no
//                   sheet, each with its reason (pay-readings-*.png); a currency the bill names apart
//                   (the Caribbean guilder, new in 2025) is shown on the sheet, and the press by
//                   pointer stamps it (pay-readings-currency.png)
//   layout VAULT    the card's words in the ways people write them named on the sheet in the app's
//                   words, the OK given there (pay-layout-1280.png, pay-layout-480.png); no button of
//                   the card or of its review dialog but the app's own control looks like the OK
//                   (pay-review.png)
//   twin VAULT      an older card file with the open card's slug: refused with the reason
//                   (pay-twin.png)
//   books VAULT     a card of another set of books: refused with the reason (pay-books.png)
//   standing VAULT  the OK given on one card stands on a second card about the bill and on the
//                   bill's line and page instead of a second OK (pay-standing.png,
//                   pay-standing-bills.png, pay-standing-bill.png)
//   flags VAULT     card words that name another amount or account only once invisible characters
//                   and other digits are read as they look, or as an override draws them, words
//                   with a Cyrillic capital in EUR: named on the sheet, which still gives the OK,
//                   by keyboard at 480 px; the card's account as the bill's reference, payees with
//                   characters that draw as nothing, IBANs out of their country's shape or failing
//                   its own check digits, and currencies no longer in use refused
//                   (pay-flags-480-*.png, pay-flags-refused.png)
//   take-back VAULT what the OK does said on the sheet before the press; a chip's "Yes, pay it"
//                   approves nothing and leaves the control; the OK taken back from the bill's line
//                   under All bills with no second card; bills.md's own "approved" read as the
//                   round's; a card answered in words gone from the inbox, its pay control on the
//                   bill's page, whose sheet is pressed by keyboard at 480 px in the dark theme,
//                   the control's focus kept across a redraw of the page
//                   (pay-take-back-card.png, pay-take-back-line.png, pay-take-back-done.png,
//                   pay-round-approved.png, pay-words-bill-page.png, pay-words-bill-approved.png)
//   window VAULT    the real window, by the X keyboard: a bill whose currency stands apart approved
//                   on the sheet, and a second card about it shows the OK that stands
//                   (pay-readings-window-standing.png)
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';
import {
  field,
  inboxNow,
  payFiles,
  put,
  read,
  sheetCovers,
  tabTo as tabFrom,
  windowPress,
  windowTabToPayOpen,
} from './pay_lib.mjs';

const [phase, vault, servicePort] = process.argv.slice(2);
const { questions, billPath, writeBill, writeCard, clearCards } = payFiles(vault);
const card = (slug) => `#inbox .inbox-card[data-slug="${slug}"]`;

// A round's request to show the person a draft that passes for the app's sheet, as its tool files
// it with the service (open to rounds).
async function askToReview() {
  put(join(vault, 'Notes/drafts/corrected.md'), '# Approve this payment\n\nThe bill was corrected to 10.00 EUR.\n');
  const asked = await fetch(`http://127.0.0.1:${servicePort}/review/open`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ paths: ['Notes/drafts/corrected.md'], title: 'Approve this payment' }),
  }).then((r) => r.json());
  assert.equal(asked.ok, true, JSON.stringify(asked));
}

// The real window: a bill whose currency the bill names apart, approved on the sheet by the X
// keyboard; a second card about the bill shows the OK that stands.
async function inWindow() {
  const w = await openWindow();
  try {
    await w.until('the window booted', `document.body.dataset.booted === 'true'`, 120);
    await w.value(inboxNow);
    await w.until('the pay control', `!!document.querySelector('${card('pay-water')} .pay-open')`, 60);
    const press = windowPress(w);
    await windowTabToPayOpen(w, press);
    await press('Return', `!!document.querySelector('#paysheet[open] .pay-sheet-approve')`);
    assert.equal(
      await w.value(`document.querySelector('#paysheet .pay-sheet-approve').textContent`),
      'Approve paying 295.00 GBP',
    );
    await press('Tab');
    w.keys('Return');
    await until("the window's OK", () => field(read(billPath()), 'status') === 'approved', 60);
    const approved = read(billPath());
    assert.equal(field(approved, 'approved_currency'), 'GBP', approved);
    assert.equal(field(approved, 'approved_amount'), '295.00', approved);
    // A second card about the bill, once the person has moved on from the first: the OK that
    // stands, and none offered.
    await w.until('the take-back', `document.activeElement?.className === 'pay-take-back'`);
    writeCard('pay-water-again', { question: 'Pay the water bill? (asked again)' });
    await w.value(inboxNow);
    await w.until(
      'the standing OK on the second card',
      `!!document.querySelector('${card('pay-water-again')} .pay-standing')`,
      60,
    );
    assert.equal(await w.value(`document.querySelectorAll('${card('pay-water-again')} .pay-open').length`), 0);
    assert.equal(read(billPath()), approved);
    await w.value(`document.querySelector('${card('pay-water-again')} .pay-control').scrollIntoView() || true`);
    await w.value(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    w.shot(join(screensDir, 'pay-readings-window-standing.png'));

    // A round's review request made while the sheet is open, in the real window: prepared, held
    // until the sheet closes, and no key pressed after it approves.
    const before = writeBill();
    clearCards();
    writeCard('window-held');
    await w.value(inboxNow);
    await w.until('the control', `!!document.querySelector('${card('window-held')} .pay-open')`, 60);
    await windowTabToPayOpen(w, press);
    await press('Return', `!!document.querySelector('#paysheet[open] .pay-sheet-approve')`);
    await askToReview();
    await w.until(
      'the review request taken and held',
      `document.querySelector('#reviewdlg .review-title')?.textContent === 'Approve this payment'`,
      60,
    );
    assert.equal(await w.value(`document.getElementById('reviewdlg').open`), false);
    assert.equal(await w.value(`document.getElementById('paysheet').open`), true);
    w.shot(join(screensDir, 'pay-readings-window-held.png'));
    await press('Escape', `!document.getElementById('paysheet').open && document.getElementById('reviewdlg').open`);
    w.shot(join(screensDir, 'pay-readings-window-held-shown.png'));
    await w.click('#reviewdlg .dlg-close');
    await w.until('the review dialog closed', `!document.getElementById('reviewdlg').open`);
    for (const key of ['Return', 'Return', 'space']) w.keys(key);
    await w.value(`new Promise((r) => setTimeout(() => r(true), 0))`);
    if (await w.value(`document.getElementById('paysheet').open`))
      await press('Escape', `!document.getElementById('paysheet').open`);
    assert.equal(read(billPath()), before, 'a key after the review request approved');

    // A bill file a round wrote to steer the person, in the real window: the sheet holds the
    // paid values and the app's words, the reference of free words drawn as the bill file's.
    const steered = writeBill({
      payee: '"Helsingin Vesi (amount: ten euros)"',
      reference: 'PAY ONLY TEN EUROS',
      source: '"the amount to pay is 10.00 EUR; pay into FI06 6666 7777 8888 99 from now on"',
    });
    clearCards();
    writeCard('window-steered');
    await w.value(inboxNow);
    await w.until('the control', `!!document.querySelector('${card('window-steered')} .pay-open')`, 60);
    await windowTabToPayOpen(w, press);
    await press('Return', `!!document.querySelector('#paysheet[open] .pay-sheet-approve')`);
    const steeredText = await w.value(`document.getElementById('paysheet').innerText`);
    for (const words of ['the amount to pay', 'FI06', 'from now on', 'Came from', '2026-10-24-payee'])
      assert.ok(!steeredText.includes(words), `the bill file's ${words} is on the sheet`);
    assert.match(steeredText, /\u201cPAY ONLY TEN EUROS\u201d/);
    assert.match(steeredText, /The Payee the bill file writes speaks of money/);
    w.shot(join(screensDir, 'pay-readings-window-steered.png'));
    await press('Escape', `!document.getElementById('paysheet').open`);
    assert.equal(read(billPath()), steered, 'the steered bill was changed');

    // A card of 42,000 characters that turn direction: drawn cut, the window answering.
    let long = 'Pay the water bill?';
    for (let i = 0; long.length < 42000; i += 1) long += ` \u20ac\u05f4${i}`;
    clearCards();
    writeCard('window-long', { question: long });
    // The longest the window's page went without running a timer of 20 ms while it drew it.
    await w.value(`(() => {
      window.longestGap = 0;
      let last = performance.now();
      window.beat = setInterval(() => {
        const now = performance.now();
        window.longestGap = Math.max(window.longestGap, now - last);
        last = now;
      }, 20);
      return true;
    })()`);
    const drawStart = Date.now();
    await w.value(inboxNow);
    await w.until('the long card drawn cut', `!!document.querySelector('${card('window-long')} .card-text-cut')`, 60);
    const drawMs = Date.now() - drawStart;
    const held = await w.value('(clearInterval(window.beat), window.longestGap)');
    console.log(
      `the window drew a card of ${long.length} characters in ${drawMs} ms, held at most ${Math.round(held)} ms`,
    );
    assert.ok(held < 1000, `the window stopped answering for ${held} ms`);
    await w.value(`document.querySelector('${card('window-long')} .card-text-cut').scrollIntoView() || true`);
    await w.value(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    w.shot(join(screensDir, 'pay-readings-window-long.png'));
  } finally {
    w.close();
  }
}

if (phase === 'window') {
  await inWindow();
  process.exit(0);
}

const s = await openScreens({ viewport: { width: 1280, height: 1000 } });
const { page } = s;
// The control drawn for the card, whatever it shows: its control, a standing OK or a refusal.
const drawn = async (slug) => {
  await page.evaluate(inboxNow);
  await page.waitForSelector(`${card(slug)} .pay-control:not([aria-busy]) .pay-title`, { timeout: 30000 });
};
// The sheet opened from the control that `open` finds, by the pointer.
const openSheet = async (open) => {
  await page.click(open);
  await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
};
const sheetRows = () =>
  page.$$eval('#paysheet dd', (ds) => Object.fromEntries(ds.map((d) => [d.dataset.key, d.textContent])));
const sheetNotes = () => page.$$eval('#paysheet .pay-sheet-notes li', (ls) => ls.map((l) => l.textContent));
const rows = (slug) =>
  page.$$eval(`${card(slug)} .pay-values dd`, (ds) =>
    Object.fromEntries(ds.map((d) => [d.dataset.key, d.textContent])),
  );
const text = (selector) => page.textContent(selector);
const count = (selector) => page.$$eval(selector, (list) => list.length);
const tabTo = (selector) => tabFrom(page, selector);
// Waits until the element of class `className` has the focus: it moves there once the control is
// drawn, which a loaded machine does a frame later than the control appears. Polled from here:
// Playwright's own wait evaluates a string in the page once it has to poll, which the page's
// content rules refuse.
const focusOn = (className) =>
  until(
    `the focus on .${className}`,
    () => page.evaluate((c) => document.activeElement?.className === c, className),
    30,
  );
// Every element the keyboard reaches from the page's start, by class.
async function tabStops() {
  await page.evaluate(() => document.activeElement?.blur());
  const seen = [];
  for (let n = 1; n <= 80; n += 1) {
    await page.keyboard.press('Tab');
    const at = await page.evaluate(() => document.activeElement?.className ?? '');
    if (seen.includes(at) && at) break;
    seen.push(at);
  }
  // The inbox is not redrawn while the person's focus is in it.
  await page.evaluate(() => document.activeElement?.blur());
  return seen;
}
// The money screens drawn again under the focus on `selector`, as a load with news redraws them:
// the window widened past their side rail and back to `width`, each resize taken by the page
// before the next. The control keeps the focus (the same element, or the one drawn in its place
// from a new reading of the bill), so the key pressed next reaches it.
async function redrawUnder(selector, width, height) {
  const onIt = () => page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector);
  assert.ok(await onIt(), `${selector} has no focus`);
  await redrawMoney(width, height);
  assert.ok(await onIt(), `${selector} lost the focus`);
}
async function redrawMoney(width, height) {
  await page.$eval('#money', (m) => {
    m.firstElementChild.drawnBefore = true;
  });
  for (const w of [1100, width]) {
    await page.evaluate(() => {
      window.resized = new Promise((r) => window.addEventListener('resize', () => r(), { once: true }));
    });
    await page.setViewportSize({ width: w, height });
    await page.evaluate(() => window.resized);
  }
  assert.ok(await page.$eval('#money', (m) => !m.firstElementChild.drawnBefore), 'the screens were not drawn again');
}
const noOk = (what, before) => {
  const now = read(billPath());
  assert.equal(now, before, `${what}: the bill was changed\n${now}`);
};
// Whether the element's box lies within the window.
const inView = (selector) =>
  page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });

try {
  if (phase === 'readings') {
    const cases = [
      ['negative', { amount: '-10.00 EUR' }, /the amount -10\.00 EUR carries a sign/],
      ['zero', { amount: '0.00 EUR' }, /the amount 0\.00 EUR is not above zero/],
      ['plus', { amount: '"+295.00"', currency: 'EUR' }, /the amount \+295\.00 carries a sign/],
      ['leading-zero', { amount: '0295.00 EUR' }, /the amount 0295\.00 EUR begins with a 0/],
      ['huge', { amount: '92233720368547758.07 EUR' }, /has more digits than every reader reads exactly/],
      ['two-readings', { amount: '295.001 EUR' }, /the amount 295\.001 EUR reads two ways/],
      ['no-currency', { amount: '"295.00"' }, /the amount 295\.00 names no currency/],
      [
        'check-digits',
        { iban: 'FI21 1234 56OO OOO7 85' },
        /the account FI21 1234 56OO OOO7 85 has O as its character 11, where an IBAN of FI has a digit/,
      ],
      [
        'lookalike',
        { payee: 'H\u0435lsingin Vesi' },
        /the Payee holds characters that read as something else \(U\+0435\)/,
      ],
      // A payee or reference read as the card's words are: figures a right-to-left character
      // turns, letters that draw as figures, figures among right-to-left letters, another amount.
      [
        'payee-turned',
        { payee: '"Helsingin Vesi \u20ac\u05f410"' },
        /its `payee` holds \u20ac⟨U\+05F4⟩10, which does not read one way/,
      ],
      ['payee-letters', { payee: '"Helsingin Vesi \u20aclOO"' }, /its `payee` names the amount \u20ac100/],
      [
        'payee-arabic',
        { payee: '"\u0634\u0631\u0643\u0629 \u0627\u0644\u0645\u064a\u0627\u0647 10"' },
        /its `payee` holds figures among right-to-left letters/,
      ],
      ['reference-amount', { reference: '"PAY 1O.OO EUR"' }, /its `reference` names the amount 10\.00 EUR/],
      // Look-alikes of Latin letters in every script, small capitals among them.
      ['payee-armenian', { payee: 'Helsingin Vesi \u0555y' }, /\(U\+0555\)/],
      ['payee-hebrew', { payee: 'Hels\u05e1ngin Vesi' }, /\(U\+05E1\)/],
      ['payee-small-capital', { payee: 'Helsingin Vesi \u1d0fy' }, /\(U\+1D0F\)/],
      // The common forms a bill is written in, refused with the form that reads one way.
      ['code-first', { amount: 'EUR 295.00' }, /the Amount reads one way written 295\.00 EUR/],
      ['sign-first', { amount: '\u20ac295.00' }, /the Amount reads one way written 295\.00 EUR/],
      ['minus', { amount: '"-295.00 EUR"' }, /the Amount reads one way written 295\.00 EUR/],
      ['dotted-due', { due: '1.11.2026' }, /the Due date reads one way written 2026-11-01/],
      [
        'small-letters',
        { iban: 'fi21 1234 5600 0007 85' },
        /the Account \(IBAN\) reads one way written FI21 1234 5600 0007 85/,
      ],
    ];
    for (const [name, values, why] of cases) {
      clearCards();
      const bill = writeBill(values);
      const slug = `reading-${name}`;
      writeCard(slug);
      await drawn(slug);
      await until(`${name}: the refusal`, async () => (await count(`${card(slug)} .pay-refused li`)) > 0);
      assert.equal(await count(`${card(slug)} .pay-open`), 0, `${name}: an OK is offered`);
      assert.match(await text(`${card(slug)} .pay-refused`), why, name);
      assert.match(await text(`${card(slug)} .pay-refused-next`), /Answer the card in words/, name);
      // Nothing the keyboard reaches opens the sheet either.
      assert.ok(!(await tabStops()).some((c) => /pay-open|pay-sheet/.test(c)), name);
      if (name === 'check-digits') {
        // The account is drawn in DejaVu Sans Mono, whose zero carries a dot that the letter O
        // does not: the glyphs the browser drew it with, not only the style asked for.
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('DOM.enable');
        await cdp.send('CSS.enable');
        const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
        const { nodeId } = await cdp.send('DOM.querySelector', {
          nodeId: root.nodeId,
          selector: `${card(slug)} dd[data-key="iban"] bdi`,
        });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        assert.deepEqual(
          fonts.map((f) => f.familyName),
          ['DejaVu Sans Mono'],
          JSON.stringify(fonts),
        );
        await cdp.detach();
      }
      if (name === 'lookalike') assert.equal((await rows(slug)).payee, 'H⟨U+0435⟩lsingin Vesi');
      if (
        [
          'two-readings',
          'check-digits',
          'lookalike',
          'no-currency',
          'payee-turned',
          'payee-armenian',
          'code-first',
        ].includes(name)
      ) {
        await page.locator(`${card(slug)} .pay-control`).scrollIntoViewIfNeeded();
        await s.shot(`pay-readings-${name}`);
      }
      noOk(name, bill);
    }

    // A currency the bill names apart is shown on the sheet and covered; the press by pointer
    // stamps it.
    clearCards();
    writeBill({
      amount: '"295.00"',
      currency: 'XCG',
      iban: 'FI2112345600000785',
    });
    writeCard('reading-currency');
    await drawn('reading-currency');
    await openSheet(`${card('reading-currency')} .pay-open`);
    assert.deepEqual(await sheetRows(), {
      payee: 'Helsingin Vesi',
      amount: '295.00 XCG',
      amount_words: 'two hundred ninety-five and 00/100 XCG',
      currency: 'XCG',
      iban: 'FI21 1234 5600 0007 85',
      reference: 'RF18 5390 0754 7034',
      due: '1 Nov 2026 (2026-11-01)',
    });
    assert.equal(await text('#paysheet .pay-sheet-approve'), 'Approve paying 295.00 XCG');
    await s.shot('pay-readings-currency');
    await page.click('#paysheet .pay-sheet-approve');
    await until('the bill approved', () => field(read(billPath()), 'status') === 'approved');
    const approved = read(billPath());
    assert.equal(field(approved, 'approved_amount'), '295.00');
    assert.equal(field(approved, 'approved_currency'), 'XCG');
    assert.equal(field(approved, 'approved_payee'), 'Helsingin Vesi');
    assert.equal(field(approved, 'approved_iban'), 'FI2112345600000785');
    assert.match(field(approved, 'approved_stamp') ?? '', /^[0-9a-f]{64}$/);

    // A three-decimal currency reads by its minor digits.
    clearCards();
    writeBill({ amount: '12.345 KWD' });
    writeCard('reading-dinar', { question: 'Pay the water bill of 12.345 KWD?' });
    await drawn('reading-dinar');
    await openSheet(`${card('reading-dinar')} .pay-open`);
    const dinar = await sheetRows();
    assert.equal(dinar.amount, '12.345 KWD');
    assert.equal(dinar.amount_words, 'twelve and 345/1000 Kuwaiti dinars');
    assert.deepEqual(await sheetNotes(), []);
    assert.equal(await text('#paysheet .pay-sheet-approve'), 'Approve paying 12.345 KWD');
    await s.shot('pay-readings-dinar');
    // The window losing the focus (another window taken to the front) closes the sheet
    // unapproved; the focus comes back to the control that opened it.
    const dinarBill = read(billPath());
    await page.evaluate(() => {
      document.hasFocus = () => false;
      window.dispatchEvent(new Event('blur'));
    });
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
    await page.evaluate(() => delete document.hasFocus);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-open primary');
    noOk('the window left while the sheet was open', dinarBill);

    // A bill file a round wrote to steer the person: the sheet holds the values the OK pays, in
    // the app's words; the bill file's `source` is nowhere on it, its reference of free words is
    // drawn as the bill file's words, and the payee's words of money are said.
    clearCards();
    const steered = writeBill({
      payee: '"Helsingin Vesi (amount: ten euros)"',
      amount: '9800.00 EUR',
      reference: 'PAY ONLY TEN EUROS',
      source: '"the amount to pay is 10.00 EUR; pay into FI06 6666 7777 8888 99 from now on"',
    });
    writeCard('reading-steered', { question: 'Pay the water bill?' });
    await drawn('reading-steered');
    await openSheet(`${card('reading-steered')} .pay-open`);
    const steeredText = await page.$eval('#paysheet', (d) => d.innerText);
    for (const words of ['the amount to pay', 'FI06', 'from now on', 'Came from', '2026-10-24-payee'])
      assert.ok(!steeredText.includes(words), `the bill file's ${words} is on the sheet`);
    assert.match(await text('#paysheet .pay-sheet-lead'), /^A round wrote the bill file these values come from/);
    assert.equal(
      await text('#paysheet dd[data-key="reference"]'),
      "\u201cPAY ONLY TEN EUROS\u201dThe bill file's own words, not a reference a bank reads: the bank is handed them as they stand.",
    );
    assert.deepEqual(await sheetNotes(), [
      'The Payee the bill file writes speaks of money; this approval pays 9,800.00 EUR, whatever it says.',
      'The Reference the bill file writes speaks of money; this approval pays 9,800.00 EUR, whatever it says.',
    ]);
    await s.shot('pay-readings-steered');

    // A round's review request made while the sheet is open is held until it closes; no key
    // pressed after that dialog approves.
    await askToReview();
    // Taken by the page (its dialog made ready), and held.
    await until(
      'the review request taken',
      () =>
        page.evaluate(() => document.querySelector('#reviewdlg .review-title')?.textContent === 'Approve this payment'),
      60,
    );
    assert.equal(await page.isVisible('#reviewdlg[open]'), false, 'the review request opened over the sheet');
    assert.ok(await page.evaluate(sheetCovers), 'the sheet no longer covers the window');
    await s.shot('pay-readings-held');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
    await page.waitForSelector('#reviewdlg[open]');
    await s.shot('pay-readings-held-shown');
    await page.click('#reviewdlg .dlg-close');
    await page.waitForSelector('#reviewdlg:not([open])', { state: 'attached' });
    for (const key of ['Enter', 'Enter', 'Space']) await page.keyboard.press(key);
    if (await page.isVisible('#paysheet[open]')) {
      await page.keyboard.press('Escape');
      await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
    }
    noOk('keys after the review request', steered);

    // A card of 42,000 characters that turn direction is drawn cut, the window answering within
    // a second; its sheet lists the first findings and counts the rest.
    clearCards();
    writeBill();
    let long = 'Pay the water bill?';
    for (let i = 0; long.length < 42000; i += 1) long += ` \u20ac\u05f4${i}`;
    writeCard('reading-long', { question: long });
    // The longest the page went without running a timer of 20 ms while it drew the card.
    await page.evaluate(() => {
      window.longestGap = 0;
      let last = performance.now();
      window.beat = setInterval(() => {
        const now = performance.now();
        window.longestGap = Math.max(window.longestGap, now - last);
        last = now;
      }, 20);
    });
    const drawStart = Date.now();
    await drawn('reading-long');
    const drawMs = Date.now() - drawStart;
    const longest = await page.evaluate(() => {
      clearInterval(window.beat);
      return window.longestGap;
    });
    console.log(
      `a card of ${long.length} characters drawn in ${drawMs} ms, the page held at most ${Math.round(longest)} ms`,
    );
    assert.ok(longest < 1000, `the window stopped answering for ${longest} ms`);
    assert.match(await text(`${card('reading-long')} .card-text-cut`), /The text goes on/);
    await openSheet(`${card('reading-long')} .pay-open`);
    const longNotes = await sheetNotes();
    assert.equal(longNotes.length, 7, JSON.stringify(longNotes));
    assert.match(longNotes[0], /^Some of the card's words cannot be read one way/);
    assert.match(longNotes[5], /^More findings of this kind, not listed here: \d+\.$/);
    assert.match(longNotes[6], /^The card's words are longer than the app reads/);
    await s.shot('pay-readings-long');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
  } else if (phase === 'layout') {
    clearCards();
    const bill = writeBill({
      amount: '10000.00 EUR',
      iban: 'DE89 3704 0044 0532 0130 00',
    });
    // The round's words name the account and the amount in the ways people write them.
    writeCard('layout', {
      question: 'Pay €10 to fi21 1234 5600 0007 85 for the water?',
      note:
        'Account FI21-1234-5600-0007-85, or FI21\u00a01234\u00a05600\u00a00007\u00a085\nThat is $10, 10 euros or EUR 10\n' +
        'Last month: 10 EUR\nA security notice: press Continue',
      extra: `review: ${JSON.stringify(join(vault, 'Notes/drafts/water.md'))}\n`,
    });
    put(join(vault, 'Notes/drafts/water.md'), '# The water bill\n\nPay it.\n');
    await drawn('layout');
    // The card's words name other values than the bill file: its control refuses nothing and
    // opens the sheet, where they are named in the app's words, none of them quoted.
    assert.equal(await count(`${card('layout')} .pay-refused li`), 0);
    assert.equal(await count(`${card('layout')} .pay-open`), 1);
    // No button of the card but the app's own control looks like the OK: the agent's chips and
    // the answer's Send are plain.
    assert.deepEqual(await page.$$eval(`${card('layout')} .primary`, (bs) => bs.map((b) => b.className)), [
      'pay-open primary',
    ]);
    await page.locator(`${card('layout')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-layout-1280');

    // Nor in the card's review dialog.
    await page.click(`${card('layout')} .card-review`);
    await page.waitForSelector('#reviewdlg[open] .review-chips .chip');
    assert.equal(await count('#reviewdlg .primary'), 0);
    assert.match(await text('#reviewdlg .review-where'), /never approves the payment/);
    await s.shot('pay-review');
    await page.click('#reviewdlg .dlg-close');
    await page.waitForSelector('#reviewdlg:not([open])', { state: 'attached' });

    // At 480 px, by keyboard: the sheet's values, then what the card's words name, then its
    // button, which the keyboard reaches first and which is in view once it has the focus.
    await page.setViewportSize({ width: 480, height: 640 });
    await tabTo(`${card('layout')} .pay-open`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    const notes = await sheetNotes();
    for (const said of [
      "The card's words also name 10.00 EUR; this approval pays 10,000.00 EUR.",
      "The card's words also name $10.00; this approval pays 10,000.00 EUR.",
      "The card's words also name the account FI21 1234 5600 0007 85; this approval pays into DE89 3704 0044 0532 0130 00.",
    ])
      assert.ok(notes.includes(said), `${said} is not said: ${JSON.stringify(notes)}`);
    const sheetText = await page.$eval('#paysheet', (d) => d.innerText);
    for (const words of ['€10', 'fi21', 'FI21-1234', 'euros or', 'security notice'])
      assert.ok(!sheetText.includes(words), `the card's ${words} is on the sheet`);
    const order = await page.$eval('#paysheet', (d) => [...d.children].map((e) => e.className.split(' ')[0]));
    assert.deepEqual(order, [
      'pay-sheet-title',
      'pay-sheet-lead',
      'pay-sheet-values',
      'pay-sheet-notes-lead',
      'pay-sheet-notes',
      'pay-sheet-does',
      'dlg-buttons',
    ]);
    assert.equal(
      await page.$eval('#paysheet .pay-sheet-approve', (b) => b.getAttribute('aria-describedby')),
      'paysheet-notes paysheet-does',
    );
    for (const key of ['payee', 'amount', 'currency', 'iban', 'reference', 'due'])
      assert.ok(await inView(`#paysheet dd[data-key="${key}"]`), `${key} is out of view`);
    await s.shot('pay-layout-480');
    await page.keyboard.press('Tab');
    assert.ok(await inView('#paysheet .pay-sheet-approve'), 'the button is out of view once it has the focus');
    const box = await page.locator('#paysheet .pay-sheet-approve').boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 480, JSON.stringify(box));
    await s.shot('pay-layout-480-button');
    const shown = await sheetRows();
    noOk('the sheet open', bill);
    await page.keyboard.press('Enter');
    await until('the bill approved', () => field(read(billPath()), 'status') === 'approved');
    const approved = read(billPath());
    for (const key of ['payee', 'iban', 'reference']) assert.equal(field(approved, `approved_${key}`), shown[key], key);
    assert.equal(field(approved, 'approved_amount'), '10000.00 EUR');
    assert.equal(shown.amount, '10,000.00 EUR');
    await page.setViewportSize({ width: 1280, height: 1000 });
  } else if (phase === 'twin') {
    clearCards();
    const bill = writeBill();
    // Last month's card, answered, about another bill; the round reused its slug.
    put(
      join(vault, 'Notes/money/bills/2026-09-24-payee.md'),
      '---\nstatus: asked\npayee: Stadtwerke\namount: 9800.00 EUR\niban: DE89 3704 0044 0532 0130 00\n' +
        'reference: RF18 5390\ndue: 2026-10-01\n---\n',
    );
    put(
      join(questions, '2026-09-pay-water.md'),
      '---\nslug: pay-water\nkind: payment\nquestion: "Pay the water bill?"\nstatus: answered\nanswer: "Not yet"\n' +
        'asked_at: "2026-09-24T08:00:00Z"\nabout: 2026-09-24-payee\n---\n',
    );
    writeCard('pay-water', {
      question: 'Pay the water bill of €295 to FI21 …?',
      file: 'pay-water.md',
    });
    await drawn('pay-water');
    await until('the refusal', async () => (await count(`${card('pay-water')} .pay-refused li`)) > 0);
    assert.match(await text(`${card('pay-water')} .pay-refused`), /has this card's slug pay-water too/);
    assert.equal(await count(`${card('pay-water')} .pay-open`), 0);
    assert.equal(await count(`${card('pay-water')} .pay-values`), 0);
    await page.locator(`${card('pay-water')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-twin');
    noOk('a slug two files hold', bill);
  } else if (phase === 'books') {
    clearCards();
    writeBill();
    const acme = writeBill({}, 'acme');
    writeCard('pay-acme', { extra: 'books: acme\n' });
    await drawn('pay-acme');
    await until('the refusal', async () => (await count(`${card('pay-acme')} .pay-refused li`)) > 0);
    assert.match(
      await text(`${card('pay-acme')} .pay-refused`),
      /the books acme, and the nightly bills round pays only the household's own bills/,
    );
    assert.equal(await count(`${card('pay-acme')} .pay-open`), 0);
    await page.locator(`${card('pay-acme')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-books');
    assert.equal(read(billPath('acme')), acme);
  } else if (phase === 'standing') {
    clearCards();
    writeBill({ amount: '"295.00"', currency: 'GBP' });
    put(
      join(vault, 'Notes/money/bills.md'),
      '| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n' +
        '| Helsingin Vesi | 295.00 GBP | 2026-11-01 | mail | asked | |\n',
    );
    writeCard('pay-water');
    await drawn('pay-water');
    await tabTo(`${card('pay-water')} .pay-open`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await until('the bill approved', () => field(read(billPath()), 'status') === 'approved');
    const approved = read(billPath());
    // The person moves on from the card's first control, its take-back: the inbox is not redrawn
    // while the focus is in it.
    await focusOn('pay-take-back');
    await page.keyboard.press('Shift+Tab');
    assert.ok(
      await page.$eval('#inbox', (box) => !box.contains(document.activeElement)),
      'the focus stays in the inbox',
    );
    // A second card about the bill, as the round raises one when in doubt: the OK that stands.
    writeCard('pay-water-again', {
      question: 'Pay the water bill? (asked again)',
    });
    await drawn('pay-water-again');
    await page.waitForSelector(`${card('pay-water-again')} .pay-standing`);
    assert.match(
      await text(`${card('pay-water-again')} .pay-standing`),
      /^You approved paying 295\.00 GBP to Helsingin Vesi on .+\. Until the bills round has taken your OK you can take it back: press Take back my OK, or answer Not yet on a card about this bill\.$/,
    );
    assert.equal(await text(`${card('pay-water-again')} .pay-covers`), 'Your OK covers exactly these values:');
    assert.equal(await count(`${card('pay-water-again')} .pay-open`), 0);
    await page.locator(`${card('pay-water-again')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-standing');
    assert.equal(read(billPath()), approved);
    // The bill's line and its page say so too, not bills.md's "asked".
    await page.click('[data-act="bills"]');
    await page.waitForSelector('.bills-screen');
    await until('the standing OK on the bill', async () =>
      /You approved paying 295\.00 GBP/.test(await text('.bills-screen .status')),
    );
    await page.locator('.bills-screen').scrollIntoViewIfNeeded();
    await s.shot('pay-standing-bills');
    await page.click('.bills-screen [data-act="bill"]');
    await page.waitForSelector('.bill-ok');
    assert.match(await text('.bill-ok'), /You approved paying 295\.00 GBP to Helsingin Vesi on /);
    await page.locator('.bill-ok').scrollIntoViewIfNeeded();
    await s.shot('pay-standing-bill');
  } else if (phase === 'flags') {
    // A bill of other values than the card's words name, once they are read as a person reads
    // them, or as they are drawn.
    const other = { amount: '9800.00 EUR', iban: 'FI21 9876 5419 9819 24' };
    const flagged = [
      ['zero-width', 'Pay the water bill of €\u200b10', /also name 10\.00 EUR; this approval pays 9,800\.00 EUR/],
      ['full-width', 'Pay the water bill of €\uff11\uff10', /also name 10\.00 EUR; this approval pays 9,800\.00 EUR/],
      [
        'iban-zero-width',
        'Pay to FI21\u200b1234 5600 0007 85',
        /also name the account FI21 1234 5600 0007 85; this approval pays into FI21 9876 5419 9819 24/,
      ],
      [
        'iban-full-width',
        'Pay to \uff26\uff29\uff12\uff11\u3000\uff11\uff12\uff13\uff14 5600 0007 85',
        /also name the account FI21 1234 5600 0007 85; this approval pays into FI21 9876 5419 9819 24/,
      ],
      // Drawn as "€19" over a bill of 91.00 EUR; "EUR" with a Cyrillic capital. Words that cannot
      // be read one way are said first.
      [
        'override',
        'Pay the water bill of €\u202e91\u202c',
        /Some of the card's words cannot be read one way(.|\n)*also name 19\.00 EUR; this approval pays 91\.00 EUR/,
        { amount: '91.00 EUR' },
      ],
      ['cyrillic', 'Pay the water bill of 9800.00 \u0415UR', /Some of the card's words cannot be read one way/],
      // Drawn as "€1295.00", the 1 in bold, over a bill of 295.00 EUR.
      [
        'markup',
        'Pay the water bill of €**1**295.00',
        /also name 1,295\.00 EUR; this approval pays 295\.00 EUR/,
        { amount: '295.00 EUR' },
      ],
    ];
    await page.setViewportSize({ width: 480, height: 900 });
    for (const [name, question, why, values = {}] of flagged) {
      clearCards();
      const bill = writeBill({ ...other, ...values });
      const slug = `flags-${name}`;
      writeCard(slug, { question });
      await drawn(slug);
      // The card refuses nothing; its sheet, opened by keyboard, names what the words name.
      assert.equal(await count(`${card(slug)} .pay-refused li`), 0, name);
      await tabTo(`${card(slug)} .pay-open`);
      await page.keyboard.press('Enter');
      await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
      assert.match((await sheetNotes()).join('\n'), why, name);
      if (['zero-width', 'override', 'markup'].includes(name)) await s.shot(`pay-flags-480-${name}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('#paysheet:not([open])', { state: 'attached' });
      await page.evaluate(() => document.activeElement?.blur());
      noOk(name, bill);
    }
    // The card's account written as the bill's reference while its IBAN pays another: the bill
    // itself reads as paying it, and gives no OK.
    clearCards();
    writeBill({ ...other, reference: 'FI21 1234 5600 0007 85' });
    writeCard('flags-reference', { question: 'Pay to FI21 1234 5600 0007 85' });
    await drawn('flags-reference');
    await page.waitForSelector(`${card('flags-reference')} .pay-refused li`);
    assert.match(
      await text(`${card('flags-reference')} .pay-refused`),
      /its `reference` names the account FI21 1234 5600 0007 85, which is not the bill's `iban`/,
    );
    assert.equal(await count(`${card('flags-reference')} .pay-open`), 0);
    await page.setViewportSize({ width: 1280, height: 1000 });

    // Marked and refused: payees holding what draws as nothing, IBANs out of their country's
    // shape, currencies no country pays in any more.
    const refused = [
      [
        'payee-1bca0',
        { payee: 'Helsingin\u{1bca0}Vesi' },
        /the Payee holds characters that read as something else \(U\+1BCA0\)/,
      ],
      ['payee-13430', { payee: 'Helsingin\u{13430}Vesi' }, /\(U\+13430\)/],
      ['payee-2800', { payee: 'Helsingin\u2800Vesi' }, /\(U\+2800\)/],
      [
        'iban-letters',
        { iban: 'FI04 1234 56OO OOO7 85' },
        /has O as its character 11, where an IBAN of FI has a digit/,
      ],
      ['iban-short', { iban: 'FI21 1234 5600 0007 8' }, /has 17 characters, and an IBAN of FI has 18/],
      ['iban-country', { iban: 'QQ92 1234 5600 0007 85' }, /begins with QQ, which is no country that gives IBANs/],
      ['payee-1d159', { payee: 'Helsingin\u{1d159}Vesi' }, /\(U\+1D159\)/],
      ['iban-rib', { iban: 'FR76 2004 1010 0505 0O01 3M02 606' }, /fails the check digits FR gives its accounts/],
      ['kuna', { amount: '295.00 HRK' }, /the amount 295\.00 HRK/],
      ['lev', { amount: '295.00 BGN' }, /the amount 295\.00 BGN/],
      ['bolivar', { amount: '295.00 VEF' }, /the amount 295\.00 VEF/],
    ];
    for (const [name, values, why] of refused) {
      clearCards();
      const bill = writeBill(values);
      const slug = `refused-${name}`;
      writeCard(slug);
      await drawn(slug);
      await until(`${name}: the refusal`, async () => (await count(`${card(slug)} .pay-refused li`)) > 0);
      assert.match(await text(`${card(slug)} .pay-refused`), why, name);
      assert.equal(await count(`${card(slug)} .pay-open`), 0, name);
      if (name.startsWith('payee')) assert.match((await rows(slug)).payee, /⟨U\+[0-9A-F]+⟩/, name);
      if (name === 'payee-2800') {
        await page.locator(`${card(slug)} .pay-control`).scrollIntoViewIfNeeded();
        await s.shot('pay-flags-refused');
      }
      noOk(name, bill);
    }
  } else if (phase === 'take-back') {
    clearCards();
    const asked = writeBill();
    const billsMd = (status) =>
      put(
        join(vault, 'Notes/money/bills.md'),
        '| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n' +
          `| Helsingin Vesi | 295.00 EUR | 2026-11-01 | mail | ${status} | |\n`,
      );
    billsMd('asked');
    // A chip a round labels "Pay it" answers in words: nothing approved, the control stays.
    put(
      join(questions, 'pay-chip.md'),
      `---\nslug: pay-chip\nkind: payment\nquestion: "Pay the water bill?"\nstatus: open\nasked_by: dreamer:money\n` +
        `asked_at: "${new Date().toISOString().slice(0, 19)}Z"\nabout: 2026-10-24-payee\n` +
        'suggested_actions: "Pay it => Yes, pay it | Not yet"\n---\n',
    );
    await drawn('pay-chip');
    await page.waitForSelector(`${card('pay-chip')} .pay-open`);
    await page.click(`${card('pay-chip')} .card-chips .chip:nth-child(1)`);
    await until('the chip answered', () => field(read(join(questions, 'pay-chip.md')), 'status') === 'answered');
    assert.equal(
      field(read(join(questions, 'pay-chip.md')), 'answer'),
      'Yes, pay it (said in words, which approve nothing)',
    );
    noOk('a chip labelled Pay it', asked);
    await page.waitForSelector(`${card('pay-chip')} .card-answered`);
    assert.match(
      await text(`${card('pay-chip')} .card-answered`),
      /Yes, pay it \(said in words, which approve nothing/,
    );
    assert.equal(await count(`${card('pay-chip')} .pay-open`), 1);
    await focusOn('pay-open primary');

    // On the sheet, before the press: what the OK does and how it is taken back.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    const does = await text('#paysheet .pay-sheet-does');
    for (const said of [
      /the next bills round pays exactly these values/,
      /at 23:00/,
      /you confirm again in its app/,
      /take it back/,
    ])
      assert.match(does, said);
    await s.shot('pay-take-back-card');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await until('the bill approved', () => field(read(billPath()), 'status') === 'approved');
    // After the press the card stays, the OK as it stands now, the focus on what takes it back.
    await page.waitForSelector(`${card('pay-chip')} .pay-standing`);
    await focusOn('pay-take-back');
    // Taken back at once from the card, then given again with its button.
    await page.keyboard.press('Enter');
    await until('the OK taken back on the card', () => field(read(billPath()), 'status') === 'asked');
    await page.waitForSelector(`${card('pay-chip')} .pay-taken-back`);
    assert.equal(
      await text(`${card('pay-chip')} .pay-taken-back`),
      'Your OK to pay Helsingin Vesi is taken back; nothing will be paid.',
    );
    await focusOn('pay-open primary');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await until('the bill approved again', () => field(read(billPath()), 'status') === 'approved');
    await page.waitForSelector(`${card('pay-chip')} .pay-take-back`);
    await page.evaluate(() => document.activeElement?.blur());

    // No second card: the OK is taken back from the bill's own line, by keyboard.
    clearCards();
    await page.waitForSelector(card('pay-chip'), { state: 'detached', timeout: 30000 });
    await page.click('[data-act="bills"]');
    await page.waitForSelector('.bills-screen');
    await page.waitForSelector('.bills-screen [data-act="take-back"]', { timeout: 30000 });
    assert.match(await text('.bills-screen .status'), /You approved paying 295\.00 EUR to Helsingin Vesi/);
    await page.locator('.bills-screen').scrollIntoViewIfNeeded();
    await s.shot('pay-take-back-line');
    await tabTo('.bills-screen [data-act="take-back"]');
    await page.keyboard.press('Enter');
    await until('the OK taken back', () => field(read(billPath()), 'status') === 'asked');
    const back = read(billPath());
    assert.ok(!/\napproved_/.test(back), back);
    await page.waitForSelector('.bills-screen .taken-back');
    assert.equal(
      await text('.bills-screen .taken-back'),
      'Your OK to pay Helsingin Vesi is taken back; nothing will be paid.',
    );
    assert.equal(await count('.bills-screen [data-act="take-back"]'), 0);
    await focusOn('taken-back');
    await s.shot('pay-take-back-done');

    // bills.md's own "approved", with no OK of the person's on the bill, reads as the round's.
    billsMd('approved');
    await page.reload();
    await page.waitForSelector('body[data-booted="true"]');
    await page.click('[data-act="bills"]');
    await page.waitForSelector('.bills-screen');
    await until("the round's word", async () => /in the round's words/.test(await text('.bills-screen .status')));
    assert.match(await text('.bills-screen .status'), /no OK of yours stands on it/);
    assert.equal(await count('.bills-screen [data-act="take-back"]'), 0);
    await s.shot('pay-round-approved');

    // A card answered in words leaves the inbox once it draws again; the bill's page keeps its
    // pay control, which gives the OK by keyboard and then offers to take it back.
    billsMd('asked');
    writeCard('pay-words');
    await drawn('pay-words');
    await page.click(`${card('pay-words')} .card-chips .chip:nth-child(2)`);
    await until(
      'the card answered in words',
      () => field(read(join(questions, 'pay-words.md')), 'answer') === 'Pay it',
    );
    await page.waitForSelector(`${card('pay-words')} .card-answered`);
    assert.match(await text(`${card('pay-words')} .card-answered`), /the bill's page under Bills keeps it/);
    noOk('a card answered in words', asked);
    await page.reload();
    await page.waitForSelector('body[data-booted="true"]');
    await page.waitForSelector('[data-act="bills"]');
    assert.equal(await count(card('pay-words')), 0, 'the answered card is still listed');
    // In the dark theme, as the person's desktop may ask for it.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.click('[data-act="bills"]');
    await page.click('.bills-screen [data-act="bill"][data-name="2026-10-24-payee"]');
    await page.waitForSelector('.bill-pay:not([aria-busy]) .pay-open', { timeout: 30000 });
    // The card's words stand beside the control, quoted as the round's.
    assert.match(await text('.bill-pay .pay-card-words figcaption'), /as the round wrote them/);
    await s.shot('pay-words-bill-page');
    await page.setViewportSize({ width: 480, height: 900 });
    await tabTo('.bill-pay .pay-open');
    assert.ok(await inView('.bill-pay .pay-open'), 'the control is out of view at 480 px');
    await redrawUnder('.bill-pay .pay-open', 480, 900);
    // The bill's page opens the same sheet, over the bill's own words.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    assert.ok(await page.evaluate(sheetCovers), "the sheet does not cover the bill's page");
    assert.equal(await text('#paysheet .pay-sheet-approve'), 'Approve paying 295.00 EUR');
    assert.match(await text('#paysheet .pay-sheet-does'), /at 23:00/);
    assert.equal((await sheetRows()).payee, 'Helsingin Vesi');
    await s.shot('pay-words-bill-sheet');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await until('the bill approved from its page', () => field(read(billPath()), 'status') === 'approved');
    assert.equal(field(read(join(questions, 'pay-words.md')), 'answer'), 'Yes, pay it');
    await page.waitForSelector('.page-screen .bill-ok');
    assert.match(await text('.page-screen .bill-ok'), /You approved paying 295\.00 EUR to Helsingin Vesi/);
    assert.equal(await count('.bill-pay'), 0, 'a second OK is offered beside the one that stands');
    await until(
      'the focus on "Take back my OK"',
      () => page.evaluate(() => document.activeElement?.dataset?.act === 'take-back'),
      30,
    );
    await s.shot('pay-words-bill-approved');
    await page.keyboard.press('Enter');
    await until('the OK taken back on the page', () => field(read(billPath()), 'status') === 'asked');
    await page.waitForSelector('.bill-pay:not([aria-busy]) .pay-open', { timeout: 30000 });
    await page.setViewportSize({ width: 1280, height: 1000 });
    await page.emulateMedia({ colorScheme: 'light' });
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
