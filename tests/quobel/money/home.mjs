// The money home and its pages (see home_test.sh). Phases:
//   home VAULT    the fixture's books with the real service: the home, research, bill, sets
//   demo DEMO     money_demo_open against the service: the reply names DEMO
//   stopped       no service: the sentence after the wait for the port file
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens, until } from '../screens.mjs';

const [phase, folder] = process.argv.slice(2);
const tmux = (...args) => {
  try {
    return execFileSync('tmux', ['-L', process.env.QUOBEL_TMUX_SOCKET, ...args], { encoding: 'utf8' });
  } catch {
    return '';
  }
};
const rounds = () =>
  tmux('list-sessions', '-F', '#{session_name}')
    .split('\n')
    .filter((n) => n.startsWith('qbl-dreamer-money-round-'));
const agentLog = () =>
  (existsSync(process.env.FAKE_AGENT_LOG) ? readFileSync(process.env.FAKE_AGENT_LOG, 'utf8') : '')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l));
const failed = (why) => `Couldn't open the made-up household: ${why} Your own money is untouched.`;

const s = await openScreens();
const shown = [];
async function call(name, args = {}, label = name) {
  const reply = await s.invoke(name, args);
  shown.push([label, reply]);
  return reply;
}
try {
  if (phase === 'home') {
    const home = await call('money_home', { locale: 'en', today: '2025-03-10', settling: ['2025-03-12-ica-2'] });
    assert.ok(!('error' in home), home.error);
    const v = home.value;
    assert.equal(v.show, '2025-03');
    assert.equal(v.shown_words, 'March 2025');
    assert.equal(v.accepted, false);
    assert.deepEqual(v.axes, [
      { slug: 'category', name: 'Spending' },
      { slug: 'payer', name: 'Who pays' },
    ]);
    assert.deepEqual(
      v.groups.map((g) => g.label),
      ['Not yet named', 'Food', 'Home', 'Fun'],
    );
    assert.deepEqual(
      v.groups[0].rows.map((r) => r.id),
      ['2025-03-10-xyz-1', '2025-03-12-ica-2', '2025-03-14-swish-1'],
    );
    assert.equal(v.groups[0].rows[1].status, 'named · moving to Food');
    assert.equal(v.groups[1].in_report, '· €412 in the report');
    assert.equal(v.groups[1].rows[0].status, 'looking now');
    assert.equal(v.groups[1].rows[0].evidence, 'Milk, bread and coffee: the weekly shop.');
    assert.deepEqual(v.groups[1].rows[0].lines.rows[1], { line: 'Pharmacy', amount: '-32.00', source: 'receipt' });
    assert.equal(v.ids.length, 8);
    assert.deepEqual(v.ids[4], { id: '2025-03-10-xyz-1', unnamed: true });
    assert.equal(v.unnamed_card, 'Not yet named: 3 payments, €379');
    const xyz = v.unnamed.find((u) => u.row.id === '2025-03-10-xyz-1');
    assert.deepEqual(
      xyz.before.map((r) => r.id),
      ['2025-03-08-bakery-1', '2025-03-09-kiosk-1'],
    );
    assert.deepEqual(
      xyz.after.map((r) => r.id),
      ['2025-03-12-ica-2', '2025-03-13-cafe-1'],
    );
    assert.deepEqual(
      v.due_soon.map((b) => [b.name, b.due]),
      [
        ['Water', 'overdue since 29 Jan'],
        ['Phone', 'due 12 Mar'],
        ['Insurance', 'due 20 Mar'],
      ],
    );
    assert.equal(v.due_soon[1].amount, '€1,200'); // the euro in one style, also when its figure is grouped with blanks
    // bills.md's "approved" with no OK of the person's on the bill is the round's word.
    assert.equal(v.due_soon[1].status, "“approved”, in the round's words: no OK of yours stands on it");
    assert.equal(v.due_soon[1].take_back, null);
    assert.equal(v.due_soon[1].file, 'phone-2025-03');
    assert.equal(v.due_soon[1].warning, 'The IBAN on this bill is not the one Tele2 used before.');
    assert.deepEqual(
      v.bill_sections.map((x) => x.slug),
      ['needs_you', 'pays_itself', 'on_its_way', 'paid'],
    );
    assert.deepEqual(v.items, ['corner-bakery']);
    assert.deepEqual(v.view, [{ slug: 'food', title: 'Food, shop by shop' }]);
    assert.deepEqual(v.asks_done, ['2025-03-01-090000']);
    assert.equal(v.named_line, 'The corner bakery was the one on Main Street.');
    const feb = await call('money_home', { period: '2025-02' }, 'money_home 2025-02');
    assert.equal(feb.value.accepted, true);
    const jan = await call('money_home', { period: '2025-01' }, 'money_home 2025-01 (no figure yet)');
    assert.equal(jan.value.show, '2025-03');
    s.save('money-home', home);

    const item = await call('money_item', { slug: 'corner-bakery' });
    assert.deepEqual(item.value, { vendor: 'Corner Bakery', body: '\nBread most Saturdays.\n' });
    const view = await call('money_view', { slug: 'food' });
    assert.equal(view.value.title, 'Food, shop by shop');
    const bill = await call('money_bill', { name: 'phone-2025-03' });
    assert.equal(bill.value.payee, 'Phone');
    const refused = await call('money_bill', { name: '../x' }, 'money_bill ../x');
    assert.deepEqual(refused, { error: 'money_bill: "../x" is not a bill note\'s name' });
    s.save(
      'money-home-pages',
      Object.fromEntries([
        ['money_item', item],
        ['money_view', view],
        ['money_bill', bill],
        ['money_bill ../x', refused],
      ]),
    );

    // A research ask goes into the running round; its file waits in the household's asks folder.
    const start = await call('money_start', { handover: false });
    assert.deepEqual(start, { value: null });
    await until('the money round session', () => (rounds().length ? rounds() : null), 60);
    await until('the stand-in agent', () => agentLog().some((r) => r.argv), 60);
    const research = await call('money_research', {
      kind: 'cost',
      holding: 'Global Index',
      isin: 'SE0000000001',
      account: 'ISK',
      stamp: '2025-03-10-120000',
    });
    assert.deepEqual(research, { value: null });
    const ask = readFileSync(join(folder, 'Notes', 'money', 'asks', '2025-03-10-120000.md'), 'utf8');
    assert.match(
      ask,
      /^---\nstatus: open\nasked_at: .*Z\nverb: "research"\nresearch: cost\nlabel: "What does this cost me a year"\nholding: "Global Index"\nisin: SE0000000001\naccount: "ISK"\n---\n\nFrom What you own:/,
    );
    await until(
      'the research ask typed into the round',
      () =>
        agentLog().find((r) => typeof r.submitted === 'string' && r.submitted.includes('what this holding cost them')),
      60,
    );
    const price = await call('money_research', { kind: 'price' });
    assert.deepEqual(price, { error: 'price is not a research kind' });
    s.save(
      'money-home-research',
      Object.fromEntries([
        ['money_research cost', research],
        ['ask file', { value: ask }],
        ['money_research price', price],
      ]),
    );

    const sets = await call('money_sets', { locale: 'en' });
    assert.deepEqual(sets.value.needs_you, ['acme']);
    await call('money_select_set', { slug: 'acme' });
    const acme = await call('money_home', {}, 'money_home (acme)');
    assert.equal(acme.value.show, '2025-03');
    assert.deepEqual(acme.value.ids, [{ id: '2025-03-02-sale-1', unnamed: false }]);
    const acmeSets = await call('money_sets', {}, 'money_sets (acme chosen)');
    assert.deepEqual(acmeSets.value.needs_you, []);
    await call('money_select_set', { slug: '' });
    s.save(
      'money-home-sets',
      Object.fromEntries([
        ['money_sets', sets],
        ['money_home acme', acme],
      ]),
    );

    // The running round says what it is doing in its own file; the home shows it, with what you
    // own, the chart data, the regular payments and the report's shelf and sources.
    const roundFile = join(folder, 'Notes', 'money', 'round.md');
    const roundText = readFileSync(roundFile, 'utf8');
    writeFileSync(
      roundFile,
      roundText.replace('status: running\n', 'status: running\ncurrent_activity: Reading the card account for March\n'),
    );
    const full = await call('money_home', { locale: 'en', today: '2025-03-10' }, 'money_home (round running)');
    const f = full.value;
    assert.equal(f.reachable, true);
    assert.equal(f.running, true);
    assert.equal(f.activity, 'Reading the card account for March');
    assert.equal(f.button, 'Carry on');
    // The Sessions dialog lists the round that runs, though the stand-in agent holds no sign-in
    // the service can see, and does not say that nothing can run.
    const overview = await call('sessions_overview', { locale: 'en' }, 'sessions_overview (round running)');
    assert.equal(overview.value.what, 'running');
    assert.ok(
      overview.value.rows.some((r) => /money-round/.test(r.name)),
      JSON.stringify(overview.value.rows),
    );
    assert.equal(overview.value.engine.state, 'not_signed_in');
    assert.doesNotMatch(String(overview.value.engine.title), /nothing can run/);
    assert.equal(f.starting, false);
    assert.equal(f.first_day, false);
    assert.equal(f.holdings.total, '€33,250');
    assert.equal(f.holdings.accounts[0].change, '+€3,150 since 31 Dec (+€1,500 you put in, +€1,650 in value)');
    assert.deepEqual(
      f.holdings.across.map((r) => r.kind),
      ['overlap', 'top_companies', 'where'],
    );
    assert.equal(f.holdings.debts[0].verb.key, 'reset|Home loan|Home loan');
    assert.equal(f.holdings.costs.title, 'What your funds cost in 2024');
    assert.equal(f.holdings.pensions[0].line, '€1,180 a month from 1 Jun 2056 · the pensions agency, read 28 Mar');
    assert.deepEqual(Object.keys(f.chart_context.months), ['2025-02', '2025-03']);
    assert.equal(f.chart_context.months['2025-03'].group['Not yet named'], -349);
    assert.equal(f.spoken_for, '{"builtin":"spoken-for","months":["2025-02","2025-03"]}');
    assert.deepEqual(f.chart_context.ledger, { not_looked: 60, kept: 96, on_it: 29.99, saved: 143.88 });
    assert.deepEqual(
      f.recurring.map((r) => [r.commitment, r.item, r.decision]),
      [
        ['Streaming Plus', null, 'cancelled · verified · cancelled on 6 March'],
        ['Corner Bakery box', 'corner-bakery', 'kept · the Saturday bread'],
        ['Cloud storage', null, 'yours to do · cancel in the app'],
        ['Magazine', null, 'not yet asked'],
      ],
    );
    assert.equal(f.recurring[2].amount, '€29.99 yearly, paid in March');
    assert.equal(f.total, '€143.88 a year saved · 2 actions, verified 6 March');
    assert.equal(f.ledger_unreadable, false);
    assert.deepEqual(
      f.shell.map((g) => [g.year, g.items.map((i) => i.word)]),
      [['2025', ['Feb']]],
    );
    assert.deepEqual(
      f.read.map((r) => r.count),
      ['180 rows', '42 rows'],
    );
    assert.deepEqual(f.coverage, [
      'Bank account was read until 14 Mar 2025, so this report has nothing from it after then.',
    ]);
    assert.equal(f.report.sections[0].door.header[0], 'group');
    s.save('money-home-full', full);

    // The round is gone and two cards wait: the home says so.
    for (const name of rounds()) tmux('kill-session', '-t', name);
    await until('the round to end', () => (rounds().length ? null : true), 60);
    writeFileSync(roundFile, roundText);
    // The only open card is about acme: the household's round waits on nobody, it stopped.
    const stopped = await until(
      'the home without a round',
      async () => {
        const r = await s.invoke('money_home', { locale: 'en', today: '2025-03-10' });
        return r.value.running ? null : r;
      },
      60,
    );
    shown.push(['money_home (round gone, only acme asks)', stopped]);
    assert.equal(stopped.value.activity, 'It stopped. Nothing it had already found is lost.');
    writeFileSync(
      join(folder, 'Registry', 'ana-personal', 'questions', 'which-card.md'),
      '---\nslug: which-card\nkind: judgment\nstatus: open\nasked_at: 2025-03-16T10:00:00Z\n' +
        'question: "Is the card ending 8812 yours?"\n---\n',
    );
    const waiting = await until(
      'the home without a round',
      async () => {
        const r = await s.invoke('money_home', { locale: 'en', today: '2025-03-10' });
        return r.value.running ? null : r;
      },
      60,
    );
    shown.push(['money_home (round gone)', waiting]);
    // One card of the household's own (acme's is acme's to wait on).
    assert.equal(waiting.value.activity, 'Waiting for your answer above.');
    assert.equal(waiting.value.button, 'Carry on');
    s.save('money-home-waiting', waiting);
    await s.showReplies('The money home', shown.slice(0, 6));
    await s.shot('money-home');
  } else if (phase === 'demo') {
    const offer = await call('money_demo_offer', { placement: 'empty_home' });
    assert.equal(
      offer.value.question,
      'Want to see a finished round before you start yours? I can open a made-up household.',
    );
    // The dataset's host answers, so the household is offered.
    assert.equal(offer.value.available, true);
    const reply = await call('money_demo_open', {});
    assert.ok(!('error' in reply), reply.error);
    assert.equal(reply.value.ok, true);
    assert.equal(reply.value.vault, folder);
    s.save(
      'money-home-demo',
      Object.fromEntries([
        ['money_demo_offer', offer],
        ['money_demo_open', reply],
      ]),
    );
  } else if (phase === 'stopped') {
    const began = Date.now();
    const reply = await call('money_demo_open', {});
    assert.deepEqual(reply, { error: failed('the background helper is not running yet.') });
    assert.ok(Date.now() - began >= 19000, `gave up after ${Date.now() - began} ms`);
    s.save('money-home-demo-stopped', reply);
  } else {
    throw new Error(`unknown phase ${phase}`);
  }
} finally {
  await s.close();
}
