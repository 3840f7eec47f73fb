// Leaving the made-up household through the page bridge (see demo_leave_test.sh). Phases:
//   refuse NAME   money_demo_leave refuses in this window, which stays open (NAME.json)
//   leave         the demo window's refusals drawn with the leave about to happen (demo-leave.png),
//                 then money_demo_leave, which answers null unless the window closes first
import assert from 'node:assert/strict';
import { openScreens } from '../screens.mjs';

const [phase, name] = process.argv.slice(2);
const refusal = { error: 'money_demo_leave: this window is not the made-up household' };
const s = await openScreens();
let closing = false;
try {
  if (phase === 'refuse') {
    const reply = await s.invoke('money_demo_leave', {});
    assert.deepEqual(reply, refusal);
    // The window still answers after the refusal.
    assert.ok('value' in (await s.invoke('stage', {})), 'the window stopped answering');
    s.save(name, reply);
  }
  if (phase === 'leave') {
    const stage = await s.invoke('stage', {});
    await s.showReplies('Leaving the made-up household', [
      ['stage', stage],
      ['money_demo_leave', { value: 'sent next' }],
    ]);
    await s.shot('demo-leave');
    const seen = s.problems.length;
    closing = true;
    const reply = await s.invoke('money_demo_leave', {}).catch((e) => ({ gone: String(e) }));
    s.save('demo-leave', reply);
    assert.ok(!('error' in reply), `money_demo_leave: ${reply.error}`);
    if ('value' in reply) assert.equal(reply.value, null);
    // What the page logs once its program has gone is no fault of the page.
    s.problems.splice(seen);
  }
} finally {
  await s.close().catch((e) => {
    if (!closing) throw e;
  });
}
