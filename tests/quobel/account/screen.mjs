// The account and report dialogs as a person uses them (see screen_test.sh).
// Phases:
//   sign-in AUTH_SCRIPT CODE_FILE   against the stand-in service: the address refusals, a wrong
//                                   code, a verify reply without a refresh token, the sign-in,
//                                   a refused favour save
//   sign-out                        the signed-in card's "Sign out"
//   no-keyring                      no session bus: the view is signed out
//   favour VAULT                    against the real service: the switch turned off (stored in
//                                   the vault's config.json), then on
//   report                          against the real service and the bug-report stand-in: two
//                                   openings, the preview redrawn after typing, the picture, Send
// Every reply the page's bridge received goes to account-replies-<phase>.json.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, screensDir, until } from '../screens.mjs';

const [phase, authScript, codeFile] = process.argv.slice(2);
// The keyring's item, or null when there is none.
function keyringItem() {
  try {
    return execFileSync('secret-tool', ['lookup', 'target', 'Quobel/account-refresh-token'], { encoding: 'utf8' });
  } catch {
    return null;
  }
}
const s = await openScreens();
const { page } = s;
const replies = [];
page.on('response', async (res) => {
  if (!res.url().includes('/invoke/')) return;
  try {
    replies.push({ command: decodeURIComponent(res.url().split('/invoke/')[1]), body: await res.text() });
  } catch {
    // a reply the page was closed before reading
  }
});

const card = (id) => page.locator(`#${id}`);
const noteText = () => page.locator('#account-note').textContent();
// "Your account" from the home: the bar's link, or the pinned foot's on a home without the bar.
async function openAccount() {
  await page.click('#account-open:visible, #foot-account:visible');
  await page.waitForSelector('#account[open] .dlg-title');
  await until('the account view', async () => (await page.locator('#account .checking').count()) === 0);
}
async function reopenAccount() {
  await page.evaluate(() => document.getElementById('account').close());
  await openAccount();
}

try {
  if (phase === 'sign-in') {
    const script = JSON.parse(readFileSync(authScript, 'utf8'));
    const setScript = (extra) => writeFileSync(authScript, JSON.stringify({ ...script, ...extra }));
    await openAccount();
    await s.shot('account-signed-out');
    assert.equal(await page.locator('#account .dlg-title').textContent(), 'Your account');
    assert.ok(await page.isDisabled('#account-send-code'), 'the button waits for an address');

    // Addresses the check refuses: the command's "invalid-email", drawn as the screen's words.
    for (const bad of ['@example.org', 'me@example', 'me@.example.org', 'me@example.org.', 'me @example.org']) {
      assert.deepEqual(await s.invoke('account_send_code', { email: bad }), { error: 'invalid-email' }, bad);
    }
    await page.fill('#account-email', 'me@example');
    await page.click('#account-send-code');
    await until('the refusal', async () => (await noteText()) !== '');
    assert.equal(await noteText(), "That doesn't look like an email address. Check it and try again.");
    await s.shot('account-invalid-email');

    await page.fill('#account-email', '  me@example.org ');
    await page.click('#account-send-code');
    await page.waitForSelector('#account-code');
    assert.match(await card('account-sign-in').textContent(), /We sent a code to me@example\.org\./);
    await s.shot('account-code-sent');

    // A wrong code: the stand-in's description under the card.
    await page.fill('#account-code', '000000');
    await page.click('#account-verify');
    await until('the wrong code refused', async () => (await noteText()) === 'Token has expired or is invalid');
    await s.shot('account-wrong-code');

    // A reply without a refresh token signs nobody in.
    setScript({ no_refresh_token: true });
    await page.fill('#account-code', readFileSync(codeFile, 'utf8'));
    await page.click('#account-verify');
    await until('the half reply refused', async () => (await noteText()) === 'the reply had no refresh token');
    assert.equal(keyringItem(), null, 'a reply without a refresh token stored something');
    setScript({});

    // The code is spent: a new one, then the sign-in.
    await page.click('#account-sign-in button:has-text("Use a different address")');
    await page.waitForSelector('#account-email');
    const before = readFileSync(codeFile, 'utf8');
    await page.fill('#account-email', 'me@example.org');
    await page.click('#account-send-code');
    await page.waitForSelector('#account-code');
    await until('a new code', async () => readFileSync(codeFile, 'utf8') !== before);
    await page.fill('#account-code', readFileSync(codeFile, 'utf8'));
    await page.click('#account-verify');
    await page.waitForSelector('#account-signed-in');
    assert.equal(await page.locator('#account-signed-in p').first().textContent(), 'Signed in as me@example.org');
    await s.shot('account-signed-in');

    // The stand-in service refuses the favour save: the box springs back with the screen's words.
    assert.ok(await page.isChecked('#account-favour-box'));
    await page.click('#account-favour-box');
    await until('the switch back', async () => !(await page.isDisabled('#account-favour-box')));
    assert.ok(await page.isChecked('#account-favour-box'), 'the refused switch sprang back');
    assert.ok(await page.locator('#account-favour .risk').isVisible());
    await s.shot('account-favour-not-saved');
  } else if (phase === 'sign-out') {
    await openAccount();
    await page.waitForSelector('#account-signed-in');
    await page.click('#account-signed-in button');
    await page.waitForSelector('#account-sign-in #account-email');
    assert.equal(keyringItem(), null, 'the item outlived the sign-out');
    await s.shot('account-signed-out-again');
  } else if (phase === 'no-keyring') {
    await openAccount();
    await page.waitForSelector('#account-sign-in #account-email');
    assert.equal(await page.locator('#account-signed-in').count(), 0);
    await s.shot('account-no-keyring');
  } else if (phase === 'favour') {
    await openAccount();
    assert.ok(await page.isChecked('#account-favour-box'));
    await page.click('#account-favour-box');
    await until(
      'the view redrawn',
      async () =>
        (await page.locator('#account-favour .card-note').first().textContent()) ===
        'Off: Quobel will not ask you for favours.',
    );
    assert.ok(!(await page.isChecked('#account-favour-box')));
    const config = JSON.parse(readFileSync(join(authScript, '.quobel', 'config.json'), 'utf8'));
    assert.equal(config.kovrix_asks.silenced, true, 'the switch turned off is stored');
    await s.shot('account-favour-off');
    await reopenAccount();
    assert.ok(!(await page.isChecked('#account-favour-box')), 'the stored choice is read back');
    await page.click('#account-favour-box');
    await until('asking again', async () =>
      (await page.locator('#account-favour .card-note').first().textContent()).startsWith('On: '),
    );
  } else if (phase === 'report') {
    const open = async () => {
      await page.click('#tellus a');
      await page.waitForSelector('#report[open] #report-text');
      return page.evaluate(() => document.getElementById('report').dataset.reportRef);
    };
    const first = await open();
    await page.click('#report button:has-text("Not now")');
    const second = await open();
    assert.ok(first && second && first !== second, `two openings, two references: ${first} ${second}`);
    assert.ok(await page.isDisabled('#report-send'), 'Send waits for words');

    await page.click('#report-preview-link');
    await until('the preview', async () =>
      (await page.locator('#report-preview').textContent()).includes('"description"'),
    );
    const drawn = () => page.evaluate(() => Number(document.getElementById('report').dataset.previewDrawn || 0));
    const shown = await drawn();
    await page.type('#report-text', 'The March letter never went out', { delay: 20 });
    // Typing keeps the preview as it was; 400 ms after the last key it is drawn once more.
    await until('the preview redrawn', async () =>
      (await page.locator('#report-preview').textContent()).includes('The March letter never went out'),
    );
    assert.equal(await drawn(), shown + 1, 'one redraw for the whole burst of typing');

    await page.check('#report-screenshot');
    await until(
      'the picture',
      async () => (await page.locator('#report-shot img, #report-shot .risk').count()) > 0,
      60,
    );
    await s.shot('report-with-picture');
    await page.click('#report-send');
    await until(
      'the answer',
      async () =>
        (await page.locator('#report-status').textContent()) !== 'Sending…' &&
        (await page.locator('#report-status').textContent()) !== '',
      60,
    );
    const answer = await page.locator('#report-status').textContent();
    assert.ok(!(await page.locator('#report-status').getAttribute('class')).includes('risk'), answer);
    await s.shot('report-sent');
    await until('the dialog closed', async () => !(await page.evaluate(() => document.getElementById('report').open)));
    writeFileSync(join(screensDir, 'report-ref.txt'), second);
  } else {
    throw new Error(`no phase ${phase}`);
  }
} finally {
  writeFileSync(join(screensDir, `account-replies-${phase}.json`), `${JSON.stringify(replies, null, 2)}\n`);
  await s.close();
}
