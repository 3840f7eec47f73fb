// The pinned foot's language and country menus (see locale_step_test.sh). Phases:
//   foot VAULT PORT   a finished vault and its running service: the menus, the choice, the
//                     reloaded page, a config.json that is no object
//   new VAULT         no vault yet: the choice makes one
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens } from '../screens.mjs';

const [phase, vault, port] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const modeOf = (file) => statSync(file).mode & 0o7777;
const languages = [
  'ar',
  'cs',
  'da',
  'de',
  'en',
  'es',
  'et',
  'fi',
  'fr',
  'he',
  'id',
  'it',
  'ja',
  'ko',
  'nb',
  'nl',
  'pl',
  'pt',
  'ru',
  'sv',
  'tr',
  'uk',
  'vi',
  'zh',
];
const markets = (
  'AE AF AL AM AR AT AU AZ BA BD BE BG BR BY CA CD CH CI CL CN CO CR CZ DE DK EE EG ES ET FI FO FR GB ' +
  'GE GR HK HR HT HU ID IE IL IN IR IS IT JO JP KE KH KR KW KZ LA LK LT LU LV MA MG MK MM MN MT MX MY NG NL NO NP ' +
  'NZ PE PH PK PL PT RO RS RU SA SE SG SI SK SN SO TH TJ TR TW TZ UA US UY UZ VN ZA ZW'
).split(' ');
const firstRunKeys = [
  'active_identity_id',
  'full_disk_access_granted',
  'identities',
  'onboarding_complete',
  'onboarding_step',
  'photos_permission_granted',
  'selected_assets',
  'tavrin_path',
];
const step = (s) => s.invoke('locale_step', { osLanguages: ['de-AT', 'fr'], osRegion: 'at' });

// The two menus as the page filled them: the languages, and the countries above the divider
// (the markets) and below it (every other country the browser can name).
async function menus(page) {
  return page.evaluate(() => {
    const options = (id) =>
      [...document.getElementById(id).options].map((o) => ({
        value: o.value,
        text: o.textContent,
        disabled: o.disabled,
        selected: o.selected,
      }));
    const country = options('foot-country');
    const divider = country.findIndex((o) => o.disabled && o.text.startsWith('──'));
    return {
      language: options('foot-language'),
      markets: country.slice(0, divider).filter((o) => !o.disabled),
      others: country.slice(divider + 1),
    };
  });
}

// Draws the menus' entries above the foot, which stays in view, so the screenshot shows them.
async function drawMenus(page, title, m, reply) {
  await page.evaluate(
    ([t, list, answer]) => {
      document.getElementById('menus-drawn')?.remove();
      const box = document.createElement('section');
      box.id = 'menus-drawn';
      box.style.cssText =
        'position:fixed;top:16px;left:24px;right:24px;bottom:120px;overflow:hidden;z-index:99999;' +
        'background:#fffdf8;border:1px solid #c9c2b4;border-radius:8px;padding:14px 18px;' +
        'font:12px/1.45 "IBM Plex Mono",monospace;color:#222;box-shadow:0 8px 30px rgba(0,0,0,.18)';
      const head = document.createElement('h2');
      head.textContent = t;
      head.style.cssText = 'font:600 17px/1.3 sans-serif;margin:0 0 8px';
      box.append(head);
      const line = (label, entries) => {
        const p = document.createElement('p');
        p.style.cssText = 'margin:0 0 10px';
        const b = document.createElement('b');
        b.textContent = `${label} (${entries.length}): `;
        p.append(b, entries.map((o) => (o.selected ? `[${o.text}]` : o.text)).join(' · '));
        box.append(p);
      };
      line('Language', list.language);
      line('Country — markets', list.markets);
      const reply = document.createElement('p');
      reply.style.cssText = 'margin:0;color:#1d5e2a;word-break:break-all';
      reply.textContent = `locale_step → ${JSON.stringify(answer)}`;
      box.append(reply);
      document.body.append(box);
    },
    [title, m, reply],
  );
}

const s = await openScreens();
try {
  if (phase === 'foot') {
    await s.page.waitForSelector('#foot #foot-country option[value="FI"]', { state: 'attached' });
    let m = await menus(s.page);
    assert.deepEqual(
      m.language.map((o) => o.value),
      languages,
    );
    assert.equal(m.language.find((o) => o.selected).value, 'en');
    assert.match(m.language.find((o) => o.value === 'sv').text, /^svenska$/i);
    assert.deepEqual(m.markets.map((o) => o.value).sort(), markets);
    assert.ok(
      m.others.some((o) => o.value === 'AX'),
      'countries without a market follow the divider',
    );
    assert.ok(!m.others.some((o) => markets.includes(o.value)), 'no market is listed twice');
    let reply = await step(s);
    assert.equal(reply.value.asks, false);
    assert.equal(reply.value.tag, 'en');
    await drawMenus(s.page, 'The pinned foot’s menus', m, reply.value);
    await s.shot('locale-foot');
    await s.page.evaluate(() => document.getElementById('menus-drawn').remove());

    // Svenska first (nothing is stored without a country), then Finland: stored, and the page reloads.
    const before = readConfig();
    const mode = modeOf(configFile);
    assert.equal(mode, 0o600);
    await s.page.selectOption('#foot-language', 'sv');
    assert.equal(readConfig().locale, 'en');
    await Promise.all([s.page.waitForEvent('load'), s.page.selectOption('#foot-country', 'FI')]);
    await s.page.waitForSelector('body[data-booted="true"]');
    await s.page.waitForSelector('#foot #foot-country option[value="FI"]', { state: 'attached' });
    const after = readConfig();
    assert.equal(after.locale, 'sv|FI');
    assert.deepEqual({ ...after, locale: before.locale }, before);
    assert.equal(modeOf(configFile), mode);
    reply = await step(s);
    assert.equal(reply.value.asks, false);
    assert.equal(reply.value.tag, 'sv-FI');
    assert.equal(reply.value.language, 'sv');
    assert.equal(reply.value.region, 'FI');
    m = await menus(s.page);
    assert.equal(m.language.find((o) => o.selected).value, 'sv');
    assert.equal(m.markets.find((o) => o.selected).value, 'FI');
    await drawMenus(s.page, 'After choosing Svenska and Finland', m, reply.value);
    await s.shot('locale-foot-chosen');
    s.save('locale-foot-chosen', { config: after, step: reply });
    const status = await fetch(`http://127.0.0.1:${port}/status`);
    assert.equal(status.ok, true, 'the service answers GET /status');

    // A configuration that is an array: refused, byte for byte as it was.
    const stored = readFileSync(configFile);
    const array = '[\n  {"locale": "sv|FI"}\n]\n';
    writeFileSync(configFile, array);
    assert.deepEqual(await s.invoke('locale_choose', { language: 'fi', region: 'FI' }), {
      error: 'config.json is not a JSON object',
    });
    assert.equal(readFileSync(configFile, 'utf8'), array);
    writeFileSync(configFile, stored);
    // A choice the app cannot take changes nothing.
    assert.match(
      (await s.invoke('locale_choose', { language: 'xx', region: '' })).error,
      /^'xx' is not a language this app ships\. It ships: ar, cs, .*, zh\.$/,
    );
    assert.deepEqual(await s.invoke('locale_choose', { language: 'sv', region: 'FIN' }), {
      error: "'FIN' is not a country code. Use two letters, like FI or SE.",
    });
    assert.deepEqual(readFileSync(configFile), stored);
  }

  if (phase === 'new') {
    const stage = (await s.invoke('stage')).value;
    assert.equal(stage.vault_exists, false);
    let reply = await step(s);
    assert.equal(reply.value.asks, true);
    assert.equal(reply.value.tag, 'de-AT');
    const chosen = await s.invoke('locale_choose', { language: ' fi ', region: ' fi ' });
    assert.deepEqual(chosen, { value: { stored: 'fi|FI', tag: 'fi-FI' } });
    const config = readConfig();
    assert.deepEqual(Object.keys(config), [
      ...firstRunKeys.slice(0, 2),
      'identities',
      'locale',
      ...firstRunKeys.slice(3),
    ]);
    assert.equal(config.locale, 'fi|FI');
    assert.equal(config.tavrin_path, vault);
    assert.equal(modeOf(configFile), 0o600);
    assert.equal((await s.invoke('stage')).value.vault_is_ours, true);
    reply = await step(s);
    assert.equal(reply.value.asks, false);
    assert.equal(reply.value.tag, 'fi-FI');
    s.save('locale-new-vault', { config, step: reply });
  }
} finally {
  await s.close();
}
