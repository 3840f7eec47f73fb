// Screen A's offer of the made-up household (see demo_test.sh).
//   node demo.mjs window absent|open
//   node demo.mjs chromium absent|open LOG
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';

const [where, expect, log] = process.argv.slice(2);
const SCREEN_A = `!!document.querySelector('#fs-send')`;
const OFFERED = `!!document.querySelector('#fs-demo:not([hidden])')`;
const lines = (text) =>
  existsSync(log)
    ? readFileSync(log, 'utf8')
        .split('\n')
        .filter((l) => l.includes(text)).length
    : 0;
const notOffered = () => lines('is not offered');

if (where === 'window') {
  const w = await openWindow();
  await w.until('screen A', SCREEN_A, 120);
  if (expect === 'absent') {
    // The shell waited for the window's look at the household; it said no.
    assert.equal(await w.value(OFFERED), false, 'the household is offered though it cannot open');
    w.shot(join(screensDir, 'window-demo-window-absent.png'));
  } else {
    await w.until('the offer', OFFERED, 60);
    w.shot(join(screensDir, 'window-demo-window-offered.png'));
    await w.click('#fs-demo');
  }
  w.close();
} else {
  const s = await openScreens({ locale: 'en-US' });
  try {
    await s.page.waitForSelector('#fs-send', { timeout: 120000 });
    if (expect === 'absent') {
      const before = notOffered();
      await until("the page's look at the household", () => notOffered() > before || notOffered() >= 2, 60);
      assert.equal(await s.page.evaluate(OFFERED), false, 'the household is offered though it cannot open');
      await s.shot('window-demo-absent');
    } else {
      await s.page.waitForSelector('#fs-demo:not([hidden])', { timeout: 60000 });
      await s.shot('window-demo-offered');
      // The page that asks for the household stays until it has opened.
      const opened = lines('opened the made-up household in its own window');
      await s.page.click('#fs-demo');
      await until('the household opened', () => lines('opened the made-up household in its own window') > opened, 120);
    }
  } finally {
    await s.close();
  }
}
