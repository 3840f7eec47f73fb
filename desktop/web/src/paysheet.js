// The app's own confirmation sheet for a payment: the one place the person's OK is given. It is
// drawn from the pay control's reading of the bill file alone (the values, the amount in figures
// and in words, what a round's words name otherwise, said in the app's words), in the app's own
// elements, as a modal sheet over the whole window, so nothing of a card or draft stands beside
// or behind it. It opens with the focus on its title, so a key that opened it approves nothing;
// Escape and Cancel close it; a bill or card that changes while it is open closes it unapproved.
import { LOCALE, button, el, quiet } from './page.js';

// How often the open sheet reads the bill again: a change under it closes it within this.
const WATCH_MS = 1000;

let current = null;

// Nothing opens over the sheet. While it is open, every other dialog a screen shows (by
// showModal, show or its open attribute: a review request's, a card's, a link's) is held, and
// shown once the sheet has closed; one its screen closes meanwhile is dropped. So no dialog of a
// round's stands over the sheet, and no key meant for one lands on the sheet's button.
const held = new Map();
let release = () => {};
function holdOtherDialogs() {
  if (release.installed) return;
  const proto = HTMLDialogElement.prototype;
  const { showModal, show, close } = proto;
  const holds = (d) => current !== null && d.id !== 'paysheet';
  proto.showModal = function showModalUnlessHeld() {
    if (holds(this)) held.set(this, 'modal');
    else showModal.call(this);
  };
  proto.show = function showUnlessHeld() {
    if (holds(this)) held.set(this, held.get(this) || 'plain');
    else show.call(this);
  };
  proto.close = function closeAndDrop(...args) {
    held.delete(this);
    close.apply(this, args);
  };
  new MutationObserver((records) => {
    for (const { target } of records)
      if (target instanceof HTMLDialogElement && target.open && holds(target)) {
        close.call(target);
        held.set(target, 'modal');
      }
  }).observe(document.documentElement, { subtree: true, attributeFilter: ['open'] });
  release = () => {
    for (const [dialog, how] of [...held]) {
      held.delete(dialog);
      if (dialog.isConnected && !dialog.open) (how === 'modal' ? showModal : show).call(dialog);
    }
  };
  release.installed = true;
}

// Opens the sheet over the pay control of the questions folder's card `file` (`bill`: on the
// bill's page, the bill's name). `press(sheet)` gives the OK for the sheet as drawn (it throws the
// refusal's words). Resolves { paid: sheet } once the press returned, { problem } when the sheet
// cannot be drawn, its values changed while it was open or the press was refused, null when the
// person cancelled.
export async function openPaySheet({ file, bill = null, press }) {
  if (current) current.finish(null);
  const view = await quiet('bill_pay_view', { file, locale: LOCALE, bill });
  // Whether an OK may be given is the app's one answer (gives_ok), never read off here.
  const sheet = view && typeof view === 'object' && view.gives_ok === true ? view.sheet : null;
  if (!sheet || typeof sheet !== 'object' || typeof sheet.shown !== 'string') {
    const why = view && Array.isArray(view.refused) ? view.refused.filter((t) => typeof t === 'string') : [];
    return { problem: why.join(' ') || null };
  }
  const dialog = document.getElementById('paysheet');
  const title = el('h2', 'pay-sheet-title', String(sheet.title || ''));
  title.id = 'paysheet-title';
  title.tabIndex = -1;
  dialog.setAttribute('aria-labelledby', title.id);
  const parts = [title];
  if (typeof sheet.lead === 'string') parts.push(el('p', 'pay-sheet-lead', sheet.lead));
  const values = el('dl', 'pay-sheet-values');
  for (const row of Array.isArray(sheet.rows) ? sheet.rows : []) {
    if (!row || typeof row.label !== 'string') continue;
    const value = el('dd', 'pay-sheet-value');
    value.dataset.key = String(row.key);
    // Account numbers and references in a face where O and 0, I and 1 differ.
    if (row.key === 'iban' || row.key === 'reference') value.classList.add('machine');
    const text = el('bdi', null, String(row.value ?? ''));
    if (row.key !== 'payee') text.dir = 'ltr';
    value.append(text);
    // What the app says of the value, in its own words (a reference that is the bill file's words).
    if (typeof row.note === 'string') value.append(el('span', 'pay-sheet-value-note', row.note));
    values.append(el('dt', null, row.label), value);
  }
  parts.push(values);
  const notes = Array.isArray(sheet.notes) ? sheet.notes.filter((t) => typeof t === 'string') : [];
  if (notes.length) {
    const list = el('ul', 'pay-sheet-notes');
    list.id = 'paysheet-notes';
    for (const n of notes) list.append(el('li', null, n));
    parts.push(el('p', 'pay-sheet-notes-lead', String(sheet.notes_lead || '')), list);
  }
  const does = typeof sheet.ok_does === 'string' ? el('p', 'pay-sheet-does', sheet.ok_does) : null;
  if (does) {
    does.id = 'paysheet-does';
    parts.push(does);
  }
  const approve = button(String(sheet.button || ''), null, 'pay-sheet-approve primary');
  approve.setAttribute(
    'aria-describedby',
    [notes.length ? 'paysheet-notes' : '', does ? does.id : ''].join(' ').trim(),
  );
  const cancel = button(String(sheet.cancel || ''), null, 'pay-sheet-cancel');
  const row = el('div', 'dlg-buttons');
  row.append(approve, cancel);
  parts.push(row);
  dialog.replaceChildren(...parts);

  return new Promise((resolve) => {
    let done = false;
    let pressing = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      clearInterval(watch);
      dialog.removeEventListener('cancel', onCancel);
      window.removeEventListener('blur', interrupted);
      document.removeEventListener('visibilitychange', interrupted);
      window.removeEventListener('pagehide', gone);
      if (dialog.open) dialog.close();
      if (current && current.finish === finish) current = null;
      resolve(value);
      // What was held opens once the focus is back where the sheet was opened from.
      setTimeout(() => {
        if (!current) release();
      }, 0);
    };
    const onCancel = (e) => {
      e.preventDefault();
      if (!pressing) finish(null);
    };
    // The window left, hidden or going: the sheet closes unapproved, and is opened anew to approve.
    const interrupted = () => {
      if (pressing || done) return;
      if (document.visibilityState === 'hidden' || !document.hasFocus()) finish(null);
    };
    const gone = () => {
      if (!pressing) finish(null);
    };
    // The bill or its card read again while the sheet is open: another reading than the one drawn
    // closes it, approving nothing.
    const watch = setInterval(async () => {
      if (pressing || done) return;
      const now = await quiet('bill_pay_view', { file, locale: LOCALE, bill });
      if (pressing || done) return;
      if (!now || now.gives_ok !== true || !now.sheet || now.sheet.shown !== sheet.shown)
        finish({ problem: String(sheet.changed || '') });
    }, WATCH_MS);
    approve.addEventListener('click', async () => {
      if (pressing || done) return;
      pressing = true;
      approve.disabled = true;
      cancel.disabled = true;
      try {
        await press(sheet);
      } catch (err) {
        finish({ problem: String(err) });
        return;
      }
      finish({ paid: sheet });
    });
    cancel.addEventListener('click', () => {
      if (!pressing) finish(null);
    });
    dialog.addEventListener('cancel', onCancel);
    window.addEventListener('blur', interrupted);
    document.addEventListener('visibilitychange', interrupted);
    window.addEventListener('pagehide', gone);
    holdOtherDialogs();
    current = { finish };
    if (dialog.open) dialog.close();
    dialog.showModal();
    dialog.scrollTop = 0;
    title.focus({ preventScroll: true });
  });
}
