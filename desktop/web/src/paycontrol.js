// The pay control: the bill file's values as the app reads them, the one button that gives the
// OK right under them, then what the card's words name otherwise and why it cannot be
// approved. The press sends back the digest of what was drawn, so a bill rewritten since is
// shown again, not approved. The inbox's payment cards and the bill's page draw it alike.
import { LOCALE, button, el, quiet } from './page.js';

// The last fill asked for each holder, so an earlier reading arriving late draws nothing.
const fills = new WeakMap();
// The values each holder last drew under its button, so a redraw that changes them under the
// person's focus says so instead of leaving Enter on an approval of values not seen.
const drawnValues = new WeakMap();
// The values over which each holder says they changed.
const changedLine = new WeakMap();

function valuesOf(view) {
  return JSON.stringify([(view.rows || []).map((r) => r && r.value), view.button]);
}

// Draws the pay control of the payment card in the questions folder's file `file` into `holder`
// and answers the view drawn (null when there is none); on the bill's page `bill` names the bill.
// `problem` stands under the title; `onPay(view)` and `onTakeBack(view)` are what the approve
// and take-back buttons do, `onOpenBill(name)` opens the bill's page where the card's words give
// no OK; `setChipsNote` takes what the card's own buttons do, as the control says it.
export async function fillPayControl(
  holder,
  { file, slug, bill = null, problem = null, onPay, onTakeBack, onOpenBill, setChipsNote },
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
    const standing = el('p', 'pay-standing', view.standing);
    parts.push(standing);
    // The OK is taken back where it shows, with no second card.
    if (typeof view.take_back === 'string' && typeof view.bill === 'string' && onTakeBack) {
      const back = button(view.take_back, null, 'pay-take-back');
      back.addEventListener('click', () => onTakeBack(view));
      parts.push(back);
    }
  }
  if (view.rows.length) {
    if (typeof view.covers === 'string' && view.covers) parts.push(el('p', 'pay-covers', view.covers));
    const values = el('dl', 'pay-values');
    for (const row of view.rows) {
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
    parts.push(values);
  }
  const notes = (list, cls) => {
    const items = Array.isArray(list) ? list.filter((t) => typeof t === 'string') : [];
    if (!items.length) return null;
    const ul = el('ul', cls);
    for (const t of items) ul.append(el('li', null, t));
    return ul;
  };
  const differs = notes(view.differs, 'pay-differs risk');
  if (differs) differs.id = `pay-differs-${slug}`;
  const refused = notes(view.refused, 'pay-refused');
  // The card's words beside the control are the round's, quoted, never the app's own.
  let quoted = null;
  if (view.card_words && typeof view.card_words.text === 'string') {
    quoted = el('figure', 'pay-card-words');
    const said = el('blockquote', null);
    for (const line of view.card_words.text.split('\n')) said.append(el('p', null, line));
    quoted.append(el('figcaption', null, String(view.card_words.lead || '')), said);
  }
  if (typeof view.button === 'string' && typeof view.shown === 'string') {
    if (typeof view.flags_note === 'string' && view.flags_note)
      parts.push(el('p', 'pay-flags-note risk', view.flags_note));
    // What the OK leads to and how it is taken back stands right with the button, and is read
    // out with it: the button itself stays right under the values.
    const does = typeof view.ok_does === 'string' && view.ok_does ? el('p', 'pay-ok-does', view.ok_does) : null;
    if (does) does.id = `pay-ok-does-${slug}`;
    const approve = button(view.button, null, 'pay-approve primary');
    const described = [differs && differs.id, does && does.id].filter(Boolean).join(' ');
    if (described) approve.setAttribute('aria-describedby', described);
    if (onPay) approve.addEventListener('click', () => onPay(view));
    parts.push(approve);
    if (does) parts.push(does);
  }
  if (differs) parts.push(differs);
  if (refused) parts.push(el('p', 'pay-refused-lead risk', view.refused_lead), refused);
  if (view.bill_page && typeof view.bill_page.label === 'string' && onOpenBill) {
    const open = button(view.bill_page.label, null, 'pay-open-bill');
    open.addEventListener('click', () => onOpenBill(String(view.bill_page.name)));
    parts.push(open);
  }
  if (quoted) parts.push(quoted);
  if (typeof view.source === 'string') parts.push(el('p', 'pay-source', view.source));
  // The person's focus stays on the control it was on, drawn anew, or on the title when that
  // control is gone; it never drops to the page's start under a key about to be pressed. Where
  // the values under a focused Approve changed, it goes to the title, with a line saying so.
  const had = holder.contains(document.activeElement) ? document.activeElement.classList[0] || '' : null;
  const before = drawnValues.get(holder);
  const values = valuesOf(view);
  drawnValues.set(holder, values);
  const changed = had === 'pay-approve' && before !== undefined && before !== values;
  // The line stays over the same values until the person is back on the button.
  const said = changed || (changedLine.get(holder) === values && had !== 'pay-approve');
  changedLine.set(holder, said ? values : null);
  if (said && typeof view.values_changed === 'string') {
    const line = el('p', 'pay-changed risk', view.values_changed);
    line.setAttribute('role', 'alert');
    parts.splice(1, 0, line);
  }
  holder.replaceChildren(...parts);
  if (changed) title.focus({ preventScroll: true });
  else if (had !== null) ((had && holder.querySelector(`.${CSS.escape(had)}`)) || title).focus({ preventScroll: true });
  return view;
}
