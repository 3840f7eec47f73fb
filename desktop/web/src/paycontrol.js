// The pay control: what the app reads of the bill a payment card is about, drawn beside the
// card's words (which are the round's) and never approving anything itself. Its one button opens
// the app's confirmation sheet (paysheet.js), where the OK is given on the bill file's values
// alone; it shows an OK that stands, with the control that takes it back, or why the bill file
// gives none. The inbox's payment cards and the bill's page draw it alike.
import { LOCALE, button, el, quiet } from './page.js';
import { openPaySheet } from './paysheet.js';

// The last fill asked for each holder, so an earlier reading arriving late draws nothing.
const fills = new WeakMap();

function valueList(rows) {
  const values = el('dl', 'pay-values');
  for (const row of rows) {
    if (!row || typeof row.label !== 'string') continue;
    const value = el('dd', `pay-value${row.blank ? ' blank' : ''}${row.marked?.length ? ' marked' : ''}`);
    value.dataset.key = String(row.key);
    // Account numbers and references in a face where O and 0, I and 1 differ.
    if (!row.blank && (row.key === 'iban' || row.key === 'reference')) value.classList.add('machine');
    const text = el('bdi', null, row.value);
    if (row.key !== 'payee') text.dir = 'ltr';
    value.append(text);
    values.append(el('dt', null, row.label), value);
  }
  return values;
}

// Draws the pay control of the payment card in the questions folder's file `file` into `holder`
// and answers the view drawn (null when there is none); on the bill's page `bill` names the bill.
// `problem` stands under the title. `press(sheet)` gives the OK for the sheet as drawn,
// `onPaid(sheet)` follows it, `onTakeBack(view)` is what the take-back does; `setChipsNote`
// takes what the card's own buttons do, as the control says it.
export async function fillPayControl(
  holder,
  { file, bill = null, problem = null, press, onPaid, onTakeBack, setChipsNote },
) {
  const turn = (fills.get(holder) || 0) + 1;
  fills.set(holder, turn);
  const view = await quiet('bill_pay_view', { file, locale: LOCALE, bill });
  // A later fill of the same holder has the newer reading.
  if (fills.get(holder) !== turn) return null;
  holder.removeAttribute('aria-busy');
  if (!view || typeof view !== 'object' || !Array.isArray(view.rows)) {
    holder.replaceChildren();
    return null;
  }
  if (typeof view.chips_note === 'string' && setChipsNote) setChipsNote(view.chips_note);
  const title = el('h3', 'pay-title', view.title);
  title.tabIndex = -1;
  const parts = [title];
  if (problem) {
    const why = el('p', 'pay-error risk', problem);
    why.setAttribute('role', 'alert');
    parts.push(why);
  }
  if (typeof view.standing === 'string' && view.standing) {
    parts.push(el('p', 'pay-standing', view.standing));
    // The OK is taken back where it shows, with no second card.
    if (typeof view.take_back === 'string' && typeof view.bill === 'string' && onTakeBack) {
      const back = button(view.take_back, null, 'pay-take-back');
      back.addEventListener('click', () => onTakeBack(view));
      parts.push(back);
    }
    if (typeof view.covers === 'string' && view.covers) parts.push(el('p', 'pay-covers', view.covers));
    parts.push(valueList(view.rows));
  } else if (view.gives_ok === true && view.sheet && typeof view.open === 'string') {
    if (typeof view.note === 'string') parts.push(el('p', 'pay-note', view.note));
    const open = button(view.open, null, 'pay-open primary');
    open.setAttribute('aria-haspopup', 'dialog');
    let opening = false;
    open.addEventListener('click', async () => {
      // One sheet per press: a second press while it is read or open does nothing.
      if (opening) return;
      opening = true;
      let result;
      try {
        result = await openPaySheet({ file, bill, press });
      } finally {
        opening = false;
      }
      if (result && result.paid) await onPaid(result.paid);
      else if (result) {
        // Not drawn, changed while open, or refused: the control as the bill stands now, saying why.
        await fillPayControl(holder, { file, bill, problem: result.problem, press, onPaid, onTakeBack, setChipsNote });
        holder.querySelector('.pay-title')?.focus({ preventScroll: true });
      } else (holder.querySelector('.pay-open') || open).focus({ preventScroll: true });
    });
    parts.push(open);
  } else {
    // No OK from this bill file: its values as drawn, marked where they read as something else,
    // and why, with what to do.
    if (view.rows.length) parts.push(valueList(view.rows));
    const refused = Array.isArray(view.refused) ? view.refused.filter((t) => typeof t === 'string') : [];
    if (refused.length) {
      const ul = el('ul', 'pay-refused');
      for (const t of refused) ul.append(el('li', null, t));
      parts.push(el('p', 'pay-refused-lead risk', view.refused_lead), ul);
      if (typeof view.refused_next === 'string') parts.push(el('p', 'pay-refused-next', view.refused_next));
    }
  }
  // The card's words beside the control are the round's, quoted, never the app's own.
  if (view.card_words && typeof view.card_words.text === 'string') {
    const quoted = el('figure', 'pay-card-words');
    const said = el('blockquote', null);
    for (const line of view.card_words.text.split('\n')) said.append(el('p', null, line));
    quoted.append(el('figcaption', null, String(view.card_words.lead || '')), said);
    parts.push(quoted);
  }
  if (typeof view.source === 'string') parts.push(el('p', 'pay-source', view.source));
  // The person's focus stays on the control it was on, drawn anew, or on the title when that
  // control is gone; it never drops to the page's start under a key about to be pressed.
  const had = holder.contains(document.activeElement) ? document.activeElement.classList[0] || '' : null;
  holder.replaceChildren(...parts);
  if (had !== null) ((had && holder.querySelector(`.${CSS.escape(had)}`)) || title).focus({ preventScroll: true });
  return view;
}
