// The offline install through the page (see desktop_install_step_test.sh).
import assert from 'node:assert/strict';
import { openScreens, until } from './desktop_screens.mjs';

const s = await openScreens();
try {
  const shown = [];
  const gate = await until('the gate offering the install', async () => {
    const r = await s.invoke('engine_gate', {});
    return r.value && r.value.install_command && r.value;
  }, 60);
  assert.equal(gate.install_failed, undefined);
  shown.push(['engine_gate', { value: gate.line }]);

  // The person presses "Install it": the step runs in its pane and ends with curl's failure.
  const install = '#engine-gate button:has-text("Install it")';
  await until('the gate on the page', () => s.page.isVisible(install), 60);
  await s.page.click(install);
  const failed = await until('the gate saying why', async () => {
    const r = await s.invoke('engine_gate', {});
    return r.value && r.value.install_failed && r.value;
  }, 120);
  // tmux now and then misses a shell's exit status; the install's own words are always kept.
  const status = failed.install_failed.exit_status;
  assert.ok(status === 6 || status === null, JSON.stringify(failed.install_failed));
  assert.equal(failed.install_failed.line, status === 6
    ? 'The install stopped with exit status 6. What it said last:'
    : 'The install ended, but Claude Code is still not installed. What it said last:');
  assert.ok(failed.install_failed.lines.some((l) => /^curl: \(6\) Could not resolve host: /.test(l)),
    JSON.stringify(failed.install_failed.lines));
  assert.ok(failed.install_command, 'the install is still offered');
  shown.push(['engine_gate after the install', { value: failed.install_failed }]);

  // What the person sees: the reason under the gate's sentence, the button to try again.
  await until('the reason on the page', async () =>
    (await s.page.textContent('#engine-gate')).includes(failed.install_failed.line), 60);
  const output = await s.page.textContent('#engine-gate .step-output');
  assert.match(output, /curl: \(6\) Could not resolve host: /);
  assert.ok(await s.page.isVisible(install));
  shown.push(['#engine-gate .step-output', { value: output }]);
  s.save('install-offline', shown);
  await s.page.locator('#engine-gate').scrollIntoViewIfNeeded();
  await s.shot('install-offline');
} finally {
  await s.close();
}
console.log('install step passed');
