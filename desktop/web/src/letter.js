// The letter home: one period of one set of books, as the letter to the accountant. Every rule
// and word comes from the commands' replies; this file draws them, keeps what is open on screen
// and calls the commands behind the buttons. The agent's words are drawn as text, never as
// markup: the letter's few inline marks become elements around text nodes.
import { cardTextNodes } from './cardtext.js';
import { $, LOCALE, button, el, invoke, pause, quiet } from './page.js';

const str = (v) => (typeof v === 'string' ? v : '');
const list = (v) => (Array.isArray(v) ? v : []);
const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : null);

// The separators the ledger's amounts are written with: the page's own language's.
export function numberSeparators(locale) {
  let group = ',';
  let decimal = '.';
  try {
    for (const part of new Intl.NumberFormat(locale).formatToParts(1234567.5)) {
      if (part.type === 'group') group = part.value;
      if (part.type === 'decimal') decimal = part.value;
    }
  } catch {
    // An unknown language keeps the English separators.
  }
  return { group, decimal };
}

// The agent's words with their inline marks, drawn as every screen draws them; a link stays its
// words, as it will on the paper the letter becomes.
function marked(tag, cls, text) {
  const node = el(tag, cls);
  node.append(cardTextNodes(text, document, { links: false }));
  return node;
}

function ghosts(n = 3) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(el('p', 'ghost'));
  return out;
}

// A short "Copied" on the button that copied, then its own label again.
function flash(b, text = 'Copied') {
  const label = b.dataset.label || b.textContent;
  b.dataset.label = label;
  b.textContent = text;
  setTimeout(() => {
    b.textContent = label;
  }, 1500);
}

async function copyText(plain, html) {
  if (html && window.ClipboardItem && navigator.clipboard && navigator.clipboard.write) {
    try {
      await navigator.clipboard.write([
        new window.ClipboardItem({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([plain], { type: 'text/plain' }),
        }),
      ]);
      return;
    } catch (err) {
      console.warn(`copy as formatted text: ${err}`);
    }
  }
  await navigator.clipboard.writeText(plain);
}

// The letter as formatted text for the mail program: its paragraphs with their marks.
function letterHtml(markdown) {
  const box = el('div');
  // The mail program gets the words and their marks.
  for (const para of String(markdown).split(/\n{2,}/)) if (para.trim()) box.append(marked('p', null, para));
  return box.innerHTML;
}

export function installLetter(spine) {
  const locale = LOCALE;

  // What is open on screen, for the books and period it belongs to.
  const S = {
    books: null,
    period: null,
    reply: null,
    goAheadSent: new Set(),
    planOpen: new Set(),
    byHandOpen: false,
    detailsOpen: false,
    reviewOpen: false,
    decided: {},
    letterShown: false,
    starting: null,
    seq: 0,
    reloadTimer: null,
  };

  function reset(books, period) {
    const booksChanged = books !== S.books;
    if (booksChanged || period !== S.period) {
      S.decided = {};
      S.goAheadSent.clear();
      S.planOpen.clear();
      S.byHandOpen = false;
      S.letterShown = false;
    }
    if (booksChanged) {
      S.detailsOpen = false;
      S.reviewOpen = false;
    }
    S.books = books;
    S.period = period;
  }

  const here = () => ({ books: S.books, period: S.period });
  const live = (r) => r && (r.stage === 'working' || r.stage === 'ready_to_send');
  const reload = () => spine.reload();

  // Reads the letter up to `times` times `ms` apart until `done` says so; then draws it.
  async function readUntil(times, ms, done) {
    for (let i = 0; i < times; i++) {
      await pause(ms);
      const r = await quiet('letter', { books: S.books, period: S.period });
      if (r && done(r)) break;
    }
    await reload();
  }

  // ---- the bar: title, status line and the period arrows ------------------------------------

  async function refreshStepper() {
    let st;
    try {
      st = await invoke('stepper', { books: S.books, period: S.period });
    } catch (err) {
      console.warn(`stepper: ${err}`);
      return;
    }
    const arrow = (id, to, yes, no) => {
      const b = $(id);
      const dest = typeof to === 'string' && to ? to : null;
      b.disabled = !dest;
      b.title = dest ? yes : no;
      b.setAttribute('aria-label', b.title);
      b.dataset.to = dest || '';
    };
    arrow('prev', st && st.back, 'The period before this one', 'There is nothing before this');
    arrow('next', st && st.forward, 'The period after this one', 'There is nothing after this');
  }

  async function stepTo(period) {
    if (!period) return;
    S.detailsOpen = false;
    S.reviewOpen = false;
    await spine.goTo(S.books, period);
  }
  $('prev').addEventListener('click', () => stepTo($('prev').dataset.to));
  $('next').addEventListener('click', () => stepTo($('next').dataset.to));

  async function refreshLiveness(r, seq) {
    const status = $('status');
    status.classList.remove('stopped');
    status.textContent = str(r.activity);
    const lv = await quiet('run_liveness', { books: S.books, period: S.period });
    if (seq !== S.seq) return lv;
    if (lv && typeof lv.line === 'string' && lv.line) {
      status.textContent = lv.line;
      if (lv.stopped === true) status.classList.add('stopped');
    }
    return lv;
  }

  // ---- the rail ---------------------------------------------------------------------------------

  async function drawRail(r, liveness, seq) {
    const rail = $('rail');
    if (!spine.hasRail() || !r.status) {
      rail.hidden = true;
      rail.replaceChildren();
      return;
    }
    const reply = await quiet('period_rail', { books: S.books, period: S.period });
    if (seq !== S.seq) return;
    if (!reply || reply.shows_rail !== true) {
      rail.hidden = true;
      rail.replaceChildren();
      return;
    }
    const cards = [];
    const tally = el('section', 'rail-card tally');
    tally.append(el('h3', null, reply.title));
    const rows = el('ul');
    for (const t of list(reply.tallies)) {
      const li = el('li');
      li.append(el('span', 'label', t.label), el('span', 'count', t.count));
      rows.append(li);
    }
    tally.append(rows);
    cards.push(tally);
    const nf = obj(reply.not_finished_today);
    if (nf && nf.stage_allows === true && liveness && liveness.working === true) {
      const card = el('section', 'rail-card not-finished');
      card.append(el('h3', null, nf.title), el('p', null, nf.body));
      cards.push(card);
    }
    const every = obj(reply.every_line);
    if (every) {
      const card = el('section', 'rail-card every-line');
      card.append(el('h3', null, every.title));
      if (every.line) card.append(el('p', null, every.line));
      const open = button(every.action, null, 'link-button open-details');
      open.addEventListener('click', () => openDetails());
      card.append(open);
      cards.push(card);
    }
    rail.replaceChildren(...cards);
    rail.hidden = false;
  }

  // ---- the letter itself --------------------------------------------------------------------

  function headLine(label, value, cls) {
    const line = el('div', `head-line ${cls}`);
    line.append(el('span', 'head-label', label), ' ', el('span', 'head-value', value));
    return line;
  }

  function attachmentsTable(r) {
    const rows = list(r.attachments);
    const box = el('div', 'attachments');
    if (r.attached_line) box.append(el('p', 'attached-line', r.attached_line));
    if (!rows.length) return box;
    const table = el('table');
    for (const a of rows) {
      const tr = table.insertRow();
      tr.className = a.filename ? 'file' : 'waiting';
      tr.insertCell().textContent = String(Number(a.number) || 0).padStart(2, '0');
      tr.insertCell().textContent = str(a.filename) || str(a.waiting_for);
      tr.insertCell().textContent = str(a.phrase);
    }
    box.append(table);
    return box;
  }

  function proseNodes(prose) {
    const p = obj(prose) || {};
    if (p.kind === 'written') return list(p.paragraphs).map((t) => marked('p', 'prose', t));
    if (p.kind === 'filling') {
      return [
        ...list(p.before).map((t) => marked('p', 'prose', t)),
        ...ghosts(),
        ...list(p.after).map((t) => marked('p', 'prose', t)),
      ];
    }
    const out = [];
    if (p.greeting) out.push(marked('p', 'prose', p.greeting));
    out.push(...ghosts());
    if (p.sign_off) out.push(marked('p', 'prose', p.sign_off));
    return out;
  }

  function letterBody(r, withAttachments) {
    const out = [];
    if (r.ready_line) {
      const ready = el('div', 'ready');
      ready.append(el('p', 'ready-line', r.ready_line));
      if (r.ready_note) ready.append(el('p', 'ready-note', r.ready_note));
      out.push(ready);
    }
    if (r.notes) {
      const notes = el('aside', 'notes');
      if (r.notes_heading) notes.append(el('h4', null, r.notes_heading));
      notes.append(marked('p', null, r.notes));
      out.push(notes);
    }
    const paper = el('div', 'letter-text');
    paper.append(headLine('To', str(r.recipient_line) || str(r.recipient) || 'not decided yet', 'to'));
    paper.append(headLine('Subject', str(r.subject) || str(r.period_label), 'subject'));
    paper.append(...proseNodes(r.prose));
    if (withAttachments) paper.append(attachmentsTable(r));
    out.push(paper);
    return out;
  }

  // ---- the plan of delivery steps -------------------------------------------------------------

  function planCard(r, card, sentCard) {
    const c = obj(card) || {};
    const request = str(c.go_ahead_request);
    const pressed = request && S.goAheadSent.has(request);
    if (pressed && c.ready === true && obj(sentCard)) return planCard(r, sentCard, null);
    const box = el('section', 'plan-card');
    if (c.done) box.classList.add('done');
    if (c.failed) box.classList.add('failed');
    if (c.busy) box.classList.add('busy');
    if (c.eyebrow) box.append(el('div', 'eyebrow', c.eyebrow));
    if (c.title) box.append(el('h3', null, c.title));
    if (c.state_line) box.append(el('p', 'state-line', c.state_line));
    const notes = list(c.notes);
    if (notes.length) {
      if (c.notes_heading) box.append(el('h4', null, c.notes_heading));
      const ul = el('ul');
      for (const n of notes) ul.append(marked('li', null, n));
      box.append(ul);
    }
    if (c.detail_label && c.body) {
      const key = `${c.title || ''}\u0000${request}`;
      const open = S.planOpen.has(key) || (c.detail_open === true && !S.planOpen.has(`closed:${key}`));
      const toggle = button(`${open ? '⌄ ' : '› '}${c.detail_label}`, null, 'link-button detail-toggle');
      toggle.addEventListener('click', () => {
        if (open) {
          S.planOpen.delete(key);
          S.planOpen.add(`closed:${key}`);
        } else {
          S.planOpen.add(key);
          S.planOpen.delete(`closed:${key}`);
        }
        redraw();
      });
      box.append(toggle);
      if (open) {
        const body = el('div', 'plan-detail');
        for (const para of String(c.body).split(/\n{2,}/)) if (para.trim()) body.append(marked('p', null, para));
        box.append(body);
      }
    }
    if (pressed || c.go_ahead_sent === true) {
      if (c.sent_line) box.append(el('p', 'sent-line', c.sent_line));
    } else if (c.ready === true && live(r) && request) {
      const go = button(str(c.go_ahead_label) || 'Go ahead', null, 'go-ahead primary');
      go.addEventListener('click', async () => {
        S.goAheadSent.add(request);
        redraw();
        try {
          await invoke('letter_go_ahead', { books: S.books, period: S.period, request });
        } catch (err) {
          S.goAheadSent.delete(request);
          redraw();
          box.append(el('p', 'risk', String(err)));
          return;
        }
        await reload();
      });
      const change = button(str(c.change_label) || 'Change something…', null, 'link-button');
      change.addEventListener('click', () => $('say').focus());
      box.append(go, ' ', change);
    }
    if (c.then_line) box.append(el('p', 'then-line', c.then_line));
    return box;
  }

  function planItems(r, items) {
    const out = [];
    for (const item of items) {
      if (item.kind === 'card') out.push(planCard(r, item.card, item.sent_card));
      else if (item.waiting) out.push(el('p', 'plan-waiting', item.waiting));
    }
    return out;
  }

  // ---- the send block -------------------------------------------------------------------------

  async function markSent(b, pending) {
    b.disabled = true;
    b.textContent = pending || b.textContent;
    try {
      await invoke('letter_mark_sent', here());
    } catch (err) {
      b.disabled = false;
      b.after(el('p', 'risk', String(err)));
      return;
    }
    await readUntil(20, 400, (x) => x.stage !== 'ready_to_send' && x.stage !== 'working');
  }

  function sendBlock(r) {
    const s = obj(r.send);
    if (!s) return null;
    const box = el('section', 'send');
    if (s.heading) box.append(el('h3', null, s.heading));

    const where = el('div', 'whereabouts');
    const w = obj(s.whereabouts) || {};
    if (w.kind === 'kovrix_says_sent') {
      where.append(el('p', null, str(w.line) || str(s.whereabouts_line)));
      if (w.at) where.append(el('p', 'when', w.at));
      const yes = button(s.confirm_label, null, 'primary confirm-sent');
      yes.addEventListener('click', () => markSent(yes, s.sent_pending_label));
      where.append(yes);
    } else {
      if (s.whereabouts_line) where.append(el('p', null, s.whereabouts_line));
      const sent = button(s.sent_label, null, 'mark-sent');
      sent.addEventListener('click', () => markSent(sent, s.sent_pending_label));
      where.append(sent);
      if (s.sent_note) where.append(el('p', 'note', s.sent_note));
    }
    box.append(where);

    const agent = el('div', 'agent-send');
    const title = el('h4', null, s.set_up_title);
    if (s.set_up_badge) title.append(' ', el('span', 'badge', s.set_up_badge));
    agent.append(title);
    if (s.set_up_body) agent.append(el('p', null, s.set_up_body));
    const asked = (b, name, request) => async () => {
      const quote = el('blockquote', 'request', request);
      b.disabled = true;
      b.after(quote);
      try {
        await invoke(name, here());
      } catch (err) {
        quote.textContent = String(err);
        quote.className = 'risk';
        b.disabled = false;
        return;
      }
      await reload();
    };
    const setUp = button(s.set_up_button, null, 'primary set-up');
    setUp.addEventListener('click', asked(setUp, 'letter_set_up_in_mail', s.set_up_request));
    const forMe = button(s.send_for_me_button, null, 'send-for-me');
    forMe.addEventListener('click', asked(forMe, 'letter_send_for_me', s.send_for_me_request));
    agent.append(setUp, ' ', forMe);
    if (s.send_for_me_note) agent.append(el('p', 'note', s.send_for_me_note));
    box.append(agent);

    const byHand = el('div', 'by-hand');
    const toggle = button(`${S.byHandOpen ? '⌄ ' : '› '}${str(s.by_hand_title)}`, null, 'link-button by-hand-toggle');
    toggle.addEventListener('click', () => {
      S.byHandOpen = !S.byHandOpen;
      redraw();
    });
    byHand.append(toggle);
    if (S.byHandOpen) {
      if (s.by_hand_lead) byHand.append(el('p', null, s.by_hand_lead));
      const steps = el('ol', 'steps');
      for (const step of list(s.steps)) {
        const li = el('li');
        li.append(el('strong', null, step.title), ' ', el('span', null, step.body), ' ');
        const labels = list(step.buttons);
        const act = async (b, run) => {
          try {
            await run();
            flash(b);
          } catch (err) {
            b.after(el('span', 'risk', ` ${err}`));
          }
        };
        labels.forEach((label, i) => {
          const b = button(label, null, `step-${step.act}`);
          b.addEventListener('click', () =>
            act(b, async () => {
              if (step.act === 'address') await copyText(str(r.recipient_line) || str(r.recipient));
              else if (step.act === 'subject') await copyText(str(r.subject));
              else if (step.act === 'letter' && i === 0)
                await copyText(str(r.letter_plain), letterHtml(str(r.letter_markdown)));
              else if (step.act === 'letter') await copyText(str(r.letter_plain));
              else if (step.act === 'files') {
                await invoke('letter_reveal_files', here());
                return;
              }
            }),
          );
          li.append(b, ' ');
        });
        steps.append(li);
      }
      byHand.append(steps);
      if (s.mail_note) byHand.append(el('p', 'note', s.mail_note));
      if (s.mail_button) {
        const mail = button(s.mail_button, null, 'open-in-mail');
        mail.addEventListener('click', async () => {
          try {
            await invoke('letter_open_in_mail', here());
          } catch (err) {
            mail.after(el('span', 'risk', ` ${err}`));
          }
        });
        byHand.append(mail);
      }
    }
    box.append(byHand);
    return box;
  }

  // ---- after sending --------------------------------------------------------------------------

  function afterBlock(r, letterNodes) {
    const a = obj(r.after);
    const box = $('after');
    box.replaceChildren();
    if (!a) return false;
    if (a.lead) box.append(el('section', 'lead-card', a.lead));
    if (a.sent_row) {
      const toggle = button(`${S.letterShown ? '⌄ ' : '› '}${a.sent_row}`, null, 'link-button sent-row');
      toggle.addEventListener('click', () => {
        S.letterShown = !S.letterShown;
        redraw();
      });
      box.append(toggle);
      if (S.letterShown) {
        const sent = el('div', 'sent-letter');
        sent.append(...letterNodes);
        box.append(sent);
      }
    }
    if (a.how_it_went) box.append(el('h3', null, a.how_it_went));
    if (a.thread_heading) box.append(el('h4', null, a.thread_heading));
    const thread = list(a.thread);
    if (thread.length) {
      const ul = el('ul', 'thread');
      for (const t of thread) {
        const li = el('li', `voice-${str(t.voice) || 'other'}`);
        li.append(
          el('span', 'day', t.day),
          ' ',
          marked('span', 'line', str(t.line)),
          ' ',
          el('span', 'attribution', t.attribution),
        );
        ul.append(li);
      }
      box.append(ul);
    } else {
      if (a.empty_line) box.append(el('p', null, a.empty_line));
      if (a.empty_hint) box.append(el('p', 'note', a.empty_hint));
    }
    const d = obj(r.delivery);
    for (const c of d ? list(d.record) : []) box.append(planCard(r, c, null));
    const f = obj(a.follow_up);
    if (f) {
      const card = el('section', 'follow-up');
      card.append(el('h3', null, f.title), el('p', null, f.body));
      const ask = button(f.ask, null, 'ask-if-arrived');
      const have = button(f.have_it, null, 'have-it');
      const send = (b, name) => async () => {
        b.disabled = true;
        try {
          await invoke(name, here());
        } catch (err) {
          b.disabled = false;
          card.append(el('p', 'risk', String(err)));
          return;
        }
        await reload();
      };
      ask.addEventListener('click', send(ask, 'letter_ask_if_arrived'));
      have.addEventListener('click', send(have, 'letter_mark_received'));
      card.append(ask, ' ', have);
      box.append(card);
    }
    const fin = obj(a.finished);
    if (fin) {
      const card = el('section', 'finished');
      card.append(el('h3', null, fin.title), el('p', null, fin.body));
      const b = button(fin.button, null, 'primary mark-filed');
      b.addEventListener('click', async () => {
        b.disabled = true;
        try {
          await invoke('letter_mark_filed', { books: S.books, period: S.period, activity: str(fin.activity) });
        } catch (err) {
          b.disabled = false;
          card.append(el('p', 'risk', String(err)));
          return;
        }
        await readUntil(20, 400, (x) => x.stage === 'filed');
      });
      card.append(b);
      box.append(card);
    }
    return true;
  }

  // ---- starting a close -------------------------------------------------------------------------

  // The acceptance sheet for a close: true when the person accepts.
  function askAcceptance(copy) {
    return new Promise((resolve) => {
      const dialog = $('accept');
      const body = dialog.querySelector('.dlg-body');
      const c = obj(copy) || {};
      body.replaceChildren();
      if (c.opening) body.append(el('p', null, c.opening));
      const points = list(c.points);
      if (points.length) {
        const ul = el('ul');
        for (const p of points) ul.append(el('li', null, p));
        body.append(ul);
      }
      const terms = el('p', 'terms');
      for (const t of list(c.terms))
        if (t && typeof t.text === 'string') terms.append(el('span', t.url ? 'term' : null, t.text));
      body.append(terms);
      const accept = button(c.accept_label || 'Accept');
      const decline = button(c.decline_label || 'Decline');
      const done = (yes) => {
        dialog.close();
        resolve(yes);
      };
      accept.addEventListener('click', () => done(true));
      decline.addEventListener('click', () => done(false));
      dialog.querySelector('.dlg-buttons').replaceChildren(accept, ' ', decline);
      dialog.addEventListener('cancel', () => resolve(false), { once: true });
      dialog.showModal();
    });
  }

  async function startClose(b, period, books) {
    let gate;
    try {
      gate = await invoke('acceptance_before_close', { locale });
    } catch (err) {
      console.warn(`acceptance_before_close: ${err}`);
      gate = { decision: 'present', copy: null };
    }
    if (!gate || gate.decision !== 'proceed') {
      if (!gate || !obj(gate.copy)) {
        b.textContent = "Couldn't ask you something first — try again";
        return;
      }
      if (!(await askAcceptance(gate.copy))) return;
      try {
        await invoke('acceptance_accept_for_close', {});
      } catch (err) {
        b.textContent = `Couldn't start: ${err}`;
        return;
      }
    }
    b.disabled = true;
    b.textContent = 'Starting…';
    try {
      await invoke('start_close', { period, books: books || null });
    } catch (err) {
      b.disabled = false;
      b.textContent = `Couldn't start: ${err}`;
      return;
    }
    setTimeout(() => spine.refreshEngineGate(), 4000);
    b.textContent = 'Started — watch the pane';
    S.starting = period;
    for (let i = 0; i < 40; i++) {
      await pause(3000);
      if (S.starting !== period) return;
      const r = await quiet('letter', { books: books || '', period });
      if (r && r.status) {
        S.starting = null;
        if (period === S.period && books === S.books) await reload();
        else await spine.goTo(books, period);
        return;
      }
    }
    S.starting = null;
    b.textContent = 'Started, but no run has appeared yet';
  }

  // ---- the details: every line of the ledger ------------------------------------------------

  async function drawDetails() {
    const box = $('details');
    if (!S.detailsOpen) {
      box.replaceChildren();
      box.hidden = true;
      return;
    }
    box.hidden = false;
    const sep = numberSeparators(locale);
    let d;
    try {
      d = await invoke('ledger_rows', {
        books: S.books,
        period: S.period,
        groupSep: sep.group,
        decimalSep: sep.decimal,
      });
    } catch (err) {
      box.replaceChildren(backButton(), el('p', 'risk', `Could not read the ledger: ${err}`));
      return;
    }
    if (!S.detailsOpen) return;
    const out = [el('h2', null, d.title), backButton()];
    if (d.ledger_is_for_checking) out.push(el('p', 'note', d.ledger_is_for_checking));
    const rec = obj(d.reconciliation);
    if (rec) {
      const figs = el('dl', 'reconciliation');
      for (const [v, label] of [
        [rec.lines, rec.lines_label],
        [rec.total, rec.total_label],
        [rec.accounted, rec.accounted_label],
      ]) {
        figs.append(el('dt', null, v), el('dd', null, label));
      }
      out.push(figs);
    }
    const going = obj(d.what_is_going);
    if (going) {
      out.push(el('h3', null, going.title));
      const t = el('table', 'what-is-going');
      const head = t.createTHead().insertRow();
      for (const h of [going.col_what, going.col_files, going.col_state]) head.append(el('th', null, h));
      const tb = t.createTBody();
      for (const row of list(going.rows)) {
        const tr = tb.insertRow();
        tr.insertCell().textContent = str(row.what);
        tr.insertCell().textContent = str(row.files);
        const state = tr.insertCell();
        state.textContent = str(row.state);
        state.className = `tone-${str(row.tone)}`;
      }
      out.push(t);
    }
    if (d.every_line_label) out.push(el('h3', null, d.every_line_label));
    const rows = list(d.rows);
    if (d.empty === true || !rows.length) {
      out.push(el('p', 'empty', 'Nothing has been collected for this period yet.'));
    } else {
      const t = el('table', 'ledger');
      const head = t.createTHead().insertRow();
      for (const h of ['Date', 'Who', 'Amount', 'Document', 'Where from']) head.append(el('th', null, h));
      const tb = t.createTBody();
      for (const row of rows) {
        const tr = tb.insertRow();
        tr.dataset.key = str(row.key);
        tr.insertCell().textContent = str(row.date);
        tr.insertCell().textContent = str(row.vendor);
        const amount = tr.insertCell();
        amount.className = 'amount';
        amount.textContent = str(row.amount);
        const doc = tr.insertCell();
        const open = button(str(row.state_text) || 'open', null, `doc state-${str(row.state)}`);
        open.addEventListener('click', async () => {
          try {
            await invoke('open_document', { books: S.books, period: S.period, key: str(row.key) });
          } catch (err) {
            open.classList.add('failed');
            open.title = String(err);
          }
        });
        doc.append(open);
        tr.insertCell().textContent = str(row.origin);
      }
      out.push(t);
    }
    box.replaceChildren(...out);
  }

  function backButton() {
    const b = button('back to the letter', null, 'link-button back');
    b.addEventListener('click', () => {
      S.detailsOpen = false;
      S.reviewOpen = false;
      drawDetails();
      drawReview();
      showLetterParts(true);
    });
    return b;
  }

  function showLetterParts(show) {
    for (const id of ['letter', 'after', 'letter-head', 'letter-eyebrow'])
      $(id).hidden = !show || $(id).dataset.off === 'true';
  }

  async function openDetails() {
    S.detailsOpen = true;
    S.reviewOpen = false;
    drawReview();
    showLetterParts(false);
    await drawDetails();
  }

  // ---- the material review ----------------------------------------------------------------------

  async function drawReview() {
    const box = $('review');
    if (!S.reviewOpen) {
      box.replaceChildren();
      box.hidden = true;
      return;
    }
    box.hidden = false;
    let m;
    try {
      m = await invoke('material_review', { books: S.books, period: S.period, decided: S.decided });
    } catch (err) {
      box.replaceChildren(backButton(), el('p', 'risk', `Could not read the rows: ${err}`));
      return;
    }
    if (!S.reviewOpen) return;
    if (m && m.error) {
      box.replaceChildren(backButton(), el('p', 'risk', 'Could not read the rows'));
      return;
    }
    const out = [el('h2', null, m.headline), backButton()];
    if (m.shows_explainer === true) out.push(el('p', 'note', 'I only read closely the ones you include.'));
    const line = str(m.summary_line) || str(m.progress_line);
    if (line) out.push(el('p', 'progress', line));
    const tiles = el('div', 'tiles');
    for (const t of list(m.tiles)) {
      const tile = el('section', `tile verdict-${str(t.verdict) || 'none'}`);
      tile.dataset.key = str(t.line_key);
      tile.append(el('h3', null, str(t.vendor) || str(t.label)));
      const amount =
        typeof t.amount === 'number'
          ? new Intl.NumberFormat(locale, {
              style: t.currency ? 'currency' : 'decimal',
              currency: t.currency || undefined,
            }).format(Math.abs(t.amount))
          : '';
      tile.append(el('p', 'amount', [amount, str(t.date)].filter(Boolean).join(' · ')));
      if (t.label && t.vendor) tile.append(el('p', null, t.label));
      if (t.origin) tile.append(el('p', t.agents_own_words ? 'origin agent-words' : 'origin', t.origin));
      const verdict = async (status) => {
        try {
          await invoke('set_material_verdict', { books: S.books, period: S.period, lineKey: str(t.line_key), status });
        } catch (err) {
          tile.append(el('p', 'risk', String(err)));
          return;
        }
        S.decided[str(t.line_key)] = status;
        await drawReview();
      };
      const keep = button('Keep', null, t.verdict === 'included' ? 'keep chosen' : 'keep');
      keep.addEventListener('click', () => verdict('included'));
      const drop = button('Drop', null, t.verdict === 'excluded' ? 'drop chosen' : 'drop');
      drop.addEventListener('click', () => verdict('excluded'));
      tile.append(keep, ' ', drop);
      tiles.append(tile);
    }
    out.push(tiles);
    const excluded = list(m.excluded);
    if (excluded.length) {
      const fold = el('details', 'dropped');
      fold.open = m.dropped_open === true;
      fold.append(el('summary', null, `${excluded.length} left out of the books`));
      const ul = el('ul');
      for (const x of excluded) {
        const li = el('li');
        li.dataset.key = str(x.line_key);
        li.append(
          el('span', null, [str(x.vendor) || str(x.label), str(x.date)].filter(Boolean).join(' · ')),
          ' — ',
          el('span', 'why', str(x.why) || 'not recorded'),
        );
        ul.append(li);
      }
      fold.append(ul);
      out.push(fold);
    }
    box.replaceChildren(...out);
  }

  async function openReview() {
    S.reviewOpen = true;
    S.detailsOpen = false;
    drawDetails();
    showLetterParts(false);
    await drawReview();
  }

  // ---- drawing the whole home ---------------------------------------------------------------

  function drawDoor(r) {
    const door = obj(r.door);
    if (!door || door.kind === 'none') return null;
    if (door.kind === 'card') {
      const card = el('section', 'door-card');
      card.append(el('h3', null, door.heading), el('p', null, door.body));
      const b = button(door.button, null, 'open-review');
      b.addEventListener('click', () => openReview());
      card.append(b);
      return card;
    }
    if (door.kind === 'quiet') {
      const b = button(door.label, null, 'link-button open-review');
      b.addEventListener('click', () => openReview());
      return b;
    }
    return null;
  }

  async function emptyBooks(e) {
    const out = [el('h2', null, e.heading)];
    if (e.subheading) out.push(el('p', 'subheading', e.subheading));
    if (e.blurb) out.push(el('p', null, e.blurb));
    const shape = list(e.shape);
    if (shape.length) {
      const ul = el('ul', 'shape');
      for (const s of shape) ul.append(el('li', null, s));
      out.push(ul);
    }
    if (e.offers_demo === true) {
      const offer = await quiet('demo_offer', { placement: 'empty_books' });
      if (offer && offer.question) {
        const card = el('section', 'demo-offer');
        card.append(el('p', null, offer.question));
        if (offer.reassurance) card.append(el('p', 'note', offer.reassurance));
        const yes = button(offer.accept, null, 'primary');
        yes.addEventListener('click', async () => {
          yes.disabled = true;
          try {
            await invoke('provision_demo', {});
          } catch (err) {
            yes.disabled = false;
            card.append(el('p', 'risk', String(err)));
          }
        });
        card.append(yes);
        out.push(card);
      }
    }
    return out;
  }

  // The letter draws its own head; the eyebrow shows only with the letter.
  function clearHead() {
    for (const id of ['letter-eyebrow', 'letter-head']) {
      $(id).replaceChildren();
      $(id).dataset.off = 'true';
    }
  }

  let lastArgs = null;
  function redraw() {
    if (S.reply) draw(S.reply);
  }

  function draw(r) {
    const box = $('letter');
    const head = $('letter-head');
    const eyebrow = $('letter-eyebrow');
    eyebrow.textContent = str(r.eyebrow);
    eyebrow.dataset.off = r.eyebrow ? 'false' : 'true';
    head.replaceChildren();
    head.dataset.off = 'true';
    $('say').placeholder = str(r.steer_placeholder) || $('say').placeholder;

    const d = obj(r.delivery);
    const items = d ? list(d.items) : [];
    const at = items.findIndex((i) => i && i.kind === 'letter');
    const before = at < 0 ? items : items.slice(0, at);
    const after = at < 0 ? [] : items.slice(at + 1);
    const material = d && d.material === true;
    const nodes = [];
    const planAbove = el('div', 'plan plan-above');
    planAbove.append(...planItems(r, before));
    if (material) planAbove.append(attachmentsTable(r));
    if (planAbove.childNodes.length) nodes.push(planAbove);

    const letterNodes = letterBody(r, !material);
    const hasAfter = afterBlock(r, letterNodes);
    const letterHidden = hasAfter || (d && d.has_email === false);
    if (!letterHidden) nodes.push(...letterNodes);
    if (at >= 0 && items[at].waiting) nodes.push(el('p', 'plan-waiting', items[at].waiting));

    const planBelow = el('div', 'plan plan-below');
    planBelow.append(...planItems(r, after));
    if (planBelow.childNodes.length) nodes.push(planBelow);
    const delivered = d && obj(d.delivered);
    if (delivered) {
      const card = el('section', 'delivered');
      card.append(el('p', null, delivered.line));
      const b = button(delivered.button, null, 'primary');
      b.addEventListener('click', () => markSent(b, null));
      card.append(b);
      nodes.push(card);
    }
    if (!hasAfter) {
      const send = sendBlock(r);
      if (send) nodes.push(send);
    }
    const door = drawDoor(r);
    if (door) nodes.push(door);
    if (!r.status && !r.empty_books) {
      const close = button(`Close ${str(r.period_label) || S.period}`, null, 'primary start-close');
      close.addEventListener('click', () => startClose(close, S.period, S.books));
      nodes.push(close);
    }
    const next = obj(r.next_up);
    if (next) {
      const card = el('section', 'next-up');
      card.append(el('h3', null, next.heading), el('p', null, next.line));
      const b = button(next.button, null, 'start-next');
      b.addEventListener('click', () => startClose(b, str(next.period), S.books));
      card.append(b);
      nodes.push(card);
    }
    box.replaceChildren(...nodes);
    box.dataset.off = 'false';
    $('after').dataset.off = hasAfter ? 'false' : 'true';
    showLetterParts(!S.detailsOpen && !S.reviewOpen);
  }

  async function drawLetter(box, { books, period }) {
    lastArgs = { books, period };
    reset(books, period);
    const seq = ++S.seq;
    clearTimeout(S.reloadTimer);
    let r;
    try {
      r = await invoke('letter', { books, period });
    } catch (err) {
      if (seq !== S.seq) return null;
      S.reply = null;
      clearHead();
      box.replaceChildren(el('p', 'error', String(err)));
      $('after').replaceChildren();
      showLetterParts(true);
      return null;
    }
    if (seq !== S.seq) return r;
    S.reply = r;
    const title = str(r.window_title) || str(r.period_label) || period;
    $('who').textContent = title;
    document.title = title;
    refreshStepper();

    if (r.awaiting_index === true) {
      clearHead();
      const waiting = el('div', 'letter-text');
      waiting.append(headLine('To', 'not decided yet', 'to'), ...ghosts());
      box.replaceChildren(waiting);
      $('after').replaceChildren();
      $('status').textContent = 'reading your vault…';
      $('rail').hidden = true;
      showLetterParts(true);
      S.reloadTimer = setTimeout(() => drawLetter(box, lastArgs), 2000);
      return r;
    }
    if (r.error) {
      clearHead();
      box.replaceChildren(el('p', 'no-letter', 'no letter'), el('p', 'error', r.error));
      $('after').replaceChildren();
      showLetterParts(true);
      $('status').textContent = str(r.activity);
      return r;
    }
    const e = obj(r.empty_books);
    if (e) {
      clearHead();
      box.replaceChildren(...(await emptyBooks(e)));
      box.dataset.verdict = str(e.verdict);
      $('after').replaceChildren();
      showLetterParts(true);
    } else {
      draw(r);
    }
    await Promise.all([drawDetails(), drawReview()]);
    const liveness = await refreshLiveness(r, seq);
    if (seq === S.seq) await drawRail(r, liveness, seq);
    return r;
  }

  // Closes the details and the material review; the next draw shows the letter.
  const closePanels = () => {
    S.detailsOpen = false;
    S.reviewOpen = false;
  };
  return { drawLetter, openDetails, openReview, closePanels };
}
