// First run through its screens (see desktop_first_run_screens_test.sh). Phases:
//   typed VAULT     language step, screen A, a typed answer, screen B opens
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from './desktop_screens.mjs';

const [phase, vault] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const card = join(vault, 'Registry', 'me', 'questions', 'setup-business.md');

const s = await openScreens({ locale: 'en-US' });
const page = s.page;
try {
  if (phase === 'typed') {
    await page.waitForSelector('#fr-locale');
    const menus = await page.evaluate(() => {
      const options = (id) => [...document.getElementById(id).querySelectorAll('option')].map((o) => ({
        value: o.value, text: o.textContent, group: o.parentElement.label ?? null }));
      return { language: options('fr-language'), country: options('fr-country') };
    });
    const step = (await s.invoke('locale_step', { osLanguages: ['en-US'], osRegion: 'US' })).value;
    assert.deepEqual(menus.language.map((o) => o.value), step.languages);
    assert.equal(menus.language.find((o) => o.value === 'sv').text, 'svenska');
    assert.equal(menus.language.find((o) => o.value === 'de').text, 'Deutsch');
    // The country starts unchosen; the markets come first, by name, then the other regions.
    assert.deepEqual(menus.country[0], { value: '', text: '—', group: null });
    const markets = menus.country.filter((o) => o.group === '');
    assert.equal(markets.length, 98);
    assert.deepEqual(markets.map((o) => o.value).sort(), [...step.markets].sort());
    const names = markets.map((o) => o.text);
    assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b, 'en')));
    const others = menus.country.filter((o) => o.group && o.group !== '');
    assert.ok(others.some((o) => o.value === 'AX'), 'countries without a market follow');
    for (const code of ['EU', 'EZ', 'UN', 'QO', 'XA', 'XB', 'ZZ', 'FI'])
      assert.ok(!others.some((o) => o.value === code), `${code} is not among the other regions`);
    assert.equal(new Set(menus.country.map((o) => o.text)).size, menus.country.length, 'no name is listed twice');
    assert.equal(await page.isDisabled('#fr-continue'), true, 'no country, no continue');
    await s.shot('first-run-language');

    // A language change redraws the step in that language and keeps the country.
    await page.selectOption('#fr-country', 'FI');
    await page.selectOption('#fr-language', 'de');
    await until('the step redrawn', async () => (await page.inputValue('#fr-language')) === 'de');
    assert.equal(await page.inputValue('#fr-country'), 'FI');
    await page.selectOption('#fr-language', 'en');
    await until('the step in English', async () => (await page.inputValue('#fr-language')) === 'en'
      && (await page.locator('#fr-country option[value="FI"]').textContent()) === 'Finland');
    await page.click('#fr-continue');
    await page.waitForSelector('#fs-send');
    assert.equal(readConfig().locale, 'en|FI');

    // Screen A: the question, the microphone, the rail; sending nothing says so.
    const brief = (await s.invoke('first_run_brief', { locale: 'en-FI' })).value;
    assert.equal(await page.textContent('.fs-title'), brief.screenA.question_title);
    assert.equal(await page.textContent('.fs-mic-line'), brief.screenA.chrome.talk);
    assert.equal(await page.locator('.fs-journey li').count(), brief.screenA.journey.steps.length);
    assert.equal(await page.getAttribute('.fs-journey li:first-child', 'class'), 'current');
    await until('the set-up question written', () => existsSync(card));
    await page.click('#fs-send');
    assert.equal(await page.textContent('#fs-log'), brief.screenA.chrome.say_something_first);
    await page.fill('#fs-field', 'Two bank accounts and a credit card; food costs worry me.');
    await s.shot('first-run-screen-a');
    await page.press('#fs-field', 'Control+Enter');
    await page.waitForSelector('#fr-setup .fr-title');
    const stage = (await s.invoke('stage')).value;
    assert.equal(stage.setup_answered, true);
    assert.equal(stage.setup_answer, 'Two bank accounts and a credit card; food costs worry me.');
    await until('the held answer on screen B', async () =>
      (await page.textContent('#fr-answer .fr-quoted')) === 'Two bank accounts and a credit card; food costs worry me.');
    await s.shot('first-run-b-first');
  }
} finally {
  await s.close();
}
console.log(`first run screens ${phase} passed`);
