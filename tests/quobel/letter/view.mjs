// The period view behind the letter to the accountant, through the page bridge (see
// view_test.sh).
// Usage: node view.mjs indexed <vault> | garbage <index path> | unindexed | ledger <vault>
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [mode, place] = process.argv.slice(2);
const household = { books: 'household', period: '2026-05' };
const keys = [
  'period',
  'period_label',
  'window_title',
  'books',
  'books_name',
  'recipient',
  'recipient_word',
  'status',
  'phase',
  'activity',
  'updated_at',
  'rows',
  'staged_count',
  'attachments',
  'attached_line',
  'candidate_count',
  'excluded_count',
  'subject',
  'greeting',
  'sign_off',
  'prose',
  'notes',
  'notes_heading',
  'recipient_line',
  'letter_markdown',
  'letter_plain',
  'stage',
  'eyebrow',
  'steer_placeholder',
  'ready_line',
  'ready_note',
  'send',
  'after',
  'next_up',
  'empty_books',
  'door',
  'delivery',
  'index_path',
  'error',
  'awaiting_index',
];

// The reply's own text, so the order of its keys is what the application wrote.
async function letterText(s, args) {
  return s.page.evaluate(
    (a) =>
      window.quobel.invoke('letter', a).then(
        (v) => ({ value: v }),
        (e) => ({ error: String(e) }),
      ),
    args,
  );
}

const s = await openScreens();
try {
  const shown = [];
  if (mode === 'indexed') {
    // The service indexes the fixture after it starts: wait for the run row.
    let view;
    for (let i = 0; i < 600; i++) {
      view = (await letterText(s, household)).value;
      if (view && view.status && view.rows.length === 5) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.deepEqual(Object.keys(view), keys);
    assert.ok('door' in view && view.door !== null, 'door is always written');
    assert.ok(['working', 'ready_to_send', 'sent', 'filed'].includes(view.stage), view.stage);
    s.save('letter-view', { value: view });
    assert.equal(view.error, null);
    assert.equal(view.awaiting_index, false);
    assert.equal(view.window_title, 'The Household — May 2026');
    assert.equal(view.recipient, 'Ledger & Co <books@ledger.example>');
    assert.equal(view.recipient_word, 'our accountant');
    assert.equal(view.status, 'review');
    assert.equal(view.activity, 'Writing the letter to Ledger & Co');
    assert.deepEqual(
      view.rows.map((r) => r.line_key),
      ['rent', 'acme', 'bakery', 'fuel', 'pharmacy'],
    );
    assert.deepEqual(Object.keys(view.rows[0]), [
      'line_key',
      'kind',
      'sort_order',
      'date',
      'vendor',
      'label',
      'amount',
      'currency',
      'status',
      'why',
      'source',
      'detail',
      'staged_as',
      'receipt_path',
      'photo_uuid',
      'staged',
    ]);
    assert.equal(view.rows[1].amount, -45.5);
    assert.deepEqual(
      view.rows.map((r) => r.staged),
      [false, true, true, false, false],
    );
    assert.equal(view.excluded_count, 1);
    assert.equal(view.candidate_count, 1);
    assert.equal(view.staged_count, 3);
    assert.equal(view.attached_line, 'Attached — 3 so far');
    assert.deepEqual(
      view.attachments.map((a) => a.number),
      [1, 2, 3, 4, 5],
    );
    assert.deepEqual(
      view.attachments
        .slice(0, 3)
        .map((a) => a.filename)
        .sort(),
      ['acme-invoice-0503.pdf', 'bakery-corner.jpg', 'rent-may.pdf'],
    );
    assert.deepEqual(
      view.attachments.slice(3).map((a) => [a.waiting_for, a.phrase]),
      [
        ['A receipt for Neste Kamppi, 9 May', 'still looking'],
        ['A receipt for the 12 May line', 'still looking'],
      ],
    );
    shown.push([
      'letter household 2026-05 → rows',
      { value: view.rows.map((r) => `${r.line_key}${r.staged ? ' (staged)' : ''}`) },
    ]);
    shown.push([
      '→ attachments',
      { value: view.attachments.map((a) => `${a.number}. ${a.filename || a.waiting_for}`) },
    ]);

    // The service rewrites the index while the page keeps reading it: a receipt arrives for the
    // fuel line, the run moves on, and a reading in between never fails.
    const items = join(place, 'Notes/bookkeeping/household/2026-05/items');
    const fuel = join(items, 'fuel.md');
    writeFileSync(
      fuel,
      readFileSync(fuel, 'utf8').replace('currency: EUR', 'currency: EUR\nstaged_as: neste-0509.pdf'),
    );
    writeFileSync(join(place, 'Notes/bookkeeping/household/2026-05/attachments-to-send/neste-0509.pdf'), '%PDF-1.4\n');
    const run = join(place, 'Notes/bookkeeping/household/2026-05/run.md');
    writeFileSync(run, readFileSync(run, 'utf8').replace('status: review', 'status: sent'));
    let after;
    for (let i = 0; i < 600; i++) {
      const reply = await letterText(s, household);
      assert.equal(reply.error, undefined, reply.error);
      after = reply.value;
      assert.equal(after.error, null);
      if (after.status === 'sent' && after.rows[3].staged_as === 'neste-0509.pdf') break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(after.status, 'sent');
    assert.equal(after.attached_line, 'Attached — 4 so far');
    assert.deepEqual(
      after.attachments.slice(4).map((a) => a.waiting_for),
      ['A receipt for the 12 May line'],
    );
    shown.push(['after the service re-indexed', { value: `${after.status}; ${after.attached_line}` }]);

    const refused = await letterText(s, { books: '../x', period: '2026-05' });
    assert.deepEqual(refused, { error: 'books "../x" is not the name of a set of books' });
    shown.push(['letter ../x 2026-05', refused]);
    const badPeriod = await letterText(s, { books: 'household', period: '../../etc' });
    assert.deepEqual(badPeriod, { error: 'period "../../etc" is not a period' });
    const missing = await letterText(s, { books: 'household' });
    assert.deepEqual(missing, {
      error: 'invalid args `period` for command `letter`: command letter missing required key period',
    });
  } else if (mode === 'garbage') {
    const view = (await letterText(s, household)).value;
    s.save('letter-view-garbage', { value: view });
    assert.equal(view.error, `cannot open ${place}: file is not a database`);
    assert.equal(view.awaiting_index, false);
    // The vault of the indexed run, with the fuel receipt it staged.
    assert.equal(view.staged_count, 4);
    assert.deepEqual(view.rows, []);
    shown.push(['letter on a garbage index → error', { value: view.error }]);
  } else if (mode === 'unindexed') {
    const view = (await letterText(s, household)).value;
    s.save('letter-view-unindexed', { value: view });
    assert.equal(view.awaiting_index, true);
    assert.equal(view.error, null);
    assert.equal(view.books_name, 'The Household');
    assert.equal(view.staged_count, 3);
    shown.push(['letter before any index → awaiting_index', { value: view.awaiting_index }]);
  } else if (mode === 'ledger') {
    const ledger = (args = {}) =>
      s.page.evaluate(
        (a) =>
          window.quobel.invoke('ledger_rows', a).then(
            (v) => ({ value: v }),
            (e) => ({ error: String(e) }),
          ),
        { ...household, groupSep: '.', decimalSep: ',', ...args },
      );
    const panel = await until(
      'the indexed ledger',
      async () => {
        const p = (await ledger()).value;
        return p?.rows.length === 4 && p.what_is_going.rows.length === 2 && p;
      },
      120,
    );
    s.save('ledger-rows', { value: panel });
    assert.deepEqual(Object.keys(panel), [
      'empty',
      'every_line_label',
      'ledger_is_for_checking',
      'reconciliation',
      'rows',
      'title',
      'what_is_going',
    ]);
    assert.equal(panel.title, 'The Household — May 2026');
    assert.equal(panel.empty, false);
    assert.deepEqual(
      panel.rows.map((r) => [r.key, r.date, r.vendor, r.amount, r.state, r.state_text]),
      [
        ['rent', '05-01', 'Landlord Oy', '950,00', 'working', 'still looking'],
        ['acme', '05-03', 'ACME Tools Oy', '45,50', 'working', 'still looking'],
        ['fuel', '05-09', 'Neste Kamppi', '60,00', 'working', 'still looking'],
        ['laptop', '05-20', 'Verkkokauppa', '1.234,50', 'found', 'invoice'],
      ],
    );
    assert.equal(panel.rows[3].origin, 'your mail');
    assert.equal(
      panel.rows[3].doc_path,
      join(place, 'Notes/bookkeeping/household/2026-05/attachments-to-send/laptop.pdf'),
    );
    assert.equal(panel.rows[0].doc_path, null);
    assert.deepEqual(panel.reconciliation, {
      accounted: 1,
      accounted_label: 'accounted for',
      lines: 4,
      lines_label: 'lines so far',
      total: '2.290,00',
      total_label: 'total of the lines',
    });
    assert.deepEqual(panel.what_is_going, {
      col_files: 'Files',
      col_state: 'State',
      col_what: 'What to send',
      rows: [
        { files: 'vat-2026-05.pdf', state: 'in', tone: 'done', what: 'VAT return' },
        { files: null, state: 'still looking', tone: 'looking', what: 'The ledger' },
      ],
      title: 'What your Ledger & Co is getting',
    }); // the firm by its name, not its address
    shown.push([
      'ledger_rows household 2026-05 "." ","',
      { value: panel.rows.map((r) => `${r.key} ${r.amount} ${r.state_text}`) },
    ]);
    shown.push(['→ reconciliation', { value: panel.reconciliation }]);
    shown.push(['→ what_is_going', { value: panel.what_is_going.rows.map((r) => `${r.what}: ${r.state}`) }]);

    assert.deepEqual(await ledger({ books: '../x' }), { error: 'books "../x" is not the name of a set of books' });
    const noSep = await s.page.evaluate(() =>
      window.quobel.invoke('ledger_rows', { books: 'household', period: '2026-05', groupSep: '.' }).then(
        (v) => ({ value: v }),
        (e) => ({ error: String(e) }),
      ),
    );
    assert.deepEqual(noSep, {
      error: 'invalid args `decimalSep` for command `ledger_rows`: command ledger_rows missing required key decimalSep',
    });

    // Marked sent: the run is no longer open, so there is nothing left to reconcile.
    const run = join(place, 'Notes/bookkeeping/household/2026-05/run.md');
    writeFileSync(run, readFileSync(run, 'utf8').replace('status: review', 'status: sent'));
    const sent = await until(
      'the run re-indexed as sent',
      async () => {
        const p = (await ledger()).value;
        return p && p.reconciliation === null && p;
      },
      120,
    );
    assert.deepEqual(
      sent.rows.map((r) => r.state_text),
      ['no receipt', 'no receipt', 'no receipt', 'invoice'],
    );
    s.save('ledger-rows-sent', { value: sent });
    shown.push(['ledger_rows after the run was marked sent', { value: { reconciliation: sent.reconciliation } }]);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
  await s.showReplies(`The period view (${mode})`, shown);
  await s.shot(`letter-view-${mode}`);
} finally {
  await s.close();
}
