// The money home as a person sees it (see page_test.sh). Phases:
//   money VAULT   the report, the details, the unnamed rows, what you own, asks and chart blocks
//   map VAULT     only the stage reply says "map": the page shows map_home's refusal
//   demo VAULT    the made-up household's window: its banner, and asks that send nothing
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, vault] = process.argv.slice(2);
const books = join(vault, 'Notes', 'money');
const s = await openScreens();
const page = s.page;

// The next money home load, as the page's bridge sends it: an event to wait on, not a sleep.
const nextLoad = () => page.waitForResponse((r) => r.url().endsWith('/invoke/money_home'), { timeout: 20000 });
const textOf = (selector) => page.locator(selector).first().innerText();
// The whole screen, not just the window's height: the money screens scroll.
// The pinned foot is laid in the flow for the picture, so it covers nothing.
async function shot(name) {
  await page.addStyleTag({ content: '#foot.for-shot { position: static; }' });
  await page.evaluate(() => document.getElementById('foot')?.classList.add('for-shot'));
  await page.screenshot({ path: join(process.env.QUOBEL_SCREENS_DIR, `${name}.png`), fullPage: true });
  await page.evaluate(() => document.getElementById('foot')?.classList.remove('for-shot'));
}

try {
  if (phase === 'money') {
    await page.waitForSelector('.report-screen .report');
    // The report with its shelf (the months of 2025 other than the one shown) and its chart.
    assert.equal(await textOf('.report h1'), 'March 2025'); // the report's title "2025-03" in words
    assert.deepEqual(await page.locator('.shelf a').allInnerTexts(), ['Feb']);
    await page.waitForSelector('.report .qbl-chart svg');
    assert.equal(
      await textOf('.report .chart-provenance'),
      'Drawn from your rows, Mar 2025 to Mar 2025. The figures add up to the rows.',
    );
    assert.equal(await page.locator('.side-rail .every-line').count(), 1, 'a wide window has the side rail');
    assert.match(await textOf('.side-rail .holdings-line'), /€33,250 in what you own/);
    assert.equal(
      await page.locator('#inbox').evaluate((n) => Boolean(n.closest('.report-screen'))),
      true,
      'the inbox stands in its slot on the report',
    );
    // The catch-up card: put off, it leaves a link that brings it back.
    assert.match(
      await textOf('.catch-up'),
      /^There is a new Bills page, .* This version writes your reports in a new way, and can rewrite them from what has already been read, with no sign-in\. Until you update, your reports stay as the earlier version wrote them\./,
    );
    assert.deepEqual(await page.locator('.catch-up button').allInnerTexts(), ['Update', 'Later']);
    await shot('money-page-report');
    await page.click('.catch-up button >> text=Later');
    await page.waitForSelector('.catch-up-off a');
    assert.equal(await page.locator('.catch-up.card').count(), 0);
    assert.equal(await textOf('.catch-up-off a'), 'An update for your reports is waiting. Show it again');
    await page.click('.catch-up-off a');
    await page.waitForSelector('.catch-up.card');

    // A load that changes nothing keeps what the person selected.
    await page.evaluate(() => {
      const p = document.querySelector('.report-section p');
      const range = document.createRange();
      range.selectNodeContents(p);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    const selected = await page.evaluate(() => String(getSelection()));
    assert.match(selected, /You spent/);
    await nextLoad();
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(await page.evaluate(() => String(getSelection())), selected, 'the load redrew under the selection');

    // A pointer held down holds back the redraw of a load whose words changed, until it is let go.
    await page.mouse.move(4, 4);
    await page.mouse.down();
    writeFileSync(join(books, 'views', 'zz-later.md'), '# Later look\n\nMore.\n');
    // The second load is one that began after the file was there.
    await nextLoad();
    await nextLoad();
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(await page.locator('.report .views a').count(), 1, 'a load redrew under a held pointer');
    await page.mouse.up();
    await page.waitForSelector('.report .views a >> text=Later look');

    // Asks: a row's verb shows its asked line until the round lists its stamp, two seconds off.
    await page.click('.side-rail .every-line button');
    await page.waitForSelector('.details-screen');
    // From the keyboard: Enter on a group opens it and the focus stays on it; a row is reached
    // with Tab and opened with Enter, and the focus stays on the row.
    const focusedAct = () =>
      page.evaluate(() => {
        const n = document.activeElement;
        return n && n.dataset ? `${n.dataset.act}|${n.dataset.group || ''}|${n.dataset.id || ''}` : '';
      });
    await page.focus('.group-head[data-group="Fun"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector(
      '.group-head[data-group="Fun"] + * .row, .group:has(.group-head[data-group="Fun"]) .row',
    );
    assert.equal(await focusedAct(), 'group|Fun|');
    await page.keyboard.press('Tab');
    assert.equal(await focusedAct(), 'row|Fun|2025-03-09-kiosk-1');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.row.selected[data-id="2025-03-09-kiosk-1"]');
    assert.equal(await focusedAct(), 'row|Fun|2025-03-09-kiosk-1');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.row.selected', { state: 'detached' });
    await page.focus('.group-head[data-group="Fun"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.group:has(.group-head[data-group="Fun"]) .row', { state: 'detached' });
    await page.click('.group-head >> text=Food');
    await page.click('.row[data-id="2025-03-04-ica-1"] .day');
    await page.waitForSelector('.row.selected + .row-more + .verbs');
    const asks = readdirSync(join(books, 'asks'));
    await page.click(".verbs button >> text=That's right");
    await page.waitForSelector('.asked');
    assert.match(await textOf('.asked'), /^Asked at \d\d:\d\d\. The round takes it next\.$/);
    const made = await until('the ask file', () => readdirSync(join(books, 'asks')).find((n) => !asks.includes(n)), 20);
    const stamp = made.replace(/\.md$/, '');
    const m = /^(\d{4})-(\d\d)-(\d\d)-(\d\d)(\d\d)(\d\d)$/.exec(stamp);
    const later = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6] + 2);
    const pad = (n) => String(n).padStart(2, '0');
    const shifted = `${later.getFullYear()}-${pad(later.getMonth() + 1)}-${pad(later.getDate())}-${pad(later.getHours())}${pad(later.getMinutes())}${pad(later.getSeconds())}`;
    const askText = readFileSync(join(books, 'asks', made), 'utf8');
    writeFileSync(join(books, 'asks', `${shifted}.md`), askText.replace(/^status: open$/m, 'status: done'));
    renameSync(join(books, 'asks', made), join(vault, 'taken-ask.md'));
    await page.waitForSelector('.asked', { state: 'detached', timeout: 20000 });
    await shot('money-page-details');

    // A row named while it is shown settles for three seconds, then moves to its group once.
    await page.click('.group-head >> text=Not yet named');
    await page.waitForSelector('.row[data-id="2025-03-10-xyz-1"]');
    await page.evaluate(() => {
      window.__settle = [];
      const seen = () => {
        const row = document.querySelector('.row[data-id="2025-03-10-xyz-1"]');
        const state = row ? (row.classList.contains('settling') ? 'settling' : row.dataset.group) : 'gone';
        const last = window.__settle[window.__settle.length - 1];
        if (!last || last.state !== state) window.__settle.push({ state, at: performance.now() });
      };
      new MutationObserver(seen).observe(document.getElementById('money'), { childList: true, subtree: true });
    });
    // The loads as the page sends them, with the rows it asks to keep settling, on the page's own
    // clock: when each was sent and when its answer came.
    const named = '2025-03-10-xyz-1';
    await page.evaluate((id) => {
      window.__loads = [];
      const real = window.fetch;
      window.fetch = async (url, init) => {
        if (!String(url).endsWith('invoke/money_home')) return real(url, init);
        const load = { sent: Date.now(), settling: JSON.parse(init.body).settling.includes(id) };
        window.__loads.push(load);
        const answer = await real(url, init);
        load.answered = Date.now();
        return answer;
      };
    }, named);
    const rowsFile = join(books, 'rows', '2025-03.md');
    const rows = readFileSync(rowsFile, 'utf8');
    writeFileSync(
      rowsFile,
      rows.replace(
        '| 2025-03-10-xyz-1 | 2025-03-10 | card | XYZ*8812 | -149.00 | | unnamed | | | | |',
        '| 2025-03-10-xyz-1 | 2025-03-10 | card | XYZ*8812 | -149.00 | Cinema | named | Fun | | bank text | me |',
      ),
    );
    await page.click('.group-head >> text=Fun');
    await until(
      'the named row in its group',
      () => page.evaluate(() => window.__settle.some((x) => x.state === 'Fun') && window.__settle),
      30,
    );
    const settle = await page.evaluate(() => window.__settle);
    const loads = await page.evaluate(() => window.__loads);
    const began = settle.findIndex((x) => x.state === 'settling');
    const moved = settle.findIndex((x) => x.state === 'Fun');
    assert.ok(began >= 0 && moved > began, JSON.stringify(settle));
    assert.equal(settle.filter((x) => x.state === 'Fun').length, 1, 'moved to its group more than once');
    // The settle runs three seconds from the answer that showed the row named (the one before the
    // first load that keeps it settling), and the load that ends it is the next one the page
    // sends: timed on the page's clock from the events that bound it, so a busy machine, which
    // only makes the ending load later, cannot make it look early.
    const first = loads.findIndex((x) => x.settling);
    const ended = loads.findIndex((x, i) => i > first && !x.settling);
    assert.ok(first > 0 && ended > first, JSON.stringify(loads));
    const held = loads[ended].sent - loads[first - 1].answered;
    assert.ok(held >= 3000, `settled for ${held} ms: ${JSON.stringify(loads)}`);
    await shot('money-page-settled');

    // Words typed in the unnamed-rows field outlast the loads.
    writeFileSync(rowsFile, rows);
    await page.click('.back a');
    await page.waitForSelector('.unnamed-card button');
    await page.click('.unnamed-card button');
    await page.waitForSelector('.unnamed-screen textarea');
    await page.click('.unnamed-screen textarea');
    await page.keyboard.type('The cinema on the 10th');
    await nextLoad();
    await nextLoad();
    assert.equal(await page.inputValue('.unnamed-screen textarea'), 'The cinema on the 10th');
    assert.equal(await page.locator('.unnamed-screen button[data-needs]').isDisabled(), false);
    await page.click('.unnamed-screen .pick');
    assert.equal(await page.inputValue('.unnamed-screen textarea'), 'The cinema on the 10th');
    await page.waitForSelector('.unnamed-screen .qbl-chart svg');
    await shot('money-page-unnamed');

    // What you own.
    await page.click('.back a');
    await page.click('.side-rail .holdings-line button');
    await page.waitForSelector('.holdings-screen');
    assert.match(
      await textOf('.holdings-screen .account'),
      /\+€3,150 since 31 Dec \(\+€1,500 you put in, \+€1,650 in value\)/,
    );
    // A research verb shows what you own's own asked words until the round is done with it.
    const asked = readdirSync(join(books, 'asks'));
    await page.click('.holdings-screen [data-act="research"] >> text=What\'s inside this');
    assert.equal(await textOf('.holdings-screen .asked'), 'Asked. The round looks it up next.');
    await shot('money-page-holdings');
    const research = await until(
      'the research ask',
      () => readdirSync(join(books, 'asks')).find((n) => !asked.includes(n)),
      20,
    );
    assert.match(readFileSync(join(books, 'asks', research), 'utf8'), /^research: inside$/m);
    const researchFile = join(books, 'asks', research);
    writeFileSync(researchFile, readFileSync(researchFile, 'utf8').replace(/^status: open$/m, 'status: done'));
    await page.waitForSelector('.holdings-screen .asked', { state: 'detached', timeout: 20000 });

    // The round's other pages: a view from the report, an item from the regular payments, a bill.
    await page.click('.back a');
    await page.click('.report .views a >> text=Food, shop by shop');
    await page.waitForSelector('.page-screen h1');
    assert.equal(await textOf('.page-screen h1'), 'Food, shop by shop');
    assert.equal(await textOf('.page-screen .page-body'), 'ICA is most of it.');
    await page.click('.back a');
    await page.click('.recurring [data-act="item"] >> text=Corner Bakery box');
    await page.waitForSelector('.page-screen h1');
    assert.equal(await textOf('.page-screen h1'), 'Corner Bakery');
    // The talk box speaks about the item on screen.
    const saidBefore = readdirSync(join(books, 'asks'));
    await page.fill('#say', 'Saturday bread, every week');
    await page.click('#saysend');
    await page.waitForSelector('#money > .asked');
    assert.match(await textOf('#money > .asked'), /^Asked at \d\d:\d\d\. The round takes it next\.$/);
    // The box empties once the page has read the round's state again after the ask.
    await until('the talk box emptied', async () => (await page.inputValue('#say')) === '');
    const said = await until(
      "the talk box's ask",
      () => readdirSync(join(books, 'asks')).find((n) => !saidBefore.includes(n)),
      20,
    );
    const saidText = readFileSync(join(books, 'asks', said), 'utf8');
    assert.match(saidText, /^verb: "said about a payment"$/m);
    assert.match(saidText, /^item: corner-bakery$/m);
    await page.click('.back a');
    // On the long report too the acknowledgement stands in the window, just above the foot.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.fill('#say', 'The kiosk sells newspapers');
    await page.click('#saysend');
    await until("the report's talk box acknowledgement", () =>
      page.evaluate(() => {
        const line = document.querySelector('#money > .asked[data-asked="foot"]');
        const foot = document.getElementById('foot').getBoundingClientRect();
        if (!line || !/^Asked at /.test(line.textContent)) return false;
        const box = line.getBoundingClientRect();
        return box.top >= 0 && Math.round(box.bottom) <= Math.round(foot.top);
      }),
    );
    await page.click('.due-soon [data-act="bills"]');
    await page.waitForSelector('.bills-screen');
    // A bill whose note has gone leaves the person on the list; once it is back it opens.
    const billNote = join(books, 'bills', 'phone-2025-03.md');
    renameSync(billNote, join(vault, 'phone-away.md'));
    const failed = page.waitForResponse((r) => r.url().endsWith('/invoke/money_bill'));
    await page.click('.bills-screen [data-act="bill"] >> text=Phone');
    await failed;
    await page.evaluate(() => new Promise(requestAnimationFrame));
    assert.equal(await page.locator('.bills-screen').count(), 1, 'an unreadable bill left the bills');
    renameSync(join(vault, 'phone-away.md'), billNote);
    await page.click('.bills-screen [data-act="bill"] >> text=Phone');
    await page.waitForSelector('.page-screen .eyebrow');
    assert.equal(await textOf('.page-screen .eyebrow'), 'WHAT THE ROUND KNOWS ABOUT THIS BILL, AS IT WROTE IT DOWN');
    assert.match(await textOf('.page-screen .page-body'), /The IBAN on this bill is not the one Tele2 used before\./);

    // Another set of finances: its own report, then back to the household's.
    await page.click('.back a');
    await page.click('.sets [data-act="set"] >> text=Acme AB');
    await page.waitForSelector('.report >> text=Acme made €3,000.');
    assert.equal(await page.locator('.report .views').count(), 0, "the household's views stayed with it");
    await page.click('.sets [data-act="set"] >> text=Household');
    await page.waitForSelector('.report h1 >> text=March 2025');

    // Chart blocks an agent got wrong, or wrote to harm.
    const reportFile = join(books, 'reports', '2025-03.md');
    const hostile = {
      height: 100,
      option: {
        color: ['#ff0001'],
        backgroundColor: '#ff0002',
        tooltip: { show: true, formatter: 'function (p) { return \'<img class="evil-tip" src=x>\' }' },
        xAxis: {
          type: 'category',
          data: ['Food'],
          axisLabel: { color: '#ff0003', formatter: '<b class="evil-axis">{value}</b>' },
        },
        yAxis: { type: 'value' },
        series: [
          {
            name: 'Food',
            type: 'bar',
            data: [412],
            itemStyle: { color: '#ff0004' },
            label: {
              show: true,
              formatter: '{x|<img class="evil-label" src=x>}',
              rich: { x: { color: '#ff0005', backgroundColor: { image: 'x' } } },
            },
          },
        ],
      },
    };
    const blocks = [
      {
        height: 900,
        check: { months: ['2025-03', '2025-03'], spent: 1500 },
        option: {
          xAxis: { type: 'category', data: ['Food'] },
          yAxis: { type: 'value' },
          series: [{ name: 'Food', type: 'bar', data: [412] }],
        },
      },
      hostile,
      'this is { not JSON',
    ];
    const fence = (b) => `\`\`\`qbl-chart\n${typeof b === 'string' ? b : JSON.stringify(b)}\n\`\`\`\n`;
    writeFileSync(reportFile, `${readFileSync(reportFile, 'utf8')}\n## Pictures\n\n${blocks.map(fence).join('\n')}`);
    await page.waitForSelector('.report-section .chart-refused');
    const pictures = page
      .locator('.report-section', { has: page.locator('h2', { hasText: 'Pictures' }) })
      .locator('.qbl-chart');
    assert.equal(await pictures.count(), 3);
    assert.equal(
      await pictures.nth(0).locator('.chart-provenance').innerText(),
      'Drawn from your rows, Mar 2025 to Mar 2025. The figures do not add up to the rows: trust the table, not the picture.',
    );
    assert.equal(
      await pictures
        .nth(0)
        .locator('.qbl-chart-picture')
        .evaluate((n) => n.style.height),
      '600px',
    );
    assert.equal(
      await pictures
        .nth(1)
        .locator('.qbl-chart-picture')
        .evaluate((n) => n.style.height),
      '140px',
    );
    await pictures.nth(1).locator('svg').waitFor();
    // The pointer over the bar brings up its tooltip, which must carry no markup either.
    await pictures.nth(1).scrollIntoViewIfNeeded();
    const box = await pictures.nth(1).locator('.qbl-chart-picture').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.6);
    await page.mouse.move(box.x + box.width / 2 + 2, box.y + box.height * 0.6);
    const leaked = await page.evaluate(() => {
      // What is drawn: the pictures and their tooltips (the block's own text stays in its place's data).
      const html = [...document.querySelectorAll('#money .qbl-chart-picture')].map((n) => n.innerHTML).join('');
      return {
        evil: document.querySelectorAll('.evil-tip, .evil-axis, .evil-label').length,
        images: document.querySelectorAll('#money img, #money svg image').length,
        colours: ['#ff0001', '#ff0002', '#ff0003', '#ff0004', '#ff0005'].filter((c) => html.toLowerCase().includes(c)),
      };
    });
    assert.deepEqual(leaked, { evil: 0, images: 0, colours: [] });
    assert.equal(await pictures.nth(2).innerText(), 'This picture could not be drawn.');
    await pictures.nth(0).scrollIntoViewIfNeeded();
    await shot('money-page-charts');

    // A narrow window has no rail: what it holds follows the report.
    await page.setViewportSize({ width: 900, height: 860 });
    await page.waitForSelector('.report-screen:not(:has(.side-rail)) .every-line');
    await page.evaluate(() => window.scrollTo(0, 0));
    await shot('money-page-narrow');

    // Narrower still, the pinned foot wraps and grows: the page keeps room for all of it below
    // its end, and a link reached with Tab is scrolled out from under it.
    await page.setViewportSize({ width: 640, height: 800 });
    await until('room below the screens for the whole foot', () =>
      page.evaluate(
        () =>
          document.documentElement.scrollHeight -
            (document.getElementById('money').getBoundingClientRect().bottom + window.scrollY) >=
          document.getElementById('foot').offsetHeight,
      ),
    );
    // A link the window shows, but behind the foot, as the last Tab left it.
    const item = page.locator('#money [data-act="item"]').first();
    await item.evaluate((n) =>
      window.scrollBy(
        0,
        n.getBoundingClientRect().top - document.getElementById('foot').getBoundingClientRect().top - 4,
      ),
    );
    await item.focus();
    const tabbed = await item.evaluate((n) => ({
      bottom: Math.round(n.getBoundingClientRect().bottom),
      foot: Math.round(document.getElementById('foot').getBoundingClientRect().top),
    }));
    assert.ok(
      tabbed.bottom <= tabbed.foot,
      `the focused link ends at ${tabbed.bottom}, under the foot at ${tabbed.foot}`,
    );
    // A window narrower than the foot's links and menus wraps them; none is cut at its edge.
    await page.setViewportSize({ width: 480, height: 760 });
    const cut = await page.evaluate(() =>
      [...document.querySelectorAll('#foot .foot-links > *')]
        .filter((n) => n.getBoundingClientRect().right > document.documentElement.clientWidth)
        .map((n) => n.id || n.tagName),
    );
    assert.deepEqual(cut, [], "the foot is cut at the window's edge");
    await page.setViewportSize({ width: 900, height: 860 });

    // The system turning dark redraws the pictures in the dark palette.
    const pie = page.locator('.report-section .qbl-chart').first();
    assert.match(await pie.innerHTML(), /fill="#2a6fb0"/i);
    await page.emulateMedia({ colorScheme: 'dark' });
    await until('the dark palette', async () => /fill="#3f86d1"/i.test(await pie.innerHTML()), 20);
    assert.doesNotMatch(await pie.innerHTML(), /fill="#2a6fb0"/i);
    await shot('money-page-dark');
    s.save('money-page-home', await s.invoke('money_home', { locale: 'en' }));
  } else if (phase === 'map') {
    // Only the stage reply is changed: this edition's map commands answer as they do.
    await page.route('**/invoke/stage', async (route) => {
      const real = await route.fetch();
      const body = await real.json();
      body.value.home = 'map';
      await route.fulfill({ response: real, json: body });
    });
    await page.reload();
    await page.waitForSelector('body[data-booted="true"]');
    await page.waitForSelector('.map-refusal');
    assert.equal(await textOf('.map-refusal'), 'map_home is a map command and this is a Quobel build');
    assert.equal(await page.locator('.report-screen').count(), 0);
    assert.equal(
      await page.evaluate(() =>
        window.MAP.say('hello').then(
          () => 'said',
          (e) => String(e),
        ),
      ),
      'There is no map yet: the first scan is still drawing it.',
    );
    await shot('money-page-map');
  } else if (phase === 'demo') {
    // The made-up household: its banner, none of the round's own controls, and asks that send
    // nothing but say so.
    await page.waitForSelector('.report-screen .demo-banner');
    assert.match(await textOf('.demo-banner strong'), /^A made-up household: \S/);
    assert.match(
      await textOf('.demo-banner'),
      /Invented money, kept apart from yours: nothing you do here is sent anywhere\./,
    );
    assert.equal(await textOf('.demo-banner button'), 'Leave the made-up household');
    assert.equal(await page.locator('.report-screen .activity, .report-screen .first-day, .add-set').count(), 0);
    await page.waitForSelector('.report .qbl-chart svg');
    const asks = join(books, 'asks');
    const before = existsSync(asks) ? readdirSync(asks) : [];
    await page.evaluate(() => window.MONEY.say('The bakery is the Saturday bread'));
    assert.equal(
      await textOf('#money > .asked'),
      'This is the made-up household, so nothing is sent. In your own, the round would take this next.',
    );
    assert.deepEqual(existsSync(asks) ? readdirSync(asks) : [], before, 'an ask was written in the made-up household');
    await shot('money-page-demo');
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
