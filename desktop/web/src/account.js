// The account screen: who is signed in, signing in by a mailed code, and the favour the
// application may ask of a round. It is a dialog over the home, or a page of its own on a home
// without a rail; every word comes in the account command's reply and is drawn as text.
import { $, LOCALE, button, checkbox, el, invoke, word } from './page.js';

// The address a code was last sent to, until it is used or forgotten: the application keeps no
// sign-in state between the two commands.
let accountAddress = null;
// A failed call's text, shown under the card until the next action.
let accountNote = '';

// What the account screen takes from the spine: whether the home has a rail, and the pinned
// foot's way of filling a language and a country menu.
let spine = { hasRail: () => false, fillLocaleMenus: () => {} };
export function installAccount(from) {
  spine = from;
}

export async function openAccount() {
  const dialog = $('account');
  const body = dialog.querySelector('.dlg-body');
  // A home without a rail shows the account as a page of its own, left by "‹ Home".
  const home = word('sidebar_home', '');
  const full = !spine.hasRail() && home !== '';
  dialog.classList.toggle('fullpage', full);
  dialog.querySelector('.dlg-close').textContent = full ? `‹ ${home}` : word('close', 'Close');
  accountNote = '';
  body.replaceChildren(el('p', 'checking', word('menu_status_checking', 'Checking…')));
  if (!dialog.open) {
    dialog.showModal();
    // Not the foot's first link: the focus starts at the top of what is drawn.
    body.tabIndex = -1;
    body.focus({ preventScroll: true });
  }
  await drawAccount();
}

async function drawAccount() {
  const dialog = $('account');
  const body = dialog.querySelector('.dlg-body');
  let view;
  try {
    view = await invoke('account', { locale: LOCALE });
  } catch (err) {
    body.replaceChildren(el('p', 'risk', String(err)));
    return;
  }
  const v = view && typeof view === 'object' ? view : {};
  const w = v.words && typeof v.words === 'object' ? v.words : {};
  const full = dialog.classList.contains('fullpage');
  const parts = [el('h2', 'dlg-title', full ? word('account_title', w.title) : w.title)];
  if (v.signed_in === true) parts.push(signedInCard(v, w));
  else if (v.can_sign_in === true) parts.push(signInCard(w));
  parts.push(favourCard(v, w));
  if (v.language_offered === true) {
    const language = el('select');
    language.id = 'account-language';
    const country = el('select');
    country.id = 'account-country';
    parts.push(el('p', 'locale-row'));
    parts[parts.length - 1].append(language, ' ', country);
    spine.fillLocaleMenus(language, country);
  }
  body.replaceChildren(...parts);
}

function accountNoteLine() {
  const line = el('p', 'risk card-note', accountNote);
  line.id = 'account-note';
  line.hidden = !accountNote;
  return line;
}

// Runs one account command from a button: the button rests while it runs; a failure is kept as
// the note under the card and the view drawn again.
async function accountAction(button, run) {
  button.disabled = true;
  accountNote = '';
  try {
    await run();
  } catch (err) {
    accountNote = err instanceof Error ? err.message : String(err);
  }
  await drawAccount();
}

function signedInCard(v, w) {
  const card = el('section', 'card account-card');
  card.id = 'account-signed-in';
  card.append(el('p', null, w.signed_in_as));
  if (typeof v.error === 'string' && v.error) card.append(el('p', 'card-note', v.error));
  const out = button(w.sign_out, null, null);
  out.addEventListener('click', () =>
    accountAction(out, async () => {
      accountAddress = null;
      await invoke('account_sign_out', {});
    }),
  );
  card.append(out, accountNoteLine());
  return card;
}

function signInCard(w) {
  const card = el('section', 'card account-card');
  card.id = 'account-sign-in';
  card.append(el('h3', null, w.signed_out_heading));
  if (accountAddress === null) {
    const field = el('input');
    field.type = 'email';
    field.id = 'account-email';
    field.placeholder = w.email_prompt || '';
    field.setAttribute('aria-label', w.email_label || '');
    field.autocomplete = 'email';
    const send = button(w.email_me_code, null, 'primary');
    send.id = 'account-send-code';
    send.disabled = true;
    field.addEventListener('input', () => {
      send.disabled = field.value.trim() === '';
    });
    send.addEventListener('click', () => {
      const address = field.value.trim();
      return accountAction(send, async () => {
        try {
          await invoke('account_send_code', { email: address });
        } catch (err) {
          // The check's own word is not for a person: the screen's words say it.
          throw String(err) === 'invalid-email' ? w.email_invalid : String(err);
        }
        accountAddress = address;
      });
    });
    card.append(field, ' ', send);
  } else {
    card.append(
      el(
        'p',
        null,
        String(w.code_sent || '')
          .split('{address}')
          .join(accountAddress),
      ),
    );
    const code = el('input');
    code.id = 'account-code';
    code.inputMode = 'numeric';
    code.autocomplete = 'one-time-code';
    code.setAttribute('aria-label', w.code_label || '');
    const signIn = button(w.sign_in, null, 'primary');
    signIn.id = 'account-verify';
    signIn.addEventListener('click', () =>
      accountAction(signIn, async () => {
        await invoke('account_verify', { email: accountAddress, code: code.value });
        accountAddress = null;
      }),
    );
    const other = button(w.different_address, null, null);
    other.addEventListener('click', async () => {
      accountAddress = null;
      accountNote = '';
      await drawAccount();
    });
    card.append(code, ' ', signIn, ' ', other, el('p', 'card-note', w.link_note));
  }
  card.append(accountNoteLine());
  return card;
}

function favourCard(v, w) {
  const favour = v.favour && typeof v.favour === 'object' ? v.favour : {};
  const card = el('section', 'card account-card');
  card.id = 'account-favour';
  const [row, box] = checkbox(w.favour_title, favour.asking === true);
  box.id = 'account-favour-box';
  const caption = el('p', 'card-note', favour.caption);
  const refused = el('p', 'risk card-note', w.favour_not_saved);
  refused.hidden = true;
  box.addEventListener('change', async () => {
    const asking = box.checked;
    box.disabled = true;
    try {
      await invoke('account_set_favour', { asking });
    } catch (err) {
      console.warn(`account_set_favour: ${err}`);
      box.checked = !asking;
      box.disabled = false;
      refused.hidden = false;
      return;
    }
    await drawAccount();
  });
  card.append(row, caption, refused);
  return card;
}
