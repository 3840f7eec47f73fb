// The money home's words as a person reads them (see page_test.sh), at 1280 and
// 480 px, light and dark: the report's title and its table's heads, the amounts of one screen in
// one style per currency, the bills, the naming picture, and the home's "Sign in" opening its
// pane in view under the gate rather than under the pinned foot.
// Usage: node words.mjs VAULT
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const shotsDir = process.env.QUOBEL_SCREENS_DIR;

async function open(width, scheme) {
  const s = await openScreens({
    viewport: { width, height: 860 },
    locale: 'en-US',
    prepare: (page) => page.emulateMedia({ colorScheme: scheme }),
  });
  await s.page.waitForSelector('.report-screen .report');
  return s;
}

// The whole screen, with the pinned foot laid in the flow so that it covers nothing.
async function shot(page, name) {
  await page.addStyleTag({ content: '#foot.for-shot { position: static; }' });
  await page.evaluate(() => document.getElementById('foot')?.classList.add('for-shot'));
  await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: true });
  await page.evaluate(() => document.getElementById('foot')?.classList.remove('for-shot'));
}

const text = (page, selector) => page.locator(selector).first().innerText();

for (const width of [1280, 480]) {
  for (const scheme of ['light', 'dark']) {
    const s = await open(width, scheme);
    const page = s.page;
    try {
      // The report's title was written as its period's key; the heads as field names.
      assert.equal(await text(page, '.report h1'), 'March 2025');
      assert.deepEqual(await page.locator('.report-table th').allInnerTexts(), ['Group', 'Figure']);
      // Every euro amount the application writes is written alike, grouped as the language
      // groups, with decimals only when the cents are not whole.
      await page.waitForSelector('.due-soon .bills li');
      const due = await page.locator('.due-soon .bills li').allInnerTexts();
      assert.ok(
        due.some((l) => l.includes('€12.50')),
        JSON.stringify(due),
      );
      assert.ok(
        due.some((l) => l.includes('€1,200')),
        JSON.stringify(due),
      );
      assert.ok(
        due.every((l) => !/\bEUR\b|\d\.00\b/.test(l)),
        JSON.stringify(due),
      );
      await shot(page, `money-words-${width}-${scheme}`);

      if (width === 1280 && scheme === 'light') {
        // The bills: each currency in one style, the krona after its figure.
        await page.click('.due-soon a[data-act="bills"]');
        await page.waitForSelector('.bills-screen');
        const bills = await text(page, '.bills-screen');
        for (const amount of ['€12.50', '€1,200', '€410', '€80', '300\u00a0SEK'])
          assert.ok(bills.includes(amount), `${amount} in ${JSON.stringify(bills)}`);
        assert.doesNotMatch(bills, /\d\.00\b|\bEUR\b/);
        await shot(page, 'money-words-bills');
        await page.click('.back a');
        await page.waitForSelector('.report-screen .report');
      }
      if (width === 1280) {
        // The naming picture: its legend tells a guess from a payment not yet named.
        await page.click('.unnamed-card button');
        await page.waitForSelector('.unnamed-screen .qbl-chart svg');
        await shot(page, `money-words-naming-${scheme}`);
        await page.click('.back a');
        await page.waitForSelector('.report-screen .report');
      }
      if (width === 480 && scheme === 'light') {
        // "Sign in" on the home: the pane opens right under the gate, in view, above the foot.
        const signIn = page.locator('#engine-gate button', { hasText: 'Sign in' });
        await until('the gate asking for a sign-in', () => signIn.isVisible(), 60);
        await signIn.click();
        await page.waitForSelector('#pane:not([hidden])');
        assert.equal(await page.evaluate(() => document.getElementById('engine-gate').nextElementSibling?.id), 'pane');
        const pane = await page.locator('#pane').boundingBox();
        const foot = await page.locator('#foot').boundingBox();
        assert.ok(pane.y >= 0 && pane.y < foot.y, `the pane at ${pane.y}, the foot at ${foot.y}`);
        await page.screenshot({ path: join(shotsDir, 'money-words-sign-in-480.png') });
        assert.deepEqual(await s.invoke('step_end', { name: 'quobel-signin' }), { value: null });
      }
    } finally {
      await s.close();
    }
  }
}
console.log('money words passed');
