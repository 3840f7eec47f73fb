// The money screens in the person's window (see money_test.sh): `window` reads
// the real window through WebKit's inspector and presses it through XTest; `chromium` does the
// same on the page server.
//   node money.mjs window|chromium
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { PACE, openScreens, screensDir, until } from '../screens.mjs';
import { openWindow } from '../window_inspector.mjs';

const phase = process.argv[2];
// The blocks the round wrote under "Pictures the round drew": eleven that cannot be drawn, then one.
const REFUSED = 11;
// Each chart the page draws from now on: when the library took it up and when it was given up
// (its picture taken away), and the option it was first given.
const TIME_CHARTS = `(() => { const e = window.echarts; if (!e.__timed) { const init = e.init; e.__timed = [];
  e.init = (...args) => { const chart = init.apply(e, args); const seen = { started: performance.now() }; e.__timed.push(seen);
    const set = chart.setOption.bind(chart); const dispose = chart.dispose.bind(chart);
    chart.setOption = (option, ...rest) => { if (!seen.option) seen.option = option; return set(option, ...rest); };
    chart.dispose = (...rest) => { if (!seen.ended) seen.ended = performance.now(); return dispose(...rest); };
    return chart; }; }
  e.__timed.length = 0; return true; })()`;
// How long the time axis from 1970 cut every 10 ms took to be refused, or null while it is drawn.
const FROM_1970 = `(() => { const t = window.echarts.__timed.find((c) => c.option && c.option.xAxis && c.option.xAxis.maxInterval === 10);
  return t && t.ended ? Math.round(t.ended - t.started) : null; })()`;
// PACE's time on an unloaded machine (15 cores), in the window and in Chromium.
const QUIET_PACE_MS = 160;
// The longest the page's thread may stand still while the report is drawn: a moment, also on a
// loaded machine (the ten thousand series held it for many seconds).
const MOMENT_MS = 2500;

const PICTURES = `[...document.querySelectorAll('#money .report-section')].find((s) => /Pictures the round drew/.test(s.textContent))`;
const CHARTS = `(() => { const s = ${PICTURES}; if (!s) return null;
  const charts = [...s.querySelectorAll('.qbl-chart')];
  return { count: charts.length, refused: charts.filter((c) => c.querySelector('.chart-refused')).length,
    last: !!(charts.length && charts[charts.length - 1].querySelector('.qbl-chart-picture svg')),
    lastRefused: !!(charts.length && charts[charts.length - 1].querySelector('.chart-refused')) }; })()`;
// A beat every 50 ms, and the longest gap between two since it was set going.
const BEAT = `(() => { window.__gap = 0; let last = performance.now();
  clearInterval(window.__beat);
  window.__beat = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 50);
  return true; })()`;
const ACTIVE = `(() => { const a = document.activeElement; return a ? { act: a.dataset.act || null, tag: a.tagName,
  cls: a.className || null, body: a === document.body, inCard: !!a.closest('#inbox .inbox-card'), card: a.closest('#inbox .inbox-card')?.dataset.slug || null } : null; })()`;
const allDrawn = (c) => c && c.count === REFUSED + 1 && c.refused === REFUSED && c.last && !c.lastRefused;

async function check(value, press, focusOn, shot) {
  const charts = await until(
    'the pictures drawn',
    async () => {
      const c = await value(CHARTS);
      return allDrawn(c) ? c : null;
    },
    90,
  );
  assert.equal(charts.refused, REFUSED);
  await value(`${PICTURES}.scrollIntoView({ block: 'start' }) || true`);
  // The screen shows the scroll once two frames have been painted since.
  await value(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
  await shot('charts');

  // "Show every line" from the keyboard, and back: the report is drawn again each time.
  await value(TIME_CHARTS);
  await value(BEAT);
  await focusOn('[data-act="details"]');
  await press('Return');
  await until('the details', () => value(`!!document.querySelector('#money [data-act="report"]')`));
  const onDetails = await value(ACTIVE);
  assert.equal(onDetails.body, false, 'the focus fell to the page after "Show every line"');
  assert.equal(onDetails.act, 'report', `the focus is on ${JSON.stringify(onDetails)}, not the details' first control`);
  await press('Return');
  await until('the report again', async () => allDrawn(await value(CHARTS)));
  const back = await value(ACTIVE);
  assert.equal(back.act, 'details', `back on the report the focus is on ${JSON.stringify(back)}`);
  const gap = await value('window.__gap');
  assert.ok(gap < MOMENT_MS, `the page stood still for ${Math.round(gap)} ms while the report was drawn`);
  const refusedIn = await until('the time axis from 1970 refused', () => value(FROM_1970));
  const bound = Math.round(100 * Math.max(1, (await value(PACE)) / QUIET_PACE_MS));
  console.log(`the time axis from 1970 cut every 10 ms: refused in ${refusedIn} ms (bound ${bound} ms)`);
  assert.ok(refusedIn <= bound, `the time axis from 1970 was refused in ${refusedIn} ms`);

  // The pay control from the keyboard, and the sheet's button: the card stays with the OK as it
  // stands, the focus on what takes it back, never the page's start.
  await until('the pay control', () => value(`!!document.querySelector('#inbox .pay-open')`), 60);
  await shot('pay');
  await focusOn('#inbox .pay-open');
  await press('Return');
  await until('the sheet', () => value(`!!document.querySelector('#paysheet[open] .pay-sheet-approve')`));
  await press('Tab');
  await until("the sheet's button focused", async () => (await value(ACTIVE))?.cls === 'pay-sheet-approve primary');
  await press('Return');
  await until('the control that takes the OK back', async () => {
    const a = await value(ACTIVE);
    return a && a.inCard && a.card === 'water' && a.cls === 'pay-take-back';
  });
  await shot('paid');
}

async function inWindow() {
  const w = await openWindow();
  await w.until('the window booted', `document.body.dataset.booted === 'true'`, 120);
  // The focus is put on a control as the Tab key would, by the inspector; the press is the
  // keyboard's.
  const focusOn = (selector) => w.value(`document.querySelector(${JSON.stringify(selector)}).focus() || true`);
  await check(
    w.value,
    (key) => w.keys(key),
    focusOn,
    (name) => w.shot(join(screensDir, `window-money-window-${name}.png`)),
  );
  w.close();
}

async function inChromium() {
  const s = await openScreens();
  const { page } = s;
  try {
    await check(
      (expr) => page.evaluate(expr),
      (key) => page.keyboard.press(key === 'Return' ? 'Enter' : key),
      (selector) => page.focus(selector),
      (name) => s.shot(`window-money-${name}`),
    );
  } finally {
    // A chart the library cannot draw is told of on the console as a warning, never an error.
    await s.close();
  }
}

if (phase === 'window') await inWindow();
else if (phase === 'chromium') await inChromium();
else throw new Error(`unknown phase ${phase}`);
