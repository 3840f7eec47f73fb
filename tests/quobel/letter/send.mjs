// The letter to the accountant sent through the page bridge (see send_test.sh).
// Usage: node send.mjs <vault> <app log>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [vault, log] = process.argv.slice(2);
const household = { books: 'household', period: '2026-05' };
const period = join(vault, 'Notes/bookkeeping/household/2026-05');
const correspondence = join(period, 'accountant-correspondence.md');
const readLog = () => (existsSync(correspondence) ? readFileSync(correspondence, 'utf8') : '');
const opened = () =>
  readFileSync(process.env.FAKE_XDG_OPEN_RECORD, 'utf8')
    .split('\n')
    .filter((l) => l)
    .map((l) => JSON.parse(l));
const letterLines = () =>
  readFileSync(log, 'utf8')
    .split('\n')
    .filter((l) => /\[letter( @ [^\]]*)?\] /.test(l))
    .map((l) => l.replace(/^.*?\] /, ''));
const sendForMe = 'Send the letter now, then check it is in my Sent folder and mark it sent.';
const mail =
  'mailto:books@ledger.example?subject=The%20May%20books%20%26%20receipts&body=Dear%20Ledger%2C%0A%0AHere' +
  '%20are%20the%20papers%20for%20May%3A%20the%20statement%2C%20the%20invoices%20and%20the%20receipts%20we%20have.' +
  '%0A%0ATwo%20receipts%20are%20still%20missing.';

const s = await openScreens();
const shown = [];
async function call(name, args, label = name) {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
}
const letter = async () => (await s.invoke('letter', household)).value;

try {
  // The service indexes the fixture after it starts.
  const before = await until(
    'the indexed run',
    async () => {
      const v = await letter();
      return v?.status === 'review' && v.rows.length === 5 && v;
    },
    120,
  );
  assert.equal(before.stage, 'ready_to_send');
  assert.equal(before.subject, 'The May books & receipts');
  assert.equal(before.recipient_line, 'Ledger & Co <books@ledger.example>');
  assert.equal(before.greeting, 'Dear Ledger & Co,'); // the firm, not its address
  assert.equal(before.notes, 'Two receipts are still missing: say so rather than guess.');
  assert.equal(before.prose.kind, 'written');
  assert.equal(before.ready_line, 'Ready to send, with 2 receipts still missing.');
  assert.deepEqual(before.send.whereabouts, { kind: 'not_sent', last_note: null });
  assert.equal(before.send.heading, 'Send it to our accountant');
  assert.equal(before.delivery.items[1].waiting, "I'll finish this letter once the step above is done.");
  assert.equal(before.door.heading, '1 photo looks like a receipt to me');
  assert.equal(before.after, null);
  s.save('letter-send-before', { value: before });

  // "Send it for me": the words are filed as the person's, and the period-close round starts.
  assert.deepEqual(await call('letter_send_for_me', household), { value: null });
  const filed = readLog();
  assert.match(filed, /^## You said · \S+$/m, filed);
  assert.ok(filed.includes(`\n\n${sendForMe}\n`), filed);
  const socket = process.env.QUOBEL_TMUX_SOCKET;
  await until(
    'the period-close round in tmux',
    () => {
      try {
        return execFileSync('tmux', ['-L', socket, 'list-sessions', '-F', '#{session_name}'], { encoding: 'utf8' })
          .split('\n')
          .some((n) => n.startsWith('qbl-dreamer-period-close-'));
      } catch {
        return false;
      }
    },
    60,
  );
  const asked = await letter();
  shown.push(['letter → send.whereabouts', { value: asked.send.whereabouts }]);
  assert.deepEqual(asked.send.whereabouts, { kind: 'asked', send_for_me: true });
  assert.equal(asked.send.whereabouts_line, "I'm sending it now, and I'll mark it sent once it's in your Sent folder.");

  // The mail program gets the exact link, the file manager the period's own folder.
  assert.deepEqual(await call('letter_open_in_mail', household), { value: null });
  assert.deepEqual(await call('letter_reveal_files', household), { value: null });
  const handed = await until('both at the handler', () => opened().length >= 2 && opened());
  // Each handler is started detached, so they may reach the record in either order.
  assert.deepEqual([...handed].sort(), [[join(period, 'attachments-to-send')], [mail]].sort());
  shown.push(['xdg-open received', { value: handed }]);

  // A go-ahead for a step the assistant is already doing sends nothing.
  const logBefore = readLog();
  assert.deepEqual(await call('letter_go_ahead', { ...household, request: 'Go ahead: Upload · the client portal' }), {
    error: 'That step is no longer waiting for your OK.',
  });
  assert.equal(readLog(), logBefore);
  assert.deepEqual(await call('letter_reveal_files', { books: 'household', period: '../../..' }), {
    error: 'period "../../.." is not a period',
  });

  // Marked sent: the run moves, and the view turns to the thread after it.
  assert.deepEqual(await call('letter_mark_sent', household), { value: null });
  const sent = await until(
    'the run marked sent',
    async () => {
      const v = await letter();
      return v?.stage === 'sent' && v;
    },
    120,
  );
  shown.push([
    'letter → stage, after.thread',
    { value: [sent.stage, sent.after.thread.map((e) => `${e.attribution}: ${e.line}`)] },
  ]);
  assert.equal(sent.send, null);
  // The letter is gone: it no longer waits on the plan's step before it.
  assert.equal(sent.delivery.items[1].kind, 'letter');
  assert.equal(sent.delivery.items[1].waiting, null);
  assert.equal(sent.after.thread_heading, 'Since you sent it');
  assert.equal(sent.after.finished.title, 'Is May finished?');
  assert.equal(sent.after.finished.activity, 'Books closed — our accountant satisfied');
  assert.equal(sent.after.follow_up, null);
  assert.equal(sent.after.empty_line, 'Nothing back yet. It has only just gone.');
  assert.deepEqual(sent.after.thread.map((e) => [e.attribution, e.voice]).at(-1), ['sent', 'accountant']);
  s.save('letter-send-sent', { value: sent });

  assert.deepEqual(await call('letter_mark_received', household), { value: null });
  assert.match(readLog(), /^## Received by accountant · \S+\n\n> Marked as received in the app\.\n$/m);
  const received = await letter();
  assert.deepEqual(received.after.thread.at(-1), {
    attribution: 'you pasted their reply in',
    day: received.after.thread.at(-1).day,
    line: 'Marked as received in the app.',
    voice: 'accountant',
  });

  assert.deepEqual(await call('letter_mark_filed', { ...household, activity: sent.after.finished.activity }), {
    value: null,
  });
  const filedView = await until(
    'the run filed',
    async () => {
      const v = await letter();
      return v?.stage === 'filed' && v;
    },
    120,
  );
  shown.push(['letter → stage, after.finished', { value: [filedView.stage, filedView.after.finished] }]);
  assert.equal(filedView.after.finished, null);
  s.save('letter-send-filed', { value: filedView });

  const lines = await until('the letter log lines', () => letterLines().length >= 4 && letterLines());
  assert.deepEqual(lines.slice(0, 3), [
    'send it for me: books=household period=2026-05',
    'marked sent: books=household period=2026-05',
    'marked received: books=household period=2026-05',
  ]);
  assert.ok(lines[3].startsWith('filed: books=household period=2026-05; favour ask: '), lines[3]);
  shown.push(['app log, letter', { value: lines }]);

  s.save('letter-send', shown);
  await s.showReplies('Sending the letter (real service)', shown);
  await s.shot('letter-send');
} finally {
  await s.close();
}
console.log('letter send passed');
