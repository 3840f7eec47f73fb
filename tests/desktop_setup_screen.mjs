// The set-up screen's command through the page bridge (see desktop_setup_screen_test.sh). Each
// view is drawn over the page the way the set-up screen lays it out (held answer, heading,
// settled row, gate rows with their phrases, the checks, the hand-over and the report line) and
// saved as setup-<state>.png and .json.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, symlinkSync, rmSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { openScreens } from './desktop_screens.mjs';

const [phase, vault] = process.argv.slice(2);
const configFile = join(vault, '.quobel', 'config.json');
const readConfig = () => JSON.parse(readFileSync(configFile, 'utf8'));
const writeConfig = (changes) => writeFileSync(configFile, JSON.stringify({ ...readConfig(), ...changes }, null, 2));

const s = await openScreens();
async function setup(facts, locale = 'en') {
  return s.invoke('setup_screen', { facts, locale });
}
async function view(facts) {
  const reply = await setup(facts);
  assert.ok(!('error' in reply), `setup_screen: ${reply.error}`);
  return reply.value;
}
const gateRow = (v, gate) => v.rows.find((r) => r.kind === 'gate' && r.gate === gate);
const settledRow = (v) => v.rows.find((r) => r.kind === 'settled');

// Draws the view over the page, as a person sees the checklist, and keeps it and its reply.
async function drawSetup(name, v) {
  await s.page.evaluate((view) => {
    document.getElementById('setup-drawn')?.remove();
    const el = (tag, css, text) => {
      const e = document.createElement(tag);
      if (css) e.style.cssText = css;
      if (text !== undefined && text !== null) e.textContent = text;
      return e;
    };
    const box = el('section', 'position:fixed;inset:0;z-index:99999;overflow:auto;background:#f7f4ee;color:#1f1d1a;'
      + 'font:15px/1.5 "IBM Plex Mono",monospace;padding:36px 64px');
    box.id = 'setup-drawn';
    if (view.answer) {
      const a = view.answer;
      const held = el('div', 'border-left:3px solid #b9ae9a;padding:4px 14px;margin-bottom:22px;color:#5b5547');
      held.append(el('div', 'font-size:12px;letter-spacing:.08em', a.heading + (a.phone ? '  · phone' : '')));
      held.append(el('div', 'font:italic 20px/1.4 "Instrument Serif",serif;color:#1f1d1a', a.quoted ?? `▶ ${a.length ?? ''}`));
      if (a.note) held.append(el('div', 'font-size:13px', a.note));
      if (a.fraction !== null) {
        const bar = el('div', 'height:4px;width:240px;background:#e2dccf;margin-top:6px');
        bar.append(el('div', `height:4px;width:${Math.round(a.fraction * 240)}px;background:#7d6f55`));
        held.append(bar);
      }
      box.append(held);
    }
    box.append(el('h1', 'font:400 34px/1.2 "Instrument Serif",serif;margin:0 0 6px', view.heading.title));
    box.append(el('p', 'margin:0 0 24px;max-width:760px;color:#4a463e', view.heading.sub));
    for (const row of view.rows) {
      const card = el('div', 'border:1px solid #d8d0c0;border-radius:8px;padding:12px 16px;margin:0 0 10px;max-width:820px;'
        + `background:${row.kind === 'settled' ? '#eef3ea' : row.active ? '#fff' : '#faf8f3'}`);
      if (row.kind === 'settled') {
        card.append(el('div', 'font-weight:500', `✓ ${row.text}`));
        for (const g of row.gates)
          card.append(el('div', 'font-size:13px;color:#4a463e;padding-left:20px', g.detail ? `${g.title} — ${g.detail}` : g.title));
      } else {
        const head = el('div', 'display:flex;justify-content:space-between;gap:18px');
        head.append(el('span', row.active ? 'font-weight:600' : '', `${row.open ? '▾' : '▸'} ${row.title}`));
        head.append(el('span', 'color:#7d6f55', row.phrase));
        card.append(head);
        if (row.gate === 'checks' || (row.open && row.gate === 'funding' && view.words.funding_intro)) {
          if (row.gate === 'funding') card.append(el('p', 'font-size:13px;color:#4a463e;margin:8px 0 0', view.words.funding_intro));
          if (row.gate === 'checks')
            for (const c of view.checks) {
              const mark = c.running || c.ok === null && !c.skipped ? '○' : c.ok ? '✓' : c.skipped ? '–' : '✕';
              card.append(el('div', 'font-size:13px;padding:4px 0 0 18px', `${mark} ${c.label}${c.phrase ? ` — ${c.phrase}` : ''}`));
              if (c.note) card.append(el('div', 'font-size:12px;color:#8a2d1c;padding-left:36px', c.note));
            }
        }
      }
      box.append(card);
    }
    const foot = el('div', 'margin-top:22px;max-width:820px');
    const button = el('button', 'font:inherit;padding:10px 18px;border-radius:6px;border:1px solid #1f1d1a;'
      + (view.handover.enabled ? 'background:#1f1d1a;color:#fff' : 'background:#ebe6dc;color:#8b8577;border-color:#cfc7b6'), view.handover.label);
    button.disabled = !view.handover.enabled;
    foot.append(button);
    if (view.handover.caveat) foot.append(el('div', 'font-size:13px;color:#8a2d1c;margin-top:6px', view.handover.caveat));
    foot.append(el('div', 'font-size:13px;color:#4a463e;margin-top:6px', view.handover.note));
    const report = view.report;
    foot.append(el('div', 'font-size:12px;color:#6d675b;margin-top:26px',
      `${report.lead} ${report.link}${report.trailer ? ` — ${report.trailer}` : ''}   ·   ${view.escape_hatch.lead} ${view.escape_hatch.link}`));
    box.append(foot);
    document.body.append(box);
  }, v);
  s.save(`setup-${name}`, v);
  await s.shot(`setup-${name}`);
}

try {
  if (phase === 'service') {
    // --- nothing known yet: the page's first redraw ---
    let v = await view({});
    assert.equal(v.handover.label, 'Checking what this PC already has…');
    assert.deepEqual(v.rows, []);
    assert.equal(v.next_phase, 'question');

    // --- Claude Code missing, as the service says; the install runs and has gone quiet ---
    const step = (await s.invoke('engine_step', { locale: 'en' })).value;
    assert.equal(step.kind, 'install');
    const installing = { engine_chosen: true, engine_kind: step.kind, claude_installed: step.claude_installed,
      install_run: 'running', install_ago: 65, install_quiet_for: 20,
      answer: { origin: 'spoken', seconds: 12.4, has_clip: true }, clip_read: 'reading',
      voice: { bytes_label: '310 MB of 1.6 GB', fraction: 0.19 } };
    v = await view(installing);
    assert.equal(gateRow(v, 'engine').phrase, 'installing · 1:05 · quiet for 0:20');
    assert.equal(gateRow(v, 'engine').active, true);
    assert.equal(v.answer.heading, 'GOT IT — 12 SECONDS');
    assert.equal(v.answer.note, 'learning to read it… 310 MB of 1.6 GB');
    assert.equal(v.answer.fraction, 0.19);
    assert.equal(v.handover.label, 'Waiting on the engine…');
    assert.equal(v.engine_stalled, false);
    await drawSetup('installing', v);
    assert.equal((await view({ ...installing, install_quiet_for: 180 })).engine_stalled, true);

    // --- installed and signed in; the checks passed ---
    rmSync(join(process.env.QUOBEL_ENGINES_DIR, 'claude'), { force: true });
    symlinkSync(join(process.env.QUOBEL_FAKES_DIR, 'engine_check/agent'), join(process.env.QUOBEL_ENGINES_DIR, 'claude'));
    writeFileSync(join(process.env.HOME, '.claude.json'), JSON.stringify({ hasCompletedOnboarding: true,
      oauthAccount: { emailAddress: 'ana@example.com', organizationType: 'claude_pro' } }));
    const ready = (await s.invoke('engine_step', { locale: 'en' })).value;
    assert.equal(ready.kind, 'ready');
    const settled = { engine_chosen: true, engine_kind: ready.kind, claude_installed: ready.claude_installed,
      engine_check: { ok: true, message: 'Asked it something trivial and got the right answer back.', reached_daemon: true },
      browser_check: { ok: true, message: 'Browser automation is working' }, account_email: ' ana@example.com ',
      answer: { origin: 'typed', text: '  Two flats, the van and my pension  ' } };
    v = await view(settled);
    assert.equal(settledRow(v).text, 'Engine, subscription and checks: all set');
    assert.equal(settledRow(v).gates[1].detail, 'Signed in to Claude as ana@example.com.');
    assert.equal(v.rows.length, 1);
    assert.deepEqual(v.handover, { label: 'All set — let\'s go', enabled: true, caveat: null,
      note: 'I\'ll get started on what you told me.' });
    assert.equal(v.answer.quoted, 'Two flats, the van and my pension');
    assert.equal(v.next_phase, 'working');
    await drawSetup('all-set', v);

    // --- the browser check skipped before the engine came: run it again ---
    v = await view({ ...settled, browser_check: { ok: false, skipped: true, message: 'Claude Code isn\'t installed yet.' },
      engine_when_browser_checked: false, answer: null, checks_ended_ago: 75 });
    assert.equal(v.browser, 'not_tried');
    assert.equal(gateRow(v, 'checks').phrase, '1 of 2 done');
    assert.equal(v.checks[1].note, 'The engine is here now — run this again.');
    await drawSetup('browser-not-tried', v);

    // --- Codex with a local Claude back end: judged as Anthropic, the address kept ---
    writeConfig({ agent_harness: 'codex', claude_backend: 'ollama_local' });
    v = await view({ engine_chosen: true, engine_kind: 'ready', engine_check: { ok: false, reached_daemon: false } });
    assert.equal(v.remedy, 'unanswered');
    assert.equal(gateRow(v, 'funding').phrase, 'no answer from the background service');
    assert.equal(v.handover.label, 'Waiting for the background service…');
    const address = 'claude.fan+Claude@example.com';
    v = await view({ ...settled, account_email: address, answer: { origin: 'typed', text: 'Claude can read my bills' } });
    assert.equal(settledRow(v).gates[1].detail, `Signed in to ChatGPT as ${address}.`);
    assert.equal(settledRow(v).gates[0].title, 'The engine — Codex, by OpenAI');
    assert.equal(v.answer.quoted, 'Claude can read my bills');
    assert.ok(!JSON.stringify(v.words).includes('Claude'), 'the words name Codex and ChatGPT');
    await drawSetup('codex', v);
    v = await view({ engine_chosen: true, engine_kind: 'signin', engine_check: { ok: false }, signin_run: 'running',
      signin_ago: 42, opened_by_hand: 'engine' });
    assert.equal(gateRow(v, 'funding').phrase, 'waiting for you · 0:42');
    assert.equal(gateRow(v, 'funding').open, false);
    await drawSetup('codex-signing-in', v);

    // --- a fact the page got wrong: refused, naming facts ---
    const refused = await setup({ answer: { text: 'Two flats' } });
    assert.match(refused.error, /^invalid args `facts` for command `setup_screen`: missing field `origin` at line 1 column \d+$/);
    const badLocale = await s.invoke('setup_screen', { facts: {}, locale: 7 });
    assert.match(badLocale.error, /^invalid args `locale` for command `setup_screen`: /);
    const notFacts = await s.invoke('setup_screen', { facts: 'x' });
    assert.match(notFacts.error, /^invalid args `facts` for command `setup_screen`: /);
  } else if (phase === 'no-config') {
    assert.ok(!existsSync(configFile));
    const v = await view({ engine_chosen: false, engine_kind: 'ready' });
    assert.equal(gateRow(v, 'funding').active, true);
    assert.equal(v.heading.title, 'A few things aren\'t set up yet.');
    assert.equal(v.words.funding_intro,
      'Claude Code needs a Claude account with a Pro or Max plan from Anthropic. Sign in with the account that has it.');
    await drawSetup('no-config', v);
  } else {
    throw new Error(`no phase ${phase}`);
  }
} finally {
  await s.close();
}
console.log(`setup screen ${phase} passed`);
