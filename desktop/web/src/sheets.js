// The two modal sheets that serve the inbox and the banners: the acceptance sheet (the terms a
// person accepts before an agent acts for them) and the answer sheet (a large field for an
// answer, or for the reason a question is dismissed). Each resolves with what the person chose;
// what follows is the caller's. Their words come in the replies, drawn as text.
import { cardTextNodes } from './cardtext.js';
import { mountHold } from './hold.js';
import { $, button, el, quiet, word } from './page.js';

export function makeSheets() {
  // The copy's terms line: plain runs and the linked ones, which open in the browser.
  function termsLine(terms) {
    const line = el('p', 'terms');
    for (const t of terms) {
      if (!t || typeof t.text !== 'string') continue;
      if (typeof t.url === 'string' && t.url) {
        const a = el('a', 'term', t.text);
        a.href = '#';
        a.dataset.href = t.url;
        a.addEventListener('click', async (e) => {
          e.preventDefault();
          await quiet('review_open_web', { url: t.url });
        });
        line.append(a);
      } else line.append(el('span', null, t.text));
    }
    return line;
  }

  // Resolves true (accepted), false (declined) or null (no copy, or the sheet was escaped). For
  // a card (`slug`), the answer is recorded first; the press counts even when that fails.
  function showAcceptSheet(copy, { slug, questionText } = {}) {
    if (!copy || typeof copy !== 'object') return Promise.resolve(null);
    const dialog = $('accept');
    const body = dialog.querySelector('.dlg-body');
    body.replaceChildren();
    if (copy.opening) body.append(el('p', 'accept-opening', copy.opening));
    const points = Array.isArray(copy.points) ? copy.points : [];
    const offerAt = Number.isInteger(copy.withhold_index) ? copy.withhold_index : -1;
    const list = el('ul', 'accept-points');
    points.forEach((p, i) => {
      if (i !== offerAt) list.append(el('li', null, p));
    });
    if (list.childElementCount) body.append(list);
    if (offerAt >= 0 && offerAt < points.length) body.append(el('p', 'accept-offer', points[offerAt]));
    if (Array.isArray(copy.terms) && copy.terms.length) body.append(termsLine(copy.terms));
    const buttons = dialog.querySelector('.dlg-buttons');
    const accept = el('button', 'primary', copy.accept_label || 'Accept');
    const decline = el('button', null, copy.decline_label || 'Decline');
    accept.type = 'button';
    decline.type = 'button';
    buttons.replaceChildren(accept, decline);
    return new Promise((resolve) => {
      let done = false;
      const finish = (value) => {
        if (done) return;
        done = true;
        dialog.removeEventListener('cancel', onCancel);
        if (dialog.open) dialog.close();
        resolve(value);
      };
      const onCancel = () => finish(null);
      const press = async (value) => {
        accept.disabled = true;
        decline.disabled = true;
        if (slug) await quiet('acceptance_answer', { slug, questionText: questionText ?? null, accept: value });
        finish(value);
      };
      accept.addEventListener('click', () => press(true));
      decline.addEventListener('click', () => press(false));
      dialog.addEventListener('cancel', onCancel);
      dialog.showModal();
    });
  }

  // The answer sheet, built once (its hold-to-speak button is mounted once).
  let sheet = null;
  function buildAnswerSheet() {
    const dialog = $('answersheet');
    dialog.classList.add('answer-sheet');
    const title = el('h2', 'sheet-title');
    const qLabel = el('div', 'sheet-label', word('sheet_question', 'Question'));
    const question = el('p', 'sheet-question');
    const fieldLabel = el('label', 'sheet-label');
    const field = el('textarea', 'sheet-field');
    field.rows = 8;
    field.id = 'answersheet-field';
    fieldLabel.htmlFor = field.id;
    const hold = button(null, null, 'sheet-hold');
    const holdLabel = el('span', null, word('hold', 'hold to speak'));
    hold.append(holdLabel);
    const note = el('span', 'sheet-note');
    const cancel = button(word('sheet_cancel', 'Cancel'), null, null);
    const send = button(null, null, 'primary');
    const row = el('div', 'dlg-buttons');
    row.append(hold, note, el('span', 'grow'), cancel, send);
    dialog.replaceChildren(title, qLabel, question, fieldLabel, field, row);
    mountHold({ btn: hold, label: holdLabel, note, field, intoField: true, focusField: false });
    sheet = { dialog, title, question, fieldLabel, field, cancel, send, note, resolve: null, mode: 'answer' };
    const finish = (value) => {
      const r = sheet.resolve;
      sheet.resolve = null;
      if (dialog.open) dialog.close();
      if (r) r(value);
    };
    const ready = () => sheet.mode !== 'answer' || field.value.trim() !== '';
    field.addEventListener('input', () => {
      send.disabled = !ready();
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        if (ready()) finish(field.value);
      }
    });
    send.addEventListener('click', () => {
      if (ready()) finish(field.value);
    });
    cancel.addEventListener('click', () => finish(null));
    dialog.addEventListener('cancel', (e) => {
      e.preventDefault();
      finish(null);
    });
    sheet.finish = finish;
    return sheet;
  }

  // mode "answer" or "dismiss". Resolves with the field's text, or null for Escape and Cancel.
  // `payment`: the sheet answers a payment card in words, so its button does not look like the
  // pay control's OK.
  function showAnswerSheet({ mode = 'answer', question = '', text = '', payment = false } = {}) {
    const s = sheet || buildAnswerSheet();
    s.send.classList.toggle('primary', !payment);
    if (s.resolve) s.finish(null);
    const dismiss = mode === 'dismiss';
    s.mode = dismiss ? 'dismiss' : 'answer';
    s.title.textContent = dismiss
      ? word('sheet_dismiss_title', 'Dismiss question')
      : word('sheet_answer_title', 'Answer question');
    s.fieldLabel.textContent = dismiss
      ? word('sheet_reason', 'Reason (optional)')
      : word('sheet_your_answer', 'Your answer');
    s.send.textContent = dismiss ? word('sheet_dismiss', 'Dismiss') : word('sheet_send_answer', 'Send answer');
    s.question.replaceChildren(cardTextNodes(question));
    s.field.value = text || '';
    s.note.textContent = '';
    s.send.disabled = !dismiss && s.field.value.trim() === '';
    return new Promise((resolve) => {
      s.resolve = resolve;
      s.dialog.showModal();
      s.field.focus();
    });
  }

  return { showAcceptSheet, showAnswerSheet };
}
