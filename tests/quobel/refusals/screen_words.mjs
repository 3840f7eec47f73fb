// The words a person sees speak as this application on this platform, and the small cases of
// the money home (see screen_words_test.sh). Phases:
//   stand-in   a refusal of the service that speaks of "this Mac" reaches the page as a PC's
//   sweep      every catalog the shell hands its pages, the page's own bundled words and what a
//              booted money home shows: no Kovrix, no Mac, no notification area (this copy has
//              no tray)
//   small      a table: with no microphone its sentence goes in the notes and leaves every
//              field's own placeholder (the talk box, a card's field, the dismiss reason) and the
//              hold button's label alone; the pinned foot's links follow the shell's new words,
//              in place and after a language change
import assert from 'node:assert/strict';
import { openScreens } from '../screens.mjs';

const [phase] = process.argv.slice(2);
const notThisApp = [
  ['Kovrix', /\bKovrix\b/i],
  ['Mac', /\bMac\b|\bmacOS\b/],
  ['a notification area', /notification area|by the clock/i],
];
// Every text inside a reply, with where it stands.
function texts(value, at = '', out = []) {
  if (typeof value === 'string') out.push([at, value]);
  else if (Array.isArray(value)) value.forEach((v, i) => texts(v, `${at}[${i}]`, out));
  else if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) texts(v, `${at}.${k}`, out);
  return out;
}
function wrongWords(where, list) {
  const found = [];
  for (const [at, text] of list)
    for (const [name, pattern] of notThisApp)
      if (pattern.test(text)) found.push(`${where}${at}: ${name} in ${JSON.stringify(text)}`);
  return found;
}

const s = await openScreens({ locale: 'en-US' });
const page = s.page;
const shown = [];
try {
  if (phase === 'stand-in') {
    const refused = await s.invoke('set_material_verdict', {
      books: 'household',
      period: '2026-01',
      lineKey: 'kiosk',
      status: 'excluded',
    });
    shown.push(['set_material_verdict, refused by the service', refused]);
    assert.deepEqual(refused, { error: 'no git command on this PC' });
    s.save('screen-words-stand-in', shown);
  } else if (phase === 'sweep') {
    const found = [];
    // The catalogs the shell hands its pages, for the page's language and for one with no
    // texts of its own (English through the fallback).
    for (const locale of ['en', 'de']) {
      for (const [name, args] of [
        ['shell_words', { locale }],
        ['money_words', { locale }],
        ['first_run_brief', { locale }],
        ['close_notice', {}],
        ['consent_banner', { locale }],
        ['locale_step', { osLanguages: [locale], osRegion: null }],
        ['engine_step', { locale }],
        ['engine_gate', {}],
        ['sessions_overview', { locale }],
        ['account', { locale }],
        ['money_home', { locale, today: '2025-03-10' }],
        ['money_sets', { locale }],
        ['inbox', { books: '', period: '2025-03' }],
        ['demo_offer', { placement: 'empty_home' }],
        ['acceptance_for', { kind: 'login', slug: 'login-x', locale }],
      ]) {
        const reply = await s.invoke(name, args);
        assert.ok(!('error' in reply) || typeof reply.error === 'string', name);
        found.push(...wrongWords(`${name} ${locale}`, texts(reply)));
        if (locale === 'en') shown.push([name, { value: `${texts(reply).length} texts` }]);
      }
    }
    // The page's own words: every quoted text of the bundles the page server serves.
    for (const file of ['index.html', 'app.js']) {
      const body = await page.evaluate(async (f) => (await fetch(f)).text(), file);
      const quoted = [...body.matchAll(/(["'`])((?:\\.|(?!\1)[^\\\n])*)\1/g)].map((m) => [file, m[2]]);
      assert.ok(quoted.length > 0, `${file}: no texts`);
      found.push(...wrongWords('', quoted));
      shown.push([file, { value: `${quoted.length} quoted texts` }]);
    }
    // What the booted home shows, its fields' hints and its controls' names included.
    await page.waitForSelector('.report-screen .report');
    const onScreen = await page.evaluate(() => [
      document.body.innerText,
      ...[...document.querySelectorAll('[placeholder], [title], [aria-label]')].flatMap((n) =>
        ['placeholder', 'title', 'aria-label'].map((a) => n.getAttribute(a) || ''),
      ),
    ]);
    found.push(
      ...wrongWords(
        'the home',
        onScreen.map((t) => ['', t]),
      ),
    );
    assert.deepEqual(found, []);
    s.save('screen-words-sweep', shown);
  } else if (phase === 'small') {
    await page.waitForSelector('.report-screen .report');
    await page.waitForSelector('#inbox .card-field');
    const words = (await s.invoke('money_words', { locale: 'en' })).value;
    const inboxReply = (await s.invoke('inbox', { books: '', period: '2025-03' })).value;
    const cardHint = texts(inboxReply).find(([at]) => at.endsWith('.answer_placeholder'))?.[1];
    // Chromium here has no microphone: the hold buttons block, each saying so in its note.
    await page.waitForSelector('#hold[data-state="blocked"]', { timeout: 60000 });
    await page.waitForSelector('#inbox [data-state="blocked"]', { timeout: 60000 });
    const sentence = await page.textContent('#asknote');
    assert.ok(sentence && sentence.length > 10, `the talk box's note: ${sentence}`);
    await page.click('#inbox .card-dismiss');
    await page.waitForSelector('#answersheet[open]');
    await page.waitForSelector('#answersheet .sheet-hold[data-state="blocked"]', { timeout: 60000 });

    const cases = [
      [
        'the talk box keeps its placeholder',
        () => page.getAttribute('#say', 'placeholder'),
        words.home_talk_placeholder,
      ],
      ["a card's field keeps its placeholder", () => page.getAttribute('#inbox .card-field', 'placeholder'), cardHint],
      ['the dismiss reason keeps its own (none)', () => page.getAttribute('#answersheet-field', 'placeholder'), null],
      ['the hold button says only that it is unavailable', () => page.innerText('#hold'), 'unavailable'],
      ["the sheet's hold button too", () => page.innerText('#answersheet .sheet-hold'), 'unavailable'],
      ["the sentence stands in the sheet's note", () => page.textContent('#answersheet .sheet-note'), sentence],
    ];
    const table = [];
    for (const [what, read, want] of cases) {
      const got = await read();
      table.push([what, { value: got }]);
      assert.equal(got, want, what);
    }
    await s.shot('screen-words-no-microphone');
    await page.keyboard.press('Escape');

    // The pinned foot follows the shell's words when they are loaded again in place (a language
    // or an engine chosen on the page), and after a language chosen in its own menu.
    await page.evaluate(() => {
      document.getElementById('foot-sessions').textContent = 'old words';
      document.getElementById('foot-account').textContent = 'old words';
    });
    await page.evaluate(() => window.setShellLocale());
    const again = (await s.invoke('shell_words', { locale: 'en' })).value;
    const footNow = async () => [await page.innerText('#foot-sessions'), await page.innerText('#foot-account')];
    table.push(['the foot after the words are loaded again', { value: await footNow() }]);
    assert.deepEqual(await footNow(), [again.sessions_title, again.account_title]);
    const reloaded = page.waitForEvent('load');
    await page.selectOption('#foot-language', 'de');
    await reloaded;
    await page.waitForSelector('body[data-booted="true"]');
    await page.waitForSelector('#foot-sessions');
    const german = (await s.invoke('shell_words', { locale: 'de' })).value;
    assert.equal(german._language, 'de');
    table.push(['the foot after the language is German', { value: await footNow() }]);
    assert.deepEqual(await footNow(), [german.sessions_title, german.account_title]);
    assert.equal(await page.inputValue('#foot-language'), 'de');
    s.save('screen-words-small', table);
    await s.showReplies('Small cases', table);
    await s.shot('screen-words-small');
  }
} finally {
  await s.close();
}
console.log(`screen words ${phase} passed`);
