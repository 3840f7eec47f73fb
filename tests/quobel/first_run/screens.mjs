// First run through its screens (see screens_test.sh). Phases:
//   typed VAULT     language step, screen A, a typed answer, screen B opens
//   engine VAULT    a relaunch opens screen B with the held answer; the engine chosen,
//                   installed and signed in, the checks, the hand-over to the money home
//   handover VAULT  the engine signed in, the browser withheld: the hand-over opens the money home
//   spoken VAULT    two takes on the fake microphone become one WAV; its transcript the answer
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const card = join(vault, 'Registry', 'me', 'questions', 'setup-business.md');

const microphone =
  phase === 'spoken'
    ? [
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${process.env.VOICE_CLIP}`,
      ]
    : [];
const s = await openScreens({ locale: 'en-US', browserArgs: microphone });
const page = s.page;
// How long a person talks: the duration is what is tried, not a wait for the page.
const talk = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  if (phase === 'typed') {
    // A person who only types never starts the voice model's download.
    const prefetches = [];
    page.on('request', (req) => {
      if (/\/invoke\/voice_model_prefetch$/.test(req.url())) prefetches.push(req.url());
    });
    await page.waitForSelector('#fr-locale');
    const menus = await page.evaluate(() => {
      const options = (id) =>
        [...document.getElementById(id).querySelectorAll('option')].map((o) => ({
          value: o.value,
          text: o.textContent,
          group: o.parentElement.label ?? null,
        }));
      return { language: options('fr-language'), country: options('fr-country') };
    });
    const step = (await s.invoke('locale_step', { osLanguages: ['en-US'], osRegion: 'US' })).value;
    assert.deepEqual(
      menus.language.map((o) => o.value),
      step.languages,
    );
    assert.equal(menus.language.find((o) => o.value === 'sv').text, 'svenska');
    assert.equal(menus.language.find((o) => o.value === 'de').text, 'Deutsch');
    // The country starts unchosen; the markets come first, by name, then the other regions.
    assert.deepEqual(menus.country[0], { value: '', text: '—', group: null });
    const markets = menus.country.filter((o) => o.group === '');
    assert.equal(markets.length, 98);
    assert.deepEqual(markets.map((o) => o.value).sort(), [...step.markets].sort());
    const names = markets.map((o) => o.text);
    assert.deepEqual(
      names,
      [...names].sort((a, b) => a.localeCompare(b, 'en')),
    );
    const others = menus.country.filter((o) => o.group && o.group !== '');
    assert.ok(
      others.some((o) => o.value === 'AX'),
      'countries without a market follow',
    );
    for (const code of ['EU', 'EZ', 'UN', 'QO', 'XA', 'XB', 'ZZ', 'FI'])
      assert.ok(!others.some((o) => o.value === code), `${code} is not among the other regions`);
    assert.equal(new Set(menus.country.map((o) => o.text)).size, menus.country.length, 'no name is listed twice');
    assert.equal(await page.isDisabled('#fr-continue'), true, 'no country, no continue');
    await s.shot('first-run-language');

    // A language change redraws the step in that language and keeps the country.
    await page.selectOption('#fr-country', 'FI');
    await page.selectOption('#fr-language', 'de');
    await until(
      'the step in German',
      async () =>
        (await page.inputValue('#fr-language')) === 'de' &&
        (await page.locator('#fr-country option[value="FI"]').textContent()) === 'Finnland',
    );
    assert.equal(await page.inputValue('#fr-country'), 'FI');
    await page.selectOption('#fr-language', 'en');
    await until(
      'the step in English',
      async () =>
        (await page.inputValue('#fr-language')) === 'en' &&
        (await page.locator('#fr-country option[value="FI"]').textContent()) === 'Finland',
    );
    await page.click('#fr-continue');
    await page.waitForSelector('#fs-send');
    assert.equal(readConfig().locale, 'en|FI');

    // Screen A: the question, the microphone, the rail; sending nothing says so.
    const brief = (await s.invoke('first_run_brief', { locale: 'en-FI' })).value;
    assert.equal(await page.textContent('.fs-title'), brief.screenA.question_title);
    assert.equal(await page.textContent('.fs-mic-line'), brief.screenA.chrome.talk);
    assert.equal(await page.locator('.fs-journey li').count(), brief.screenA.journey.steps.length);
    assert.equal(await page.getAttribute('.fs-journey li:first-child', 'class'), 'current');
    // The screen's own menus name the choice.
    assert.equal(await page.inputValue('#fr-picker .fr-language'), 'en');
    assert.equal(await page.inputValue('#fr-picker .fr-country'), 'FI');
    await until('the set-up question written', () => existsSync(card));
    await page.click('#fs-send');
    assert.equal(await page.textContent('#fs-log'), brief.screenA.chrome.say_something_first);
    // This Chromium has no microphone: the button says only that, the field keeps its hint.
    await page.waitForSelector('#fs-mic[data-state="blocked"]', { timeout: 60000 });
    assert.doesNotMatch(await page.innerText('#fs-mic'), /again to stop/);
    assert.equal(await page.getAttribute('#fs-field', 'placeholder'), brief.screenA.chrome.type_placeholder);
    await page.fill('#fs-field', 'Two bank accounts and a credit card; food costs worry me.');
    // Typing answers the nudge: it goes.
    assert.equal(await page.textContent('#fs-log'), '');
    await s.shot('first-run-screen-a');
    await page.press('#fs-field', 'Control+Enter');
    await page.waitForSelector('#fr-setup .fr-title');
    const stage = (await s.invoke('stage')).value;
    assert.equal(stage.setup_answered, true);
    assert.equal(stage.setup_answer, 'Two bank accounts and a credit card; food costs worry me.');
    await until(
      'the held answer on screen B',
      async () =>
        (await page.textContent('#fr-answer .fr-quoted')) ===
        'Two bank accounts and a credit card; food costs worry me.',
    );
    await s.shot('first-run-b-first');
    assert.deepEqual(prefetches, [], 'typing started the voice model download');
  }

  if (phase === 'engine') {
    const answer = 'Two bank accounts and a credit card; food costs worry me.';
    await page.waitForSelector('#fr-setup .fr-title');
    await until('the held answer', async () => (await page.textContent('#fr-answer .fr-quoted')) === answer);
    const gate = (name) => `#fr-setup .fr-gate[data-gate="${name}"]`;
    // Until an engine is chosen the chooser asks; Claude is chosen by a press.
    const choice = (await s.invoke('agent_engine_choice')).value;
    if (choice.chosen !== true) {
      // The engine gate comes first; the person unfolds the one about paying for the AI.
      await page.click(`${gate('funding')} .fr-gate-head`);
      await page.waitForSelector('#fr-choose-claude');
      await s.shot('first-run-b-choose');
      await page.click('#fr-choose-claude');
    }
    // The engine gate offers the install; it runs as the install step, quietly.
    await page.waitForSelector(`${gate('engine')} #fr-install:not([disabled])`, { timeout: 60000 });
    await page.click('#fr-install');
    await until(
      'the install step',
      async () => (await s.invoke('step_alive', { name: 'quobel-install' })).value === true,
      60,
    );
    await page.waitForSelector(`${gate('engine')} .fr-strip[data-step="install"]`);
    assert.equal(await page.isDisabled('#fr-install'), true);
    assert.equal(await page.isVisible('#pane'), false, 'the install runs without the pane');
    await s.shot('first-run-b-installing');
    writeFileSync(process.env.FAKE_INSTALL_GATE, 'go\n');
    await until(
      'the install ended',
      async () => (await s.invoke('step_alive', { name: 'quobel-install' })).value === false,
      60,
    );
    // The installed engine is the wrapper that also answers one-shot questions (the test's install
    // puts it in place), so the sign-in that starts by itself at once runs it.

    // The engine gate turns to the sign-in, which starts in the pane by itself.
    await until(
      'the sign-in step',
      async () => (await s.invoke('step_alive', { name: 'quobel-signin' })).value === true,
      60,
    );
    await page.waitForSelector(`${gate('funding')} .fr-pane-slot #pane`);
    await until(
      'the engine signing in',
      () =>
        existsSync(process.env.FAKE_AGENT_LOG) &&
        readFileSync(process.env.FAKE_AGENT_LOG, 'utf8').includes('"auth", "login"'),
      60,
    );
    await s.shot('first-run-b-signin');

    // Signed in: the engine check passes, the page ends the sign-in step, and the browser check
    // waits for the acceptance sheet.
    writeFileSync(
      join(process.env.HOME, '.claude.json'),
      JSON.stringify({
        hasCompletedOnboarding: true,
        oauthAccount: { emailAddress: 'ana@example.com', organizationType: 'claude_pro' },
      }),
    );
    const engineDir = process.env.FAKE_ENGINE_DIR;
    writeFileSync(join(engineDir, 'claude.out'), '\n4\n');
    rmSync(join(engineDir, 'claude.exit'));
    await page.waitForSelector('#accept[open]', { timeout: 90000 });
    // The page ends the sign-in step as the sheet opens; the step's program takes its moment to go.
    await until(
      'the sign-in step ended',
      async () => (await s.invoke('step_alive', { name: 'quobel-signin' })).value === false,
      30,
    );
    const browserAsked = page.waitForRequest(
      (req) => /\/invoke\/verify_check$/.test(req.url()) && JSON.parse(req.postData() || '{}').kind === 'browser',
      { timeout: 60000 },
    );
    await page.click('#accept .dlg-buttons button.primary');
    await browserAsked;
    const accepted = JSON.parse(readFileSync(join(vault, '.quobel', 'browser-handover.json'), 'utf8'));
    assert.match(accepted.acceptedAt, /^\d{4}-\d\d-\d\dT/);
    // The check's outcome is drawn on its line of the checks gate, with the account signed in.
    await until(
      'the browser check drawn',
      async () =>
        ['✓', '✕'].includes(
          (await page.textContent('#fr-setup [data-check="browser"] .fr-mark').catch(() => '')).trim(),
        ),
      180,
    );
    assert.match(await page.textContent('#fr-setup'), /ana@example\.com/);
    await s.shot('first-run-b-checked');
  }

  if (phase === 'handover') {
    await page.waitForSelector('#fr-handover:not([disabled])', { timeout: 120000 });
    assert.equal(await page.isVisible('#fr-setup [data-check="browser"]'), false, 'a withheld browser is not checked');
    await s.shot('first-run-b-ready');
    await page.click('#fr-handover');
    await page.waitForSelector('#money .money-screen', { timeout: 60000 });
    assert.equal(await page.isVisible('#firstrun-root'), false);
    assert.equal((await s.invoke('stage')).value.first_run_done, true);
    await s.shot('first-run-home');
  }

  if (phase === 'spoken') {
    const clips = [];
    page.on('request', (req) => {
      if (!/\/invoke\/submit_clip$/.test(req.url())) return;
      const args = JSON.parse(req.postData() || '{}');
      clips.push({ bytes: Uint8Array.from(args.bytes), mime: args.mime, answersSetup: args.answersSetup });
    });
    await page.waitForSelector('#fs-mic[data-state="resting"]');
    const takes = async () => Number((await page.getAttribute('#fs-clip', 'data-takes')) || 0);
    const listening = () =>
      until(
        'the microphone listening',
        () =>
          page.evaluate(
            () =>
              document.getElementById('fs-mic').classList.contains('listening') &&
              [...document.querySelectorAll('.fs-wave span')].some((b) => b.style.height && b.style.height !== '8%'),
          ),
        120,
      );
    // The first take held 1.2 s, the second added with "+" and stopped by a press 0.8 s later.
    const box = await page.locator('#fs-mic').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await listening();
    await talk(1200);
    await page.mouse.up();
    await until('the first take kept', async () => (await takes()) === 1, 60);
    assert.match(await page.textContent('.fs-length'), /^0:0[12]$/);
    await page.click('#fs-add');
    await listening();
    await talk(800);
    await page.click('#fs-mic');
    await until('the second take kept', async () => (await takes()) === 2, 60);
    assert.ok((await page.locator('.fs-bars span').count()) <= 150);
    assert.equal(
      await page.getAttribute('#fs-field', 'placeholder'),
      (await s.invoke('first_run_brief', { locale: 'en' })).value.screenA.chrome.type_more,
    );
    await s.shot('first-run-screen-a-spoken');
    await page.click('#fs-send');
    await page.waitForSelector('#fr-setup .fr-title');
    await until('the clip sent', () => clips.length > 0, 120);
    assert.equal(clips.length, 1, 'the takes go as one clip');
    const [clip] = clips;
    assert.deepEqual([clip.mime, clip.answersSetup], ['audio/wav', true]);
    const head = new DataView(clip.bytes.buffer);
    const text = (at) => String.fromCharCode(...clip.bytes.slice(at, at + 4));
    assert.deepEqual(
      [text(0), text(8), head.getUint16(22, true), head.getUint32(24, true), head.getUint16(34, true)],
      ['RIFF', 'WAVE', 1, 16000, 16],
    );
    const seconds = head.getUint32(40, true) / 32000;
    assert.ok(seconds > 1.6 && seconds < 3.2, `the joined clip lasts ${seconds} s`);
    await until(
      'the transcript as the answer',
      async () => (await s.invoke('stage')).value.setup_answer === 'A bakery and two flats',
      180,
    );
    await until(
      'the transcript on screen B',
      async () => (await page.textContent('#fr-answer')).includes('A bakery and two flats'),
      60,
    );
    await s.shot('first-run-b-spoken');
  }
} catch (err) {
  await s.shot(`first-run-failed-${phase}`).catch(() => {});
  console.error(await page.textContent('#fr-setup').catch(() => ''));
  throw err;
} finally {
  await s.close();
}
console.log(`first run screens ${phase} passed`);
