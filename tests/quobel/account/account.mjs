// The account commands through the page bridge, as the account page sends them. Phases:
//   sign-out              account_sign_out twice: null both times
//   favour ASKING WANT    account_set_favour {asking}: WANT is "null" or the error text expected
// Every reply goes to account-<phase>.json, where the shell test looks for tokens.
import assert from 'node:assert/strict';
import { openScreens } from '../screens.mjs';

const [phase, ...rest] = process.argv.slice(2);
const name =
  phase === 'favour' ? `account-favour-${rest[0]}-${rest[1] === 'null' ? 'saved' : 'refused'}` : `account-${phase}`;
const s = await openScreens();
try {
  const shown = [];
  if (phase === 'sign-out') {
    for (let i = 0; i < 2; i++) {
      const reply = await s.invoke('account_sign_out', {});
      assert.deepEqual(reply, { value: null });
      shown.push(['account_sign_out', reply]);
    }
  } else if (phase === 'favour') {
    const [asking, want] = rest;
    const reply = await s.invoke('account_set_favour', { asking: asking === 'true' });
    assert.deepEqual(reply, want === 'null' ? { value: null } : { error: want });
    shown.push([`account_set_favour ${asking}`, reply]);
  } else {
    throw new Error(`no phase ${phase}`);
  }
  s.save(name, shown);
  await s.showReplies(`Account: ${phase}`, shown);
  await s.shot(name);
} finally {
  await s.close();
}
