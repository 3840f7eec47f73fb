// The Sessions dialog's account of rounds' takes (see takes_test.sh).
import assert from 'node:assert/strict';
import { openScreens, until } from '../screens.mjs';

const s = await openScreens();
const { page } = s;
try {
  await page.click('#foot-sessions');
  await page.waitForSelector('#sessions[open]');
  await until('the takes told', async () => (await page.locator('#sessions-takes').count()) === 1, 60);
  const told = page.locator('#sessions-takes');
  assert.match(await told.textContent(), /What rounds handed back/);
  const rows = await told.locator('.take').allTextContents();
  assert.equal(rows.length, 2, rows.join(' | '));
  assert.match(
    rows[0],
    /A round filled the space of its own \(16 MiB\): it was told there was no space, and what it could not write is not in your notes\./,
  );
  assert.match(rows[1], /1 change of a round's was left out: it was not the round's to make\./);
  await told.scrollIntoViewIfNeeded();
  await s.shot('sessions-takes');
} finally {
  await s.close();
}
