// The review panel, verdicts, steering and opening documents through the page bridge (see
// period_review_test.sh).
// Usage: node period_review.mjs stand-in <app log> <logs folder> | real <vault> <app log> <agent log>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, standInRequests, until } from '../screens.mjs';

const [mode, ...places] = process.argv.slice(2);
const books = 'household';
const opened = () => {
  const record = process.env.FAKE_XDG_OPEN_RECORD;
  if (!existsSync(record)) return [];
  return readFileSync(record, 'utf8')
    .split('\n')
    .filter((l) => l)
    .map((l) => JSON.parse(l));
};
// The app log's "steer" lines (the vault's name follows the tag).
const steerLines = (log) =>
  readFileSync(log, 'utf8')
    .split('\n')
    .filter((l) => /\[steer( @ [^\]]*)?\] /.test(l))
    .map((l) => l.replace(/^.*?\] /, ''));
const words = '  move the rent to March \n';
const trimmed = 'move the rent to March';
const idle = 'Nothing running just now — nothing is waiting on one.';
const notLocated = { error: 'that document is not where the ledger says it is' };

const s = await openScreens();
const shown = [];
async function call(name, args, label = name) {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
}

try {
  if (mode === 'stand-in') {
    const [log, logsFolder] = places;
    const posts = () =>
      standInRequests()
        .filter((r) => r.method === 'POST')
        .map((r) => [r.path, r.body]);

    // Verdicts: the canonical word goes out; a reply with `ok` false is the service's refusal,
    // and the page gets its reason, not a verdict it would mark as kept.
    assert.deepEqual(
      await call(
        'set_material_verdict',
        { books, period: '2026-01', lineKey: 'kiosk', status: ' excluded\t\n' },
        'set_material_verdict " excluded\\t\\n"',
      ),
      { error: 'no such line' },
    );
    assert.deepEqual(
      await call(
        'set_material_verdict',
        { books, period: '2026-01', lineKey: ' Nosuch ', status: 'included' },
        'set_material_verdict, a key the service does not know',
      ),
      { error: 'no such line' },
    );
    assert.deepEqual(
      await call(
        'set_material_verdict',
        { books, period: '2026-01', lineKey: 'kiosk', status: 'Included' },
        'set_material_verdict "Included"',
      ),
      { error: 'not a verdict: Included' },
    );
    assert.deepEqual(posts(), [
      [
        '/period-close/material/status',
        '{"period":"2026-01","line_key":"kiosk","status":"excluded","books":"household"}',
      ],
      [
        '/period-close/material/status',
        '{"period":"2026-01","line_key":" Nosuch ","status":"included","books":"household"}',
      ],
    ]);

    // Steering: the first correspondence post fails, so nothing else is sent and the steer is
    // not recorded: the liveness line does not acknowledge it.
    const before = posts().length;
    const failed = await call(
      'steer_period',
      { books, period: '2026-05', text: words, status: 'waiting' },
      'steer_period, the correspondence refused',
    );
    assert.equal(failed.error, 'the service failed without saying why');
    assert.deepEqual(
      posts()
        .slice(before)
        .map(([path]) => path),
      ['/period-close/run/correspondence'],
    );
    assert.deepEqual(await call('run_liveness', { books, period: '2026-05' }, 'run_liveness after the failure'), {
      value: { line: idle, stopped: false, working: false, sessions_known: true },
    });

    const correspondence = `{"period":"2026-05","books":"household","kind":"You said","text":"${trimmed}"}`;
    const trigger = `{"cadence":"period-close","period":"2026-05","books":"household","note":"${trimmed}"}`;
    let from = posts().length;
    assert.deepEqual(
      await call(
        'steer_period',
        { books, period: '2026-05', text: words, status: ' done' },
        'steer_period, status " done"',
      ),
      { value: { ok: true, status_moved: true } },
    );
    assert.deepEqual(posts().slice(from), [
      ['/period-close/run/correspondence', correspondence],
      [
        '/period-close/run/status',
        '{"period":"2026-05","books":"household","status":"running","activity":"Working on your request"}',
      ],
      ['/dreamer/trigger', trigger],
    ]);
    assert.deepEqual(await call('run_liveness', { books, period: '2026-05' }, 'run_liveness after the steer'), {
      value: { line: 'Got it — going back in now.', stopped: false, working: true, sessions_known: true },
    });

    from = posts().length;
    assert.deepEqual(
      await call(
        'steer_period',
        { books, period: '2026-05', text: '\tTévé ', status: 'Review' },
        'steer_period, status "Review"',
      ),
      { value: { ok: true, status_moved: false } },
    );
    assert.deepEqual(
      posts()
        .slice(from)
        .map(([path]) => path),
      ['/period-close/run/correspondence', '/dreamer/trigger'],
    );

    from = posts().length;
    assert.deepEqual(
      await call('steer_period', { books, period: '2026-05', text: ' \n \n' }, 'steer_period, blanks only'),
      { error: 'nothing to send — `period_steer::can_send` refused this draft' },
    );
    assert.equal(posts().length, from);

    const lines = await until('the steer log lines', () => steerLines(log).length >= 2 && steerLines(log));
    assert.deepEqual(lines, [
      'sent 22 chars for books=household period=2026-05 (status moved: true)',
      'sent 4 chars for books=household period=2026-05 (status moved: false)',
    ]);
    shown.push(['app log, steer', { value: lines }]);

    // The banner's button shows the Logs folder in the file manager.
    assert.deepEqual(await call('daemon_banner_reveal_log', {}), { value: null });
    const handed = await until('the Logs folder at the handler', () => opened().length >= 1 && opened());
    assert.deepEqual(handed, [[logsFolder]]);
    shown.push(['xdg-open received', { value: handed }]);
  } else if (mode === 'real') {
    const [vault, log, agentLog] = places;
    const review = (period, decided = {}) => s.invoke('material_review', { books, period, decided });
    // The service indexes the fixture after it starts.
    await until('the indexed lines', async () => (await review('2026-03')).value?.excluded.length === 2, 120);

    const one = await call('material_review', { books, period: '2026-01', decided: {} }, 'material_review 2026-01');
    assert.deepEqual(one.value, {
      headline: '1 photo looks like a receipt — is it business?',
      progress_line: '1 to go',
      summary_line: null,
      shows_explainer: true,
      dropped_open: false,
      tiles: [
        {
          line_key: 'kiosk',
          date: '2026-01-14',
          vendor: 'R-Kioski',
          label: null,
          amount: -4.2,
          currency: 'EUR',
          origin: 'your photos',
          agents_own_words: false,
          verdict: null,
        },
      ],
      excluded: [],
      error: null,
    });

    const three = await call(
      'material_review',
      {
        books,
        period: '2026-02',
        decided: { lunch: 'included', hardware: ' included ', parking: 'excluded', rent: 'Excluded' },
      },
      'material_review 2026-02, all decided',
    );
    assert.deepEqual(
      three.value.tiles.map((t) => [t.line_key, t.date, t.origin, t.agents_own_words, t.verdict]),
      [
        ['lunch', null, 'A lunch with a client, from the calendar entry of 12 February', true, 'included'],
        ['hardware', '2026-02-03', 'bill.pdf', false, 'included'],
        ['parking', '2026-02-03', 'not recorded', false, 'excluded'],
      ],
    );
    assert.equal(three.value.headline, '3 photos look like receipts — which of them are business?');
    assert.equal(three.value.progress_line, '3 decided · 0 to go');
    assert.equal(three.value.summary_line, 'All 3 decided. 2 included, 1 dropped.');

    const dropped = await call('material_review', { books, period: '2026-03', decided: {} }, 'material_review 2026-03');
    assert.deepEqual(dropped.value, {
      headline: 'Nothing needs deciding — 2 were left out of the books.',
      progress_line: '0 to go',
      summary_line: null,
      shows_explainer: false,
      dropped_open: true,
      tiles: [],
      excluded: [
        { line_key: 'sweets', date: '2026-03-02', vendor: 'Fazer Cafe', label: null, why: 'A private purchase' },
        { line_key: 'cinema', date: '2026-03-20', vendor: 'Finnkino', label: null, why: 'Not for the business' },
      ],
      error: null,
    });
    const empty = await call('material_review', { books, period: '2026-04', decided: {} }, 'material_review 2026-04');
    assert.deepEqual(empty.value, {
      headline: 'Nothing here needs deciding.',
      progress_line: '0 to go',
      summary_line: null,
      shows_explainer: false,
      dropped_open: false,
      tiles: [],
      excluded: [],
      error: null,
    });

    // A verdict the service files: the line is re-indexed as excluded, and with the page's
    // verdict it stays on the panel, marked.
    assert.deepEqual(
      await call(
        'set_material_verdict',
        { books, period: '2026-01', lineKey: 'kiosk', status: ' excluded\t\n' },
        'set_material_verdict " excluded\\t\\n"',
      ),
      { value: null },
    );
    assert.match(
      readFileSync(join(vault, 'Notes/bookkeeping/household/2026-01/items/kiosk.md'), 'utf8'),
      /^status: excluded$/m,
    );
    const kept = await until(
      'the re-indexed verdict',
      async () => {
        const r = (await review('2026-01', { kiosk: 'excluded' })).value;
        return r?.excluded.length === 1 && r;
      },
      120,
    );
    shown.push(['material_review 2026-01 after the verdict', { value: kept }]);
    assert.deepEqual(
      kept.tiles.map((t) => [t.line_key, t.verdict]),
      [['kiosk', 'excluded']],
    );
    assert.equal(kept.progress_line, '1 decided · 0 to go');
    assert.equal(kept.summary_line, 'All 1 decided. 0 included, 1 dropped.');
    assert.deepEqual(
      await call(
        'set_material_verdict',
        { books, period: '2026-01', lineKey: 'kiosk', status: 'Included' },
        'set_material_verdict "Included"',
      ),
      { error: 'not a verdict: Included' },
    );

    s.save('period-review-real-panel', shown);
    await s.showReplies('The review panel and verdicts (real)', shown);
    await s.shot('period-review-real-panel');
    shown.length = 0;

    // Documents: opened by their full path, one argument each.
    const period = join(vault, 'Notes/bookkeeping/household/2026-05');
    assert.deepEqual(
      await call('open_document', { books, period: '2026-05', key: 'tool' }, 'open_document, an .exe'),
      notLocated,
    );
    assert.deepEqual(
      await call('open_document', { books, period: '2026-05', key: 'gone' }, 'open_document, a missing file'),
      notLocated,
    );
    assert.deepEqual(
      await call('open_document', { books, period: '2026-05', key: 'nosuch' }, 'open_document, no such line'),
      { error: 'no line nosuch in 2026-05' },
    );
    const bill = join(period, 'attachments-to-send/bill.pdf');
    const lunch = join(period, 'Scans & Co/lunch receipt.pdf');
    assert.deepEqual(await call('open_document', { books, period: '2026-05', key: 'bill' }), { value: bill });
    assert.deepEqual(await call('open_document', { books, period: '2026-05', key: 'receipt' }), { value: lunch });
    const handed = await until('both documents at the handler', () => opened().length >= 2 && opened());
    // Each handler is started detached, so they may reach the record in either order.
    assert.deepEqual([...handed].sort(), [[bill], [lunch]].sort());
    shown.push(['xdg-open received', { value: handed }]);

    // Steering the real service: the words filed, the run moved, a round woken with them.
    assert.deepEqual(await call('steer_period', { books, period: '2026-05', text: words, status: 'waiting' }), {
      value: { ok: true, status_moved: true },
    });
    const filed = readFileSync(join(period, 'accountant-correspondence.md'), 'utf8');
    assert.ok(filed.includes('You said') && filed.includes(trimmed) && !filed.includes(words), filed);
    const run = readFileSync(join(period, 'run.md'), 'utf8');
    assert.match(run, /^status: running$/m, run);
    assert.match(run, /Working on your request/, run);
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
    const started = await until(
      'the agent started with the words',
      () => existsSync(agentLog) && readFileSync(agentLog, 'utf8').includes(trimmed),
      60,
    );
    assert.ok(started);
    const live = await call('run_liveness', { books, period: '2026-05' }, 'run_liveness after the steer');
    assert.equal(live.value.working, true, JSON.stringify(live));
    assert.deepEqual(await until('the steer log line', () => steerLines(log).length >= 1 && steerLines(log)), [
      'sent 22 chars for books=household period=2026-05 (status moved: true)',
    ]);
    shown.push(['accountant-correspondence.md', { value: filed }]);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
  const name = mode === 'real' ? 'period-review-real-documents' : `period-review-${mode}`;
  s.save(name, shown);
  await s.showReplies(
    mode === 'real' ? 'Documents and steering (real)' : 'Verdicts, steering and the log folder (stand-in)',
    shown,
  );
  await s.shot(name);
} finally {
  await s.close();
}
console.log(`period review ${mode} passed`);
