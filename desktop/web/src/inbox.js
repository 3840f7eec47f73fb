// The question inbox above every home: the questions agents left for the person, one drawn as a
// card to answer and the rest as one-line rows. The layout, the triage phrases and the words come
// from the application; the cards' words are the agents', drawn as card text (never markup).
// A poll never redraws while the person is busy in the inbox, so nothing typed or spoken is lost.
import { cardTextNodes } from './cardtext.js';
import { mountHold } from './hold.js';
import { LOCALE, button, el, focusLost, focusOnFrom, invoke, quiet, word } from './page.js';
import { fillPayControl } from './paycontrol.js';
import { openReviewCard } from './review.js';

export function makeInbox({ sheets, ctx }) {
  const locale = LOCALE;
  let INBOX_FOCUS = null;
  let INBOX_EXPANDED = false;
  const INBOX_DEMO_SAID = {};
  let INBOX_DEMO_NOTE = null;
  let drawn = null;
  let drawnCore = null;
  let box = null;
  let lastReply = null;

  const demo = () => Boolean(INBOX_DEMO_NOTE);

  function cardText(text) {
    return cardTextNodes(text || '');
  }

  // "Asked 3 hr. ago": the application picks the count and unit, the platform words them.
  async function ageOf(card) {
    const at = Date.parse(card && card.asked_at);
    if (!Number.isFinite(at)) return null;
    const age = await quiet('relative_age', { secs: Math.max(0, Math.floor((Date.now() - at) / 1000)) });
    if (!age || !Number.isFinite(age.n) || typeof age.unit !== 'string') return null;
    try {
      const when = new Intl.RelativeTimeFormat(word('_language', locale), { numeric: 'always', style: 'short' }).format(
        -age.n,
        age.unit,
      );
      return word('inbox_asked', 'Asked {when}').replace('{when}', when);
    } catch (err) {
      console.warn(`relative age: ${err}`);
      return null;
    }
  }

  // What was drawn, without the ages (`core`) and with them (`full`).
  function signature(cards, ages) {
    const head = [INBOX_FOCUS, INBOX_EXPANDED, INBOX_DEMO_NOTE, Object.keys(INBOX_DEMO_SAID).sort()];
    const each = cards.map((c) => [c.slug, c.question, c.note, c.triage_label, c.needs_machine, c.suggested_actions]);
    return { core: JSON.stringify([head, each]), full: JSON.stringify([head, each, ages]) };
  }

  // Cards whose OK was just given, while their control is drawn again as the OK now stands: a
  // poll meanwhile would take the card (answered now) away before its take-back is there.
  let settling = 0;

  // The person is at work here: a microphone listening, words in a card's field, the focus, or a
  // card's pay sheet open over the window.
  function busy() {
    if (!box) return false;
    if (document.getElementById('paysheet')?.open) return true;
    if (box.querySelector('[data-state="listening"]')) return true;
    for (const field of box.querySelectorAll('textarea.card-field')) if (field.value.trim() !== '') return true;
    return box.contains(document.activeElement) && document.activeElement !== box;
  }

  async function layoutOf(slugs) {
    const fallback = { cards: slugs.slice(0, 1), rows: slugs.slice(1), hidden: 0 };
    const got = await quiet('inbox_layout', { slugs, focused: INBOX_FOCUS, expanded: INBOX_EXPANDED });
    if (!got || !Array.isArray(got.cards) || !Array.isArray(got.rows)) return fallback;
    return { cards: got.cards, rows: got.rows, hidden: Number.isFinite(got.hidden) ? got.hidden : 0 };
  }

  // Draws `reply` (the `inbox` command's) into `into`. `force`: a press in the inbox, which
  // redraws whatever the signature says and however busy the inbox looks.
  async function draw(into, reply, { force = false } = {}) {
    box = into;
    if (!force && settling) return;
    lastReply = reply;
    const cards = reply && Array.isArray(reply.cards) ? reply.cards.filter((c) => c && typeof c.slug === 'string') : [];
    INBOX_DEMO_NOTE = reply && typeof reply.demo_note === 'string' && reply.demo_note ? reply.demo_note : null;
    if (!cards.length) {
      // The last card paid stays while the person is on its OK as it stands, with the control
      // that takes it back, so a poll does not take that from under their focus.
      const on = box.contains(document.activeElement) ? document.activeElement.closest('.pay-control') : null;
      if (!force && on?.querySelector('.pay-standing')) return;
      into.replaceChildren();
      drawn = null;
      drawnCore = null;
      return;
    }
    const ages = await Promise.all(cards.map(ageOf));
    const sig = signature(cards, ages);
    if (!force && sig.core === drawnCore && into.childElementCount) {
      // Only an age moved on: its line is set in place, so the card, its field and its
      // microphone stay as they are.
      if (sig.full !== drawn) {
        const shown = into.querySelector('.inbox-card');
        const line = shown && shown.querySelector('.card-age');
        const i = shown ? cards.findIndex((c) => c.slug === shown.dataset.slug) : -1;
        if (line && i >= 0 && ages[i]) line.textContent = ages[i];
        drawn = sig.full;
      }
      return;
    }
    if (!force && busy()) return;
    const bySlug = new Map(cards.map((c, i) => [c.slug, { card: c, age: ages[i] }]));
    const layout = await layoutOf(cards.map((c) => c.slug));

    const count = Number.isFinite(reply.count) ? reply.count : cards.length;
    let heading = `${word('_cards_title', 'What I need you for')} (${count})`;
    if (ctx.home() === 'letter' && typeof reply.remaining_work === 'string' && reply.remaining_work)
      heading += ` · ${reply.remaining_work}`;
    const parts = [el('h2', 'inbox-title', heading)];
    // One card carries the field; the layout's other cards stand in line with the rows.
    const [first, ...others] = layout.cards.filter((slug) => bySlug.has(slug));
    if (first) parts.push(drawCard(bySlug.get(first).card, bySlug.get(first).age));
    const lined = [...others, ...layout.rows].filter((slug) => bySlug.has(slug));
    if (lined.length) {
      const rows = el('ul', 'inbox-rows');
      for (const slug of lined) rows.append(drawRow(bySlug.get(slug).card));
      parts.push(rows);
    }
    if (layout.hidden > 0) {
      const label = await quiet('inbox_more_label', { hidden: layout.hidden });
      if (typeof label === 'string' && label) {
        const tail = button(label, null, 'inbox-more');
        tail.addEventListener('click', () => {
          INBOX_EXPANDED = true;
          redraw();
        });
        parts.push(tail);
      }
    }
    if (!force && busy()) return;
    into.replaceChildren(...parts);
    drawn = sig.full;
    drawnCore = sig.core;
  }

  // Drawn again after a press in the inbox. A card answered, paid or set aside goes, and with it
  // the control that was pressed: the focus goes on to the question of the card that takes its
  // place (read before a key answers it), or past the inbox when none is left, rather than back
  // to the page's start.
  async function redraw() {
    const reply = await quiet('inbox', ctx.request());
    if (reply !== undefined && box) await draw(box, reply, { force: true });
    else if (box && lastReply) await draw(box, lastReply, { force: true });
    if (!box || !focusLost()) return;
    const next = box.querySelector('.inbox-card .card-question');
    if (next) {
      next.tabIndex = -1;
      next.focus({ preventScroll: true });
    } else focusOnFrom(box);
  }

  function drawRow(card) {
    const item = el('li', 'inbox-row');
    const b = button(null, null, 'row-button');
    b.dataset.slug = card.slug;
    if (card.triage_label) b.append(el('span', 'triage', card.triage_label), ' ');
    // Text only: a link inside the row's button would take the press away from the row.
    const summary = el('span', 'summary');
    summary.append(cardTextNodes(card.row_summary || card.question || '', document, { links: false }));
    b.append(summary);
    b.addEventListener('click', () => {
      INBOX_FOCUS = card.slug;
      redraw();
    });
    item.append(b);
    return item;
  }

  function paymentChecks(card) {
    const list = el('ul', 'payment-checks');
    const checks = card.payment_checks.filter((c) => c && typeof c.text === 'string');
    const order = { failed: 0, passed: 1 };
    checks.sort((a, b) => (order[a.mark] ?? 2) - (order[b.mark] ?? 2));
    for (const c of checks) {
      const mark = c.mark === 'failed' ? '⛔ ' : c.mark === 'passed' ? '✓ ' : '';
      const li = el('li', `check ${c.mark === 'failed' || c.mark === 'passed' ? c.mark : 'plain'}`, mark);
      li.append(cardText(c.text));
      list.append(li);
    }
    if (typeof card.payment_bank_confirms === 'string' && card.payment_bank_confirms)
      list.append(el('li', 'check bank', card.payment_bank_confirms));
    return list;
  }

  function drawCard(card, age) {
    const node = el('section', `inbox-card tone-${card.tone || 'caution'}`);
    node.dataset.slug = card.slug;
    const question = el('p', 'card-question');
    question.append(cardText(card.question));
    node.append(question);
    if (Array.isArray(card.payment_checks) && card.payment_checks.length) node.append(paymentChecks(card));
    else if (typeof card.note === 'string' && card.note) {
      const note = el('p', 'card-note');
      note.append(cardText(card.note));
      node.append(note);
    }
    if (age) node.append(el('p', 'card-age', age));

    const said = INBOX_DEMO_SAID[card.slug];
    if (demo() && typeof said === 'string') {
      node.append(answeredLine(said));
      if (INBOX_DEMO_NOTE) node.append(el('p', 'card-demo-note', INBOX_DEMO_NOTE));
      return node;
    }

    const actions = Array.isArray(card.suggested_actions) ? card.suggested_actions : [];
    const answers = Array.isArray(card.suggested_answers) ? card.suggested_answers : [];
    const answerFor = (i) => (typeof answers[i] === 'string' && answers[i] ? answers[i] : actions[i]);
    const error = el('p', 'card-error risk');
    error.hidden = true;
    const field = el('textarea', 'card-field');
    field.rows = 2;
    field.placeholder = card.answer_placeholder || '';
    // On a payment card only the pay control's OK looks like the OK.
    const payment = card.kind === 'payment';
    const send = button(
      card.send_label || word('card_send', 'Send'),
      null,
      payment ? 'card-send' : 'card-send primary',
    );
    send.disabled = true;
    const ui = { node, field, send, error };

    if (typeof card.review === 'string' && card.review) {
      const open = button(word('inbox_open_review', 'Open review'), null, 'card-review');
      open.addEventListener('click', () => {
        openReviewCard({
          slug: card.slug,
          kind: card.kind,
          // What the chips of a payment card do, as the pay control says it.
          note: chipsNote?.textContent || null,
          path: card.review,
          question: card.question,
          actions,
          answers: actions.map((_, i) => answerFor(i)),
          onAnswered: () => {
            INBOX_FOCUS = null;
            redraw();
          },
        });
      });
      node.append(open);
    }
    // A payment card's OK comes only from the app's own control, drawn from the bill file it was
    // read from; the agent's buttons stay answers in words.
    let chipsNote = null;
    if (payment && typeof card.file === 'string' && card.file) {
      const pay = el('section', 'pay-control');
      pay.setAttribute('aria-busy', 'true');
      node.append(pay);
      fillCardPayControl(card, ui, pay, (note) => {
        if (chipsNote) chipsNote.textContent = note;
      });
    }
    if (actions.length) {
      if (payment) {
        chipsNote = el('p', 'pay-chips-note');
        node.append(chipsNote);
      }
      const chips = el('div', 'card-chips');
      actions.forEach((label, i) => {
        const chip = button(label, null, i === 0 && !payment ? 'chip primary' : 'chip');
        chip.addEventListener('click', () => pressChip(card, ui, i, answerFor(i)));
        chips.append(chip);
      });
      node.append(chips);
    }
    const choices = Array.isArray(card.allocation_choices) ? card.allocation_choices : [];
    if (choices.length) {
      const row = el('div', 'card-allocations');
      for (const choice of choices) {
        const chip = button(choice, null, 'chip allocation');
        chip.addEventListener('click', async () => {
          const filled = await quiet('allocation_fill', { draft: field.value, choice });
          if (typeof filled !== 'string') return;
          field.value = filled;
          send.disabled = field.value.trim() === '';
          field.focus();
        });
        row.append(chip);
      }
      node.append(row);
    }

    const hold = button(null, null, 'card-hold');
    const holdLabel = el('span', null, word('hold', 'hold to speak'));
    hold.append(holdLabel);
    const holdNote = el('span', 'card-hold-note');
    const row = el('div', 'card-row');
    row.append(hold, send, holdNote);
    const more = button(word('inbox_more_room', 'more room to write'), null, 'card-more link');
    more.addEventListener('click', async () => {
      const text = await sheets.showAnswerSheet({
        mode: 'answer',
        question: card.question,
        text: field.value,
        payment,
      });
      if (text === null) return;
      field.value = text;
      send.disabled = field.value.trim() === '';
      await sendAnswer(card, ui, text);
    });
    row.append(el('span', 'grow'), more);
    if (!demo()) {
      const dismiss = button(word('inbox_not_relevant', 'Not relevant'), null, 'card-dismiss link');
      dismiss.addEventListener('click', async () => {
        const reason = await sheets.showAnswerSheet({ mode: 'dismiss', question: card.question, payment });
        if (reason === null) return;
        await dismissCard(card, ui, reason.trim() || null);
      });
      row.append(dismiss);
    }
    node.append(field, row, error);

    field.addEventListener('input', () => {
      send.disabled = field.value.trim() === '';
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        sendAnswer(card, ui, field.value);
      }
    });
    send.addEventListener('click', () => sendAnswer(card, ui, field.value));
    mountHold({ btn: hold, label: holdLabel, note: holdNote, field, intoField: true, focusField: false });
    return node;
  }

  // The card's pay control (paycontrol.js), its presses acting on this card: the OK is given on
  // the app's sheet the control opens, never on the card.
  async function fillCardPayControl(card, ui, holder, setChipsNote, problem = null) {
    await fillPayControl(holder, {
      file: card.file,
      problem,
      setChipsNote,
      // The made-up household changes nothing: the sheet's press is said as an answer in words.
      press: demo() ? async () => {} : (sheet) => invoke('pay_bill', { file: card.file, shown: sheet.shown, locale }),
      onPaid: (sheet) => paid(card, ui, sheet, holder, setChipsNote),
      onTakeBack: (view) => takeBack(card, ui, view, holder, setChipsNote),
    });
  }

  // After the sheet's OK, the card stays in view with the OK as it now stands and the control that
  // takes it back, which takes the focus: the person sees what they did and can undo it at once.
  async function paid(card, ui, sheet, holder, setChipsNote) {
    if (demo()) {
      await sendAnswer(card, ui, sheet.button);
      return;
    }
    settling += 1;
    try {
      keepOnlyPayControl(ui);
      ui.node.append(answeredLine(sheet.button));
      await fillCardPayControl(card, ui, holder, setChipsNote);
      (holder.querySelector('.pay-take-back') || holder.querySelector('.pay-title'))?.focus();
    } finally {
      settling -= 1;
    }
    await ctx.answered();
  }

  // What of an answered card stays: its words, the pay control and the answered line; its field,
  // chips and buttons in words go.
  function keepOnlyPayControl(ui) {
    for (const n of ui.node.querySelectorAll(
      '.card-field, .card-row, .card-chips, .card-allocations, .pay-chips-note, .card-review',
    ))
      n.remove();
  }

  async function takeBack(card, ui, view, holder, setChipsNote) {
    setButtons(ui, false);
    let said = null;
    let problem = null;
    try {
      said = await invoke('bill_ok_take_back', { name: view.bill, locale });
    } catch (err) {
      problem = String(err);
    }
    await fillCardPayControl(card, ui, holder, setChipsNote, problem);
    setButtons(ui, true);
    if (typeof said === 'string' && said) {
      const line = el('p', 'pay-taken-back', said);
      line.setAttribute('role', 'status');
      holder.append(line);
    }
    (holder.querySelector('.pay-open') || holder.querySelector('.pay-title'))?.focus();
  }

  function answeredLine(words) {
    const line = el('p', 'card-answered', word('inbox_answered', 'Answered: '));
    line.append(el('span', 'card-answered-words', words));
    return line;
  }

  function setButtons(ui, enabled) {
    for (const b of ui.node.querySelectorAll('button')) b.disabled = !enabled;
    if (enabled) ui.send.disabled = ui.field.value.trim() === '';
  }

  async function sendAnswer(card, ui, text) {
    const words = String(text || '').trim();
    if (!words) {
      ui.field.focus();
      return;
    }
    if (demo()) {
      // The made-up household changes nothing: the card shows what was said and stays.
      INBOX_DEMO_SAID[card.slug] = words;
      await redraw();
      return;
    }
    setButtons(ui, false);
    ui.error.hidden = true;
    try {
      await invoke('answer_question', { slug: card.slug, text: words });
    } catch (err) {
      ui.error.textContent = String(err);
      ui.error.hidden = false;
      setButtons(ui, true);
      return;
    }
    ui.field.remove();
    const said = answeredLine(words);
    ui.node.append(said);
    const pay = card.kind === 'payment' ? ui.node.querySelector('.pay-control') : null;
    if (pay) {
      said.append(
        ' ',
        el(
          'span',
          'card-answered-note',
          word(
            'inbox_answered_words_pay',
            "(said in words, which approve nothing: only the app's own sheet, opened from the control above, gives the OK, and the bill's page under Bills keeps it)",
          ),
        ),
      );
      // Words approve nothing: the pay control stays within reach, and takes the focus, for an OK
      // the person may still mean to give.
      keepOnlyPayControl(ui);
      await fillCardPayControl(card, ui, pay, () => {});
      (pay.querySelector('.pay-open') || pay.querySelector('.pay-title'))?.focus();
      await ctx.answered();
      return;
    }
    INBOX_FOCUS = null;
    await redraw();
    await ctx.answered();
  }

  async function dismissCard(card, ui, reason) {
    setButtons(ui, false);
    ui.error.hidden = true;
    try {
      await invoke('dismiss_question', { slug: card.slug, reason });
    } catch (err) {
      ui.error.textContent = String(err);
      ui.error.hidden = false;
      setButtons(ui, true);
      return;
    }
    INBOX_FOCUS = null;
    await redraw();
    await ctx.answered();
  }

  // The first chip may hand the person's accounts to an agent: it waits for the terms first.
  async function pressChip(card, ui, index, answer) {
    if (index !== 0 || demo()) {
      await sendAnswer(card, ui, answer);
      return;
    }
    let decision = 'present';
    let copy = null;
    try {
      const got = await invoke('acceptance_for', { kind: card.kind ?? null, slug: card.slug, locale });
      decision = got && typeof got === 'object' ? got.decision : null;
      copy = got && typeof got === 'object' ? got.copy : null;
    } catch (err) {
      console.warn(`acceptance_for: ${err}`);
    }
    if (decision === 'withheld') return;
    if (decision !== 'present') {
      await sendAnswer(card, ui, answer);
      return;
    }
    const accepted = await sheets.showAcceptSheet(copy, { slug: card.slug, questionText: card.question });
    if (accepted === true) await sendAnswer(card, ui, answer);
    else if (accepted === false && copy) await sendAnswer(card, ui, copy.decline_answer || '');
  }

  return { draw, redraw, busy };
}
