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
  assert.equal(rows.length, 4, rows.join(' | '));
  assert.match(
    rows[0],
    /A round's own space was gone before its work could be taken: what it had not yet handed back is lost\./,
  );
  // Lost work is said as a risk, as work not taken is.
  assert.equal(await told.locator('.take.lost p.risk').count(), 1);
  assert.match(
    rows[1],
    /A round filled the space of its own \(16 MiB\): it was told there was no space, and what it could not write is not in your notes\./,
  );
  assert.match(rows[2], /1 change of a round's was left out: it was not the round's to make\./);
  assert.match(rows[3], /2 files a round left were left out: they were sparse files, mostly empty space, not notes\./);
  assert.deepEqual(await told.locator('.take.sparse .take-paths li').allTextContents(), [
    'Notes/disk.img',
    'Notes/swap.img',
  ]);
  // Each, the lost one too, is shown until the person has seen it.
  assert.equal(await told.locator('.take button').count(), 4);
  await told.scrollIntoViewIfNeeded();
  await s.shot('sessions-takes');
} finally {
  await s.close();
}
