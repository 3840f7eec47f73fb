// The agent terms through the pages (see acceptance_test.sh).
// Usage: node acceptance.mjs unrecorded | decline | accept <record file> | blocked <.quobel file>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openScreens } from '../screens.mjs';

const [mode, place] = process.argv.slice(2);
const nullDecision = { value: { decision: null } };
const banner = '#consent-banner:not([hidden])';

// The banner's sheet opened from its button, as a person reaches it.
async function openSheet(s) {
  await s.page.waitForSelector(banner);
  await s.page.click('#consent-banner button');
  await s.page.waitForSelector('#accept[open] .dlg-buttons button');
}

const s = await openScreens();
let checkProblems = true;
try {
  const shown = [];
  const call = async (name, args) => {
    const reply = await s.invoke(name, args);
    shown.push([`${name} ${JSON.stringify(args)}`, reply]);
    return reply;
  };

  if (mode === 'unrecorded') {
    const close = await call('acceptance_before_close', {});
    s.save('acceptance-before-close', close);
    assert.equal(close.value.decision, 'present');
    const copy = close.value.copy;
    assert.deepEqual(Object.keys(copy), [
      'accept_label',
      'decline_answer',
      'decline_label',
      'opening',
      'points',
      'terms',
      'withhold_index',
      'wording',
    ]);
    assert.equal(copy.wording, 4);
    // The close form: declining quits, so nothing is said on the person's behalf.
    assert.equal(copy.decline_answer, '');
    assert.ok(copy.terms.some((t) => typeof t.url === 'string' && t.url.startsWith('https://')));
    assert.ok(copy.terms.every((t) => t.url === null || typeof t.url === 'string'));
    // Words of this platform: the sheet speaks of a PC.
    const words = [
      copy.opening,
      copy.accept_label,
      copy.decline_label,
      ...copy.points,
      ...copy.terms.map((t) => t.text),
    ];
    assert.ok(
      words.every((w) => !/\bMac\b/.test(w)),
      JSON.stringify(words),
    );
    assert.match(copy.opening, /your PC/);
    assert.deepEqual(await call('acceptance_for', { kind: 'judgment', slug: 'login-nordea' }), nullDecision);
    assert.deepEqual(await call('acceptance_for', { slug: 'login-nordea' }), nullDecision);
    const login = await call('acceptance_for', { kind: 'login', slug: 'login-nordea', locale: 'en' });
    assert.equal(login.value.decision, 'present');
    assert.notEqual(login.value.copy.decline_answer, '');
    const notice = await call('close_notice', {});
    assert.deepEqual(notice, {
      value: {
        title: 'Quobel keeps working after you close this window',
        // A vault window's copy has no tray: no notification area is promised.
        body: 'To bring this window back, open Quobel again from your applications \u2014 or quit it now if you are done.',
        keep: 'Close the window, keep working',
        quit: 'Quit Quobel',
      },
    });
    await s.showReplies('Terms acceptance, nothing recorded yet', shown);
    await s.shot('acceptance-unrecorded');
  } else if (mode === 'decline') {
    await openSheet(s);
    await s.shot('acceptance-decline-sheet');
    const buttons = s.page.locator('#accept .dlg-buttons button');
    // The second button declines; the application quits, so the page loses its server.
    checkProblems = false;
    await buttons.nth(1).click();
  } else if (mode === 'accept') {
    assert.deepEqual(await call('acceptance_answer', { slug: 'login-nordea', accept: false }), { value: true });
    assert.deepEqual(await call('acceptance_for', { kind: 'login', slug: 'login-nordea' }), {
      value: { decision: 'withheld', copy: null },
    });
    // Not while the first-run screens show.
    await s.page.waitForSelector(banner);
    assert.deepEqual(await call('first_run_on_screen', { showing: true }), { value: null });
    assert.deepEqual(await call('consent_banner', {}), { value: null });
    assert.deepEqual(await call('first_run_on_screen', { showing: false }), { value: null });
    const asked = await call('consent_banner', { locale: 'en' });
    s.save('acceptance-banner', asked);
    assert.equal(asked.value.title, 'Quobel is waiting for your go-ahead');
    assert.equal(asked.value.copy.wording, 4);
    assert.equal(asked.value.copy.decline_answer, '');
    await s.shot('acceptance-banner');

    await openSheet(s);
    const sheetText = await s.page.locator('#accept').innerText();
    assert.ok(sheetText.includes(asked.value.copy.opening), sheetText);
    assert.equal(
      await s.page.locator('#accept .terms').innerText(),
      asked.value.copy.terms.map((t) => t.text).join(''),
    );
    await s.shot('acceptance-sheet');
    await s.page.locator('#accept .dlg-buttons button').nth(0).click();
    await s.page.waitForSelector('#consent-banner', { state: 'hidden' });
    const stored = JSON.parse(readFileSync(place, 'utf8'));
    assert.match(stored.acceptedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.equal(stored.wording, 4);
    assert.equal(stored.product, 'Quobel');
    assert.deepEqual(await call('consent_banner', {}), { value: null });
    assert.deepEqual(await call('acceptance_for', { kind: 'login', slug: 'login-nordea' }), {
      value: { decision: 'proceed', copy: null },
    });
    assert.deepEqual(await call('acceptance_before_close', {}), { value: { decision: 'proceed', copy: null } });
    shown.push(['the record', { value: stored }]);
    s.save('acceptance-accepted', { value: stored });
    await s.showReplies('Terms accepted on the banner\u2019s sheet', shown);
    await s.shot('acceptance-accepted');
  } else if (mode === 'blocked') {
    for (const name of ['consent_banner_answer', 'acceptance_accept_for_close']) {
      const reply = await call(name, name === 'consent_banner_answer' ? { accept: true } : {});
      assert.ok(
        typeof reply.error === 'string' && reply.error.startsWith(`could not make ${place}: `),
        JSON.stringify(reply),
      );
    }
    const reply = await call('acceptance_answer', { slug: 'login-nordea', accept: true });
    assert.ok(reply.error.startsWith(`could not make ${place}: `), JSON.stringify(reply));
    s.save('acceptance-blocked', reply);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
} finally {
  if (checkProblems) await s.close();
  else await s.page.context().browser().close();
}
