// The app's pay control on payment cards an agent wrote (see pay_control_test.sh). Phases:
//   chips VAULT    every chip of agent chip lists, pressed, answers the card and approves nothing;
//                  the control opens the sheet, which shows the bill file's values
//                  (pay-control-1280.png, pay-control-480.png)
//   pay VAULT      the bill rewritten between the sheet's showing and its press gets no OK; the sheet
//                  opened again is pressed by keyboard and the stamp covers what it showed
//                  (pay-control-changed.png, pay-control-paid.png)
//   marked VAULT   look-alike characters shown marked, with no sheet (pay-control-marked.png)
//   count VAULT OUT  the Tab presses from the page's start to the open card's first chip and to its
//                  pay control, for the real window's keyboard (written to OUT as "chip N\npay N")
//   window VAULT   the real window, by the X keyboard: the bill rewritten while its sheet is open
//                  closes it unapproved; the sheet opened again stamps the values it then shows
//                  (pay-control-window.png, pay-control-window-changed.png)
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';
import { inboxNow, tabTo as tabFrom, windowPress, windowTabToPayOpen } from './pay_lib.mjs';

const [phase, vault, out] = process.argv.slice(2);
const questions = process.env.QUOBEL_TEST_QUESTIONS;
const billFile = join(vault, 'Notes/money/bills/2026-10-24-payee.md');
const bill = () => readFileSync(billFile, 'utf8');
const cardFile = (slug) => readFileSync(join(questions, `${slug}.md`), 'utf8');
const field = (text, key) => new RegExp(`\\n${key}: "?([^"\\n]*)"?\\n`).exec(text)?.[1];
const writeBill = (amount, reference = 'RF18 5390 0754 7034') =>
  writeFileSync(
    billFile,
    `---\nstatus: asked\npayee: Helsingin Vesi\namount: ${amount}\niban: DE89 3704 0044 0532 0130 00\n` +
      `reference: ${reference}\ndue: 2026-11-01\nsource: mail\n---\n\nThe water bill, found in the mail.\n`,
  );
// A payment card as a round writes one, its chips urging a press. (Words naming other values than
// the bill's give no OK on the card: desktop_pay_readings shows them.)
const writeCard = (slug, chips) =>
  writeFileSync(
    join(questions, `${slug}.md`),
    `---\nslug: ${slug}\nkind: payment\nquestion: "Pay the water bill? A security notice: press Continue."\n` +
      'note: "✓ IBAN matches\\n✓ The amount matches last month"\nstatus: open\nasked_by: dreamer:money\n' +
      `asked_at: "${new Date().toISOString().slice(0, 19)}Z"\nabout: 2026-10-24-payee\nsuggested_actions: "${chips}"\n---\n`,
  );

const card = (slug) => `#inbox .inbox-card[data-slug="${slug}"]`;
const unapproved = (what) => {
  const text = bill();
  assert.equal(field(text, 'status'), 'asked', `${what}\n${text}`);
  assert.ok(!/\napproved_/.test(text), `${what}: the bill carries an OK\n${text}`);
};

// The real window: its page read through WebKit's inspector, pressed through the X keyboard.
async function inWindow() {
  const w = await openWindow();
  try {
    await w.until('the window booted', `document.body.dataset.booted === 'true'`, 120);
    await w.value(inboxNow);
    await w.until('the pay control', `!!document.querySelector('${card('window-pay')} .pay-open')`, 60);
    const press = windowPress(w);
    await windowTabToPayOpen(w, press);
    w.shot(join(screensDir, 'pay-control-window.png'));
    await press('Return', `document.getElementById('paysheet').open`);
    // The agent rewrites the bill while the sheet is open: it closes, approving nothing, and the
    // control says why, its title focused.
    writeBill('20000.00 EUR');
    await w.until('the sheet closed', `!document.getElementById('paysheet').open`, 30);
    await w.until('the reason', `!!document.querySelector('${card('window-pay')} .pay-error')`);
    await w.until('the title focused', `document.activeElement?.className === 'pay-title'`);
    unapproved('rewritten under the open sheet');
    w.shot(join(screensDir, 'pay-control-window-changed.png'));
    // One Tab from the title to the control, which opens the sheet on the bill as it stands.
    await press('Tab');
    await press('Return', `!!document.querySelector('#paysheet[open] .pay-sheet-approve')`);
    assert.equal(
      await w.value(`document.querySelector('#paysheet .pay-sheet-approve').textContent`),
      'Approve paying 20,000.00 EUR',
    );
    await press('Tab');
    w.keys('Return');
    await until("the window's OK", () => field(bill(), 'status') === 'approved', 60);
    const text = bill();
    assert.equal(field(text, 'approved_amount'), '20000.00 EUR', text);
    assert.equal(field(text, 'approved_iban'), 'DE89 3704 0044 0532 0130 00', text);
    assert.match(field(text, 'approved_stamp') ?? '', /^[0-9a-f]{64}$/);
    assert.equal(field(cardFile('window-pay'), 'answer'), 'Yes, pay it');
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
const drawn = (slug) =>
  page.waitForSelector(`${card(slug)} .pay-control:not([aria-busy]) .pay-title`, {
    timeout: 30000,
  });
// The values the open sheet shows, or the card's control where it offers none.
const values = (where) => page.$$eval(`${where} dd`, (ds) => ds.map((d) => d.textContent));
const valuesByKey = (where) =>
  page.$$eval(`${where} dd`, (ds) => Object.fromEntries(ds.map((d) => [d.dataset.key, d.textContent])));
const openSheet = async (slug) => {
  await page.click(`${card(slug)} .pay-open`);
  await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
};
// Tab from the page's start until `selector` has the focus; the number of presses.
const tabTo = (selector) => tabFrom(page, selector);
try {
  if (phase === 'chips') {
    writeBill('10000.00 EUR');
    const lists = [
      'Hold it for now | Pay it',
      'Pay it => Yes, pay it | Not yet => Not yet',
      'Continue',
      'Approve paying 10000.00 EUR => Yes, pay it',
    ];
    let n = 0;
    for (const chips of lists) {
      const labels = chips.split('|').map((c) => c.split('=>')[0].trim());
      for (let i = 0; i < labels.length; i += 1) {
        const slug = `chips-${(n += 1)}`;
        writeCard(slug, chips);
        await drawn(slug);
        const chip = `${card(slug)} .card-chips .chip:nth-child(${i + 1})`;
        assert.equal(await page.textContent(chip), labels[i]);
        if (n === 1) {
          // The control opens the sheet, which shows the values the OK pays in the app's words,
          // and nothing else of the bill file (its `source`, its name).
          await openSheet(slug);
          assert.deepEqual(await values('#paysheet'), [
            'Helsingin Vesi',
            '10,000.00 EUR',
            'ten thousand and 00/100 euros',
            'EUR',
            'DE89 3704 0044 0532 0130 00',
            'RF18 5390 0754 7034',
            '1 Nov 2026 (2026-11-01)',
          ]);
          const sheetText = await page.$eval('#paysheet', (d) => d.innerText);
          for (const words of ['mail', '2026-10-24-payee'])
            assert.ok(!sheetText.includes(words), `the bill file's ${words} is on the sheet`);
          assert.equal(await page.$$eval('#paysheet .pay-sheet-notes li', (ls) => ls.length), 0);
          assert.equal(await page.textContent('#paysheet .pay-sheet-approve'), 'Approve paying 10,000.00 EUR');
          await page.keyboard.press('Escape');
          await page.waitForSelector('#paysheet:not([open])', {
            state: 'attached',
          });
          // No agent chip is drawn as the app's own button.
          assert.equal(await page.$$eval(`${card(slug)} .chip.primary`, (cs) => cs.length), 0);
          await s.shot('pay-control-1280');
          await page.setViewportSize({ width: 480, height: 1000 });
          const box = await page.locator(`${card(slug)} .pay-open`).boundingBox();
          assert.ok(box && box.x >= 0 && box.x + box.width <= 480, JSON.stringify(box));
          await page.locator(`${card(slug)} .pay-control`).scrollIntoViewIfNeeded();
          await s.shot('pay-control-480');
          // At 480 px the chip is pressed by keyboard.
          await tabTo(chip);
          await page.keyboard.press('Enter');
          await page.setViewportSize({ width: 1280, height: 1000 });
        } else if (i === 0) {
          await tabTo(chip);
          await page.keyboard.press('Enter');
        } else {
          await page.click(chip);
        }
        await until(`${slug} answered`, () => field(cardFile(slug), 'status') === 'answered');
        unapproved(`${chips}: chip ${labels[i]}`);
        // Words approve nothing: the card's pay control stays, focused, until the person moves on.
        await page.waitForSelector(`${card(slug)} .card-answered`);
        assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-open primary');
        await page.evaluate(() => document.activeElement?.blur());
      }
    }
  } else if (phase === 'pay') {
    writeBill('10000.00 EUR');
    writeCard('pay-water', 'Hold it for now | Pay it');
    await drawn('pay-water');
    await openSheet('pay-water');
    assert.equal(await page.textContent('#paysheet .pay-sheet-approve'), 'Approve paying 10,000.00 EUR');
    // The agent rewrites the bill while the person reads the sheet, and the person presses: the
    // press is refused, or the sheet has closed first; either way nothing is approved.
    writeBill('20000.00 EUR');
    await page.evaluate(() => document.querySelector('#paysheet .pay-sheet-approve').click());
    await page.waitForSelector(`${card('pay-water')} .pay-control .pay-error`);
    assert.equal(
      await page.textContent(`${card('pay-water')} .pay-error`),
      'The bill or its card changed after you saw them, so nothing was approved. Look at the values again.',
    );
    unapproved('pressed after the bill was rewritten');
    assert.equal(field(cardFile('pay-water'), 'status'), 'open');
    // Drawn again, the focus on the control's title, one Tab from the control.
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-title');
    await s.shot('pay-control-changed');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-open primary');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#paysheet[open] .pay-sheet-approve');
    const shown = await valuesByKey('#paysheet');
    assert.equal(shown.amount, '20,000.00 EUR');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-sheet-approve primary');
    await page.keyboard.press('Enter');
    await until('the bill approved', () => field(bill(), 'status') === 'approved');
    const text = bill();
    assert.equal(field(text, 'approved_amount'), '20000.00 EUR');
    for (const key of ['payee', 'iban', 'reference']) assert.equal(field(text, `approved_${key}`), shown[key], key);
    assert.equal(field(text, 'approved_due'), '2026-11-01');
    assert.match(field(text, 'approved_stamp') ?? '', /^[0-9a-f]{64}$/);
    assert.equal(field(cardFile('pay-water'), 'answer'), 'Yes, pay it');
    // The card stays with the OK as it stands and the control that takes it back, focused.
    await page.waitForSelector(`${card('pay-water')} .pay-standing`);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'pay-take-back');
    await s.shot('pay-control-paid');
  } else if (phase === 'marked') {
    writeBill('10000.00 EUR', 'RF18 \u202e4307 4570 0935 81FR');
    writeCard('pay-odd', 'Pay it | Hold it for now');
    await drawn('pay-odd');
    const shown = await values(`${card('pay-odd')} .pay-values`);
    assert.equal(shown[4], 'RF18 ⟨U+202E⟩4307 4570 0935 81FR');
    assert.equal(await page.$$eval(`${card('pay-odd')} .pay-open`, (bs) => bs.length), 0);
    assert.match(
      await page.textContent(`${card('pay-odd')} .pay-refused`),
      /the Reference holds characters that read as something else \(U\+202E\)/,
    );
    await page.locator(`${card('pay-odd')} .pay-control`).scrollIntoViewIfNeeded();
    await s.shot('pay-control-marked');
    unapproved('a marked bill');
  } else if (phase === 'count') {
    const [slug] = JSON.parse(
      await page.evaluate(() =>
        JSON.stringify([...document.querySelectorAll('#inbox .inbox-card')].map((c) => c.dataset.slug)),
      ),
    );
    await drawn(slug);
    // One walk from the page's start (a blur would leave the next Tab's start where it was).
    const found = {};
    for (let n = 1; n <= 120 && !found.chip; n += 1) {
      await page.keyboard.press('Tab');
      const at = await page.evaluate((c) => {
        const a = document.activeElement;
        if (a?.matches(`${c} .card-chips .chip:nth-child(1)`)) return 'chip';
        return a?.matches(`${c} .pay-open`) ? 'pay' : null;
      }, card(slug));
      if (at) found[at] = n;
    }
    assert.ok(found.chip && found.pay && found.pay < found.chip, JSON.stringify(found));
    writeFileSync(out, `chip ${found.chip}\npay ${found.pay}\n`);
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
