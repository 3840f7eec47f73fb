// The letter home and the commands behind it (see home_test.sh).
// Usage: node home.mjs commands <vault> | dots-live | dots-idle | home <vault> | unindexed
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [mode, vault] = process.argv.slice(2);
const every = (n, s) => `${n} ${s} — each with what backs it and where that came from.`;

// Answers `stage` with a home that is neither money nor map; every other call reaches the app.
async function letterHomeStage(page) {
  await page.route('**/invoke/stage', async (route) => {
    const response = await route.fetch();
    const answer = await response.json();
    if (answer.ok) answer.value = { ...answer.value, home: 'letter', has_rail: true };
    await route.fulfill({ response, json: answer });
  });
}

async function session(options) {
  const s = await openScreens(options);
  const shown = [];
  const call = async (name, args, label = `${name} ${JSON.stringify(args)}`) => {
    const reply = await s.invoke(name, args);
    shown.push([label, reply]);
    return reply;
  };
  return { s, shown, call };
}

// Waits until `selector` shows `want`; a timeout says what it showed instead.
async function untilText(page, selector, want) {
  let last;
  try {
    await until(`${selector} showing ${want}`, async () => (last = await page.textContent(selector)) === want);
  } catch (err) {
    throw new Error(`${err.message}; it shows ${JSON.stringify(last)}`);
  }
}

const value = (reply) => {
  assert.ok(reply && 'value' in reply, JSON.stringify(reply));
  return reply.value;
};
const dotsOf = (reply) => value(reply).scopes.map((x) => [x.slug, x.dot]);

if (mode === 'commands') {
  const { s, shown, call } = await session();
  try {
    const runFile = join(vault, 'Notes/bookkeeping/alpha/2025-08/run.md');
    await until(
      'the runs indexed',
      async () =>
        value(await s.invoke('stepper', { books: 'beta-old', period: '2025' })).known_count === 4 &&
        value(await s.invoke('stepper', { books: 'alpha', period: '2025-08' })).known_count === 2,
      60,
    );

    const opening = (books, chosen, fallback = '2026-12') => call('opening_period', { books, chosen, fallback });
    assert.deepEqual(value(await opening('alpha', ' 2025-09\t')), { period: '2025-09', established: true });
    assert.deepEqual(value(await opening('alpha', null)), { period: '2025-08', established: true });
    assert.deepEqual(value(await opening('alpha', '2030-01')), { period: '2025-08', established: true });
    assert.deepEqual(value(await opening('beta-old', null)), { period: '2025-03', established: true });
    assert.deepEqual(value(await opening('Zeta', null, ' 2026-12 ')), { period: ' 2026-12 ', established: false });
    assert.match((await opening('alpha', 7)).error, /^invalid args `chosen` for command `opening_period`/);

    const stepper = (books, period) => call('stepper', { books, period });
    assert.deepEqual(value(await stepper('beta-old', '2025')), {
      label: '2025',
      back: '2024',
      forward: null,
      known_count: 4,
    });
    assert.deepEqual(value(await stepper('beta-old', '2026-Q1')), {
      label: 'Q1 2026',
      back: null,
      forward: null,
      known_count: 4,
    });
    assert.deepEqual(value(await stepper('alpha', '2025-08')), {
      label: 'August 2025',
      back: null,
      forward: '2025-09',
      known_count: 2,
    });
    assert.deepEqual(value(await stepper('alpha', ' ')), { label: ' ', back: null, forward: null, known_count: 2 });

    const scopes = value(await call('books_scopes', { current: 'nosuch', period: null }));
    assert.deepEqual(
      scopes.scopes.map((x) => [x.slug, x.name]),
      [
        ['alpha', 'alpha'],
        ['Beta', 'Beta'],
        ['Zeta', 'Zeta'],
        ['beta-old', 'beta-old'],
      ],
    );
    assert.equal(scopes.selected, 'alpha');
    assert.equal(scopes.active_name, 'alpha');
    assert.equal(scopes.books_seen, 3);
    assert.equal(scopes.runs_seen, 2);
    assert.equal(scopes.vault, vault);

    const rail = value(await call('period_rail', { books: 'alpha', period: '2025-08' }));
    assert.deepEqual(rail, {
      shows_rail: true,
      title: 'August 2025, so far',
      tallies: [
        { label: 'In your photos', count: 2 },
        { label: 'Found in your mail', count: 1 },
        { label: 'On your card', count: 1 },
        { label: 'On your statement', count: 3 },
        { label: 'Sites to sign into', count: 1 },
        { label: 'Still looking for', count: 1 },
        { label: 'You explained', count: 1 },
        { label: 'From somewhere else', count: 2 },
      ],
      not_finished_today: {
        stage_allows: true,
        title: 'Not finished today',
        body: 'This usually takes a few days, in the background. Your PC needs to be awake, not watched.',
      },
      every_line: {
        title: 'Every line, if you want it',
        line: every(12, 'lines, 3 of them on the statement'),
        action: 'show me the details',
      },
    });
    const single = value(await call('period_rail', { books: 'beta-old', period: '2025' }));
    assert.equal(single.title, '2025, so far');
    assert.deepEqual(single.tallies, [{ label: 'Found in your mail', count: 1 }]);
    assert.equal(single.every_line.line, '1 transaction, each with what backs it and where that came from.');
    const done = value(await call('period_rail', { books: 'alpha', period: '2025-09' }));
    assert.equal(done.shows_rail, false);
    assert.equal(done.title, 'September 2025, in short');
    assert.equal(done.not_finished_today.stage_allows, false);
    assert.deepEqual(done.tallies, []);
    assert.equal(done.every_line.line, null);

    // The service re-indexes a run the close changed: "Done" is not done, so it still opens.
    const status = async (word) => {
      writeFileSync(runFile, readFileSync(runFile, 'utf8').replace(/^status: .*$/m, `status: ${word}`));
      await until(
        `the run indexed as ${word}`,
        async () => value(await s.invoke('letter', { books: 'alpha', period: '2025-08' })).status === word,
        60,
      );
    };
    await status('Done');
    assert.deepEqual(
      value(
        await call(
          'opening_period',
          { books: 'alpha', chosen: null, fallback: '2026-12' },
          'opening_period alpha, 2025-08 now "Done"',
        ),
      ),
      { period: '2025-08', established: true },
    );
    await status('done');
    assert.deepEqual(
      value(
        await call(
          'opening_period',
          { books: 'alpha', chosen: null, fallback: '2026-12' },
          'opening_period alpha, every run done',
        ),
      ),
      { period: '2025-09', established: true },
    );
    await status('review');

    s.save('letter-home-commands', shown);
    await s.showReplies("The letter home's commands on an indexed vault", shown);
    await s.shot('letter-home-commands');
  } finally {
    await s.close();
  }

  // The strip above the letter, on the set of books the window opens on.
  const { s: strip } = await session({ prepare: letterHomeStage });
  try {
    await strip.page.waitForSelector('#books .scope.selected');
    assert.deepEqual(
      await strip.page.$$eval('#books .scope', (bs) => bs.map((b) => [b.dataset.slug, b.textContent.trim()])),
      [
        ['alpha', 'alpha'],
        ['Beta', 'Beta'],
        ['Zeta', 'Zeta'],
        ['beta-old', 'beta-old'],
      ],
    );
    await untilText(strip.page, '#who', 'alpha — August 2025');
    await strip.page.click('#books .scope[data-slug="beta-old"]');
    await untilText(strip.page, '#who', 'March 2025');
    assert.equal(await strip.page.getAttribute('#books .scope.selected', 'data-slug'), 'beta-old');
    await strip.shot('letter-home-strip');

    // The next period's close starts through the acceptance sheet; declining it starts nothing.
    const starts = [];
    strip.page.on('request', (r) => {
      if (r.url().endsWith('/invoke/start_close')) starts.push(r.postData());
    });
    await strip.page.click('#letter .next-up button.start-next');
    await strip.page.waitForSelector('#accept[open]');
    await strip.shot('letter-home-close-sheet');
    await strip.page.click('#accept .dlg-buttons button:last-child');
    assert.equal(await strip.page.isVisible('#accept'), false);
    assert.deepEqual(starts, []);

    // Landed on another set of books by another screen (the Sessions dialog): the strip follows.
    await strip.page.evaluate(() => window.__kovrixLandOn('alpha', '2025-08'));
    await until(
      'the strip on alpha',
      async () => (await strip.page.getAttribute('#books .scope.selected', 'data-slug')) === 'alpha',
    );

    // A set of books with no close at all: the empty books in place of the letter, no rail.
    await strip.page.click('#books .scope[data-slug="Zeta"]');
    await untilText(strip.page, '#who', 'Zeta — August 2025');
    await strip.page.waitForSelector('#letter .demo-offer');
    assert.equal(await strip.page.isVisible('#rail'), false);
    assert.equal(await strip.page.$$eval('#letter .start-close, #letter-eyebrow:not([hidden])', (n) => n.length), 0);
  } finally {
    await strip.close();
  }
} else if (mode === 'dots-live' || mode === 'dots-idle') {
  const { s, shown, call } = await session();
  try {
    const dots = async (current, period) => dotsOf(await call('books_scopes', { current, period }));
    if (mode === 'dots-live') {
      assert.deepEqual(await dots('Beta', null), [
        ['alpha', 'needs_you'],
        ['Beta', null],
        ['Zeta', null],
        ['beta-old', 'collecting'],
      ]);
      // The period on screen is not counted for its own books; another running period is.
      assert.deepEqual(await dots('beta-old', '2026-Q1'), [
        ['alpha', 'needs_you'],
        ['Beta', null],
        ['Zeta', null],
        ['beta-old', null],
      ]);
      assert.deepEqual(await dots('beta-old', '2025'), [
        ['alpha', 'needs_you'],
        ['Beta', null],
        ['Zeta', null],
        ['beta-old', 'collecting'],
      ]);
    } else {
      assert.deepEqual(await dots('Beta', null), [
        ['alpha', 'needs_you'],
        ['Beta', null],
        ['Zeta', null],
        ['beta-old', 'needs_you'],
      ]);
      assert.deepEqual(await dots('alpha', '2025-08'), [
        ['alpha', null],
        ['Beta', null],
        ['Zeta', null],
        ['beta-old', 'needs_you'],
      ]);
    }
    s.save(`letter-home-${mode}`, shown);
  } finally {
    await s.close();
  }
} else if (mode === 'home') {
  const items = join(vault, 'Notes/bookkeeping/2025-08/items');
  const statusOf = (key) => (readFileSync(join(items, `${key}.md`), 'utf8').match(/^status: *"?([a-z]+)/m) || [])[1];
  for (const language of ['de', 'en']) {
    const ledgerAsks = [];
    const { s } = await session({
      locale: language,
      prepare: async (page) => {
        await letterHomeStage(page);
        page.on('request', (r) => {
          if (r.url().endsWith('/invoke/ledger_rows')) ledgerAsks.push(JSON.parse(r.postData()));
        });
      },
    });
    const { page } = s;
    try {
      await until(
        'the August letter',
        async () =>
          (await page.textContent('#who')) === 'August 2025' &&
          (await page.textContent('#letter')).includes('Dear Ledger,'),
      );
      // One implicit set of books: no strip.
      assert.equal(await page.isVisible('#books'), false);
      assert.equal(await page.$$eval('#books .scope', (b) => b.length), 0);
      await until('the arrows', async () => (await page.getAttribute('#prev', 'data-to')) === '2025-07');
      assert.equal(await page.getAttribute('#prev', 'title'), 'The period before this one');
      assert.equal(await page.getAttribute('#next', 'data-to'), '2025-09');
      assert.equal(await page.isDisabled('#next'), false);

      if (language === 'en') {
        // The agent's words keep their marks and nothing more: a tag stays text, and a link stays
        // its words with the app's own words on where it leads.
        assert.equal(await page.textContent('#letter .prose strong'), 'the papers');
        assert.equal(await page.textContent('#letter .prose em'), 'one');
        assert.equal(await page.textContent('#letter .prose code'), 'missing');
        assert.equal(await page.$$eval('#letter a, #letter b', (n) => n.length), 0);
        assert.match(await page.textContent('#letter'), /see the folder \(opens example\.invalid\) <b>not bold<\/b>\./);
        await page.waitForSelector('#rail:not([hidden]) .every-line');
        assert.equal(await page.textContent('#rail .tally h3'), 'August 2025, so far');
        assert.equal(await page.textContent('#rail .every-line p'), every(4, 'lines, 1 of them on the statement'));
      }

      // The details ask for the amounts in the page's own separators.
      await page.click('#rail .open-details');
      await page.waitForSelector('#details table.ledger');
      const want =
        language === 'de'
          ? { groupSep: '.', decimalSep: ',', rent: '1.234,50' }
          : { groupSep: ',', decimalSep: '.', rent: '1,234.50' };
      assert.deepEqual(ledgerAsks.at(-1), {
        books: '',
        period: '2025-08',
        groupSep: want.groupSep,
        decimalSep: want.decimalSep,
      });
      assert.equal(await page.textContent('#details tr[data-key="rent"] td.amount'), want.rent);
      assert.equal(await page.isVisible('#letter'), false);
      if (language === 'de') {
        await s.shot('letter-home-details-de');
        continue;
      }

      // Back to the letter, then the material review from its door: keep one, drop the other;
      // the service writes both.
      await page.click('#details .back');
      assert.equal(await page.isVisible('#letter'), true);
      assert.equal(await page.isVisible('#details'), false);
      await page.click('#letter .open-review');
      await page.waitForSelector('#review .tile[data-key="kiosk"]');
      assert.equal(await page.isVisible('#details'), false);
      await page.click('#review .tile[data-key="kiosk"] button.keep');
      await page.waitForSelector('#review .tile[data-key="kiosk"] button.keep.chosen');
      await page.click('#review .tile[data-key="parking"] button.drop');
      await page.waitForSelector('#review .tile[data-key="parking"] button.drop.chosen');
      await until(
        'the verdicts in the files',
        async () => statusOf('kiosk') === 'included' && statusOf('parking') === 'excluded',
      );
      await s.shot('letter-home-review');

      // A verdict the service cannot file (the line's file is a folder now): the tile shows the
      // service's reason and keeps its verdict as it was, not the one refused.
      const kioskFile = join(items, 'kiosk.md');
      const kioskText = readFileSync(kioskFile, 'utf8');
      rmSync(kioskFile);
      mkdirSync(kioskFile);
      await page.click('#review .tile[data-key="kiosk"] button.drop');
      const refusal = await until(
        'the refusal on the tile',
        async () => (await page.textContent('#review .tile[data-key="kiosk"] p.risk').catch(() => null)) || null,
      );
      assert.match(refusal, /kiosk\.md/);
      assert.equal(await page.isVisible('#review .tile[data-key="kiosk"] button.keep.chosen'), true);
      assert.equal(await page.isVisible('#review .tile[data-key="kiosk"] button.drop.chosen'), false);
      await s.shot('letter-home-review-refused');
      rmSync(kioskFile, { recursive: true });
      writeFileSync(kioskFile, kioskText);

      // Stepping forward closes the review (and the details) and follows the arrows.
      await page.click('#next');
      await untilText(page, '#who', 'September 2025');
      await until('the arrows of September', async () => (await page.getAttribute('#prev', 'data-to')) === '2025-08');
      assert.equal(await page.isDisabled('#next'), true);
      assert.equal(await page.getAttribute('#next', 'title'), 'There is nothing after this');
      assert.equal(await page.isVisible('#review'), false);
      assert.equal(await page.isVisible('#details'), false);
      assert.equal(await page.isVisible('#letter'), true);
      await page.click('#rail .open-details');
      await page.waitForSelector('#details tr[data-key="bread"]');
      await page.click('#prev');
      await untilText(page, '#who', 'August 2025');
      assert.equal(await page.isVisible('#details'), false);
      await s.shot('letter-home');

      // The next period's close: the sheet accepted, the close asked of the service, and its run
      // drawn as soon as it appears (written here as the round would write it).
      const next = value(await s.invoke('letter', { books: '', period: '2025-08' })).next_up;
      assert.ok(next && typeof next.period === 'string', JSON.stringify(next));
      const label = value(await s.invoke('stepper', { books: '', period: next.period })).label;
      const starts = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/invoke/start_close')) starts.push(JSON.parse(r.postData()));
      });
      await page.click('#letter .next-up button.start-next');
      await page.waitForSelector('#accept[open]');
      await page.click('#accept .dlg-buttons button:first-child');
      await untilText(page, '#letter .next-up button.start-next', 'Started — watch the pane');
      assert.deepEqual(starts, [{ period: next.period, books: null }]);
      const folder = join(vault, 'Notes/bookkeeping', next.period);
      mkdirSync(folder, { recursive: true });
      writeFileSync(
        join(folder, 'run.md'),
        `---\nkind: period_close_run\nperiod: "${next.period}"\nstatus: running\n` +
          'current_activity: Reading the statements\nupdated_at: 2026-12-01T08:00:00Z\n---\n\nThe close.\n',
      );
      await untilText(page, '#who', label);
      await until('the new run drawn', async () => (await page.textContent('#status')) !== '');
      await until(
        'the arrows of the new period',
        async () => (await page.getAttribute('#prev', 'data-to')) === '2025-09',
      );
      await page.evaluate(() => window.scrollTo(0, 0));
      await s.shot('letter-home-started');
    } finally {
      await s.close();
    }
  }
} else if (mode === 'unindexed') {
  let letters = 0;
  const { s } = await session({
    prepare: async (page) => {
      await letterHomeStage(page);
      page.on('request', (r) => {
        if (r.url().endsWith('/invoke/letter')) letters += 1;
      });
    },
  });
  try {
    await untilText(s.page, '#status', 'reading your vault…');
    assert.equal(await s.page.$$eval('#letter .ghost', (g) => g.length), 3);
    assert.match(await s.page.textContent('#letter .head-line.to'), /^To not decided yet$/);
    assert.equal(await s.page.isVisible('#rail'), false);
    // Asked again every two seconds while the index is not there.
    const seen = letters;
    await until('the letter asked again', async () => letters >= seen + 2, 20);
    await s.shot('letter-home-unindexed');
  } finally {
    await s.close();
  }
} else {
  throw new Error(`unknown mode ${mode}`);
}
