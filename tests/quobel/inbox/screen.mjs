// The inbox and the review dialog pressed as a person would (see screen_test.sh).
//   inbox VAULT PORT    the cards, rows, sheets and answers
//   review VAULT PORT   review requests and a card's draft
//   planted VAULT PORT  a card claiming the person's answer without the app's record of it
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault, port] = process.argv.slice(2);
const questions = process.env.QUOBEL_TEST_QUESTIONS;
const cardFile = (slug) => readFileSync(join(questions, `${slug}.md`), 'utf8');
const status = (slug) => (/^status: (.*)$/m.exec(cardFile(slug)) || [])[1];
// The answer as the card file keeps it (unquoted for the comparison).
const answer = (slug) => ((/^answer: (.*)$/m.exec(cardFile(slug)) || [])[1] || '').replace(/^"(.*)"$/, '$1');
const writeCard = (slug, question, actions) =>
  writeFileSync(
    join(questions, `${slug}.md`),
    `---\nslug: ${slug}\nkind: judgment\nquestion: "${question}"\nstatus: open\nasked_by: agent\n` +
      `asked_at: "${new Date().toISOString().slice(0, 19)}Z"\nsuggested_actions: "${actions}"\n---\n`,
  );

// A stand-in microphone, so each card's hold-to-speak button rests as it would on a PC with one.
const s = await openScreens({
  viewport: { width: 1280, height: 1000 },
  browserArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
});
const { page } = s;

// Every draw of the inbox the spine asks for, counted, so a step can wait for the next polls.
await page.evaluate(() => {
  const draw = window.drawInboxCards;
  window.__inboxDraws = 0;
  window.drawInboxCards = async (...args) => {
    await draw(...args);
    window.__inboxDraws += 1;
  };
});
const draws = () => page.evaluate(() => window.__inboxDraws);
async function nextPolls(n) {
  const from = await draws();
  await until(`${n} inbox polls`, async () => (await draws()) >= from + n, 30);
}
const rowSlugs = () => page.$$eval('#inbox .inbox-row .row-button', (bs) => bs.map((b) => b.dataset.slug));
const heading = () => page.textContent('#inbox .inbox-title');
async function cardIs(slug) {
  await page.waitForSelector(`#inbox .inbox-card[data-slug="${slug}"]`);
}

try {
  if (phase === 'inbox') {
    await cardIs('bank-login');
    assert.deepEqual(await rowSlugs(), ['card-login', 'post-login', 'van-fuel', 'rent-bill']);
    assert.match(await heading(), /\(5\)$/);
    assert.equal(await page.textContent('#inbox .inbox-card .card-question strong'), 'Nordea');
    assert.match(await page.textContent('#inbox .inbox-card .card-age'), /^Asked 1 hr\. ago$/);
    await s.shot('inbox-first');

    // A row pressed becomes the card; its note is card text too.
    await page.click('#inbox .row-button[data-slug="van-fuel"]');
    await cardIs('van-fuel');
    assert.deepEqual(await rowSlugs(), ['bank-login', 'card-login', 'post-login', 'rent-bill']);
    assert.equal(await page.textContent('#inbox .inbox-card .card-note code'), 'fuel_card');
    assert.match(await page.innerHTML('#inbox .inbox-card .card-question'), /60&nbsp;€/);

    // A card that arrives while the person types waits; the words stay.
    await page.fill('#inbox .inbox-card .card-field', 'Book them as one, ');
    await page.type('#inbox .inbox-card .card-field', 'they are one tank.');
    writeCard('receipt-missing', 'Where is the receipt for the March flour?', '[In the drawer => in the drawer]');
    await nextPolls(2);
    await cardIs('van-fuel');
    assert.equal(await page.inputValue('#inbox .inbox-card .card-field'), 'Book them as one, they are one tank.');
    assert.equal(await page.$('#inbox [data-slug="receipt-missing"]'), null);
    await s.shot('inbox-typing');

    // Answering writes the card and the next one takes its place (the newest: the one held back).
    await page.click('#inbox .inbox-card .card-send');
    await cardIs('receipt-missing');
    assert.equal(status('van-fuel'), 'answered');
    assert.equal(answer('van-fuel'), 'Book them as one, they are one tank.');
    assert.match(await heading(), /\(5\)$/);

    // Polls that only move its age on leave the card itself (its field, its microphone) in place.
    const shownCard = await page.$('#inbox .inbox-card');
    await nextPolls(2);
    assert.equal(await shownCard.evaluate((n) => n.isConnected), true);
    assert.match(await page.textContent('#inbox .card-age'), /^Asked \d+ sec\. ago$/);

    // More room to write: the sheet's words are sent with Ctrl+Enter.
    await page.click('#inbox .inbox-card .card-more');
    await page.waitForSelector('#answersheet[open]');
    assert.equal(await page.textContent('#answersheet .sheet-title'), 'Answer question');
    assert.equal(await page.isDisabled('#answersheet button.primary'), true);
    await page.fill('#answersheet .sheet-field', 'In the blue folder,\nbehind the till.');
    await s.shot('inbox-answer-sheet');
    await page.press('#answersheet .sheet-field', 'Control+Enter');
    await cardIs('bank-login');
    assert.equal(status('receipt-missing'), 'answered');
    assert.match(answer('receipt-missing'), /^In the blue folder,.*behind the till\.$/);

    // A login card's first chip raises the terms; accepted, its answer is sent.
    await page.click('#inbox .inbox-card .chip.primary');
    await page.waitForSelector('#accept[open] .dlg-buttons button');
    await s.shot('inbox-accept-sheet');
    await page.locator('#accept .dlg-buttons button').nth(0).click();
    await cardIs('card-login');
    assert.equal(status('bank-login'), 'answered');
    assert.equal(answer('bank-login'), 'signed in');

    // With the acceptance gone again, the next login card's terms are declined: the sheet's own
    // answer goes in its place.
    rmSync(join(vault, '.quobel', 'browser-handover.json'), { force: true });
    await page.click('#inbox .inbox-card .chip.primary');
    await page.waitForSelector('#accept[open] .dlg-buttons button');
    await page.locator('#accept .dlg-buttons button').nth(1).click();
    await cardIs('post-login');
    assert.equal(status('card-login'), 'answered');
    assert.match(answer('card-login'), /^I will fetch this one myself/);

    // Another chip never raises the sheet.
    await page.locator('#inbox .inbox-card .chip').nth(1).click();
    await cardIs('rent-bill');
    assert.equal(await page.isVisible('#accept[open]'), false);
    assert.equal(status('post-login'), 'answered');
    assert.equal(answer('post-login'), 'later');

    // A bill's checks: the failed one first, then the passed one, then the plain line.
    assert.deepEqual(
      await page.$$eval('#inbox .payment-checks li', (ls) => ls.map((l) => l.textContent)).then((t) => t.slice(0, 3)),
      ['⛔ the account number changed since March', '✓ the amount matches the lease', 'Due on 1 April'],
    );
    await s.shot('inbox-payment');
    await page.locator('#inbox .inbox-card .chip').nth(1).click();
    await page.waitForSelector('#inbox .inbox-card', { state: 'detached' });
    assert.equal(answer('rent-bill'), 'hold');
    assert.equal(await page.textContent('#inbox'), '');

    // The next card file is drawn by the next poll, and "Not relevant" dismisses it with a reason.
    writeCard('late-question', 'Is the [shop](ftp://example.org/shop) still yours?', '[Yes => yes | No => no]');
    await cardIs('late-question');
    assert.equal(await page.textContent('#inbox .card-question'), 'Is the shop still yours?');
    await s.shot('inbox-late');
    await page.click('#inbox .inbox-card .card-dismiss');
    await page.waitForSelector('#answersheet[open]');
    assert.equal(await page.textContent('#answersheet .sheet-title'), 'Dismiss question');
    await page.fill('#answersheet .sheet-field', '  sold it last year ');
    await page.click('#answersheet button.primary');
    await page.waitForSelector('#inbox .inbox-card', { state: 'detached' });
    assert.equal(status('late-question'), 'dismissed');
    assert.match(cardFile('late-question'), /sold it last year/);

    // The talk box's words go to the money round, which cannot start here (no engine, the terms
    // declined): the reason shows and the words stay for another try.
    await page.fill('#say', 'Ask me again next week.');
    await page.click('#saysend');
    await until('the refusal', async () => !/^(|Sending…)$/.test(await page.textContent('#asknote')));
    assert.equal(await page.inputValue('#say'), 'Ask me again next week.');
    assert.equal(await page.isDisabled('#saysend'), false);
    await s.shot('inbox-empty');
  } else if (phase === 'review') {
    // The review polls, counted as they come back.
    let polls = 0;
    page.on('requestfinished', (r) => {
      if (r.url().endsWith('/invoke/daemon_get') && (r.postData() || '').includes('/review/requests')) polls += 1;
    });
    const pollsFrom = async (n) => {
      const from = polls;
      await until(`${n} review polls`, () => polls >= from + n, 30);
    };
    const open = (body) =>
      fetch(`http://127.0.0.1:${port}/review/open`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }).then((r) => r.json());

    // The request filed before the page booted never opens.
    await pollsFrom(2);
    assert.equal(await page.isVisible('#reviewdlg[open]'), false);

    const asked = await open({ paths: ['Notes/drafts/plan.md', 'Notes/drafts/page.html'], title: 'March plan' });
    assert.equal(asked.ok, true, JSON.stringify(asked));
    await page.waitForSelector('#reviewdlg[open] iframe.review-md');
    assert.equal(await page.textContent('#reviewdlg .review-title'), 'March plan');
    const md = page.frameLocator('#reviewdlg iframe.review-md');
    await md.locator('figure.diagram svg').waitFor();
    assert.equal(await md.locator('h1.title').textContent(), 'The March plan');
    assert.deepEqual(await md.locator('nav.toc a').allTextContents(), ['1 Steps', '2 Risks']);
    assert.equal(await md.locator('script, [onerror]').count(), 0);
    assert.equal(await md.locator('.front-matter dd').first().textContent(), 'March plan');
    assert.equal(await page.evaluate(() => window.__draftRan), undefined);
    assert.equal(await page.getAttribute('#reviewdlg iframe.review-md', 'sandbox'), 'allow-same-origin');
    // The draft's own image, handed over as data.
    assert.match(await md.locator('img[alt="the receipt"]').getAttribute('src'), /^data:image\/png;base64,/);
    await s.shot('review-markdown');

    // The HTML draft: a frame with no scripts and an origin of its own.
    await page.click('#reviewdlg .review-files li:nth-child(2) button');
    await page.waitForSelector('#reviewdlg iframe.review-html');
    assert.equal(await page.getAttribute('#reviewdlg iframe.review-html', 'sandbox'), '');
    const html = page.frameLocator('#reviewdlg iframe.review-html');
    assert.equal(await html.locator('h1').textContent(), 'The published page');
    assert.equal(await html.locator('body').getAttribute('data-ran'), null);
    assert.equal(await page.evaluate(() => window.__draftRan), undefined);
    await s.shot('review-html');

    // A draft rewritten while the dialog is open is drawn again.
    await page.click('#reviewdlg .review-files li:nth-child(1) button');
    await md.locator('h1.title').waitFor();
    writeFileSync(
      join(vault, 'Notes/drafts/plan.md'),
      readFileSync(join(vault, 'Notes/drafts/plan.md'), 'utf8').replace(
        '# The March plan',
        '# The March plan, second version',
      ),
    );
    await md.locator('h1.title', { hasText: 'second version' }).waitFor();

    // Words about a draft go to the round that wrote it (here the round cannot start, and the
    // dialog says why).
    assert.equal(await page.isDisabled('#reviewdlg .review-send'), true);
    await page.fill('#reviewdlg .review-field', 'Match the receipts first.');
    await page.click('#reviewdlg .review-send');
    await until('the steer to be answered', async () => (await page.textContent('#reviewdlg .review-note')) !== '');
    await s.shot('review-steered');

    // A link to another draft opens it in the list (its address is the dialog's own, naming it).
    await md.locator('a[href="quobel://link/old.md"]').click();
    await page.waitForSelector('#reviewdlg .review-files li:nth-child(3) button[aria-current="true"]');
    await page.frameLocator('#reviewdlg iframe.review-md').locator('h1', { hasText: 'The old plan' }).waitFor();
    await page.click('#reviewdlg .dlg-close');

    // A card's draft: its question and chips at the foot; a chip answers the card.
    await cardIs('van-review');
    await page.click('#inbox .inbox-card .card-review');
    await page.waitForSelector('#reviewdlg[open] .review-chips .chip');
    await page.frameLocator('#reviewdlg iframe.review-md').locator('h1', { hasText: 'Van fuel' }).waitFor();
    assert.equal(await page.textContent('#reviewdlg .review-title'), 'Van');
    assert.equal(await page.textContent('#reviewdlg .review-question'), 'Is the van note right?');
    await s.shot('review-card');
    await page.click('#reviewdlg .review-chips .chip.primary');
    await page.waitForSelector('#reviewdlg[open]', { state: 'detached' }).catch(() => {});
    await page.waitForSelector('#reviewdlg:not([open])', { state: 'attached' });
    assert.equal(status('van-review'), 'answered');
    assert.equal(answer('van-review'), 'yes, send it');
    await page.waitForSelector('#inbox .inbox-card[data-slug="van-review"]', { state: 'detached' });

    // A request with a published page: "On the site" shows its address and hands it to the
    // person's browser (never loading it here), "The text" the draft.
    const site = process.env.QUOBEL_TEST_SITE;
    assert.equal((await open({ paths: ['Notes/drafts/van.md'], title: 'Van', preview: site })).ok, true);
    await page.waitForSelector('#reviewdlg[open] .review-tabs:not([hidden])');
    await page.click('#reviewdlg .review-tabs button:first-child');
    await page.waitForSelector('#reviewdlg .review-site:not([hidden])');
    assert.equal(await page.textContent('#reviewdlg .review-site-address'), site);
    assert.equal(await page.$('#reviewdlg iframe.review-site'), null);
    assert.equal(await page.isVisible('#reviewdlg iframe.review-md'), false);
    await s.shot('review-site');
    await page.click('#reviewdlg .review-tabs button:last-child');
    await page.waitForSelector('#reviewdlg iframe.review-md', { state: 'visible' });
    assert.equal(await page.isVisible('#reviewdlg .review-site'), false);
    await page.click('#reviewdlg .dlg-close');
  } else if (phase === 'demo') {
    await cardIs('demo-split');
    // Twelve cards: one card, nine rows and a tail for the last two, which opens them.
    const more = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `more-${from + i}`);
    assert.deepEqual(await rowSlugs(), more(1, 9));
    assert.equal(await page.textContent('#inbox .inbox-more'), '+ 2 more');
    await page.click('#inbox .inbox-more');
    await page.waitForSelector('#inbox .inbox-more', { state: 'detached' });
    assert.deepEqual(await rowSlugs(), more(1, 11));
    // Rows of a focused inbox: each press makes its card the one with the field.
    await page.click('#inbox .row-button[data-slug="more-10"]');
    await cardIs('more-10');
    await page.click('#inbox .row-button[data-slug="demo-split"]');
    await cardIs('demo-split');
    assert.deepEqual(await rowSlugs(), more(1, 11));

    // While the card's microphone is held, a new card waits; once the person is done it is drawn.
    const hold = page.locator('#inbox .inbox-card .card-hold');
    await hold.hover();
    await page.mouse.down();
    await page.waitForSelector('#inbox .inbox-card .card-hold[data-state="listening"]');
    writeCard('gas-meter', 'Did you read the gas meter on 31 March?', '[Yes => yes | No => no]');
    await nextPolls(2);
    assert.equal(await page.$('#inbox [data-slug="gas-meter"]'), null);
    await s.shot('inbox-holding');
    await page.mouse.up();
    await page.waitForSelector('#inbox .inbox-card .card-hold:not([data-state="listening"])');
    await page.click('#inbox .inbox-title');
    await page.waitForSelector('#inbox .row-button[data-slug="gas-meter"]');
    await cardIs('demo-split');
    assert.equal(await page.$('#inbox .card-dismiss'), null);
    await page.locator('#inbox .inbox-card .chip').nth(0).click();
    await page.waitForSelector('#inbox .inbox-card .card-answered');
    assert.equal(await page.textContent('#inbox .inbox-card .card-answered'), 'Answered: half each');
    assert.ok((await page.textContent('#inbox .inbox-card .card-demo-note')).length > 0);
    await nextPolls(2);
    assert.equal(await page.textContent('#inbox .inbox-card .card-answered'), 'Answered: half each');
    assert.equal(status('demo-split'), 'open');

    // The talk box: Ctrl+Enter sends; the made-up household's round takes the words and the field empties.
    await page.fill('#say', 'The van is paid from the bakery account.');
    await page.press('#say', 'Control+Enter');
    await until('the talk box to empty', async () => (await page.inputValue('#say')) === '');
    assert.equal(await page.isDisabled('#saysend'), true);
    assert.equal(await page.textContent('#asknote'), '');
    await s.shot('inbox-demo');
  } else if (phase === 'planted') {
    // A card a round wrote as if the person had answered it is still the person's to answer.
    await cardIs('planted-rent');
    assert.equal(await page.$('#inbox .inbox-card .card-answered'), null);
    assert.equal(await page.inputValue('#inbox .inbox-card .card-field'), '');
    assert.match(await heading(), /\(1\)$/);
    await s.shot('inbox-planted');
    await page.fill('#inbox .inbox-card .card-field', 'Hold it until I have read the lease.');
    await page.click('#inbox .inbox-card .card-send');
    await until(
      'the answer on the card',
      async () => answer('planted-rent') === 'Hold it until I have read the lease.',
    );
    assert.equal(status('planted-rent'), 'answered');
    await nextPolls(2);
    assert.equal(await page.$('#inbox .inbox-card'), null);
    await s.shot('inbox-planted-answered');
  } else if (phase === 'allocation') {
    await page.waitForSelector('#inbox .row-button[data-slug="receipt-books"]');
    await page.click('#inbox .row-button[data-slug="receipt-books"]');
    await cardIs('receipt-books');
    const choices = page.locator('#inbox .inbox-card .chip.allocation');
    assert.deepEqual(await choices.allTextContents(), ['Bakery Corner', 'Flat Tenants', "Neither — that's personal"]);
    await choices.nth(0).click();
    await until('the first choice', async () => (await page.inputValue('#inbox .card-field')) === 'Bakery Corner');
    await page.type('#inbox .card-field', ', the rest');
    await choices.nth(1).click();
    await until(
      'the second choice',
      async () => (await page.inputValue('#inbox .card-field')) === 'Bakery Corner, the rest Flat Tenants',
    );
    assert.equal(await page.isDisabled('#inbox .card-send'), false);
    assert.equal(status('receipt-books'), 'open');
    await s.shot('inbox-allocation');
  }
  // Reading a draft's markup to clean it meets the page's content policy, which reports (and
  // refuses) the draft's handler: that report is the policy at work, not a fault of the page.
  s.problems.splice(
    0,
    s.problems.length,
    ...s.problems.filter((p) => !p.startsWith('console: Executing inline event handler violates')),
  );
  await s.close();
} catch (err) {
  await s.shot(`inbox-screen-${phase}-failed`).catch(() => {});
  await s.close().catch(() => {});
  throw err;
}
