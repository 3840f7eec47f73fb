// The offline install through the page (see install_step_test.sh). Phases: home (the
// gate on the home of a vault window), setup (the set-up screen of first run).
import assert from 'node:assert/strict';
import { openScreens, scrollIntoView, until } from '../screens.mjs';

const [phase = 'home'] = process.argv.slice(2);
const offlineWords =
  'It could not go on: there is no connection to the internet. Connect this PC to the internet, then try again.';
const s = await openScreens();
try {
  const shown = [];
  if (phase === 'setup') await setupScreen(shown);
  else await homeGate(shown);
} finally {
  await s.close();
}
console.log('install step passed');

async function homeGate(shown) {
  const gate = await until(
    'the gate offering the install',
    async () => {
      const r = await s.invoke('engine_gate', {});
      return r.value && r.value.install_command && r.value;
    },
    60,
  );
  assert.equal(gate.install_failed, undefined);
  shown.push(['engine_gate', { value: gate.line }]);

  // The person presses "Install it": the step runs in its pane and ends with curl's failure.
  const install = '#engine-gate button:has-text("Install it")';
  await until('the gate on the page', () => s.page.isVisible(install), 60);
  await s.page.click(install);
  const failed = await until(
    'the gate saying why',
    async () => {
      const r = await s.invoke('engine_gate', {});
      return r.value && r.value.install_failed && r.value;
    },
    120,
  );
  // tmux now and then misses a shell's exit status; the install's own words are always kept.
  const status = failed.install_failed.exit_status;
  assert.ok(status === 6 || status === null, JSON.stringify(failed.install_failed));
  assert.equal(
    failed.install_failed.line,
    status === 6
      ? 'The install stopped with exit status 6. What it said last:'
      : 'The install ended, but Claude Code is still not installed. What it said last:',
  );
  assert.ok(
    failed.install_failed.lines.some((l) => /^curl: \(6\) Could not resolve host: /.test(l)),
    JSON.stringify(failed.install_failed.lines),
  );
  assert.ok(failed.install_command, 'the install is still offered');
  assert.equal(failed.install_failed.offline, offlineWords);
  shown.push(['engine_gate after the install', { value: failed.install_failed }]);

  // What the person sees: the reason under the gate's sentence, the button to try again.
  await until(
    'the reason on the page',
    async () => (await s.page.textContent('#engine-gate')).includes(failed.install_failed.line),
    60,
  );
  const output = await s.page.textContent('#engine-gate .step-output');
  assert.match(output, /curl: \(6\) Could not resolve host: /);
  assert.equal(await s.page.textContent('#engine-gate .offline'), offlineWords);
  assert.ok(await s.page.isVisible(install));
  shown.push(['#engine-gate .step-output', { value: output }]);
  s.save('install-offline', shown);
  await scrollIntoView(s.page, '#engine-gate');
  await s.shot('install-offline');
}

async function setupScreen(shown) {
  const page = s.page;
  const gate = '#fr-setup .fr-gate[data-gate="engine"]';
  await page.waitForSelector('#fr-setup .fr-title', { timeout: 60000 });
  const choice = (await s.invoke('agent_engine_choice')).value;
  if (choice.chosen !== true) {
    await page.click('#fr-setup .fr-gate[data-gate="funding"] .fr-gate-head');
    await page.waitForSelector('#fr-choose-claude');
    await page.click('#fr-choose-claude');
  }
  await page.waitForSelector(`${gate} #fr-install:not([disabled])`, { timeout: 60000 });
  await page.click('#fr-install');
  // The step ends with curl's failure; the gate then says why in the step's own words, and that
  // the machine is offline, where it used to say only that it "ended without printing anything".
  const failed = `${gate} .fr-install-failed`;
  await page.waitForSelector(failed, { timeout: 120000 });
  const seen = async () => ({
    lines: await page.textContent(`${failed} .step-output`),
    offline: await page.textContent(`${failed} .fr-offline`),
    gate: await page.innerText(gate),
  });
  const first = await seen();
  assert.match(first.lines, /curl: \(6\) Could not resolve host: /);
  assert.equal(first.offline, offlineWords);
  assert.match(
    first.gate,
    /The install (stopped with exit status 6|ended, but Claude Code CLI is still not installed)\. What it said last:/,
  );
  assert.doesNotMatch(first.gate, /ended without printing anything/);
  assert.doesNotMatch(first.gate, /Still missing/);
  shown.push(['the engine gate after the install', { value: first.gate }]);
  await scrollIntoView(page, gate);
  await s.shot('install-offline-setup');

  // A reload of the page: the outcome is the application's, so it is still shown.
  await page.reload();
  await page.waitForSelector(failed, { timeout: 60000 });
  const again = await seen();
  assert.equal(again.lines, first.lines);
  assert.equal(again.offline, offlineWords);
  shown.push(['the engine gate after a reload', { value: again.gate }]);
  s.save('install-offline-setup', shown);
  await scrollIntoView(page, gate);
  await s.shot('install-offline-setup-reloaded');

  // The next try forgets it: while the install runs again, no old failure stands (an observer
  // notes the moment it goes, however soon the new try fails in its turn).
  await page.evaluate((sel) => {
    window.__failureGone = false;
    new MutationObserver(() => {
      if (!document.querySelector(sel)) window.__failureGone = true;
    }).observe(document.body, { childList: true, subtree: true });
  }, failed);
  await page.click(`${gate} #fr-install`);
  await until('the old failure gone', () => page.evaluate(() => window.__failureGone), 60);
  const step = (await s.invoke('engine_step', { locale: 'en' })).value;
  assert.ok(
    step.install_failed === null || /Could not resolve host/.test(step.install_failed.lines.join('\n')),
    "a failure shown is the new try's",
  );
}
