// The set-up screen's view (`setup_screen`'s reply) drawn over the page the way the set-up
// screen lays it out (held answer, heading, settled row, gate rows with their phrases, the
// checks, the hand-over and the report line), then saved as setup-<name>.png and .json through
// the harness session `s` (tests/quobel/screens.mjs). With the page's `facts`, a check without
// a note shows its record's message under it, as the page does.
export async function drawSetupView(s, name, v, facts = {}) {
  await s.page.evaluate(
    ([view, facts]) => {
      document.getElementById('setup-drawn')?.remove();
      const el = (tag, css, text) => {
        const e = document.createElement(tag);
        if (css) e.style.cssText = css;
        if (text !== undefined && text !== null) e.textContent = text;
        return e;
      };
      const box = el(
        'section',
        'position:fixed;inset:0;z-index:99999;overflow:auto;background:#f7f4ee;color:#1f1d1a;' +
          'font:15px/1.5 "IBM Plex Mono",monospace;padding:36px 64px',
      );
      box.id = 'setup-drawn';
      if (view.answer) {
        const a = view.answer;
        const held = el('div', 'border-left:3px solid #b9ae9a;padding:4px 14px;margin-bottom:22px;color:#5b5547');
        held.append(el('div', 'font-size:12px;letter-spacing:.08em', a.heading + (a.phone ? '  · phone' : '')));
        held.append(
          el('div', 'font:italic 20px/1.4 "Instrument Serif",serif;color:#1f1d1a', a.quoted ?? `▶ ${a.length ?? ''}`),
        );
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
        const card = el(
          'div',
          'border:1px solid #d8d0c0;border-radius:8px;padding:12px 16px;margin:0 0 10px;max-width:820px;' +
            `background:${row.kind === 'settled' ? '#eef3ea' : row.active ? '#fff' : '#faf8f3'}`,
        );
        if (row.kind === 'settled') {
          card.append(el('div', 'font-weight:500', `✓ ${row.text}`));
          for (const g of row.gates)
            card.append(
              el(
                'div',
                'font-size:13px;color:#4a463e;padding-left:20px',
                g.detail ? `${g.title} — ${g.detail}` : g.title,
              ),
            );
        } else {
          const head = el('div', 'display:flex;justify-content:space-between;gap:18px');
          head.append(el('span', row.active ? 'font-weight:600' : '', `${row.open ? '▾' : '▸'} ${row.title}`));
          head.append(el('span', 'color:#7d6f55', row.phrase));
          card.append(head);
          if (row.gate === 'checks' || (row.open && row.gate === 'funding' && view.words.funding_intro)) {
            if (row.gate === 'funding')
              card.append(el('p', 'font-size:13px;color:#4a463e;margin:8px 0 0', view.words.funding_intro));
            if (row.gate === 'checks')
              for (const c of view.checks) {
                const mark = c.running || (c.ok === null && !c.skipped) ? '○' : c.ok ? '✓' : c.skipped ? '–' : '✕';
                card.append(
                  el(
                    'div',
                    'font-size:13px;padding:4px 0 0 18px',
                    `${mark} ${c.label}${c.phrase ? ` — ${c.phrase}` : ''}`,
                  ),
                );
                const said = c.note ?? facts[`${c.kind}_check`]?.message;
                if (said) card.append(el('div', 'font-size:12px;color:#8a2d1c;padding-left:36px', said));
              }
          }
        }
        box.append(card);
      }
      const foot = el('div', 'margin-top:22px;max-width:820px');
      const button = el(
        'button',
        'font:inherit;padding:10px 18px;border-radius:6px;border:1px solid #1f1d1a;' +
          (view.handover.enabled
            ? 'background:#1f1d1a;color:#fff'
            : 'background:#ebe6dc;color:#8b8577;border-color:#cfc7b6'),
        view.handover.label,
      );
      button.disabled = !view.handover.enabled;
      foot.append(button);
      if (view.handover.caveat)
        foot.append(el('div', 'font-size:13px;color:#8a2d1c;margin-top:6px', view.handover.caveat));
      foot.append(el('div', 'font-size:13px;color:#4a463e;margin-top:6px', view.handover.note));
      const report = view.report;
      foot.append(
        el(
          'div',
          'font-size:12px;color:#6d675b;margin-top:26px',
          `${report.lead} ${report.link}${report.trailer ? ` — ${report.trailer}` : ''}   ·   ${view.escape_hatch.lead} ${view.escape_hatch.link}`,
        ),
      );
      box.append(foot);
      document.body.append(box);
    },
    [v, facts],
  );
  s.save(`setup-${name}`, v);
  await s.shot(`setup-${name}`);
}
